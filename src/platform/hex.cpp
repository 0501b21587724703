/*
 * Converts bytes to and from lowercase hex text. Both the decoder and the checker go through one
 * lowercase-only digit parser, while hexDigitValue alone also accepts upper case.
 */
#include "platform/hex.h"

namespace norra::platform {
namespace {

// Upper-case digits give -1 here, so decodeHex and isLowerHex reject "A3" but accept "a3".
int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int hexDigitValue(char c) {
  // Upper case is accepted only on this path; lower case and anything else fall through to
  // lowerHexValue.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return lowerHexValue(c);
}

std::string encodeHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // The high nibble comes first, so byte 0xA3 becomes "a" then "3".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::optional<std::string> decodeHex(std::string_view text) {
  // Rejecting odd lengths here keeps text[i + 1] inside the text on every pass.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = lowerHexValue(text[i]);
    int low = lowerHexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "a3", high is 10 and low is 3, so the byte is 10 << 4 | 3 = 0xA3.
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

bool isLowerHex(std::string_view text, std::size_t digits) {
  if (text.size() != digits) return false;
  for (char c : text) {
    if (lowerHexValue(c) < 0) return false;
  }
  return true;
}

}  // namespace norra::platform
