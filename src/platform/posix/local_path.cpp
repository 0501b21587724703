#include "platform/local_path.h"

#include <algorithm>

#include "platform/text_encoding.h"

namespace norra::platform {

std::filesystem::path nativePath(std::string_view localPath) {
  // Convert first: a GBK character's second byte may be 0x5C, which only
  // stands for "\" once the text is UTF-8.
  std::string utf8 = gbkToUtf8(localPath);
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return std::filesystem::path(utf8);
}

std::string localPath(const std::filesystem::path& native) {
  std::string utf8 = native.string();
  std::replace(utf8.begin(), utf8.end(), '/', '\\');
  return utf8ToGbk(utf8);
}

}  // namespace norra::platform
