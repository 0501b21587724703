/*
 * Computes SHA-256 as hex text of bytes or of a file, and gets both MD5 and SHA-256 of a file from
 * a single digestFile call given both digests.
 */
#include "platform/sha256.h"

#include "platform/posix/evp_digest.h"

namespace norra::platform {

std::string sha256Hex(std::string_view bytes) {
  posix::EvpDigest sha256(EVP_sha256());
  sha256.update(bytes.data(), bytes.size());
  return sha256.hex();
}

std::string fileSha256Hex(const std::string& localPath) {
  posix::EvpDigest sha256(EVP_sha256());
  if (!posix::digestFile(localPath, {&sha256})) return {};
  return sha256.hex();
}

std::optional<FileDigests> fileDigests(const std::string& localPath) {
  posix::EvpDigest md5(EVP_md5());
  posix::EvpDigest sha256(EVP_sha256());
  if (!posix::digestFile(localPath, {&md5, &sha256})) return std::nullopt;
  FileDigests digests{md5.hex(), sha256.hex()};
  // If either hex text is empty, no result is returned at all, so a caller never gets only one of
  // the two digests.
  if (digests.md5.empty() || digests.sha256.empty()) return std::nullopt;
  return digests;
}

}  // namespace norra::platform
