#include "platform/text_encoding.h"

#include <windows.h>

#include <optional>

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

// UTF-16 to code page 936 with no default character and no best-fit
// look-alike (WC_NO_BEST_FIT_CHARS: otherwise some characters outside GBK
// would become similar ones, a slash among them), checked by converting back.
std::optional<std::string> narrowExactly(std::u16string_view text) {
  if (text.empty()) return std::string();
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
  BOOL usedDefault = FALSE;
  int length =
      WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(text.size()),
                          nullptr, 0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(text.size()),
                      out.data(), length, nullptr, &usedDefault);
  if (usedDefault || toUtf16(kGbkCodePage, out) != text) return std::nullopt;
  return out;
}

bool utf16ToGbkExact(std::u16string_view text, std::string_view expected) {
  std::optional<std::string> narrow = narrowExactly(text);
  return narrow && *narrow == expected;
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

std::optional<std::u16string> gbkToUtf16Exact(std::string_view gbk) {
  if (gbk.empty()) return std::u16string();
  // MB_ERR_INVALID_CHARS: a byte sequence of no character fails the call
  // instead of becoming a default character.
  int length = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(),
                                   static_cast<int>(gbk.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                      reinterpret_cast<wchar_t*>(out.data()), length);
  // The file layer converts without the flag; a name it would read
  // differently does not come back as the same bytes.
  if (toUtf16(kGbkCodePage, gbk) != out || !utf16ToGbkExact(out, gbk)) return std::nullopt;
  return out;
}

std::optional<std::string> utf8ToGbkExact(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), length);
  return narrowExactly(wide);
}

}  // namespace norra::platform
