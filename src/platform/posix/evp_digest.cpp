#include "platform/posix/evp_digest.h"

#include <cstdio>

#include "platform/hex.h"
#include "platform/local_path.h"

namespace norra::platform::posix {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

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
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(nativePath(localPath).c_str(), "rb"));
  if (!file) return false;
  // 64 KiB: large enough that the calls cost nothing beside the hashing,
  // small enough for any thread's stack.
  char buffer[64 * 1024];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    for (EvpDigest* digest : digests) digest->update(buffer, got);
  }
  // A folder opens under glibc and fails at the first read (EISDIR).
  return !std::ferror(file.get());
}

}  // namespace norra::platform::posix
