#include "platform/gbk_text.h"

namespace norra::platform {

std::string cutGbkText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < limit) {
    std::size_t width = gbkCharacterWidth(text, end);
    if (end + width > limit) break;
    end += width;
  }
  text.resize(end);
  return text;
}

}  // namespace norra::platform
