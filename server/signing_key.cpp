/*
 * Loads, uses and creates the publisher's ECDSA P-256 signing key through libcrypto. load() reads
 * an unencrypted PEM private key, checks that its curve is P-256 and hands it to a SigningKey,
 * which owns it until destruction. signatureFile() signs with SHA-256 and turns libcrypto's DER
 * signature into the fixed-width r||s hex line. generateSigningKey() makes a fresh pair and writes
 * the private PEM and the public X||Y hex, refusing to touch either file if it already exists.
 * Each libcrypto object sits in a unique_ptr with a matching deleter, so every early return frees
 * it.
 */
#include "signing_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_digests.h"

namespace norra::server {
namespace {

// Both X||Y and r||s are two such numbers, 64 bytes in all, which gives 128 hex digits.
constexpr std::size_t kCoordinate = 32;  // bytes of a P-256 number

// These deleters let unique_ptr free each libcrypto object on every return path, including the
// error ones.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BignumFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
struct SignContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// libcrypto's reason for the last failure, for a message.
std::string cryptoReason() {
  // ERR_get_error pops the oldest code from this thread's error queue; clearing the rest keeps
  // stale codes out of a later message.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// An encrypted key would make libcrypto ask for a password on the terminal;
// a server started by a service manager has none to give, so none is asked.
int noPassword(char*, int, int, void*) { return -1; }

// The group name may come back as the short name ("prime256v1") or the NIST name ("P-256"), so
// both lookups are tried before comparing.
bool isP256(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) != 1) return false;
  int nid = OBJ_sn2nid(group);
  if (nid == NID_undef) nid = EC_curve_nist2nid(group);
  return nid == NID_X9_62_prime256v1;
}

// Appends rather than assigns, so two calls build X||Y. BN_bn2binpad pads a short number with
// leading zeros and fails on one longer than 32 bytes.
bool coordinate(EVP_PKEY* key, const char* name, std::string& hex) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  std::unique_ptr<BIGNUM, BignumFree> number(raw);
  unsigned char bytes[kCoordinate];
  if (BN_bn2binpad(number.get(), bytes, kCoordinate) != static_cast<int>(kCoordinate)) return false;
  hex += hexBytes(bytes, kCoordinate);
  return true;
}

// X||Y as 128 hex digits; empty when libcrypto cannot give the point.
std::string publicHexOf(EVP_PKEY* key) {
  // X is appended before Y; if either coordinate fails, the queued errors are dropped and the
  // empty result tells the caller.
  std::string hex;
  if (!coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X, hex) ||
      !coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y, hex)) {
    ERR_clear_error();
    return {};
  }
  return hex;
}

// Creates `path` for writing with `mode`, failing when it exists, and writes
// `bytes`.
bool writeNewFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode,
                  std::string& error) {
  // O_CREAT with O_EXCL makes open fail when the path exists, even as a symlink. The mode applies
  // only to a newly created file, less the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "cannot create " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  // write may write only part of the buffer, so the loop resumes at `written`. EINTR is retried,
  // and a return of 0 counts as failure so the loop cannot spin.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  // A write error the kernel deferred can first show up at close, so its result is checked too.
  if (::close(fd) != 0) {
    error = "cannot write " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

SigningKey::SigningKey(evp_pkey_st* key) : key_(key) {}

SigningKey::~SigningKey() { EVP_PKEY_free(key_); }

std::unique_ptr<SigningKey> SigningKey::load(const std::filesystem::path& pemFile,
                                             std::string& error) {
  std::unique_ptr<BIO, BioFree> in(BIO_new_file(pemFile.c_str(), "r"));
  if (!in) {
    error = "cannot read the signing key " + pemFile.string() + ": " + std::strerror(errno);
    ERR_clear_error();
    return nullptr;
  }
  // noPassword returns -1, so an encrypted key fails here instead of prompting on a terminal.
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      PEM_read_bio_PrivateKey(in.get(), nullptr, &noPassword, nullptr));
  if (!key) {
    error = "the signing key " + pemFile.string() +
            " holds no PEM private key without a password (" + cryptoReason() + ")";
    return nullptr;
  }
  if (!isP256(key.get())) {
    error = "the signing key " + pemFile.string() +
            " is not an ECDSA P-256 key (make one with --keygen DIR)";
    return nullptr;
  }
  // release() passes ownership to the SigningKey, whose destructor frees the key.
  return std::unique_ptr<SigningKey>(new SigningKey(key.release()));
}

std::optional<std::string> SigningKey::signatureFile(std::string_view bytes,
                                                     std::string& error) const {
  // The first EVP_DigestSign, with a null buffer, only reports the largest signature size. The
  // second writes it and sets `length` to the DER bytes actually produced, which may be fewer.
  std::unique_ptr<EVP_MD_CTX, SignContextFree> context(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    error = "cannot sign the release statement: " + cryptoReason();
    return std::nullopt;
  }
  std::string der(length, '\0');
  auto* derBytes = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(context.get(), derBytes, &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    error = "cannot sign the release statement: " + cryptoReason();
    return std::nullopt;
  }
  // libcrypto writes the signature as DER (a sequence of two integers); CNG
  // takes the two numbers side by side, each padded to 32 bytes.
  const unsigned char* reading = derBytes;
  // d2i_ECDSA_SIG advances the pointer it is given, so it works on a copy and derBytes stays at
  // the start.
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> signature(
      d2i_ECDSA_SIG(nullptr, &reading, static_cast<long>(length)));
  unsigned char raw[2 * kCoordinate];
  // r is written into bytes 0–31 and s into 32–63, each left-padded to exactly 32 bytes.
  if (!signature ||
      BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, kCoordinate) !=
          static_cast<int>(kCoordinate) ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + kCoordinate, kCoordinate) !=
          static_cast<int>(kCoordinate)) {
    error = "cannot convert the signature to r||s: " + cryptoReason();
    return std::nullopt;
  }
  return "ecdsa-p256-sha256 " + hexBytes(raw, sizeof raw) + "\n";
}

std::string SigningKey::publicKeyHex() const { return publicHexOf(key_); }

bool generateSigningKey(const std::filesystem::path& dir, std::string& error) {
  std::filesystem::path keyFile = dir / "release-signing.key";
  std::filesystem::path publicFile = dir / "release-signing.pub";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  // An existing key may be the one every installed updater trusts: it is
  // never replaced.
  for (const std::filesystem::path& path : {keyFile, publicFile}) {
    // symlink_status counts a link, even a dangling one, as existing instead of following it.
    if (std::filesystem::exists(std::filesystem::symlink_status(path))) {
      error = path.string() + " exists; it is not overwritten";
      return false;
    }
  }
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  std::unique_ptr<BIO, BioFree> pem(BIO_new(BIO_s_mem()));
  if (!key || !pem ||
      PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    error = "cannot make a P-256 key: " + cryptoReason();
    return false;
  }
  char* data = nullptr;
  long size = BIO_get_mem_data(pem.get(), &data);
  std::string pemText(data, static_cast<std::size_t>(size));
  std::string publicHex = publicHexOf(key.get());
  // The && chain stops at the first failure: nothing is written without a public point, and the
  // public file is written only after the key file succeeds.
  bool written = !publicHex.empty() && writeNewFile(keyFile, pemText, 0600, error) &&
                 writeNewFile(publicFile, publicHex + "\n", 0644, error);
  // Wipes this copy of the private key text before the string is freed.
  OPENSSL_cleanse(pemText.data(), pemText.size());
  // Set after the chain because writeNewFile was never called in this case, so `error` still holds
  // nothing.
  if (publicHex.empty()) error = "cannot read the new key's public point: " + cryptoReason();
  return written;
}

}  // namespace norra::server
