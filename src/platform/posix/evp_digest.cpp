#include "platform/posix/evp_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/hex.h"
#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"

namespace norra::platform::posix {
namespace {

// Files up to this size are read in one call into a buffer on the stack.
constexpr std::size_t kSmallFile = 64 * 1024;
// Larger ones in pieces this large: one call per MiB is nothing beside the
// hashing (about 1.5 ms per MiB for MD5), while 64 KiB pieces made 16.
constexpr std::size_t kPiece = 1024 * 1024;

// Reads up to `size` bytes, going on after an interrupted call. The bytes
// read; fewer than asked only at the end of the file; -1 on a failure.
long long readFully(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t piece = ::read(fd, data + got, size - got);
    if (piece < 0 && errno == EINTR) continue;
    if (piece < 0) return -1;
    if (piece == 0) break;
    got += static_cast<std::size_t>(piece);
  }
  return static_cast<long long>(got);
}

}  // namespace

EvpDigest::EvpDigest(const EVP_MD* type) : context_(EVP_MD_CTX_new()) {
  ok_ = context_ && EVP_DigestInit_ex(context_.get(), type, nullptr) == 1;
}

void EvpDigest::update(const void* data, std::size_t size) {
  if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
}

std::string EvpDigest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
  ok_ = false;
  return encodeHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool digestFile(const std::string& localPath, std::initializer_list<EvpDigest*> digests) {
  // The fewest calls: open, fstat, one read for a file under 64 KiB (a read
  // of a regular file that returns less than asked has reached its end, so
  // no second read is needed to see it), close. A larger file is read in
  // pieces of 1 MiB into a buffer kept by the thread.
  FileDescriptor file(::open(nativePath(localPath).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  auto feed = [&](const char* data, std::size_t size) {
    for (EvpDigest* digest : digests) digest->update(data, size);
  };
  if (static_cast<unsigned long long>(status.st_size) < kSmallFile) {
    char buffer[kSmallFile];
    long long got = readFully(file.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    feed(buffer, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) return true;
    // The file grew since fstat: read on to its end like any large file.
  }
  thread_local std::vector<char> piece;
  if (piece.size() < kPiece) piece.resize(kPiece);
  for (;;) {
    long long got = readFully(file.get(), piece.data(), piece.size());
    if (got < 0) return false;
    feed(piece.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < piece.size()) return true;
  }
}

}  // namespace norra::platform::posix
