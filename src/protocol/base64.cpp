/*
 * Encodes and strictly decodes standard Base64. A compile-time table maps each byte to its
 * alphabet index, or to -1 for any other byte. Encoding packs three bytes into 24 bits and writes
 * four 6-bit digits, then pads a short tail. Decoding rejects bad lengths, then rebuilds each
 * group of four digits, and the final group's padding decides how many bytes it yields.
 */
#include "protocol/base64.h"

#include <array>

namespace norra::protocol {
namespace {

// Written here rather than borrowed: the Windows build has no libcrypto, and
// the protocol wants its own strict rules (length, padding, alphabet) rather
// than a library's leniency.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> makeDecodeTable() {
  std::array<int, 256> table{};
  // Every byte outside the alphabet, '=' included, stays -1, so the decoder rejects it.
  for (int& value : table) value = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<int, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[value >> 18 & 63];
    out += kAlphabet[value >> 12 & 63];
    out += kAlphabet[value >> 6 & 63];
    out += kAlphabet[value & 63];
  }
  // The tail is 0, 1 or 2 bytes. For example, 5 bytes give one full group and a rest of 2, which
  // encodes as 3 digits plus "=".
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[value >> 18 & 63];
    out += kAlphabet[value >> 12 & 63];
    // A 1-byte rest writes two digits and "==", and a 2-byte rest writes three digits and "=".
    out += rest == 2 ? kAlphabet[value >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Padding is read only from the final two characters. An '=' in any earlier group, or before a
  // digit in the last group, decodes to -1 and fails.
  if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::size_t digits = last ? 4 - padding : 4;
    unsigned value = 0;
    // Padded positions shift in zero bits, so the digits stay aligned. With 2 digits, 12 data bits
    // are followed by 12 zero bits, and only the top byte is kept.
    for (std::size_t j = 0; j < 4; ++j) {
      int digit = 0;
      if (j < digits) {
        digit = kDecode[static_cast<unsigned char>(text[i + j])];
        if (digit < 0) return std::nullopt;  // "=" in the middle is caught here too.
      }
      value = value << 6 | static_cast<unsigned>(digit);
    }
    out += static_cast<char>(value >> 16 & 0xFF);
    // 2 digits yield 1 byte, 3 yield 2 and 4 yield 3.
    if (digits > 2) out += static_cast<char>(value >> 8 & 0xFF);
    if (digits > 3) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

}  // namespace norra::protocol
