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

  bool copyFile(const std::string& source, const std::string& target) override {
    std::filesystem::path from = nativePath(source);
    std::filesystem::path to = nativePath(target);
    posix::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    struct stat info;
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::filesystem::path temporary = to;
    temporary += ".norra-tmp";
    {
      posix::FileDescriptor out(
          ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (out.get() < 0) return false;
      bool ok = true;
      char buffer[64 * 1024];
      for (;;) {
        ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        if (!writeAll(out.get(), std::string(buffer, static_cast<std::size_t>(got)))) {
          ok = false;
          break;
        }
      }
      // The data reaches the disk before the rename makes it the target, so
      // a crash leaves the old file or the whole new one.
      ok = ok && ::fsync(out.get()) == 0;
      if (!out.close() || !ok) {
        ::unlink(temporary.c_str());
        return false;
      }
    }
    if (::rename(temporary.c_str(), to.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    return true;
  }

  bool linkFile(const std::string& existing, const std::string& target) override {
    std::filesystem::path from = nativePath(existing);
    std::filesystem::path to = nativePath(target);
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::filesystem::path temporary = to;
    temporary += ".norra-link";
    ::unlink(temporary.c_str());  // a leftover of an interrupted run
    if (::link(from.c_str(), temporary.c_str()) != 0) return false;
    bool renamed = ::rename(temporary.c_str(), to.c_str()) == 0;
    // rename() does nothing when both names are links of one file already;
    // the temporary name must go either way.
    ::unlink(temporary.c_str());
    return renamed;
  }

  bool deleteDirectoryTree(const std::string& path) override {
    std::filesystem::path native = nativePath(path);
    std::error_code error;
    // symlink_status: a link to a folder is not followed out of the tree.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(native, error)))
      return false;
    std::filesystem::remove_all(native, error);
    return !std::filesystem::exists(std::filesystem::symlink_status(native, error));
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace norra::platform
