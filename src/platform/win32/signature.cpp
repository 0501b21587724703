#include "platform/signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <string>

#include "platform/win32/cng_handles.h"
#include "platform/win32/cng_hash.h"

namespace norra::platform {
namespace {

// From ntstatus.h, which clashes with <windows.h> unless both are included
// in a particular dance; these three are all we tell apart.
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);

bool providerLacks(NTSTATUS status) {
  return status == kStatusNotSupported || status == kStatusNotImplemented;
}

}  // namespace

SignatureCheck verifyEcdsaP256Sha256(std::string_view publicKeyXY, std::string_view message,
                                     std::string_view signatureRS) {
  if (publicKeyXY.size() != kP256PublicKeyBytes) return SignatureCheck::kMalformedKey;
  if (signatureRS.size() != kP256SignatureBytes) return SignatureCheck::kMalformedSignature;

  // CNG signs and verifies a digest, not a message: hash first.
  win32::CngHash sha256(BCRYPT_SHA256_ALGORITHM);
  sha256.update(message);
  std::string digest = sha256.finish();
  if (digest.size() != 32) return SignatureCheck::kUnavailable;

  win32::CngAlgorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.valid()) return SignatureCheck::kUnavailable;

  // A BCRYPT_ECCPUBLIC_BLOB is the header followed by X and Y, big-endian.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kP256PublicKeyBytes];
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, publicKeyXY.data(), kP256PublicKeyBytes);
  win32::CngKey key;
  NTSTATUS status = BCryptImportKeyPair(ecdsa.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.address(),
                                        blob, sizeof blob, 0);
  if (!BCRYPT_SUCCESS(status))
    return providerLacks(status) ? SignatureCheck::kUnavailable : SignatureCheck::kMalformedKey;

  // The signature goes in as CNG takes it: r||s, no DER.
  std::string signature(signatureRS);
  status = BCryptVerifySignature(key.get(), nullptr, reinterpret_cast<PUCHAR>(digest.data()),
                                 static_cast<ULONG>(digest.size()),
                                 reinterpret_cast<PUCHAR>(signature.data()),
                                 static_cast<ULONG>(signature.size()), 0);
  if (BCRYPT_SUCCESS(status)) return SignatureCheck::kValid;
  if (providerLacks(status)) return SignatureCheck::kUnavailable;
  return SignatureCheck::kInvalid;
}

}  // namespace norra::platform
