#pragma once
// Walking GBK texts by character: a byte from 0x81 to 0xFE leads a two-byte
// character whose second byte may be any of 0x40 to 0xFE, "\" and ASCII
// letters included, so byte-wise cuts and comparisons must know the boundaries.
#include <cstddef>
#include <string>

namespace norra::platform {

/// True for a byte that starts a two-byte GBK character.
inline bool isGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

/// The text cut to at most `limit` bytes, backing off rather than keeping the
/// first byte of a character without its second.
std::string cutGbkText(std::string text, std::size_t limit);

}  // namespace norra::platform
