/*
 * Sizes each body read from the announced length, capped at 102,400 bytes.
 */
#include "platform/http_fetch.h"

namespace norra::platform {

std::size_t fetchReadChunk(long long announcedLength) {
  if (announcedLength <= 0) return 10240;
  return announcedLength + 1 > 102400 ? 102400 : static_cast<std::size_t>(announcedLength + 1);
}

}  // namespace norra::platform
