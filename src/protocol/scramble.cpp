/*
 * Prepares parameter values for the update protocol. Each byte is XORed with both key characters,
 * then Base64 wraps the result for sending, escapeParameter makes it fit a query, and
 * parameterDigest signs it with an MD5 hex digest. XOR applied twice gives the input back, so
 * scrambleBytes is used in both directions.
 */
#include "protocol/scramble.h"

#include "platform/md5.h"
#include "protocol/base64.h"

namespace norra::protocol {

std::string scrambleBytes(std::string_view bytes) {
  std::string out(bytes);
  for (char& byte : out) {
    // Both key characters are applied to every byte in one step, and the mask keeps the result to
    // one byte before it is narrowed back to char.
    byte = static_cast<char>((static_cast<unsigned char>(byte) ^
                              static_cast<unsigned char>(ScrambleKey::kFirst) ^
                              static_cast<unsigned char>(ScrambleKey::kSecond)) &
                             0xFF);
  }
  return out;
}

std::string encodeParameter(std::string_view text) { return base64Encode(scrambleBytes(text)); }

std::string decodeParameter(std::string_view text) {
  std::optional<std::string> bytes = base64Decode(text);
  // Text that fails to decode gives the same empty result as empty text.
  return bytes ? scrambleBytes(*bytes) : std::string();
}

std::string escapeParameter(std::string_view text) {
  // One pass does what "+ first, then =" does: "%2B" holds no "=".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '+') {
      out += "%2B";
    } else if (c == '=') {
      out += "%3D";
    } else {
      out += c;
    }
  }
  return out;
}

std::string parameterDigest(std::string_view text) { return platform::md5Hex(text); }

}  // namespace norra::protocol
