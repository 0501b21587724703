#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"

namespace norra::platform {
namespace {

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class PosixFileSystem final : public FileSystem {
 public:
  bool deleteFile(const std::string& path) override {
    std::filesystem::path native = nativePath(path);
    struct stat info;
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::unlink(native.c_str()) == 0;
  }

  std::uint32_t attributesOf(const std::string& path) override {
    std::filesystem::path native = nativePath(path);
    struct stat info;
    if (::stat(native.c_str(), &info) != 0) return attributes::kInvalid;
    // Linux has no read-only attribute. The nearest are a cleared owner write
    // bit (what chmod a-w sets, the attribute's usual origin on a shared
    // disk) and a path we may not write to; either makes it read-only.
    bool readOnly = (info.st_mode & S_IWUSR) == 0 || ::access(native.c_str(), W_OK) != 0;
    std::uint32_t bits = S_ISDIR(info.st_mode) ? attributes::kDirectory : 0;
    if (readOnly) bits |= attributes::kReadOnly;
    return bits == 0 ? attributes::kNormal : bits;
  }

  bool createDirectoryPath(const std::string& path) override {
    std::filesystem::path native = nativePath(path);
    std::error_code error;
    std::filesystem::create_directories(native, error);
    return std::filesystem::is_directory(native, error);
  }

  bool writeFile(const std::string& path, const std::string& bytes) override {
    std::filesystem::path target = nativePath(path);
    std::filesystem::path temporary = target;
    temporary += ".norra-tmp";
    {
      posix::FileDescriptor fd(
          ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (fd.get() < 0) return false;
      bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
      if (!fd.close() || !ok) {
        ::unlink(temporary.c_str());
        return false;
      }
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  }

  std::optional<std::string> readFile(const std::string& path) override {
    std::filesystem::path native = nativePath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(native, error)) return std::nullopt;
    std::ifstream in(native, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace norra::platform
