/*
 * Computes hex SHA-256 digests of a byte string or a file, and a file's MD5 and SHA-256 together,
 * by feeding CngHash objects through update or hashFile.
 */
#include "platform/sha256.h"

#include "platform/win32/cng_hash.h"

namespace norra::platform {

std::string sha256Hex(std::string_view bytes) {
  win32::CngHash sha256(BCRYPT_SHA256_ALGORITHM);
  sha256.update(bytes);
  return sha256.hex();
}

std::string fileSha256Hex(const std::string& localPath) {
  win32::CngHash sha256(BCRYPT_SHA256_ALGORITHM);
  // A file that cannot be hashed gives an empty string.
  if (!win32::hashFile(localPath, {&sha256})) return {};
  return sha256.hex();
}

std::optional<FileDigests> fileDigests(const std::string& localPath) {
  win32::CngHash md5(BCRYPT_MD5_ALGORITHM);
  win32::CngHash sha256(BCRYPT_SHA256_ALGORITHM);
  if (!win32::hashFile(localPath, {&md5, &sha256})) return std::nullopt;
  FileDigests digests{md5.hex(), sha256.hex()};
  // An empty hex string from either hash voids both digests.
  if (digests.md5.empty() || digests.sha256.empty()) return std::nullopt;
  return digests;
}

}  // namespace norra::platform
