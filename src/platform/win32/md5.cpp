/*
 * Gives MD5 digests as hex text through the CNG hash wrapper, for bytes or for a file; a failed
 * file read returns an empty string.
 */
#include "platform/md5.h"

#include "platform/win32/cng_hash.h"

namespace norra::platform {

std::string md5Hex(std::string_view bytes) {
  win32::CngHash md5(BCRYPT_MD5_ALGORITHM);
  md5.update(bytes);
  return md5.hex();
}

std::string fileMd5Hex(const std::string& localPath) {
  win32::CngHash md5(BCRYPT_MD5_ALGORITHM);
  if (!win32::hashFile(localPath, {&md5})) return {};
  return md5.hex();
}

}  // namespace norra::platform
