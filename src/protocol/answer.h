#pragma once
// The layout of every list answer of the update server (GBK text):
// sections separated by A8 A2; section 5 holds column rows separated by
// A8 A4, each "name|width|unused"; every later section is one record whose
// fields are separated by A8 A4, in column order. Sections 1 to 4 carry
// values the updater does not use.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace norra::protocol {

inline constexpr std::string_view kSectionSeparator = "\xA8\xA2";
inline constexpr std::string_view kFieldSeparator = "\xA8\xA4";
inline constexpr std::string_view kColumnPartSeparator = "|";

/// The number of sections an answer must exceed to carry a table.
inline constexpr std::size_t kHeaderSections = 4;

/// The largest answer we split, in bytes; the rest of a longer one is ignored
/// so that a hostile server cannot make us allocate without bound.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

/// The most pieces (sections, record fields and column-row parts, counted
/// together as separators plus one) an answer may split into. A real list
/// holds a few thousand records of about ten fields, far below this; a
/// million empty strings still fit the 32-bit program (about 30 MB), tens of
/// millions do not. An answer past the cap is a failure answer.
inline constexpr std::size_t kMaxAnswerPieces = 1000000;

/// An answer split into its table.
struct ServerRecordSet {
  std::size_t sectionCount = 0;             ///< All sections, 1 to 4 included.
  std::vector<std::string> headerValues;    ///< Sections 1 to 4, as sent.
  std::vector<std::string> columnNames;     ///< First field of every column row.
  std::map<std::string, int> columnWidths;  ///< Rows with exactly three fields.
  /// Every column row split at "|", in order (one per columnNames entry).
  std::vector<std::vector<std::string>> columnRows;
  std::vector<std::vector<std::string>> records;  ///< Sections 6 on, split into fields.

  /// True when there is a table at all (more than four sections).
  bool hasTable() const { return sectionCount > kHeaderSections; }
  /// True when the record's field count equals the number of columns, the
  /// only records a list uses.
  bool usable(const std::vector<std::string>& record) const {
    return record.size() == columnNames.size();
  }
};

/// True when the answer begins with `failureText`, holds nothing but ASCII
/// spaces and full-width spaces (A1 A1), or would split into more than
/// kMaxAnswerPieces pieces, so every list reports it with its failure text.
bool isFailureAnswer(std::string_view answer, std::string_view failureText);

/// True when the answer (its first kMaxAnswerBytes) holds so many separators
/// that splitting it would pass kMaxAnswerPieces. Counts without allocating.
bool exceedsPieceCap(std::string_view answer);

/// Splits an answer (see the layout above). Column rows that yield no field
/// are skipped; a width that is not a number reads as 0. An answer past
/// kMaxAnswerPieces is not split at all: the set has no table.
ServerRecordSet splitAnswer(std::string_view answer);

/// The leading decimal integer of a text ("12abc" gives 12, "abc" gives 0),
/// clamped to the int range.
int leadingInteger(std::string_view text);

}  // namespace norra::protocol
