#pragma once
// Splitting GBK texts at a separator without ever cutting a two-byte
// character: a trail byte equal to a separator byte is part of its character.
#include <string>
#include <string_view>
#include <vector>

namespace norra::protocol {

/// The pieces of `text` between occurrences of `separator` (one or two
/// bytes) found at character boundaries. Empty pieces at the start and
/// between two separators are kept; an empty piece after the last separator
/// is dropped, so "a||b" gives a, "", b and "a|b|" gives a, b. The empty
/// text gives no piece.
std::vector<std::string> splitGbk(std::string_view text, std::string_view separator);

/// `text` with every occurrence of `needle` found at a character boundary
/// removed, ASCII letters compared without regard to case.
std::string removeAllIgnoringCase(std::string_view text, std::string_view needle);

/// `text` with every occurrence of `from` at a character boundary replaced.
std::string replaceAllGbk(std::string_view text, std::string_view from, std::string_view to);

}  // namespace norra::protocol
