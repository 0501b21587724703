#include "platform/signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>
#include <vector>

namespace norra::platform {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SigDeleter {
  void operator()(ECDSA_SIG* sig) const { ECDSA_SIG_free(sig); }
};
struct BnDeleter {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// libcrypto keeps a per-thread queue of errors; a refused key or signature
// leaves entries there that would confuse the next caller on this thread.
struct ErrorQueueClearer {
  ~ErrorQueueClearer() { ERR_clear_error(); }
};

enum class Import { kOk, kRefused, kUnavailable };

// The raw point X||Y becomes an uncompressed point (04 X Y) of P-256, which
// libcrypto checks lies on the curve; the public-key check also refuses the
// point at infinity and points outside the group.
Import importPublicKey(std::string_view xy, Pkey& key) {
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1) return Import::kUnavailable;
  unsigned char point[1 + kP256PublicKeyBytes];
  point[0] = 0x04;
  std::memcpy(point + 1, xy.data(), kP256PublicKeyBytes);
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* made = nullptr;
  if (EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params) != 1 || !made)
    return Import::kRefused;
  key.reset(made);
  PkeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check) return Import::kUnavailable;
  return EVP_PKEY_public_check(check.get()) == 1 ? Import::kOk : Import::kRefused;
}

// libcrypto verifies DER signatures; r||s is re-encoded, which cannot fail
// for 32-byte numbers short of memory.
std::vector<unsigned char> derSignature(std::string_view rs) {
  std::unique_ptr<ECDSA_SIG, SigDeleter> sig(ECDSA_SIG_new());
  std::unique_ptr<BIGNUM, BnDeleter> r(BN_bin2bn(bytesOf(rs), 32, nullptr));
  std::unique_ptr<BIGNUM, BnDeleter> s(BN_bin2bn(bytesOf(rs) + 32, 32, nullptr));
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return {};
  r.release();  // now owned by sig
  s.release();
  int length = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (length <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  if (i2d_ECDSA_SIG(sig.get(), &out) != length) return {};
  return der;
}

}  // namespace

SignatureCheck verifyEcdsaP256Sha256(std::string_view publicKeyXY, std::string_view message,
                                     std::string_view signatureRS) {
  if (publicKeyXY.size() != kP256PublicKeyBytes) return SignatureCheck::kMalformedKey;
  if (signatureRS.size() != kP256SignatureBytes) return SignatureCheck::kMalformedSignature;
  ErrorQueueClearer clearer;
  Pkey key;
  switch (importPublicKey(publicKeyXY, key)) {
    case Import::kOk:
      break;
    case Import::kRefused:
      return SignatureCheck::kMalformedKey;
    case Import::kUnavailable:
      return SignatureCheck::kUnavailable;
  }
  std::vector<unsigned char> der = derSignature(signatureRS);
  if (der.empty()) return SignatureCheck::kUnavailable;
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return SignatureCheck::kUnavailable;
  // 1 is a valid signature; 0 a wrong one, a negative value a signature the
  // library could not even read (r or s out of range): both are refusals.
  int verdict =
      EVP_DigestVerify(context.get(), der.data(), der.size(), bytesOf(message), message.size());
  return verdict == 1 ? SignatureCheck::kValid : SignatureCheck::kInvalid;
}

}  // namespace norra::platform
