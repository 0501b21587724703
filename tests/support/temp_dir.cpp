/*
 * Creates a randomly named folder under the system temporary folder and deletes it on destruction.
 * The constructor keeps drawing 64-bit suffixes until a new folder is made, then stores its local
 * path. The destructor adds owner permissions throughout the tree before removing it, ignoring
 * every error.
 */
#include "support/temp_dir.h"

#include <random>

#include "platform/local_path.h"

namespace norra::testing {

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    native_ = base / ("norra-test-" + std::to_string(random()));
    // create_directory returns false when the name already exists, so a clash just draws another
    // number.
    if (std::filesystem::create_directory(native_)) break;
  }
  local_ = platform::localPath(native_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only entries behind; make everything writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(native_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(native_, ignored);
}

}  // namespace norra::testing
