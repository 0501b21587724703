#include "install/published_check.h"

#include <optional>

#include "platform/sha256.h"

namespace norra::install {

bool holdsPublishedBytes(const protocol::PublishedFile& file, const std::string& localPath,
                         const platform::FileDigest& md5) {
  if (!file.hasUsableDigest()) return false;
  if (file.sha256.empty()) return md5(localPath) == file.md5;
  // The lists' MD5 travels over the same channel as the file and proves
  // nothing against a hostile mirror; the statement's SHA-256 was signed by
  // the publisher. Both come from one read of the file.
  if (!platform::isSha256Hex(file.sha256)) return false;
  std::optional<platform::FileDigests> digests = platform::fileDigests(localPath);
  return digests && digests->md5 == file.md5 && digests->sha256 == file.sha256;
}

}  // namespace norra::install
