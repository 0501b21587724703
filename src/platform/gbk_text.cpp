/*
 * Cuts, trims and lower-cases GBK byte strings. The cut and the lower-casing step through the text
 * with gbkCharacterWidth, so a two-byte character is kept or left whole and never split or altered
 * in its second byte.
 */
#include "platform/gbk_text.h"

namespace norra::platform {

std::string cutGbkText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  while (end < limit) {
    std::size_t width = gbkCharacterWidth(text, end);
    // A character that would cross the limit is dropped whole. With limit 3 and two two-byte
    // characters, end stops at 2.
    if (end + width > limit) break;
    end += width;
  }
  text.resize(end);
  return text;
}

std::string trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    std::size_t width = gbkCharacterWidth(out, i);
    // Only a one-byte character is lowered, so a trail byte between "A" and "Z" keeps its value.
    if (width == 1 && out[i] >= 'A' && out[i] <= 'Z')
      out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += width;
  }
  return out;
}

}  // namespace norra::platform
