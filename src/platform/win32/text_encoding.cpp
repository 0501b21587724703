#include "platform/text_encoding.h"

#include <windows.h>

namespace norra::platform {
namespace {

// Our texts are code page 936 whatever the system's ANSI code page is.
constexpr UINT kGbkCodePage = 936;

std::u16string toUtf16(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(out.data()), length);
  return out;
}

// Code page 936 has no character outside the Basic Multilingual Plane;
// Windows would give one "?" per surrogate, we give one per character.
std::u16string withoutSurrogatePairs(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += u'?';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string fromUtf16(UINT codePage, std::u16string_view original) {
  std::u16string narrowable;
  if (codePage != CP_UTF8) narrowable = withoutSurrogatePairs(original);
  std::u16string_view text = codePage == CP_UTF8 ? original : std::u16string_view(narrowable);
  if (text.empty()) return {};
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
  // CP_UTF8 refuses a default character; GBK gets "?" for what it lacks.
  const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
  int length = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), nullptr, 0,
                                   fallback, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide, static_cast<int>(text.size()), out.data(), length,
                      fallback, nullptr);
  return out;
}

}  // namespace

std::string gbkToUtf8(std::string_view gbk) {
  return fromUtf16(CP_UTF8, toUtf16(kGbkCodePage, gbk));
}

std::u16string gbkToUtf16(std::string_view gbk) { return toUtf16(kGbkCodePage, gbk); }

std::string utf8ToGbk(std::string_view utf8) {
  return fromUtf16(kGbkCodePage, toUtf16(CP_UTF8, utf8));
}

std::string utf16ToGbk(std::u16string_view utf16) { return fromUtf16(kGbkCodePage, utf16); }

}  // namespace norra::platform
