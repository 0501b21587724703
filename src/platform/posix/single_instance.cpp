#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"

namespace norra::platform {
namespace {

class LockFileGuard final : public InstanceGuard {
 public:
  explicit LockFileGuard(posix::FileDescriptor lock) : lock_(std::move(lock)) {}

 private:
  // Closing the last descriptor of the open file releases the lock; the
  // kernel does the same when the process dies.
  posix::FileDescriptor lock_;
};

// The name as a file-name part: letters, digits, "-", "_" and "." stay,
// every other byte (GBK bytes, "/", "\") becomes %XX, so any name gives one
// file name of its own in the lock folder.
std::string fileNamePart(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string part;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.';
    if (plain) {
      part += static_cast<char>(c);
    } else {
      part += '%';
      part += kHex[c >> 4];
      part += kHex[c & 0xF];
    }
  }
  return part;
}

// The user's runtime folder is private to the user and emptied at log-out;
// /tmp is shared, which is why the user id is part of the file name.
std::filesystem::path lockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error)) {
    return runtime;
  }
  return "/tmp";
}

// Locks the open file exclusively, without waiting.
InstanceClaim lockOpenFile(posix::FileDescriptor lock, const std::string& file) {
  int status;
  do {
    status = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status != 0) {
    if (errno == EWOULDBLOCK) {
      InstanceClaim claim;
      claim.result = InstanceClaimResult::kAnotherInstanceRuns;
      return claim;
    }
    return InstanceClaim::unavailable("single-instance guard: cannot lock " + file + ": " +
                                      std::strerror(errno));
  }
  InstanceClaim claim;
  claim.result = InstanceClaimResult::kClaimed;
  claim.guard = std::make_unique<LockFileGuard>(std::move(lock));
  return claim;
}

}  // namespace

InstanceClaim claimSingleInstance(const std::string& name) {
  if (name.empty()) return InstanceClaim::unavailable("single-instance guard: the name is empty");
  std::filesystem::path file = lockFolder() / ("norra-instance-" + fileNamePart(name) + "-" +
                                               std::to_string(::getuid()) + ".lock");
  // O_NOFOLLOW: in a shared /tmp another user could plant a link under our
  // name. O_CLOEXEC: a program we start (a browser) must not inherit the lock
  // and keep holding it after we end. A forked child still shares the lock
  // until its exec, a moment in which a new claim would see us as running.
  posix::FileDescriptor lock(
      ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!lock.valid()) {
    return InstanceClaim::unavailable("single-instance guard: cannot open " + file.string() + ": " +
                                      std::strerror(errno));
  }
  return lockOpenFile(std::move(lock), file.string());
}

InstanceClaim claimLockFile(const std::string& lockFile) {
  std::filesystem::path file = nativePath(lockFile);
  // Read-only: flock needs no write access, so a run of another user, who
  // may not write the file the first run made, still sees its lock.
  // O_NOFOLLOW: a link planted under the name must not make us create or
  // lock a file elsewhere. O_CLOEXEC: the replacement script we start must
  // not hold the lock once we end.
  posix::FileDescriptor lock(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
  if (!lock.valid()) {
    return InstanceClaim::unavailable("run-folder lock: cannot open " + file.string() + ": " +
                                      std::strerror(errno));
  }
  return lockOpenFile(std::move(lock), file.string());
}

}  // namespace norra::platform
