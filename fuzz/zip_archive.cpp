// Fuzz target: the ZIP reader of the self-update package. Any bytes as an
// archive must never crash the extraction, and whatever it writes or creates
// lies below the target folder under names that stay there. The input is also
// put to the entry-name rule directly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/zip_archive.h"

using namespace norra;

namespace {

const std::string kArchive = "C:\\Norra\\update.zip";
const std::string kTarget = "C:\\Norra\\update";

// Serves the archive from memory and checks every path the extraction uses.
class CheckingFiles final : public platform::FileSystem {
 public:
  explicit CheckingFiles(std::string archive) : archive_(std::move(archive)) {}
  bool deleteFile(const std::string&) override { return false; }
  std::uint32_t attributesOf(const std::string& path) override {
    return path == kArchive ? platform::attributes::kNormal : platform::attributes::kInvalid;
  }
  bool createDirectoryPath(const std::string& path) override {
    if (path != kTarget) checkInside(path);
    ++made;
    return true;
  }
  bool writeFile(const std::string& path, const std::string&) override {
    checkInside(path);
    ++made;
    return true;
  }
  std::optional<std::string> readFile(const std::string& path) override {
    FUZZ_CHECK(path == kArchive);
    return archive_;
  }
  bool copyFile(const std::string&, const std::string&) override { return false; }
  bool linkFile(const std::string&, const std::string&) override { return false; }
  bool deleteDirectoryTree(const std::string&) override { return false; }
  bool passesThroughLink(const std::string&, const std::string&) override { return false; }
  bool setPermissionBits(const std::string& path, std::uint32_t mode) override {
    checkInside(path);
    // Read and execute as recorded, write for the owner only, never more.
    FUZZ_CHECK((mode & ~0755u) == 0 && (mode & 0600) == 0600);
    return true;
  }

  int made = 0;

 private:
  static void checkInside(const std::string& path) {
    FUZZ_CHECK(path.starts_with(kTarget + "\\"));
    FUZZ_CHECK(fuzz::staysInside(std::string_view(path).substr(kTarget.size() + 1)));
  }

  std::string archive_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  if (platform::isSafeZipEntryName(bytes)) {
    // A folder entry ends in one separator; every part before it is plain.
    std::vector<std::string> parts = fuzz::localParts(bytes, true);
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    for (const std::string& part : parts) FUZZ_CHECK(fuzz::isPlainPart(part));
  }

  CheckingFiles files(bytes);
  platform::ZipResult result = platform::extractZip(files, kArchive, kTarget);
  if (result.ok) {
    // The target folder, then one creation or write per entry (a file in a
    // subfolder also creates its parent folder).
    FUZZ_CHECK(files.made >= static_cast<int>(result.entries) + 1);
  } else {
    FUZZ_CHECK(!result.error.empty());
  }
  return 0;
}
