/*
 * Computes MD5 as hex text, either of given bytes or of a file's contents; when digestFile fails,
 * the file form returns an empty string.
 */
#include "platform/md5.h"

#include "platform/posix/evp_digest.h"

namespace norra::platform {

std::string md5Hex(std::string_view bytes) {
  posix::EvpDigest md5(EVP_md5());
  md5.update(bytes.data(), bytes.size());
  return md5.hex();
}

std::string fileMd5Hex(const std::string& localPath) {
  posix::EvpDigest md5(EVP_md5());
  if (!posix::digestFile(localPath, {&md5})) return {};
  return md5.hex();
}

}  // namespace norra::platform
