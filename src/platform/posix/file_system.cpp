#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"
#include "platform/temporary_name.h"

namespace norra::platform {
namespace {

bool writeAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A fresh name beside `target`: its own name, a random part and `suffix`.
std::filesystem::path besideTarget(const std::filesystem::path& target, const char* suffix) {
  std::filesystem::path name = target;
  name += "." + temporaryNamePart() + suffix;
  return name;
}

// The file that takes the place of `target`, created new: O_EXCL fails on any
// name that exists, and O_NOFOLLOW on a link, so nothing planted beside the
// target is ever written through. A name already taken is tried again with
// another random part.
posix::FileDescriptor createTemporary(const std::filesystem::path& target,
                                      std::filesystem::path& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = besideTarget(target, ".norra-tmp");
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return posix::FileDescriptor(fd);
    if (errno != EEXIST) break;
  }
  return posix::FileDescriptor();
}

// The permission bits the replacement of `target` gets: those of the regular
// file there now, so an installed program stays executable and a read-only
// file stays read-only. Set-id bits are not carried over to new bytes.
// Nothing for a new file (or a link there, which becomes a regular file):
// it keeps the 0644 less the umask it was created with.
std::optional<mode_t> keptMode(const std::filesystem::path& target) {
  struct stat info;
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
}

// What a failed write's errno means to the user.
CopyFailure copyFailureOf(int error) {
  switch (error) {
    case 0:
      return CopyFailure::kNone;
    case EACCES:
    case EPERM:  // an immutable file or folder
    case EROFS:
      return CopyFailure::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a file size limit stops a write like a full disk
      return CopyFailure::kDiskFull;
    case ENOENT:
    case ENOTDIR:
      return CopyFailure::kNoFolder;
    case ETXTBSY:
      return CopyFailure::kInUse;
    default:
      return CopyFailure::kOther;
  }
}

// Writes a new file beside `target` with `fill`, gives it the target's
// permission bits, makes it reach the disk and renames it over the target.
// On any failure the temporary file goes and the target is as it was; the
// answer is the errno of the step that failed (0 when it worked).
int replaceFile(const std::filesystem::path& target, const std::function<bool(int)>& fill) {
  std::filesystem::path temporary;
  {
    posix::FileDescriptor out = createTemporary(target, temporary);
    if (!out.valid()) return errno != 0 ? errno : EIO;
    std::optional<mode_t> mode = keptMode(target);
    errno = 0;
    bool ok = fill(out.get()) && (!mode || ::fchmod(out.get(), *mode) == 0);
    // The data reaches the disk before the rename makes it the target, so
    // a crash leaves the old file or the whole new one.
    ok = ok && ::fsync(out.get()) == 0;
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (!out.close() && ok) error = errno != 0 ? errno : EIO;
    if (error != 0) {
      ::unlink(temporary.c_str());
      return error;
    }
  }
  // rename() replaces a link at the target itself, never what it points to.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return error;
  }
  return 0;
}

// The native form of a folder without trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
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
    return replaceFile(nativePath(path), [&bytes](int fd) { return writeAll(fd, bytes); }) == 0;
  }

  bool setPermissionBits(const std::string& path, std::uint32_t mode) override {
    // Opened without following a link, then changed through the descriptor,
    // so a link planted at the name never hands its target's bits over.
    posix::FileDescriptor file(
        ::open(nativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return ::fchmod(file.get(), static_cast<mode_t>(mode & 0777)) == 0;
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
    return copyFileTelling(source, target) == CopyFailure::kNone;
  }

  CopyFailure copyFileTelling(const std::string& source, const std::string& target) override {
    std::filesystem::path from = nativePath(source);
    posix::FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    // The source is ours (a download or the installed file): one that cannot
    // be read is no fault of the place written to.
    if (in.get() < 0) return CopyFailure::kOther;
    struct stat info;
    if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return CopyFailure::kOther;
    return copyFailureOf(replaceFile(nativePath(target), [&in](int out) {
      char buffer[64 * 1024];
      for (;;) {
        ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(out, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
      }
    }));
  }

  bool linkFile(const std::string& existing, const std::string& target) override {
    std::filesystem::path from = nativePath(existing);
    std::filesystem::path to = nativePath(target);
    struct stat info;
    if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // link() makes a new name or fails on any that exists, links included;
    // a name of our own is tried again when taken.
    std::filesystem::path temporary;
    bool linked = false;
    for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
      temporary = besideTarget(to, ".norra-link");
      linked = ::link(from.c_str(), temporary.c_str()) == 0;
      if (!linked && errno != EEXIST) return false;
    }
    if (!linked) return false;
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

  bool passesThroughLink(const std::string& base, const std::string& path) override {
    // Compared and split in the native form: a GBK character's second byte
    // may be 0x5C, which is no separator.
    std::string folder = withoutTrailingSlash(nativePath(base).string());
    std::string full = withoutTrailingSlash(nativePath(path).string());
    if (folder.empty()) return true;
    if (full == folder) return false;
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    if (full.compare(0, prefix.size(), prefix) != 0) return true;
    std::string current = withoutTrailingSlash(prefix);
    std::size_t start = prefix.size();
    while (start <= full.size()) {
      std::size_t end = full.find('/', start);
      if (end == std::string::npos) end = full.size();
      std::string part = full.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") return true;
      current += (current.back() == '/' ? "" : "/") + part;
      struct stat info;
      if (::lstat(current.c_str(), &info) != 0) {
        // What does not exist holds no link, and nor does anything below it.
        return !(errno == ENOENT || errno == ENOTDIR);
      }
      if (S_ISLNK(info.st_mode)) return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace norra::platform
