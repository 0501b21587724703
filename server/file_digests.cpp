/*
 * Computes a file's MD5, and its SHA-256 when asked, in one pass through libcrypto's EVP
 * interface. digestFile opens the file and starts each requested context. It then feeds every
 * buffer to each context and finishes them into lowercase hex through hexBytes. The file and the
 * contexts are owned by unique_ptr deleters, so every early return closes and frees them.
 */
#include "file_digests.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace norra::server {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

Digest startDigest(const EVP_MD* type) {
  Digest context(EVP_MD_CTX_new());
  // A context that fails to initialise is released, so the caller sees null whether allocation or
  // initialisation failed.
  if (context && EVP_DigestInit_ex(context.get(), type, nullptr) != 1) context.reset();
  return context;
}

std::string finishDigest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A failed finish yields an empty string, not an error.
  if (EVP_DigestFinal_ex(context, digest, &size) != 1) return {};
  return hexBytes(digest, size);
}

}  // namespace

std::string hexBytes(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first: the byte 0xAB gives "ab".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

std::optional<FileDigests> digestFile(const std::filesystem::path& path, Digests digests,
                                      std::string& error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  Digest md5 = startDigest(EVP_md5());
  // Without SHA-256 this stays null, which later skips its updates and leaves result.sha256 empty.
  Digest sha256 = digests == Digests::Md5AndSha256 ? startDigest(EVP_sha256()) : nullptr;
  if (!md5 || (digests == Digests::Md5AndSha256 && !sha256)) {
    error = "the digests are not available from libcrypto";
    return std::nullopt;
  }
  FileDigests result;
  // Large pieces: a release is read whole at every load, and each piece goes
  // through both digests while it is in the cache.
  std::vector<char> buffer(256 * 1024);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    EVP_DigestUpdate(md5.get(), buffer.data(), got);
    if (sha256) EVP_DigestUpdate(sha256.get(), buffer.data(), got);
    result.size += got;
  }
  // fread returns 0 both at end of file and on error; ferror tells the two apart, so a failed read
  // is not taken as a complete one.
  if (std::ferror(file.get())) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  result.md5 = finishDigest(md5.get());
  if (sha256) result.sha256 = finishDigest(sha256.get());
  return result;
}

}  // namespace norra::server
