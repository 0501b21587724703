#pragma once
// The text rules of private-profile files, as pure functions over a file's
// bytes, so that the Linux realisation reads and edits them the way the
// Windows profile functions do.
#include <optional>
#include <string>
#include <string_view>

namespace norra::platform::profile_text {

/// The value of `key` in the first section named `section` (names compared
/// without regard to ASCII case), white space and one pair of matching
/// surrounding quotes removed, cut at a NUL. Nothing when the section or key
/// is absent or the key's line has no "=".
std::optional<std::string> findValue(std::string_view content, std::string_view section,
                                     std::string_view key);

/// The content with `key` in `section` set to `value`: an existing key line is
/// rewritten in place, a new key goes after the last line of its section, a
/// new section goes at the end. Every other line keeps its bytes; new lines
/// end with CR LF.
std::string withValue(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace norra::platform::profile_text
