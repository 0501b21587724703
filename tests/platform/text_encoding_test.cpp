#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include "platform/local_path.h"

namespace norra::platform {
namespace {

// UTF-8 and GBK spellings of the same text. The UTF-8 side is written as
// escapes because this file's literals are compiled to GBK.
struct Spelling {
  const char* utf8;
  const char* gbk;
};

const Spelling kSpellings[] = {
    {"", ""},
    {"plain ASCII 123", "plain ASCII 123"},
    // 中文
    {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    // Norra在线升级.exe, the program's own file name.
    {"Norra\xE5\x9C\xA8\xE7\xBA\xBF\xE5\x8D\x87\xE7\xBA\xA7.exe",
     "Norra\xD4\xDA\xCF\xDF\xC9\xFD\xBC\xB6.exe"},
    // 乗 and 筡: second GBK byte 0x5C, the code of "\".
    {"\xE4\xB9\x97\xE7\xAD\xA1", "\x81\x5C\xB9\x5C"},
};

TEST(TextEncoding, ConvertsBetweenGbkAndUtf8BothWays) {
  for (const Spelling& s : kSpellings) {
    EXPECT_EQ(gbkToUtf8(s.gbk), s.utf8) << s.utf8;
    EXPECT_EQ(utf8ToGbk(s.utf8), s.gbk) << s.utf8;
  }
}

TEST(TextEncoding, ConvertsBetweenGbkAndUtf16BothWays) {
  EXPECT_EQ(gbkToUtf16("\xD6\xD0\xCE\xC4"), u"\u4E2D\u6587");
  EXPECT_EQ(gbkToUtf16("a\x81\x5C"), u"a\u4E57");
  EXPECT_EQ(utf16ToGbk(u"\u4E2D\u6587.ini"), "\xD6\xD0\xCE\xC4.ini");
  EXPECT_EQ(gbkToUtf16(""), u"");
}

TEST(TextEncoding, LiteralsOfOurTargetsAreGbk) {
  // The build compiles our literals with the GB18030 execution charset.
  EXPECT_EQ(std::string("中文"), "\xD6\xD0\xCE\xC4");
}

TEST(TextEncoding, CharactersGbkLacksBecomeQuestionMarks) {
  // U+1F600 (an emoji) has no GBK form.
  EXPECT_EQ(utf8ToGbk("a\xF0\x9F\x98\x80z"), "a?z");
  EXPECT_EQ(utf16ToGbk(u"a\U0001F600z"), "a?z");
}

TEST(TextEncoding, InvalidGbkNeverStopsTheConversion) {
  // A lone lead byte at the end, an invalid trail byte, and 0xFF.
  for (std::string bad :
       {std::string("ab\xD6"), std::string("\xD6\x20x"), std::string("\xFF\xFFok")}) {
    std::string utf8 = gbkToUtf8(bad);
    EXPECT_FALSE(utf8.empty()) << bad;
    EXPECT_EQ(utf8.back(), bad.back() == '\xD6' ? utf8.back() : bad.back()) << bad;
    EXPECT_FALSE(gbkToUtf16(bad).empty());
  }
}

// The exact conversions give a result only when nothing was replaced or
// approximated: Windows would otherwise turn "Å" into a best-fit "A".
TEST(TextEncoding, ExactConversionsRefuseWhatTheyCannotKeep) {
  EXPECT_EQ(gbkToUtf16Exact("说明\\a.txt"), u"说明\\a.txt");
  EXPECT_EQ(gbkToUtf16Exact("\x81\x5C"), u"\u4E57");  // its second byte is no separator
  EXPECT_EQ(gbkToUtf16Exact(""), u"");
  for (std::string bad :
       {std::string("ab\xD6"), std::string("\xD6\x20x"), std::string("\x95/..")}) {
    EXPECT_EQ(gbkToUtf16Exact(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(utf8ToGbkExact("\xE8\xAF\xB4\xE6\x98\x8E.txt"), "说明.txt");
  EXPECT_EQ(utf8ToGbkExact(""), "");
  for (std::string bad :
       {std::string("\xC3\x85"), std::string("\xED\x95\x9C"), std::string("\xF0\x9F\x98\x80"),
        std::string("\xC0\xAF"), std::string("\xE8\xAF")}) {
    EXPECT_EQ(utf8ToGbkExact(bad), std::nullopt) << bad;
  }
}

TEST(LocalPath, RoundTripsThroughTheNativeForm) {
  for (std::string local :
       {std::string("dir\\sub\\file.txt"), std::string("\xD6\xD0\\\x81\x5C.ini")}) {
    EXPECT_EQ(localPath(nativePath(local)), local);
  }
}

}  // namespace
}  // namespace norra::platform
