#pragma once
// The one owner of a POSIX file descriptor: close() is written only here.
#include <unistd.h>

namespace norra::platform::posix {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes now. False when the close reported an error (for a written file,
  /// the last chance for a write error to show); the descriptor is gone
  /// either way.
  bool close() {
    if (!valid()) return true;
    return ::close(release()) == 0;
  }
  void reset() { close(); }

 private:
  int fd_ = -1;
};

}  // namespace norra::platform::posix
