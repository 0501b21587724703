#include "protocol/answer.h"

#include <gtest/gtest.h>

#include "protocol/gbk_split.h"
#include "protocol/records.h"

namespace norra::protocol {
namespace {

using Pieces = std::vector<std::string>;

// Joins texts with a separator, to write answers readably.
std::string joined(const Pieces& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string answerOf(const Pieces& columnRows, const std::vector<Pieces>& records) {
  Pieces sections = {"1", "2", "3", "4", joined(columnRows, kFieldSeparator)};
  for (const Pieces& record : records) sections.push_back(joined(record, kFieldSeparator));
  return joined(sections, kSectionSeparator);
}

TEST(SplitGbk, KeepsInnerEmptyPiecesAndDropsATrailingOne) {
  const std::pair<const char*, Pieces> cases[] = {
      {"a||b", {"a", "", "b"}},
      {"a|b|", {"a", "b"}},
      {"|a", {"", "a"}},
      {"a", {"a"}},
      {"", {}},
      {"|", {""}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(splitGbk(text, "|"), pieces) << text;
}

TEST(SplitGbk, NeverSplitsInsideATwoByteCharacter) {
  // A8 A8 is one character whose second byte equals the separator's first;
  // "\xA8\xA8\xA2" must not be split after its first byte.
  EXPECT_EQ(splitGbk("x\xA8\xA8\xA2y", "\xA8\xA2"), (Pieces{"x\xA8\xA8\xA2y"}));
  EXPECT_EQ(splitGbk("x\xA8\xA2y", "\xA8\xA2"), (Pieces{"x", "y"}));
  // 0x7C as the trail byte of a character (B9 7C) is not a bar.
  EXPECT_EQ(splitGbk("\xB9\x7C|z", "|"), (Pieces{"\xB9\x7C", "z"}));
  // A lead byte before a byte that cannot end a character hides nothing.
  EXPECT_EQ(splitGbk("a\x81/b", "/"), (Pieces{"a\x81", "b"}));
}

TEST(SplitGbk, RemovesAndReplacesAtCharacterBoundaries) {
  EXPECT_EQ(removeAllIgnoringCase("HTTP://Site/file/lib/a", "http://site/"), "file/lib/a");
  EXPECT_EQ(removeAllIgnoringCase("File/LIB/x/file/lib/y", "file/lib/"), "x/y");
  // "\x81\x5C" is one character (乗): its second byte is not a backslash.
  EXPECT_EQ(replaceAllGbk("a\\\x81\x5C", "\\", "/"), "a/\x81\x5C");
}

TEST(IsFailureAnswer, RecognisesTheFailureTextAndBlankAnswers) {
  const std::pair<std::string, bool> cases[] = {
      {"获取文件列表失败", true},
      {"获取文件列表失败: 数据库忙", true},
      {"", true},
      {"   ", true},
      {" \xA1\xA1 ", true},  // a full-width space
      {"x获取文件列表失败", false},
      {"1" + std::string(kSectionSeparator) + "2", false},
  };
  for (const auto& [answer, failure] : cases) {
    EXPECT_EQ(isFailureAnswer(answer, "获取文件列表失败"), failure) << answer;
  }
}

TEST(SplitAnswer, FourSectionsAreNoTable) {
  ServerRecordSet set = splitAnswer(joined({"1", "2", "3", "id|40|x"}, kSectionSeparator));
  EXPECT_EQ(set.sectionCount, 4u);
  EXPECT_FALSE(set.hasTable());
  EXPECT_TRUE(set.columnNames.empty());
}

TEST(SplitAnswer, ReadsColumnsWidthsAndRecords) {
  ServerRecordSet set =
      splitAnswer(answerOf({"id|40|0", "名称|120|0", "备注|7", "|"},
                           {{"1", "甲", "x"}, {"2", "乙"}, {"3", "丙", "z", "extra"}}));
  ASSERT_TRUE(set.hasTable());
  EXPECT_EQ(set.headerValues, (Pieces{"1", "2", "3", "4"}));
  // A row without exactly three fields still names a column but gives no
  // width; a row of a bare "|" names the empty column.
  EXPECT_EQ(set.columnNames, (Pieces{"id", "名称", "备注", ""}));
  EXPECT_EQ(set.columnWidths.at("名称"), 120);
  EXPECT_EQ(set.columnWidths.count("备注"), 0u);
  ASSERT_EQ(set.records.size(), 3u);
  // Only records with one field per column are used; the others are skipped.
  EXPECT_FALSE(set.usable(set.records[0]));
  EXPECT_FALSE(set.usable(set.records[1]));
  EXPECT_TRUE(set.usable(set.records[2]));
}

TEST(SplitAnswer, KeepsAFieldWhoseCharacterEndsInA8) {
  // B0 A8 is one character; followed by the field separator A8 A4 it must
  // still give two fields, not a cut character.
  std::string field = "\xB0\xA8";
  ServerRecordSet set = splitAnswer(answerOf({"a|1|0", "b|1|0"}, {{field, "next"}}));
  ASSERT_EQ(set.records.size(), 1u);
  EXPECT_EQ(set.records[0], (Pieces{field, "next"}));
}

TEST(SplitAnswer, SurvivesHostileInput) {
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  ServerRecordSet noisy = splitAnswer(garbage);
  EXPECT_LE(noisy.records.size(), garbage.size());

  std::string big(100 * 1024, 'x');
  std::vector<Pieces> records(3000, Pieces{big.substr(0, 10), "y"});
  records.push_back({big, big});
  ServerRecordSet many = splitAnswer(answerOf({"a|1|0", "b|1|0"}, records));
  EXPECT_EQ(many.records.size(), 3001u);
  EXPECT_EQ(many.records.back()[0].size(), big.size());
}

TEST(SplitAnswer, AnswerPastThePieceCapIsAFailureAnswerAndNeverSplit) {
  // Four header sections and one column make five pieces; the record adds
  // one field per separator.
  auto withFields = [](std::size_t fields) {
    std::string answer = joined({"1", "2", "3", "4", "a", "x"}, kSectionSeparator);
    answer.reserve(answer.size() + 3 * fields);
    for (std::size_t i = 1; i < fields; ++i) {
      answer += kFieldSeparator;
      answer += 'x';
    }
    return answer;
  };
  const std::string atCap = withFields(kMaxAnswerPieces - 5);
  EXPECT_FALSE(isFailureAnswer(atCap, "获取文件列表失败"));
  ServerRecordSet set = splitAnswer(atCap);
  ASSERT_TRUE(set.hasTable());
  ASSERT_EQ(set.records.size(), 1u);
  EXPECT_EQ(set.records[0].size(), kMaxAnswerPieces - 5);

  const std::string pastCap = withFields(kMaxAnswerPieces - 4);
  EXPECT_TRUE(isFailureAnswer(pastCap, "获取文件列表失败"));
  EXPECT_FALSE(splitAnswer(pastCap).hasTable());

  // 32 MiB of nothing but separators: each level alone, and mixed.
  for (std::string_view separator : {kSectionSeparator, kFieldSeparator, kColumnPartSeparator}) {
    std::string flood;
    while (flood.size() < (32u << 20)) flood += separator;
    EXPECT_TRUE(isFailureAnswer(flood, "获取文件列表失败")) << separator.size();
    EXPECT_FALSE(splitAnswer(flood).hasTable());
  }
}

TEST(Records, FillByColumnNameWhateverTheOrder) {
  Pieces names = {"站点描述", "提供者", "id", "站点地址", "评分", "未知", "站点名称"};
  SiteRecord site = siteRecordFrom(names, {"说明", "开发组", "7", "http://h/", "5", "?", "主站"});
  EXPECT_EQ(site.id, 7);
  EXPECT_EQ(site.name, "主站");
  EXPECT_EQ(site.rating, "5");
  EXPECT_EQ(site.provider, "开发组");
  EXPECT_EQ(site.address, "http://h/");
  EXPECT_TRUE(site.hasDescription);
  EXPECT_FALSE(siteRecordFrom({"id"}, {"1"}).hasDescription);

  CategoryRecord category = categoryRecordFrom(
      {"类别名称", "id", "上级编号", "类别编号", "类别备注"}, {"5.1", "2", "0", "2", "正式版"});
  EXPECT_EQ(category.id, 2);
  EXPECT_EQ(category.name, "5.1");
  EXPECT_EQ(category.parent, "0");
}

TEST(Records, FileAddressAndDigestStandSeventhAndEighth) {
  // Columns named differently: the address and digest are still taken by
  // position; " 文件名 " is recognised after trimming.
  Pieces names = {"id", " 文件名 ", "尺寸", "版本", "发布日期", "文件说明", "地址", "摘要"};
  FileRecord file = fileRecordFrom(names, {"9", "a.dll", "10", "1", "d", "说明", "file/lib/v/a.dll",
                                           "0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(file.id, 9);
  EXPECT_EQ(file.name, "a.dll");
  EXPECT_EQ(file.downloadUrl, "");  // no "下载地址" column
  EXPECT_EQ(file.addressField, "file/lib/v/a.dll");
  EXPECT_EQ(file.md5Field, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(fileRecordFrom({"id"}, {"1"}).addressField, "");  // fewer than eight fields
}

}  // namespace
}  // namespace norra::protocol
