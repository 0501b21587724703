#pragma once
// One libcrypto digest computation, and the one loop that reads a file for
// the digests: MD5 and SHA-256 of a file share it, so a file is read once
// however many digests are taken of it.
#include <openssl/evp.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>

namespace norra::platform::posix {

class EvpDigest {
 public:
  /// `type` is a libcrypto digest such as EVP_md5() or EVP_sha256().
  explicit EvpDigest(const EVP_MD* type);

  void update(const void* data, std::size_t size);
  /// The digest as lowercase hex; "" when the library failed at any step,
  /// rather than a wrong digest. Call once.
  std::string hex();

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
  bool ok_ = false;
};

/// Feeds every byte of the file (local GBK path) to each digest, in pieces.
/// False when the file cannot be opened or read to the end (a folder
/// included); the digests are then unusable.
bool digestFile(const std::string& localPath, std::initializer_list<EvpDigest*> digests);

}  // namespace norra::platform::posix
