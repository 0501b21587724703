#pragma once
// Shared by the fuzz targets: property checks that trap, so that libFuzzer
// keeps the input that broke a property and the replay test fails on it, and
// an independent reading of what a safe local path part is.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gbk_text.h"

/// Stops the run when a property does not hold, naming it.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                     \
    }                                                                                       \
  } while (0)

namespace norra::fuzz {

/// The parts of a local path between "\" (and "/" when `slashToo`) found at
/// GBK character boundaries, every empty part kept.
inline std::vector<std::string> localParts(std::string_view path, bool slashToo) {
  std::vector<std::string> parts(1);
  for (std::size_t at = 0; at < path.size();) {
    std::size_t width = platform::gbkCharacterWidth(path, at);
    if (width == 1 && (path[at] == '\\' || (slashToo && path[at] == '/'))) {
      parts.emplace_back();
    } else {
      parts.back().append(path.substr(at, width));
    }
    at += width;
  }
  return parts;
}

/// True for a name Windows opens as a device whatever follows its first dot:
/// CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$, in any
/// letter case, spaces before the dot ignored.
inline bool namesDevice(std::string_view part) {
  std::string base(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

/// True when `part` is one plain name Windows and Linux both write as given:
/// not empty, "." or "..", no device, no final dot or space, and no colon or
/// control character (a colon names a drive or a stream).
inline bool isPlainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  if (namesDevice(part)) return false;
  for (std::size_t at = 0; at < part.size(); at += platform::gbkCharacterWidth(part, at)) {
    if (platform::gbkCharacterWidth(part, at) == 2) continue;
    unsigned char c = static_cast<unsigned char>(part[at]);
    if (c < 0x20 || c == ':' || c == '/' || c == '\\') return false;
  }
  return true;
}

/// True when every "\"-separated part of `relative` is plain (see
/// isPlainPart). A final "\" (a folder's path) leaves no part to check.
inline bool staysInside(std::string_view relative) {
  std::vector<std::string> parts = localParts(relative, false);
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  for (const std::string& part : parts) {
    if (!isPlainPart(part)) return false;
  }
  return true;
}

}  // namespace norra::fuzz
