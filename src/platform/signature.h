#pragma once
// Checks ECDSA signatures on curve P-256 over a SHA-256 digest: how the
// publisher signs the release statement. Keys and signatures are in the raw
// form Windows CNG takes (the point X||Y, the signature r||s, 32 bytes each,
// big-endian); the system's provider does the arithmetic (libcrypto on
// Linux, CNG on Windows).
#include <cstddef>
#include <string_view>

namespace norra::platform {

inline constexpr std::size_t kP256PublicKeyBytes = 64;  ///< X || Y
inline constexpr std::size_t kP256SignatureBytes = 64;  ///< r || s

enum class SignatureCheck {
  kValid,               ///< The key signed exactly these bytes.
  kInvalid,             ///< Well-formed, but not this key's signature of these bytes.
  kMalformedKey,        ///< Not 64 bytes, or not a point of the curve.
  kMalformedSignature,  ///< Not 64 bytes.
  kUnavailable,         ///< The system's provider cannot check P-256 signatures at all.
};

/// Checks that `signatureRS` is the ECDSA P-256 signature, by the key whose
/// public point is `publicKeyXY`, of SHA-256(`message`). Never throws; any
/// answer but kValid means the message is not to be trusted. A key the
/// provider refuses to import reads as kMalformedKey; a provider that
/// lacks the algorithm reads as kUnavailable, so that the two can be told
/// apart in a diagnostic. Thread-safe.
SignatureCheck verifyEcdsaP256Sha256(std::string_view publicKeyXY, std::string_view message,
                                     std::string_view signatureRS);

/// A short English name of the answer for diagnostics ("valid", "invalid",
/// "malformed key", ...).
const char* signatureCheckName(SignatureCheck check);

}  // namespace norra::platform
