// One table of cases for the private-profile functions, run against whichever
// realisation the build has: the Windows functions themselves under Wine, our
// own on Linux. The same expectations on both prove the Linux realisation
// reads and writes like Windows where the updater can tell.
#include "platform/private_profile.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file at all
  const char* section;
  const char* key;
  const char* defaultValue;
  std::string expected;
};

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
    testing::TempDir dir;
    std::string ini = dir.local("VOV.ini");
    if (c.file) {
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
  ASSERT_TRUE(files->writeFile(ini, "[Proxy]\r\nserver=" + std::string(50000, 'x') + "\r\nport=" +
                                        std::string(kProfileValueLimit, 'y') + "\r\nuser=ok\r\n"));
  EXPECT_EQ(profile->readString(ini, "Proxy", "server", ""), std::string(kProfileValueLimit, 'x'));
  EXPECT_EQ(profile->readString(ini, "Proxy", "port", ""), std::string(kProfileValueLimit, 'y'));
  // The overlong line does not disturb the lines after it.
  EXPECT_EQ(profile->readString(ini, "Proxy", "user", ""), "ok");
}

TEST(PrivateProfileWrite, FirstWriteCreatesTheFile) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  auto files = makeSystemFileSystem();
  std::string ini = dir.local("VOV.ini");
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
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "server", "new"));  // existing key, other case
  EXPECT_TRUE(profile->writeString(ini, "Proxy", "user", "u"));      // new key, existing section
  EXPECT_TRUE(profile->writeString(ini, "代理", "名称", "值"));      // new section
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
  EXPECT_EQ(text.find("[Proxy]"), std::string::npos) << text;
}

TEST(PrivateProfileWrite, RefusesLineBreaksThatWouldCorruptTheFile) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  std::string ini = dir.local("VOV.ini");
  ASSERT_TRUE(profile->writeString(ini, "Proxy", "server", "kept"));
  EXPECT_FALSE(profile->writeString(ini, "Proxy", "server", "a\r\n[Evil]\r\nx=1"));
  EXPECT_FALSE(profile->writeString(ini, "Proxy", "bad\nkey", "v"));
  EXPECT_EQ(profile->readString(ini, "Proxy", "server", ""), "kept");
  EXPECT_EQ(profile->readString(ini, "Evil", "x", "none"), "none");
}

TEST(PrivateProfileWrite, FailsWhenTheFolderIsMissing) {
  testing::TempDir dir;
  auto profile = makeSystemPrivateProfile();
  EXPECT_FALSE(profile->writeString(dir.local("no-such-folder\\VOV.ini"), "Proxy", "memory", "1"));
}

}  // namespace
}  // namespace norra::platform
