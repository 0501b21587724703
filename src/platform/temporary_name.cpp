#include "platform/temporary_name.h"

#include <cstdint>
#include <random>

namespace norra::platform {

std::string temporaryNamePart() {
  // One generator per thread: the copy worker and the window thread write
  // files at the same time.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kHex[] = "0123456789abcdef";
  std::uint64_t value = random();
  std::string text;
  for (int i = 0; i < 16; ++i, value >>= 4) text += kHex[value & 0xF];
  return text;
}

}  // namespace norra::platform
