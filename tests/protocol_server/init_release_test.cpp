// A build's files added to a release folder as its newest version.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "init_release.h"
#include "platform/text_encoding.h"
#include "release.h"
#include "support/temp_dir.h"

namespace norra::server {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A release whose newest version is 5.1 (kodo.exe, lib/a.fne, help/old.txt)
// under serial 10, and a build folder of 5.2.
class InitReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"kodo.exe", "lib/a.fne", "help/old.txt"})
      write(release.native() / "file/lib/5.1" / name, std::string("5.1 ") + name);
    write(release.native() / "manifest.json", R"({
      "sites": [{"id": 1, "name": "s", "city": "c", "rating": "5", "provider": "p",
                 "address": "{root}", "speed_test": "", "description": "d"}],
      "categories": [{"id": 3, "number": "3", "parent": "0", "name": "5.1", "remark": "r",
                      "files": [{"path": "file/lib/5.1/kodo.exe"},
                                {"path": "file/lib/5.1/lib/a.fne"},
                                {"path": "file/lib/5.1/help/old.txt"}]}],
      "latest_category": 3,
      "serial": 10})");
  }
  bool init(const std::string& version = "5.2") {
    return initRelease(build.native(), version, "2026-12-24", release.native(), error, report);
  }

  testing::TempDir release;
  testing::TempDir build;
  std::string error;
  InitReport report;
};

TEST_F(InitReleaseTest, AddsTheBuildAsTheNewestReleaseBesideTheEarlierOnes) {
  const std::string gbkName = platform::gbkToUtf8("help/说明.txt");
  write(build.native() / "kodo.exe", "5.2 kodo.exe");    // changed
  write(build.native() / "lib/a.fne", "5.1 lib/a.fne");  // unchanged
  write(build.native() / gbkName, "5.2 help");           // new
  ASSERT_TRUE(init()) << error;

  std::optional<Release> loaded = loadRelease(release.native(), error);
  ASSERT_TRUE(loaded) << error;
  ASSERT_EQ(loaded->categories.size(), 2u);
  EXPECT_EQ(loaded->categories[0].name, "5.1");
  const CategoryEntry* latest = loaded->category(loaded->latestCategory);
  ASSERT_NE(latest, nullptr);
  EXPECT_EQ(latest->name, "5.2");
  EXPECT_EQ(latest->id, 4);
  EXPECT_EQ(latest->number, "4");
  EXPECT_EQ(loaded->serial, 11u);
  ASSERT_EQ(latest->files.size(), 3u);
  for (const FileEntry& file : latest->files) {
    EXPECT_EQ(file.date, "2026-12-24");
    EXPECT_EQ(file.version, "5.2");
  }
  EXPECT_EQ(readAll(release.native() / "file/lib/5.2" / gbkName), "5.2 help");
  EXPECT_EQ(readAll(release.native() / "file/lib/5.2/kodo.exe"), "5.2 kodo.exe");
  EXPECT_EQ(report.previousLatest, "5.1");
  EXPECT_EQ(report.added, std::vector<std::string>{gbkName});
  EXPECT_EQ(report.changed, std::vector<std::string>{"kodo.exe"});
  EXPECT_EQ(report.dropped, std::vector<std::string>{"help/old.txt"});
  EXPECT_EQ(report.unchanged, 1u);

  // The same version again is refused, and the release stays as it is.
  std::string manifest = readAll(release.native() / "manifest.json");
  EXPECT_FALSE(init());
  EXPECT_NE(error.find("already has a category 5.2"), std::string::npos) << error;
  EXPECT_EQ(readAll(release.native() / "manifest.json"), manifest);
}

TEST_F(InitReleaseTest, RefusesNamesTheUpdaterCannotCarryAndCopiesNothing) {
  write(build.native() / "kodo.exe", "fine");
  const std::pair<std::string, std::string> faults[] = {
      {"a%41.dll", "\"%\""},
      {"what?.txt", "\"?\""},
      {"back\\slash.txt", "folder separator"},
      {"\xF0\x9F\x98\x80.txt", "GBK cannot write"},  // an emoji
      {"bad\xFF.txt", "not UTF-8"},
      {"a\xC3\xA1"
       "b.txt",
       "separator of the list answers"},  // á: GBK A8 A2
      {"tab\t.txt", "control character"},
  };
  for (const auto& [name, why] : faults) write(build.native() / name, "x");
  std::string manifest = readAll(release.native() / "manifest.json");
  EXPECT_FALSE(init());
  for (const auto& [name, why] : faults) {
    EXPECT_NE(error.find(name + ": "), std::string::npos) << name << "\n" << error;
    EXPECT_NE(error.find(why), std::string::npos) << why << "\n" << error;
  }
  EXPECT_EQ(error.find("kodo.exe"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(release.native() / "file/lib/5.2"));
  EXPECT_EQ(readAll(release.native() / "manifest.json"), manifest);
}

TEST_F(InitReleaseTest, RefusesTwoFilesOneRequestAsksFor) {
  write(build.native() / "x+y.fne", "x");
  write(build.native() / platform::gbkToUtf8("x＋y.fne"), "x");
  EXPECT_FALSE(init());
  EXPECT_NE(error.find("by one request"), std::string::npos) << error;
}

TEST_F(InitReleaseTest, RefusesAVersionThatIsNoFolderName) {
  write(build.native() / "kodo.exe", "x");
  for (const std::string version : {"", ".", "..", "5/2", "5\\2", "5%2"}) {
    EXPECT_FALSE(init(version)) << version;
    EXPECT_NE(error.find("cannot name an edition folder"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace norra::server
