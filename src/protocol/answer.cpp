/*
 * Splits update-server list answers into a ServerRecordSet and tells failure answers apart.
 * exceedsPieceCap walks the first kMaxAnswerBytes character by character and counts separators
 * without allocating, so isFailureAnswer and splitAnswer can turn down an oversized answer before
 * splitting it. splitAnswer then cuts sections at the section separator, keeps the first four as
 * header values, reads column rows from the fifth and splits each later section into one record.
 * leadingInteger turns a column width into a number.
 */
#include "protocol/answer.h"

#include <climits>

#include "platform/gbk_text.h"
#include "protocol/gbk_split.h"

namespace norra::protocol {

bool exceedsPieceCap(std::string_view answer) {
  // Counts over the same prefix splitAnswer splits, so both agree on whether the cap is passed.
  std::string_view text = answer.substr(0, kMaxAnswerBytes);
  // Text with no separator is still one piece.
  std::size_t pieces = 1;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '|') {
      ++pieces;
    } else if (text.substr(at, 2) == kSectionSeparator || text.substr(at, 2) == kFieldSeparator) {
      ++pieces;
    }
    if (pieces > kMaxAnswerPieces) return true;
    at += platform::gbkCharacterWidth(text, at);
  }
  return false;
}

bool isFailureAnswer(std::string_view answer, std::string_view failureText) {
  if (answer.substr(0, failureText.size()) == failureText) return true;
  // Tens of millions of empty pieces would exhaust the 32-bit program while
  // splitting; such an answer is no list.
  if (exceedsPieceCap(answer)) return true;
  // With full-width spaces removed, only ASCII spaces may remain; an empty answer also ends here
  // as a failure.
  std::string blank = replaceAllGbk(answer, "\xA1\xA1", "");
  return blank.find_first_not_of(' ') == std::string::npos;
}

int leadingInteger(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Stops at INT_MAX: "99999999999" gives INT_MAX, and "-99999999999" gives -INT_MAX.
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

ServerRecordSet splitAnswer(std::string_view answer) {
  ServerRecordSet set;
  if (exceedsPieceCap(answer)) return set;
  std::vector<std::string> sections =
      splitGbk(answer.substr(0, kMaxAnswerBytes), kSectionSeparator);
  set.sectionCount = sections.size();
  for (std::size_t i = 0; i < sections.size() && i < kHeaderSections; ++i) {
    set.headerValues.push_back(sections[i]);
  }
  // The check guarantees sections[kHeaderSections] exists below.
  if (!set.hasTable()) return set;

  for (const std::string& row : splitGbk(sections[kHeaderSections], kFieldSeparator)) {
    std::vector<std::string> parts = splitGbk(row, kColumnPartSeparator);
    // Only an empty row between two field separators gives no part.
    if (parts.empty()) continue;
    set.columnNames.push_back(parts[0]);
    // A repeated column name overwrites its width, while columnNames keeps both entries.
    if (parts.size() == 3) set.columnWidths[parts[0]] = leadingInteger(parts[1]);
    set.columnRows.push_back(std::move(parts));
  }
  for (std::size_t i = kHeaderSections + 1; i < sections.size(); ++i) {
    // Field counts are not checked here; usable() later filters records against the column count.
    set.records.push_back(splitGbk(sections[i], kFieldSeparator));
  }
  return set;
}

}  // namespace norra::protocol
