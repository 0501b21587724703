#pragma once
// Conversions between the program's GBK texts and the encodings of the edges:
// UTF-8 for the Linux terminal and file names, UTF-16 for the Windows W APIs.
// GBK here is the Windows code page 936 (0x80 is the euro sign).
#include <optional>
#include <string>
#include <string_view>

namespace norra::platform {

/// GBK bytes to UTF-8. A byte sequence that is not GBK becomes U+FFFD, one per
/// offending byte, so the result is always valid UTF-8; never fails.
std::string gbkToUtf8(std::string_view gbk);

/// GBK bytes to UTF-16 code units, with the same replacement rule as gbkToUtf8.
std::u16string gbkToUtf16(std::string_view gbk);

/// UTF-8 to GBK. Characters that GBK cannot hold, and invalid UTF-8, become "?".
std::string utf8ToGbk(std::string_view utf8);

/// UTF-16 to GBK, with the same replacement rule as utf8ToGbk.
std::string utf16ToGbk(std::u16string_view utf16);

/// GBK bytes to UTF-16 with nothing replaced: the characters the file layer
/// names a file with (the same conversion as gbkToUtf16). Nothing when any
/// byte sequence is not a character of code page 936 as this system
/// converts it, or when the characters do not convert back to the very same
/// bytes; so a name that passes is the name the system writes.
std::optional<std::u16string> gbkToUtf16Exact(std::string_view gbk);

/// UTF-8 to GBK with nothing replaced or approximated. Nothing when the
/// input is not valid UTF-8 or holds a character GBK cannot represent.
std::optional<std::string> utf8ToGbkExact(std::string_view utf8);

}  // namespace norra::platform
