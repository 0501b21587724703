/*
 * Finds a needle only at GBK character boundaries, stepping by gbkCharacterWidth, so a trail byte
 * equal to a needle byte never starts a match. scan hands the text between matches and each match
 * to two callbacks. splitGbk collects the pieces, removeAllIgnoringCase keeps only the text, and
 * replaceAllGbk inserts the replacement at each match.
 */
#include "protocol/gbk_split.h"

#include "platform/gbk_text.h"

namespace norra::protocol {
namespace {

// Only 'A' to 'Z' change; GBK bytes pass through unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchesAt(std::string_view text, std::size_t at, std::string_view needle, bool ignoreCase) {
  // An empty needle never matches, so scan passes the whole text on as one piece.
  if (needle.empty() || text.size() - at < needle.size()) return false;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    char a = text[at + i];
    char b = needle[i];
    if (ignoreCase ? lowerAscii(a) != lowerAscii(b) : a != b) return false;
  }
  return true;
}

// Walks `text` character by character, handing each match of `needle` and
// each stretch between matches to the callbacks.
template <typename OnText, typename OnMatch>
void scan(std::string_view text, std::string_view needle, bool ignoreCase, OnText onText,
          OnMatch onMatch) {
  std::size_t pieceStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (matchesAt(text, at, needle, ignoreCase)) {
      onText(text.substr(pieceStart, at - pieceStart));
      onMatch();
      // Matches never overlap: "aaa" with needle "aa" gives one match and then "a".
      at += needle.size();
      pieceStart = at;
    } else {
      at += platform::gbkCharacterWidth(text, at);
    }
  }
  // The last piece is always reported, even when empty, so a text ending in a separator yields a
  // trailing empty piece.
  onText(text.substr(pieceStart));
}

}  // namespace

std::vector<std::string> splitGbk(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  scan(
      text, separator, false, [&](std::string_view piece) { pieces.emplace_back(piece); }, [] {});
  // Only one trailing empty piece is dropped: "a|" gives a, but "a||" gives a and "".
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::string removeAllIgnoringCase(std::string_view text, std::string_view needle) {
  std::string out;
  scan(
      text, needle, true, [&](std::string_view piece) { out.append(piece); }, [] {});
  return out;
}

std::string replaceAllGbk(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  scan(
      text, from, false, [&](std::string_view piece) { out.append(piece); },
      [&] { out.append(to); });
  return out;
}

}  // namespace norra::protocol
