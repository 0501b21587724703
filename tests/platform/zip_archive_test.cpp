#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/temp_dir.h"
#include "support/zip_writer.h"

namespace norra::platform {
namespace {

using testing::makeZip;
using testing::ZipFixtureEntry;

// Every path below `root`, relative, "/" separated.
std::set<std::string> treeOf(const std::filesystem::path& root) {
  std::set<std::string> names;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    names.insert(std::filesystem::relative(it->path(), root).generic_string());
  }
  return names;
}

// The test folder holds box\ (a fence around the target) with the archive
// and the target folder box\staging\ inside; anything an extraction writes
// outside staging\ shows up in box\ or beside it.
class ZipTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<FileSystem> files = makeSystemFileSystem();

  std::string archive() const { return dir.local("box\\package.zip"); }
  std::string staging() const { return dir.local("box\\staging"); }

  ZipResult extract(const std::string& bytes, const ZipLimits& limits = {}) {
    EXPECT_TRUE(files->createDirectoryPath(dir.local("box")));
    EXPECT_TRUE(files->writeFile(archive(), bytes));
    return extractZip(*files, archive(), staging(), limits);
  }

  // Nothing but the archive and the staging folder's own content exists.
  void expectNothingOutsideStaging() {
    for (const std::string& name : treeOf(dir.native())) {
      EXPECT_TRUE(name == "box" || name == "box/package.zip" || name == "box/staging" ||
                  name.rfind("box/staging/", 0) == 0)
          << "written outside the staging folder: " << name;
    }
  }
};

TEST_F(ZipTest, ExtractsStoredAndDeflatedEntriesWithTheirFolders) {
  std::string big(200000, 'k');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  ZipResult result = extract(makeZip({
      {"Norra在线升级.exe", "MZ new program"},                  // GBK name, stored
      {"lib/", ""},                                             // a folder entry
      {"lib/core.fne", big, true},                              // deflated, in a folder
      {"help\\说明.txt", "版本说明", true},                     // "\" separated
      {"\xe6\xa0\x87\xe8\xae\xb0.txt", "marker", false, true},  // UTF-8 flagged: 标记.txt
      {"empty.txt", ""},
  }));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.entries, 6u);
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\Norra在线升级.exe")), "MZ new program");
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\lib\\core.fne")), big);
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\help\\说明.txt")), "版本说明");
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\标记.txt")), "marker");
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\empty.txt")), "");
  expectNothingOutsideStaging();
}

TEST_F(ZipTest, AGbkNameWhoseSecondByteIsABackslashStaysOneName) {
  // 0x95 0x5C is one character; the 0x5C in it is no separator.
  std::string name =
      "\x95\x5C"
      "a.txt";
  ZipResult result = extract(makeZip({{name, "x"}}));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(files->readFile(dir.local("box\\staging\\" + name)), "x");
}

TEST_F(ZipTest, RefusesNamesThatLeaveTheFolderAndWritesNothing) {
  struct Case {
    const char* why;
    std::string name;
    bool utf8 = false;
  };
  const Case cases[] = {
      {"parent with slash", "../evil.txt"},
      {"parent with backslash", "..\\evil.txt"},
      {"parent deeper down", "a/../../evil.txt"},
      {"parent mixed separators", "a\\..//../evil.txt"},
      {"parent only", ".."},
      {"absolute slash", "/tmp/evil.txt"},
      {"absolute backslash", "\\evil.txt"},
      {"UNC", "\\\\server\\share\\evil.txt"},
      {"drive relative", "C:evil.txt"},
      {"drive absolute", "C:\\evil.txt"},
      {"alternate stream", "a.txt:stream"},
      {"dot part", "a/./b.txt"},
      {"empty part", "a//b.txt"},
      {"device", "CON"},
      {"device with extension", "lib/nul.txt"},
      {"numbered device", "COM1.log"},
      {"printer device lower case", "lpt9"},
      {"trailing dot becomes parent on Windows", "a/.../evil.txt"},
      {"trailing space", "evil.txt "},
      {"wildcard", "a*.txt"},
      {"control character", "a\x01.txt"},
      {"empty name", ""},
      {"GBK lead byte before the dots", "\x95/../../evil.txt"},
      {"UTF-8 flagged parent", "../evil.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.native() / "box");
    // A sound entry first: it must not be written either, since names are
    // checked before anything is.
    ZipResult result = extract(makeZip({{"good.txt", "good"}, {c.name, "evil", false, c.utf8}}));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(files->exists(dir.local("box\\staging\\good.txt")));
    expectNothingOutsideStaging();
    EXPECT_FALSE(std::filesystem::exists(dir.native().parent_path() / "evil.txt"));
  }
}

TEST_F(ZipTest, RefusesDamagedOrLyingArchives) {
  const std::string data = "Norra updater package content, repeated. " + std::string(5000, 'n');
  std::string good = makeZip({{"a.txt", data, true}});
  struct Case {
    const char* why;
    std::string archive;
  };
  std::string badCrc = makeZip({{"a.txt", data, true, false, 0x12345678}});
  std::string larger = makeZip({{"a.txt", data, true, false, std::nullopt, 100}});
  std::string smaller = makeZip(
      {{"a.txt", data, true, false, std::nullopt, static_cast<std::uint32_t>(data.size() + 10)}});
  std::string storedMismatch = makeZip({{"a.txt", "abc", false, false, std::nullopt, 2}});
  std::string brokenStream = good;
  brokenStream[34] = static_cast<char>(0xFF);  // inside the deflate data (30 + 5 name bytes)
  brokenStream[35] = static_cast<char>(0xFF);
  const Case cases[] = {
      {"not an archive", "plain text, no ZIP at all"},
      {"empty file", ""},
      {"truncated at the end", good.substr(0, good.size() - 10)},
      {"truncated in the middle", good.substr(0, good.size() / 2)},
      {"wrong CRC", badCrc},
      {"inflates past its declared size", larger},
      {"inflates short of its declared size", smaller},
      {"stored sizes disagree", storedMismatch},
      {"broken deflate stream", brokenStream},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(c.archive);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    expectNothingOutsideStaging();
  }
}

TEST_F(ZipTest, StopsBombsBeforeTheyInflate) {
  // 4 MiB of zeros deflate to a few KiB; a limit of 1 MiB stops the whole
  // archive before anything is written.
  std::string zeros(4 << 20, '\0');
  ZipLimits limits;
  limits.maxTotalBytes = 1 << 20;
  ZipResult result = extract(makeZip({{"a.bin", "small"}, {"zeros.bin", zeros, true}}), limits);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(files->exists(dir.local("box\\staging\\a.bin")));

  // A declared size no deflate stream could reach from its few bytes.
  std::filesystem::remove_all(dir.native() / "box");
  result = extract(makeZip({{"claims.bin", "tiny", true, false, std::nullopt, 900u << 20}}));
  EXPECT_FALSE(result.ok);
  expectNothingOutsideStaging();
}

// Files in memory, so that ten thousand entries cost no disk flushes.
class MemoryFiles final : public FileSystem {
 public:
  std::map<std::string, std::string> written;
  std::set<std::string> folders;
  std::string archive;

  bool deleteFile(const std::string& path) override { return written.erase(path) > 0; }
  std::uint32_t attributesOf(const std::string& path) override {
    if (folders.count(path)) return attributes::kDirectory;
    return written.count(path) ? attributes::kNormal : attributes::kInvalid;
  }
  bool createDirectoryPath(const std::string& path) override {
    folders.insert(path);
    return true;
  }
  bool writeFile(const std::string& path, const std::string& bytes) override {
    written[path] = bytes;
    return true;
  }
  std::optional<std::string> readFile(const std::string& path) override {
    if (path == "X:\\package.zip") return archive;
    auto it = written.find(path);
    return it == written.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  bool copyFile(const std::string&, const std::string&) override { return false; }
  bool linkFile(const std::string&, const std::string&) override { return false; }
  bool deleteDirectoryTree(const std::string&) override { return false; }
  bool passesThroughLink(const std::string&, const std::string&) override { return false; }
};

TEST_F(ZipTest, AnEmptyArchiveExtractsToNothing) {
  ZipResult empty = extract(makeZip({}));
  EXPECT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.entries, 0u);
  EXPECT_EQ(treeOf(dir.native() / "box" / "staging"), std::set<std::string>{});
}

TEST(ZipManyEntries, TenThousandEntriesAllExtract) {
  std::vector<ZipFixtureEntry> many;
  for (int i = 0; i < 10000; ++i) {
    many.push_back(
        {"d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", std::to_string(i)});
  }
  MemoryFiles files;
  files.archive = makeZip(many);
  ZipResult result = extractZip(files, "X:\\package.zip", "X:\\staging");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.entries, 10000u);
  ASSERT_EQ(files.written.size(), 10000u);
  EXPECT_EQ(files.written["X:\\staging\\d7\\f9997.txt"], "9997");
  for (const auto& [path, bytes] : files.written) {
    EXPECT_EQ(path.rfind("X:\\staging\\d", 0), 0u) << path;
  }
}

TEST_F(ZipTest, RefusesMoreEntriesThanTheLimit) {
  ZipLimits limits;
  limits.maxEntries = 3;
  ZipResult result = extract(makeZip({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}), limits);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(files->exists(dir.local("box\\staging\\a")));
}

}  // namespace
}  // namespace norra::platform
