/*
 * Holds the checks that decide whether a published file can be fetched: a usable digest plus a
 * non-empty store folder and name. storedPath joins the two below a storage root. pathBelowRoot
 * turns a listed address into the server-side path under which the file is looked up in the
 * release statement. It strips the root from a full URL, drops leading slashes and decodes %XX
 * escapes.
 */
#include "protocol/published_file.h"

#include "platform/gbk_text.h"
#include "platform/hex.h"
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

std::optional<std::string> pathBelowRoot(const std::string& root, const std::string& address) {
  std::string relative = address;
  const std::string lower = platform::lowerAscii(address);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    // A full URL with an empty root gives nothing.
    if (root.empty() || lower.rfind(platform::lowerAscii(root), 0) != 0) return std::nullopt;
    // Cuts by root.size() on the original text; lowering ASCII keeps the length, so the case-blind
    // match lines up.
    relative = address.substr(root.size());
  }
  const std::size_t first = relative.find_first_not_of('/');
  // An address of slashes only becomes the empty path.
  relative = first == std::string::npos ? std::string() : relative.substr(first);
  std::string decoded;
  for (std::size_t i = 0; i < relative.size(); ++i) {
    // Decodes only when two hex digits follow: "a%2Fb" gives "a/b", while "%zz" and a "%2" at the
    // end stay literal.
    if (relative[i] == '%' && i + 2 < relative.size() &&
        platform::hexDigitValue(relative[i + 1]) >= 0 &&
        platform::hexDigitValue(relative[i + 2]) >= 0) {
      decoded += static_cast<char>(platform::hexDigitValue(relative[i + 1]) * 16 +
                                   platform::hexDigitValue(relative[i + 2]));
      i += 2;
    } else {
      decoded += relative[i];
    }
  }
  return decoded;
}

}  // namespace norra::protocol
