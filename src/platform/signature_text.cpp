/*
 * Maps each signature-check answer to a short English name for diagnostics.
 */
#include "platform/signature.h"

namespace norra::platform {

const char* signatureCheckName(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid:
      return "valid";
    case SignatureCheck::kInvalid:
      return "invalid";
    case SignatureCheck::kMalformedKey:
      return "malformed key";
    case SignatureCheck::kMalformedSignature:
      return "malformed signature";
    case SignatureCheck::kUnavailable:
      return "no ECDSA P-256 provider";
  }
  // Reached only by a value outside the five enumerators, such as one cast from an integer.
  return "unknown";
}

}  // namespace norra::platform
