#pragma once
// UTF-16 texts of windows and command lines as UTF-8, for the test tools'
// output (the test scripts read UTF-8).
#include <windows.h>

#include <string>

namespace norra::testing {

inline std::string toUtf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                      nullptr, nullptr);
  return narrow;
}

}  // namespace norra::testing
