#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends.
#include <filesystem>
#include <string>

namespace norra::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The folder as a local path (GBK, "\" separators), no trailing "\".
  const std::string& local() const { return local_; }
  /// A local path inside the folder.
  std::string local(const std::string& name) const { return local_ + "\\" + name; }
  const std::filesystem::path& native() const { return native_; }

 private:
  std::filesystem::path native_;
  std::string local_;
};

}  // namespace norra::testing
