#include "install/published_check.h"

#include "platform/sha256.h"

namespace norra::install {

bool holdsPublishedBytes(const protocol::PublishedFile& file, const std::string& localPath,
                         const platform::FileDigest& md5) {
  if (!file.hasUsableDigest() || md5(localPath) != file.md5) return false;
  // The lists' MD5 travels over the same channel as the file and proves
  // nothing against a hostile mirror; the statement's SHA-256 was signed by
  // the publisher.
  if (file.sha256.empty()) return true;
  return platform::isSha256Hex(file.sha256) && platform::fileSha256Hex(localPath) == file.sha256;
}

}  // namespace norra::install
