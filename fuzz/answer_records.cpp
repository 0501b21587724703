// Fuzz target: a server answer split into sections, column rows and records,
// and every usable record read as a site, category and file record.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "protocol/records.h"

using namespace norra::protocol;

namespace {

// True when `piece` holds no `separator` at a character boundary: a split
// piece never carries the separator it was split at.
bool holdsNoSeparator(const std::string& piece, std::string_view separator) {
  return replaceAllGbk(piece, separator, "") == piece;
}

// The field of the last column called `name` (later columns win), or "".
std::string lastFieldNamed(const ServerRecordSet& set, const std::vector<std::string>& record,
                           std::string_view name) {
  std::string value;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (set.columnNames[i] == name) value = record[i];
  }
  return value;
}

// The separators of `text` at character boundaries: "|" and the two
// two-byte separators, as the cap counts them.
std::size_t separatorsIn(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += norra::platform::gbkCharacterWidth(text, at)) {
    std::string_view here = text.substr(at, 2);
    count += text[at] == '|' || here == kSectionSeparator || here == kFieldSeparator;
  }
  return count;
}

// Answers near the piece cap: input FF, a byte D and a pattern give the
// pattern repeated so that the separators come to (cap / per pattern) + D -
// 128 patterns' worth; with one separator per pattern D = 7F is the largest
// answer within the cap and D = 80 the smallest past it. The result is kept
// to 2 MB (a pattern of separators only) so that a run stays quick.
std::optional<std::string> answerNearTheCap(std::string_view input) {
  if (input.size() < 3 || static_cast<unsigned char>(input[0]) != 0xFF) return std::nullopt;
  std::string_view pattern = input.substr(2);
  std::size_t perPattern = separatorsIn(pattern);
  if (perPattern == 0) return std::nullopt;
  long long repeats = static_cast<long long>(kMaxAnswerPieces / perPattern) +
                      static_cast<unsigned char>(input[1]) - 128;
  if (repeats < 1 || static_cast<std::size_t>(repeats) * pattern.size() > (2u << 20)) {
    return std::nullopt;
  }
  std::string answer;
  answer.reserve(static_cast<std::size_t>(repeats) * pattern.size());
  for (long long i = 0; i < repeats; ++i) answer.append(pattern);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data), size);

  if (std::optional<std::string> large = answerNearTheCap(answer)) {
    // The cap counts separators plus one and holds exactly at the boundary;
    // past it nothing is split and every list reports a failure. (Splitting
    // a million pieces within the cap is left to the small answers' checks:
    // it would slow every run down a hundredfold.)
    bool past = separatorsIn(*large) + 1 > kMaxAnswerPieces;
    FUZZ_CHECK(exceedsPieceCap(*large) == past);
    if (past) {
      ServerRecordSet set = splitAnswer(*large);
      FUZZ_CHECK(!set.hasTable() && set.sectionCount == 0);
      FUZZ_CHECK(isFailureAnswer(*large, "失败"));
    }
    return 0;
  }

  ServerRecordSet set = splitAnswer(answer);
  FUZZ_CHECK(set.headerValues.size() == std::min(set.sectionCount, kHeaderSections));
  FUZZ_CHECK(set.records.size() ==
             (set.sectionCount > kHeaderSections + 1 ? set.sectionCount - kHeaderSections - 1 : 0));
  FUZZ_CHECK(set.columnNames.size() == set.columnRows.size());
  if (!set.hasTable()) FUZZ_CHECK(set.columnNames.empty() && set.records.empty());
  for (const std::string& value : set.headerValues) {
    FUZZ_CHECK(holdsNoSeparator(value, kSectionSeparator));
  }
  std::map<std::string, int> widths;
  for (std::size_t i = 0; i < set.columnRows.size(); ++i) {
    const auto& row = set.columnRows[i];
    FUZZ_CHECK(!row.empty() && row[0] == set.columnNames[i]);
    for (const std::string& part : row) {
      FUZZ_CHECK(holdsNoSeparator(part, kSectionSeparator));
      FUZZ_CHECK(holdsNoSeparator(part, kFieldSeparator));
      FUZZ_CHECK(holdsNoSeparator(part, kColumnPartSeparator));
    }
    if (row.size() == 3) widths[row[0]] = leadingInteger(row[1]);
  }
  // Widths come from the rows of exactly three parts, the last row of a name
  // winning.
  FUZZ_CHECK(set.columnWidths == widths);

  for (const auto& record : set.records) {
    for (const std::string& field : record) {
      FUZZ_CHECK(holdsNoSeparator(field, kSectionSeparator));
      FUZZ_CHECK(holdsNoSeparator(field, kFieldSeparator));
    }
    if (!set.usable(record)) continue;
    SiteRecord site = siteRecordFrom(set.columnNames, record);
    CategoryRecord category = categoryRecordFrom(set.columnNames, record);
    FileRecord file = fileRecordFrom(set.columnNames, record);
    // The local comparison reads the address and digest by position.
    if (record.size() >= kFileRecordMinimumFields) {
      FUZZ_CHECK(file.addressField == record[6] && file.md5Field == record[7]);
    } else {
      FUZZ_CHECK(file.addressField.empty() && file.md5Field.empty());
    }
    // A field reaches the member its column names, wherever the column is.
    FUZZ_CHECK(site.address == lastFieldNamed(set, record, "站点地址"));
    FUZZ_CHECK(category.parent == lastFieldNamed(set, record, "上级编号"));
    FUZZ_CHECK(file.downloadUrl == lastFieldNamed(set, record, "下载地址"));
  }
  return 0;
}
