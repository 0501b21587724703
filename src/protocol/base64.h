#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding), with the strict decoding
// the update protocol and the stored settings rely on.
#include <optional>
#include <string>
#include <string_view>

namespace norra::protocol {

/// Base64 of the bytes, padded with "=" or "=="; the empty input gives "".
std::string base64Encode(std::string_view bytes);

/// The bytes of a Base64 text, or nothing unless the text's length is a
/// positive multiple of 4, every character is of the alphabet, and "=" stands
/// only as one or two final padding characters.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace norra::protocol
