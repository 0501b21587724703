/*
 * Accepts a published digest only when it is exactly 32 lowercase hex digits.
 */
#include "platform/md5.h"

namespace norra::platform {

bool isMd5Hex(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace norra::platform
