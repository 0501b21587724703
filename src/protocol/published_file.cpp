#include "protocol/published_file.h"

#include "platform/md5.h"

namespace norra::protocol {

bool PublishedFile::hasUsableDigest() const { return platform::isMd5Hex(md5); }

bool PublishedFile::downloadable() const {
  return !storeFolder.empty() && !storeName.empty() && hasUsableDigest();
}

std::string PublishedFile::storedPath(const std::string& storageRoot) const {
  if (storeFolder.empty() || storeName.empty()) return {};
  return storageRoot + storeFolder + storeName;
}

}  // namespace norra::protocol
