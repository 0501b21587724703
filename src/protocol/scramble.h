#pragma once
// Scrambling of the values the updater sends to the update server and of the
// proxy values it stores in VOV.ini, and the digest that signs a request.
// The update server links this same code, so both sides share one key.
#include <string>
#include <string_view>

namespace norra::protocol {

/// The two key characters. Every byte is XORed with the first, then with the
/// second; changing either breaks every stored VOV.ini and every server.
struct ScrambleKey {
  static constexpr char kFirst = 'N';
  static constexpr char kSecond = 'w';
};

/// The bytes XORed with both key characters; same length. Applying it twice
/// gives the input back, so it also unscrambles (answer bodies included).
std::string scrambleBytes(std::string_view bytes);

/// scrambleBytes, then Base64; the empty text gives the empty text.
std::string encodeParameter(std::string_view text);

/// The inverse of encodeParameter. A text that is not strict Base64 (see
/// base64Decode), the empty text included, gives the empty text.
std::string decodeParameter(std::string_view text);

/// The value as it goes into a query: "+" becomes "%2B", then "=" becomes
/// "%3D"; nothing else is escaped ("/" is sent as it is).
std::string escapeParameter(std::string_view text);

/// The request signature of a value: MD5 of its bytes, 32 lowercase hex
/// digits. Taken over the value before escapeParameter.
std::string parameterDigest(std::string_view text);

}  // namespace norra::protocol
