// One table of cases for the private-profile functions, run against whichever
// realisation the build has: the Windows functions themselves under Wine, our
// own on Linux. The same expectations on both prove the Linux realisation
// reads and writes like Windows where the updater can tell.
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

// One row of the read table: the file content to write, the section and key to look up, the
// default to pass, and the string readString must return.
struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file at all
  const char* section;
  const char* key;
  const char* defaultValue;
  std::string expected;
};

// Each row is run on its own, so a case changes nothing for the rows after it. Quotes are removed
// only when they match at both ends, and an empty value wins over the default.
const ReadCase kReadCases[] = {
    {"missing file gives the default", std::nullopt, "Proxy", "server", "dflt", "dflt"},
    {"missing section gives the default", "[Other]\r\nserver=x\r\n", "Proxy", "server", "", ""},
    {"missing key gives the default", "[Proxy]\r\nport=1\r\n", "Proxy", "server", "0", "0"},
    {"plain value", "[Proxy]\r\nserver=abc\r\n", "Proxy", "server", "", "abc"},
    {"LF line ends", "[Proxy]\nport=8080\nuser=u\n", "Proxy", "user", "", "u"},
    {"no line end at the end", "[Proxy]\r\nmemory=1", "Proxy", "memory", "0", "1"},
    {"section name ignores case", "[proxy]\r\nserver=abc\r\n", "PROXY", "server", "", "abc"},
    {"key name ignores case", "[Proxy]\r\nSERVER=abc\r\n", "Proxy", "Server", "", "abc"},
    {"value trimmed", "[Proxy]\r\nserver =  a b \t\r\n", "Proxy", "server", "", "a b"},
    {"indented key line", "[Proxy]\r\n   server=abc\r\n", "Proxy", "server", "", "abc"},
    {"double quotes removed", "[Proxy]\r\nserver=\" 1\"\r\n", "Proxy", "server", "", " 1"},
    {"single quotes removed", "[Proxy]\r\nserver='x'\r\n", "Proxy", "server", "", "x"},
    {"unmatched quote kept", "[Proxy]\r\nserver=\"x\r\n", "Proxy", "server", "", "\"x"},
    {"empty value is empty, not the default", "[Proxy]\r\npwd=\r\n", "Proxy", "pwd", "d", ""},
    {"first of two equal keys", "[Proxy]\r\nport=1\r\nport=2\r\n", "Proxy", "port", "", "1"},
    {"key in a later section not taken", "[A]\r\n[Proxy]\r\n[B]\r\nserver=x\r\n", "Proxy", "server",
     "no", "no"},
    {"value holds an equals sign", "[Proxy]\r\nserver=YWJj==\r\n", "Proxy", "server", "", "YWJj=="},
    {"GBK value and key", "[代理]\r\n名称=中文值\r\n", "代理", "名称", "", "中文值"},
    {"trailing spaces of the default removed", std::nullopt, "Proxy", "server", "d  ", "d"},
    {"binary bytes around the section",
     std::string("\x01\x02\xFF\xFE\r\n[Proxy]\r\nport=80\r\n\x7F\x80"), "Proxy", "port", "", "80"},
};

TEST(PrivateProfileRead, BehavesLikeWindows) {
  auto profile = makeSystemPrivateProfile();
  auto files = makeSystemFileSystem();
  for (const ReadCase& c : kReadCases) {
    // A fresh folder for each case keeps a file written for one row from being read by a row that
    // expects no file at all.
    testing::TempDir dir;
    std::string ini = dir.local("VOV.ini");
    if (c.file) {
      // The file is written only when the row gives content, so a nullopt row reads from a path
      // where nothing exists.
      ASSERT_TRUE(files->writeFile(ini, *c.file)) << c.name;
    }
    EXPECT_EQ(profile->readString(ini, c.section, c.key, c.defaultValue), c.expected) << c.name;
  }
}

TEST(PrivateProfileRead, CutsValuesAtTheBufferLimit) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  auto files = makeSystemFileSystem();
  std::string ini = dir.local("VOV.ini");
  // The server value of 50000 bytes is far longer than kProfileValueLimit, while the port value is
  // exactly that limit and must come back whole.
  ASSERT_TRUE(files->writeFile(ini, "[Proxy]\r\nserver=" + std::string(50000, 'x') + "\r\nport=" +
                                        std::string(kProfileValueLimit, 'y') + "\r\nuser=ok\r\n"));
  // The overlong value is cut to its first kProfileValueLimit bytes instead of being refused or
  // replaced by the default.
  EXPECT_EQ(profile->readString(ini, "Proxy", "server", ""), std::string(kProfileValueLimit, 'x'));
  EXPECT_EQ(profile->readString(ini, "Proxy", "port", ""), std::string(kProfileValueLimit, 'y'));
  // The overlong line does not disturb the lines after it.
  EXPECT_EQ(profile->readString(ini, "Proxy", "user", ""), "ok");
}

// A file past the size limit is neither parsed nor rewritten: a 100 MB
// VOV.ini took a minute and gigabytes of memory for each key read. Its keys
// give their defaults, a write is refused and leaves it as it was; a file
// of exactly the limit is still read.
TEST(PrivateProfileRead, AFilePastTheSizeLimitReadsAsAbsentAndIsNotWritten) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  auto profile = makeSystemPrivateProfile();
  const std::string head = "[Proxy]\r\nmemory=1\r\nport=8080\r\n";
  // Builds a file of exactly the given size: the head, then one padding line that starts with ';'
  // and is filled with 'x' up to size - 2, then CRLF. For size equal to kProfileFileLimit the
  // result has length (limit - 2) + 2, which is the limit.
  auto padded = [&head](std::uint64_t size) {
    std::string text = head + ";";
    text.resize(size - 2, 'x');
    return text + "\r\n";
  };
  const std::string file = dir.local("VOV.ini");
  // At exactly the limit the file is still parsed, so memory and port come back from the head.
  ASSERT_TRUE(files->writeFile(file, padded(kProfileFileLimit)));
  EXPECT_EQ(profile->readString(file, "Proxy", "memory", "0"), "1");
  EXPECT_EQ(profile->readStrings(file, "Proxy", {{"port", ""}, {"memory", "0"}}),
            (std::vector<std::string>{"8080", "1"}));

  // One byte over the limit, the same head is ignored. Every key reads as if the file were
  // missing.
  const std::string large = padded(kProfileFileLimit + 1);
  ASSERT_TRUE(files->writeFile(file, large));
  EXPECT_EQ(profile->readString(file, "Proxy", "memory", "0"), "0");
  // The default still has its trailing space removed, as it would be for a missing file.
  EXPECT_EQ(profile->readStrings(file, "Proxy", {{"port", "none "}, {"memory", "0"}}),
            (std::vector<std::string>{"none", "0"}));
  EXPECT_FALSE(profile->writeString(file, "Proxy", "memory", "0"));
  // The refused write leaves every byte of the oversized file as it was.
  EXPECT_EQ(files->readFile(file), large);
}

TEST(PrivateProfileRead, SeveralKeysReadLikeOneAtATime) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  auto profile = makeSystemPrivateProfile();
  const std::string file = dir.local("VOV.ini");
  // The section and key are stored in a different case than the one asked for, the value has
  // spaces around it, and port lives in another section, so it must not be found under Proxy.
  ASSERT_TRUE(files->writeFile(file, "[proxy]\r\nSERVER = a b \r\npwd=\r\n[Other]\r\nport=1\r\n"));
  const std::vector<ProfileKey> keys = {
      {"server", ""}, {"pwd", "d"}, {"port", "none  "}, {"memory", "0"}};
  std::vector<std::string> oneByOne;
  for (const ProfileKey& key : keys) {
    oneByOne.push_back(profile->readString(file, "Proxy", key.key, key.defaultValue));
  }
  // Each key shows one rule: the trimmed value, an empty value winning over its default, the
  // default with its trailing spaces removed, and a key that is not present.
  EXPECT_EQ(oneByOne, (std::vector<std::string>{"a b", "", "none", "0"}));
  // readStrings returns one string per key, in the order the keys were given, matching the single
  // reads one for one.
  EXPECT_EQ(profile->readStrings(file, "Proxy", keys), oneByOne);
  // With no file, every key gives its own default, trimmed in the same way.
  EXPECT_EQ(profile->readStrings(dir.local("missing.ini"), "Proxy", keys),
            (std::vector<std::string>{"", "d", "none", "0"}));
}

TEST(PrivateProfileWrite, FirstWriteCreatesTheFile) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  auto files = makeSystemFileSystem();
  std::string ini = dir.local("VOV.ini");
  // No file exists beforehand, so writeString must create it; reading the key back confirms the
  // content and not just that the file is there.
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "memory", "1"));
  EXPECT_TRUE(files->exists(ini));
  EXPECT_EQ(profile->readString(ini, "Proxy", "memory", "0"), "1");
}

TEST(PrivateProfileWrite, KeepsOtherSectionsKeysAndLines) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  auto files = makeSystemFileSystem();
  std::string ini = dir.local("VOV.ini");
  ASSERT_TRUE(files->writeFile(ini,
                               "[Window]\r\nleft=10\r\n\r\n[proxy]\r\nServer=old\r\nport=80\r\n"
                               "\r\n[Other]\r\nkey=value\r\n"));
  // The existing section is spelled "[proxy]" and the key "Server", so the write must match both
  // without regard to case and replace the old value.
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "server", "new"));  // existing key, other case
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "user", "u"));      // new key, existing section
  EXPECT_TRUE(profile->writeString(ini, "代理", "名称", "值"));      // new section
  // Writing an empty value keeps the key present, so the read below returns the empty string and
  // not the "<absent>" default.
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "pwd", ""));        // empty value is kept

  const std::pair<std::pair<const char*, const char*>, const char*> expected[] = {
      {{"Window", "left"}, "10"}, {{"Proxy", "server"}, "new"}, {{"Proxy", "port"}, "80"},
      {{"Proxy", "user"}, "u"},   {{"Proxy", "pwd"}, ""},       {{"Other", "key"}, "value"},
      {{"代理", "名称"}, "值"},
  };
  for (const auto& [place, value] : expected) {
    EXPECT_EQ(profile->readString(ini, place.first, place.second, "<absent>"), value)
        << place.first << "/" << place.second;
  }
  // The new key went into the existing section, not into a second one.
  std::string text = files->readFile(ini).value_or("");
  // Only the lower-case "[proxy]" header was in the file, so finding "[Proxy]" would mean
  // writeString added a duplicate section.
  EXPECT_EQ(text.find("[Proxy]"), std::string::npos) << text;
}

TEST(PrivateProfileWrite, RefusesLineBreaksThatWouldCorruptTheFile) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  std::string ini = dir.local("VOV.ini");
  ASSERT_TRUE(profile->writeString(ini, "Proxy", "server", "kept"));
  // A value holding line breaks could inject a new section, so it is refused outright and not
  // written in part.
  EXPECT_FALSE(profile->writeString(ini, "Proxy", "server", "a\r\n[Evil]\r\nx=1"));
  EXPECT_FALSE(profile->writeString(ini, "Proxy", "bad\nkey", "v"));
  EXPECT_EQ(profile->readString(ini, "Proxy", "server", ""), "kept");
  // Neither the kept value nor a section named Evil is changed by the refused writes.
  EXPECT_EQ(profile->readString(ini, "Evil", "x", "none"), "none");
}

TEST(PrivateProfileWrite, FailsWhenTheFolderIsMissing) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  // writeString does not create a missing parent folder; it returns false instead.
  EXPECT_FALSE(profile->writeString(dir.local("no-such-folder\\VOV.ini"), "Proxy", "memory", "1"));
}

}  // namespace
}  // namespace norra::platform
