/*
 * Maps a whole file read-write and shared into memory, either creating it new or opening one that
 * exists. Both entry points turn the local path into a native one, refuse sizes past off_t, open
 * the file, reserve its blocks with posix_fallocate and pass the descriptor to mapWhole. mapWhole
 * returns a PosixMappedFile, which unmaps the view when destroyed. By POSIX rules the mapping
 * stays valid after the descriptor is closed, so only the view and its size are kept.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>

#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"

namespace norra::platform {
namespace {

using posix::FileDescriptor;

class PosixMappedFile final : public MappedFile {
 public:
  PosixMappedFile(void* view, std::uint64_t size) : view_(view), size_(size) {}
  ~PosixMappedFile() override {
    // A zero size means the view is the static byte from mapWhole, not a mapping, so nothing is
    // unmapped.
    if (size_ > 0) ::munmap(view_, static_cast<std::size_t>(size_));
  }
  char* data() override { return static_cast<char*>(view_); }
  std::uint64_t size() const override { return size_; }

 private:
  void* view_;
  std::uint64_t size_;
};

std::unique_ptr<MappedFile> mapWhole(int fd, std::uint64_t size) {
  // mmap fails for length 0, so an empty file gets this byte as its view with size 0, and data()
  // is still not null.
  static char empty = 0;
  if (size == 0) return std::make_unique<PosixMappedFile>(&empty, 0);
  // Where size_t is 32 bits, a size past it could not be passed to mmap.
  if (size > std::numeric_limits<std::size_t>::max()) return nullptr;
  void* view =
      ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return nullptr;
  return std::make_unique<PosixMappedFile>(view, size);
}

}  // namespace

std::unique_ptr<MappedFile> createMappedFile(const std::string& localPath, std::uint64_t size) {
  std::string native = nativePath(localPath).string();
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return nullptr;
  // O_EXCL fails when the file already exists, so an existing file is never truncated here or
  // unlinked below.
  FileDescriptor file(::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (file.get() < 0) return nullptr;
  // posix_fallocate reserves the blocks, so a full disk shows here and not as
  // a SIGBUS when a connection later writes into a hole of the mapping.
  std::unique_ptr<MappedFile> mapped;
  if (size == 0 || ::posix_fallocate(file.get(), 0, static_cast<off_t>(size)) == 0) {
    mapped = mapWhole(file.get(), size);
  }
  // A file created here that could not be reserved or mapped is removed again.
  if (!mapped) ::unlink(native.c_str());
  return mapped;
}

std::unique_ptr<MappedFile> openMappedFile(const std::string& localPath, std::uint64_t size) {
  std::string native = nativePath(localPath).string();
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return nullptr;
  FileDescriptor file(::open(native.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return nullptr;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return nullptr;
  // The file is only ever grown: for a 100-byte file and size 50, fallocate is skipped and only
  // the first 50 bytes are mapped.
  if (static_cast<std::uint64_t>(status.st_size) < size &&
      ::posix_fallocate(file.get(), 0, static_cast<off_t>(size)) != 0) {
    return nullptr;
  }
  return mapWhole(file.get(), size);
}

}  // namespace norra::platform
