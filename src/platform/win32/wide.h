#pragma once
// GBK local paths and texts as the NUL-terminated UTF-16 strings the W
// functions take.
#include <string>
#include <string_view>

#include "platform/text_encoding.h"

namespace norra::platform::win32 {

inline std::wstring wide(std::string_view gbk) {
  std::u16string text = gbkToUtf16(gbk);
  return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view text) {
  return utf16ToGbk(std::u16string(text.begin(), text.end()));
}

}  // namespace norra::platform::win32
