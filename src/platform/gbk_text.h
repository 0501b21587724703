#pragma once
// Walking GBK texts by character: a byte from 0x81 to 0xFE leads a two-byte
// character whose second byte may be any of 0x40 to 0xFE, "\" and ASCII
// letters included, so byte-wise cuts and comparisons must know the boundaries.
#include <cstddef>
#include <string>
#include <string_view>

namespace norra::platform {

/// True for a byte that starts a two-byte GBK character.
inline bool isGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

/// True for a byte that can end a two-byte GBK character.
inline bool isGbkTrailByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

/// The width of the character at `at`: 2 for a lead byte followed by a trail
/// byte, else 1. A lead byte before "/" or "." is a broken character of its
/// own, so it never hides the separator that follows it.
inline std::size_t gbkCharacterWidth(std::string_view text, std::size_t at) {
  return at + 1 < text.size() && isGbkLeadByte(static_cast<unsigned char>(text[at])) &&
                 isGbkTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

/// The text cut to at most `limit` bytes, backing off rather than keeping the
/// first byte of a character without its second.
std::string cutGbkText(std::string text, std::size_t limit);

/// The text without the half-width spaces (0x20) at both ends. A space is
/// never the trail byte of a character, so no character is cut.
std::string trimSpaces(std::string_view text);

/// The text with the ASCII letters A to Z lower-cased. A two-byte character
/// is copied whole: its trail byte may fall in the range of "A" to "Z" (the
/// second byte of many characters does) and must not change.
std::string lowerAscii(std::string_view text);

}  // namespace norra::platform
