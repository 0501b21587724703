#pragma once
// The publisher's release-signing key: ECDSA on the curve P-256 with
// SHA-256. The Windows updater checks signatures with the system's own
// crypto (CNG), which has ECDSA P-256 with SHA-256 but no Ed25519; the
// signature therefore travels in the raw form CNG takes, r||s, 32 bytes each.
// libcrypto does the arithmetic; nothing here is hand-made.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;  // libcrypto's EVP_PKEY

namespace norra::server {

class SigningKey {
 public:
  /// Reads a private key from a PEM file (PKCS#8, as OpenSSL writes it; an
  /// "EC PRIVATE KEY" file is taken too). Returns null and sets `error` when
  /// the file cannot be read, holds no unencrypted private key (a password
  /// is never asked for), or the key is not an ECDSA key on P-256.
  static std::unique_ptr<SigningKey> load(const std::filesystem::path& pemFile, std::string& error);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  /// The signature file for `bytes`: "ecdsa-p256-sha256 " + 128 lowercase
  /// hex digits (r||s) + "\n". Nothing, with `error` set, when libcrypto
  /// fails.
  std::optional<std::string> signatureFile(std::string_view bytes, std::string& error) const;

  /// The public key as the updater is built with it: 128 lowercase hex
  /// digits, the point's X||Y, 32 bytes each, without the 04 prefix.
  std::string publicKeyHex() const;

 private:
  explicit SigningKey(evp_pkey_st* key);
  evp_pkey_st* key_;  // owned, freed by the destructor
};

/// Makes a new P-256 key pair and writes `dir`/release-signing.key (PKCS#8
/// PEM, mode 0600) and `dir`/release-signing.pub (publicKeyHex() and "\n"),
/// creating `dir` when needed. Never overwrites: returns false and sets
/// `error` when either file exists or cannot be written.
bool generateSigningKey(const std::filesystem::path& dir, std::string& error);

}  // namespace norra::server
