#include "platform/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hex.h"

namespace norra::platform {
namespace {

// The committed test keys (tests/keys/*.pub), read by CMake into the build.
const std::string kReleaseKeyHex = NORRA_RELEASE_TEST_PUB;
const std::string kOtherKeyHex = NORRA_OTHER_TEST_PUB;

// Made with OpenSSL on the command line from tests/keys/*.key:
//   openssl dgst -sha256 -sign KEY -out sig.der MESSAGE
// and the two INTEGERs of `openssl asn1parse -inform DER -in sig.der`, each
// written as 32 bytes.
const char* const kAbcByRelease =
    "f4a50f6870fe42c7c6c7301e3dbc21e7fb2f6bf8d3c8aab7a505ccaf5dbfe4e1"
    "197161d0a02ae7ca8b64a79372564e232da64faf704e30842eae17ef4be1d479";
const char* const kAbcByOther =
    "36c05a504a73cf0df70f61134ab30fc1f1a2f23ddd0fded05bd8231801f1e7f5"
    "ee471525ca73f6d0f0b03b7a386e10f0ae9b95f8ba402c12dca7bb847904a12f";
const char* const kEmptyByRelease =
    "4cdd4b61ee5b492009fca073a31bff078813268ff31f26f2572f6da1f9c76a26"
    "3060ffc5c7bcd1f172be79bb3a0b2b894aba8a1ebe9286cd9f44c5efd3b435eb";
// r begins with a zero byte: DER writes it shorter, r||s keeps 32 bytes.
const char* const kShortRMessage = "short r 455";
const char* const kShortRByRelease =
    "00a3806d05d11508805ab56704416e33036cb63bb0791821fc028aa8662b8309"
    "17234449b7414fadf6fc8f3cc4decdf7ed91c824f88bfa3262791e543072d99f";

// The order n of P-256's group: r and s must lie in [1, n-1].
const char* const kGroupOrder = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

std::string bytes(const std::string& hex) {
  std::optional<std::string> decoded = decodeHex(hex);
  EXPECT_TRUE(decoded) << hex;
  return decoded.value_or("");
}

std::string flipBit(std::string text, std::size_t bit) {
  text[bit / 8] = static_cast<char>(text[bit / 8] ^ (1 << (bit % 8)));
  return text;
}

TEST(EcdsaP256, AcceptsSignaturesMadeByOpenSsl) {
  const std::string key = bytes(kReleaseKeyHex);
  struct Case {
    std::string message;
    const char* signature;
  } cases[] = {
      {"abc", kAbcByRelease},
      {"", kEmptyByRelease},
      {kShortRMessage, kShortRByRelease},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, c.message, bytes(c.signature)), SignatureCheck::kValid)
        << "message \"" << c.message << "\"";
  }
  EXPECT_EQ(verifyEcdsaP256Sha256(bytes(kOtherKeyHex), "abc", bytes(kAbcByOther)),
            SignatureCheck::kValid);
}

TEST(EcdsaP256, RefusesAnyChangedBitOfMessageOrSignature) {
  const std::string key = bytes(kReleaseKeyHex);
  const std::string message = "abc";
  const std::string signature = bytes(kAbcByRelease);
  for (std::size_t bit = 0; bit < message.size() * 8; ++bit) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, flipBit(message, bit), signature),
              SignatureCheck::kInvalid)
        << "message bit " << bit;
  }
  // A bit in each byte of r and of s, plus both ends.
  for (std::size_t bit : {0u, 7u, 255u, 256u, 263u, 511u}) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, message, flipBit(signature, bit)),
              SignatureCheck::kInvalid)
        << "signature bit " << bit;
  }
  for (std::size_t byte = 0; byte < signature.size(); ++byte) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, message, flipBit(signature, byte * 8 + byte % 8)),
              SignatureCheck::kInvalid)
        << "signature byte " << byte;
  }
  EXPECT_EQ(verifyEcdsaP256Sha256(key, message + '\n', signature), SignatureCheck::kInvalid);
}

TEST(EcdsaP256, RefusesAnotherKeysSignature) {
  EXPECT_EQ(verifyEcdsaP256Sha256(bytes(kReleaseKeyHex), "abc", bytes(kAbcByOther)),
            SignatureCheck::kInvalid);
  EXPECT_EQ(verifyEcdsaP256Sha256(bytes(kOtherKeyHex), "abc", bytes(kAbcByRelease)),
            SignatureCheck::kInvalid);
}

TEST(EcdsaP256, RefusesAChangedKey) {
  const std::string key = bytes(kReleaseKeyHex);
  const std::string signature = bytes(kAbcByRelease);
  // A changed coordinate almost never lies on the curve, so the provider may
  // refuse the key itself or the signature: either way it is never valid,
  // and never "unavailable".
  for (std::size_t bit : {0u, 100u, 255u, 256u, 400u, 511u}) {
    SignatureCheck check = verifyEcdsaP256Sha256(flipBit(key, bit), "abc", signature);
    EXPECT_TRUE(check == SignatureCheck::kMalformedKey || check == SignatureCheck::kInvalid)
        << "key bit " << bit << ": " << signatureCheckName(check);
  }
}

TEST(EcdsaP256, RefusesMalformedKeysAndSignaturesCleanly) {
  const std::string key = bytes(kReleaseKeyHex);
  const std::string signature = bytes(kAbcByRelease);
  // Not 64 bytes: refused before the provider sees them.
  const std::pair<std::string, const char*> badKeys[] = {
      {"", "empty"},
      {key.substr(0, 63), "63 bytes"},
      {key + '\0', "65 bytes"},
      {"\x04" + key, "with the 04 prefix"},
      {key.substr(0, 32), "X only (a compressed key without its prefix)"},
  };
  for (const auto& [bad, why] : badKeys) {
    EXPECT_EQ(verifyEcdsaP256Sha256(bad, "abc", signature), SignatureCheck::kMalformedKey) << why;
  }
  const std::pair<std::string, const char*> badSignatures[] = {
      {"", "empty"},
      {signature.substr(0, 63), "63 bytes"},
      {signature + '\0', "65 bytes"},
  };
  for (const auto& [bad, why] : badSignatures) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, "abc", bad), SignatureCheck::kMalformedSignature) << why;
  }
}

TEST(EcdsaP256, RefusesPointsOffTheCurve) {
  const std::string signature = bytes(kAbcByRelease);
  const std::pair<std::string, const char*> offCurve[] = {
      {std::string(64, '\0'), "all zero (the point at infinity has no X||Y)"},
      {std::string(31, '\0') + "\x01" + std::string(31, '\0') + "\x01", "(1, 1)"},
      {std::string(64, '\xFF'), "coordinates above the field prime"},
  };
  for (const auto& [key, why] : offCurve) {
    SignatureCheck check = verifyEcdsaP256Sha256(key, "abc", signature);
    EXPECT_TRUE(check == SignatureCheck::kMalformedKey || check == SignatureCheck::kInvalid)
        << why << ": " << signatureCheckName(check);
  }
}

TEST(EcdsaP256, RefusesSignatureNumbersOutOfRange) {
  const std::string key = bytes(kReleaseKeyHex);
  const std::string r = bytes(kAbcByRelease).substr(0, 32);
  const std::string s = bytes(kAbcByRelease).substr(32);
  const std::string zero(32, '\0');
  const std::string order = bytes(kGroupOrder);
  const std::pair<std::string, const char*> cases[] = {
      {zero + s, "r = 0"},
      {r + zero, "s = 0"},
      {order + s, "r = n"},
      {r + order, "s = n"},
      {std::string(64, '\xFF'), "r and s above n"},
  };
  for (const auto& [signature, why] : cases) {
    EXPECT_EQ(verifyEcdsaP256Sha256(key, "abc", signature), SignatureCheck::kInvalid) << why;
  }
}

}  // namespace
}  // namespace norra::platform
