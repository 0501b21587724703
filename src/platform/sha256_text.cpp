/*
 * Accepts text only in the form a computed SHA-256 digest takes.
 */
#include "platform/sha256.h"

#include "platform/hex.h"

namespace norra::platform {

bool isSha256Hex(std::string_view text) { return isLowerHex(text, 64); }

}  // namespace norra::platform
