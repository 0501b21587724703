#pragma once
// Bytes as lowercase hexadecimal text and back: the form every digest, key
// and signature takes in the lists, the release statement and the build.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norra::platform {

/// Two lowercase hex digits per byte; the empty input gives "".
std::string encodeHex(std::string_view bytes);

/// The bytes of an even number of lowercase hex digits. Nothing for an odd
/// length or any other character (upper case included): every hex text we
/// read has exactly one spelling, so a second one is a fault, not a variant.
std::optional<std::string> decodeHex(std::string_view text);

/// The value of one hex digit of either case (an address's %XX escape), or
/// -1 for any other character.
int hexDigitValue(char c);

/// True when `text` is exactly `digits` lowercase hex digits.
bool isLowerHex(std::string_view text, std::size_t digits);

}  // namespace norra::platform
