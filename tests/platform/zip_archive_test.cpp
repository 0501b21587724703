#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/text_encoding.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "zip_fixtures.h"

namespace norra::platform {
namespace {

using testing::makeZip;
using testing::ZipFixtureEntry;
using testing::ZipRecords;

// "Version made by" of Info-ZIP 3.0 on Unix, and a Unix st_mode as the
// external attributes hold it.
constexpr std::uint16_t kMadeOnUnix = 0x031E;
constexpr std::uint32_t unixAttributes(std::uint32_t mode) { return mode << 16; }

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
  bool setPermissionBits(const std::string& path, std::uint32_t mode) override {
    modes[path] = mode;
    return true;
  }
  std::map<std::string, std::uint32_t> modes;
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

// What the publishers' tools make of one program folder: 说明.txt (UTF-8
// name), bin/run.sh (mode 0755) and lib/core.fne (deflated). Info-ZIP on
// Linux marks its UTF-8 names in no way (they were read as GBK: garbage, or
// refused as unsafe), -fz writes ZIP64 records (refused as damaged), bsdtar
// over "." starts every name with "./" (refused as unsafe).
TEST_F(ZipTest, PackagesMadeByPublishersToolsExtract) {
  std::string library;
  for (int line = 1; line <= 200; ++line)
    library += "Norra library line " + std::to_string(line) + "\n";
  const std::string notes = "\xE7\x89\x88\xE6\x9C\xAC\xE8\xAF\xB4\xE6\x98\x8E\n";  // UTF-8 text
  for (const char* fixture :
       {"infozip-unix.zip", "infozip-zip64.zip", "bsdtar-dot.zip", "7z-unix.zip"}) {
    SCOPED_TRACE(fixture);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(testing::zipFixtures().at(fixture));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(files->readFile(dir.local("box\\staging\\说明.txt")), notes);
    EXPECT_EQ(files->readFile(dir.local("box\\staging\\bin\\run.sh")),
              "#!/bin/sh\necho started > started.txt\n");
    EXPECT_EQ(files->readFile(dir.local("box\\staging\\lib\\core.fne")), library);
    EXPECT_EQ(treeOf(dir.native() / "box" / "staging").size(), 5u);  // 3 files, 2 folders
    expectNothingOutsideStaging();

    // The modes they record for the files.
    MemoryFiles memory;
    memory.archive = testing::zipFixtures().at(fixture);
    ASSERT_TRUE(extractZip(memory, "X:\\package.zip", "X:\\staging").ok);
    EXPECT_EQ(memory.modes,
              (std::map<std::string, std::uint32_t>{{"X:\\staging\\bin\\run.sh", 0755},
                                                    {"X:\\staging\\lib\\core.fne", 0644},
                                                    {"X:\\staging\\说明.txt", 0644}}));
  }
}

TEST_F(ZipTest, EncryptedAndDeflate64EntriesStayRefusedClearly) {
  const struct {
    const char* fixture;
    std::string error;
  } cases[] = {
      {"7z-deflate64.zip", "不支持的压缩方式：lib/core.fne"},
      {"infozip-zipcrypto.zip", "不支持加密的ZIP条目：lib/core.fne"},
      {"7z-aes.zip", "不支持加密的ZIP条目：lib/core.fne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(testing::zipFixtures().at(c.fixture));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(treeOf(dir.native() / "box" / "staging"), std::set<std::string>{});
  }
}

TEST_F(ZipTest, NamesAreReadInTheEncodingTheArchiveStates) {
  const std::string utf8 = "\xE8\xAF\xB4\xE6\x98\x8E.txt";  // 说明.txt in UTF-8
  const std::string gbk = "说明.txt";
  // Version 1, the CRC-32 of the name it stands for, the UTF-8 name.
  auto unicodePath = [](const std::string& name, const std::string& standsFor) {
    std::uint32_t crc = testing::crc32Of(standsFor);
    std::string data(1, '\x01');
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>(crc >> shift & 0xFF);
    return testing::zipExtraField(0x7075, data + name);
  };
  struct Case {
    const char* why;
    ZipFixtureEntry entry;
    std::string expected;
  };
  const Case cases[] = {
      {"made on Windows: the OEM code page, GBK", {gbk, "x"}, gbk},
      {"made on Unix, UTF-8 without the flag (Info-ZIP)",
       {utf8, "x", false, false, std::nullopt, std::nullopt, kMadeOnUnix},
       gbk},
      {"made on Unix in a GBK locale: not UTF-8, so GBK",
       {gbk, "x", false, false, std::nullopt, std::nullopt, kMadeOnUnix},
       gbk},
      {"the UTF-8 flag", {utf8, "x", false, true}, gbk},
      {"UTF-8 bytes from Windows without the flag stay GBK, as that system wrote them",
       {utf8, "x"},
       utf8},
      {"Info-ZIP Unicode Path field beside the OEM name",
       {"1.txt", "x", false, false, std::nullopt, std::nullopt, 0x0B14, 0,
        unicodePath(utf8, "1.txt")},
       gbk},
      {"Unicode Path field of another name (renamed since): the stored name wins",
       {"1.txt", "x", false, false, std::nullopt, std::nullopt, 0x0B14, 0,
        unicodePath(utf8, "0.txt")},
       "1.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(makeZip({c.entry}));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(files->readFile(dir.local("box\\staging\\" + c.expected)), "x");
    EXPECT_EQ(treeOf(dir.native() / "box" / "staging").size(), 1u);
  }
}

// A name GBK cannot hold was turned into "?" and refused as "unsafe ???".
TEST_F(ZipTest, ANameOutsideGbkIsRefusedWithWhatIsWrong) {
  const struct {
    const char* why;
    ZipFixtureEntry entry;
    std::string error;
  } cases[] = {
      {"Korean", {"\xED\x95\x9C.txt", "x", false, true}, "（U+D55C）"},
      {"beyond the BMP", {"a\xF0\x9F\x98\x80.txt", "x", false, true}, "（U+1F600）"},
      {"Korean made on Unix",
       {"\xED\x95\x9C.txt", "x", false, false, std::nullopt, std::nullopt, kMadeOnUnix},
       "（U+D55C）"},
      {"flagged but not UTF-8", {"\xC0\xAF.txt", "x", false, true}, "不是有效的UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(makeZip({{"good.txt", "good"}, c.entry}));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find("不安全"), std::string::npos) << result.error;
    EXPECT_EQ(treeOf(dir.native() / "box" / "staging"), std::set<std::string>{});
  }
}

// The name was checked as GBK bytes and written after a conversion that,
// on Linux, restarts one byte later at a pair it cannot map: "\xA1\x5C"
// became U+FFFD and a "\", a separator the check never saw, and in
// "\xA1\x81\x5C" the "\" the check saw became part of "\x81\x5C". Where the
// system maps such pairs (Windows: user-defined characters) they are one
// character each and the entry is written under exactly that name.
TEST_F(ZipTest, TheNameCheckedIsTheNameWritten) {
  const struct {
    std::string name;
    std::size_t partsWhenConverted;  // files and folders the name makes
  } cases[] = {
      {"\xA1\x5C"
       "evil.txt",
       1},
      {"\xA1\x81\x5C"
       "x.txt",
       2},
      {"\xAA\xA1\x5C"
       "y.txt",
       2},
      {"a\xFE\x5C"
       "b.txt",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(makeZip({{"good.txt", "good"}, {c.name, "x"}}));
    bool converts = gbkToUtf16(c.name).find(u'\xFFFD') == std::u16string::npos;
    if (converts) {
      ASSERT_TRUE(result.ok) << result.error;
      EXPECT_EQ(files->readFile(dir.local("box\\staging\\" + c.name)), "x");
      EXPECT_EQ(treeOf(dir.native() / "box" / "staging").size(), c.partsWhenConverted + 1);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error, "ZIP文件中的文件名含有无法转换的字节：" + c.name);
      EXPECT_EQ(treeOf(dir.native() / "box" / "staging"), std::set<std::string>{});
    }
    expectNothingOutsideStaging();
  }
}

TEST_F(ZipTest, ALeadingDotSlashIsDroppedAndNothingElse) {
  ZipResult result =
      extract(makeZip({{"./", ""}, {"./a/", ""}, {"./a/b.txt", "b"}, {".\\c.txt", "c"}}));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.entries, 3u);
  EXPECT_EQ(treeOf(dir.native() / "box" / "staging"),
            (std::set<std::string>{"a", "a/b.txt", "c.txt"}));
  for (const char* name : {"./../evil.txt", ".//evil.txt", "./a/./b.txt", "./."}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(dir.native() / "box");
    EXPECT_FALSE(extract(makeZip({{name, "evil"}})).ok);
    expectNothingOutsideStaging();
  }
}

// Past 65,535 entries (or 4 GiB) only the ZIP64 records hold the numbers.
TEST(ZipManyEntries, Zip64RecordsAreRead) {
  struct Case {
    const char* why;
    std::size_t count;
    ZipRecords records;
  };
  const Case cases[] = {
      {"70,000 entries", 70000, ZipRecords::Zip64},
      {"a small archive with every field in ZIP64 form", 3, ZipRecords::Zip64},
      {"65,535 entries, the classic maximum, without ZIP64", 65535, ZipRecords::Classic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<ZipFixtureEntry> many;
    for (std::size_t i = 0; i < c.count; ++i) {
      many.push_back({"f" + std::to_string(i), "data " + std::to_string(i), i % 1000 == 0});
    }
    MemoryFiles files;
    files.archive = makeZip(many, c.records);
    ZipResult result = extractZip(files, "X:\\package.zip", "X:\\staging");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.entries, c.count);
    EXPECT_EQ(files.written["X:\\staging\\f0"], "data 0");
    EXPECT_EQ(files.written["X:\\staging\\f" + std::to_string(c.count - 1)],
              "data " + std::to_string(c.count - 1));
  }
}

TEST_F(ZipTest, RefusesDamagedZip64Records) {
  const std::string good =
      makeZip({{"a.txt", "alpha", true}, {"b.txt", "beta"}}, ZipRecords::Zip64);
  std::string locatorNowhere = good;
  locatorNowhere[good.size() - 22 - 20 + 8] = '\x7F';  // the ZIP64 end record's offset
  std::string withoutExtra = good;
  std::size_t central = withoutExtra.find(std::string("\x01\x00\x18\x00", 4));
  ASSERT_NE(central, std::string::npos);
  withoutExtra[central] = '\x09';  // the directory's ZIP64 field becomes an unknown one
  std::string countTooLarge = good;
  countTooLarge[good.size() - 22 - 20 - 56 + 24] = '\x7F';  // entries on this disk
  countTooLarge[good.size() - 22 - 20 - 56 + 32] = '\x7F';  // entries in all
  for (const std::string& archive : {locatorNowhere, withoutExtra, countTooLarge}) {
    std::filesystem::remove_all(dir.native() / "box");
    ZipResult result = extract(archive);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("损坏"), std::string::npos) << result.error;
    EXPECT_EQ(treeOf(dir.native() / "box" / "staging"), std::set<std::string>{});
  }
}

// Made on Unix, a file gets the read and execute bits recorded; write for
// its owner only; no set-id bits. Elsewhere, and for folders, nothing is
// set. A link is refused: it would become a file holding a path.
TEST(ZipModes, FilesMadeOnUnixGetTheirRecordedPermissionBits) {
  const struct {
    const char* why;
    std::uint16_t madeBy;
    std::uint32_t attributes;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"program", kMadeOnUnix, unixAttributes(0100755), 0755},
      {"plain file", kMadeOnUnix, unixAttributes(0100644), 0644},
      {"set-id and world-writable", kMadeOnUnix, unixAttributes(0106777), 0755},
      {"read-only", kMadeOnUnix, unixAttributes(0100444), 0644},
      {"no type, as Python's writestr makes it", kMadeOnUnix, unixAttributes(0600), 0600},
      {"OS X", 0x1314, unixAttributes(0100700), 0700},
      {"no mode recorded", kMadeOnUnix, 0, std::nullopt},
      {"made on Windows: DOS attributes", 0x0014, 0x20, std::nullopt},
      {"made on Windows, high half set anyway", 0x0014, unixAttributes(0100755), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryFiles files;
    files.archive = makeZip(
        {{"dir/", "", false, false, std::nullopt, std::nullopt, c.madeBy, unixAttributes(040777)},
         {"dir/file", "x", false, false, std::nullopt, std::nullopt, c.madeBy, c.attributes}});
    ZipResult result = extractZip(files, "X:\\package.zip", "X:\\staging");
    ASSERT_TRUE(result.ok) << result.error;
    std::map<std::string, std::uint32_t> expected;
    if (c.expected) expected["X:\\staging\\dir\\file"] = *c.expected;
    EXPECT_EQ(files.modes, expected);
  }
  MemoryFiles files;
  files.archive = makeZip({{"good.txt", "good"},
                           {"link", "/etc/passwd", false, false, std::nullopt, std::nullopt,
                            kMadeOnUnix, unixAttributes(0120777)}});
  ZipResult result = extractZip(files, "X:\\package.zip", "X:\\staging");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "不支持ZIP中的符号链接：link");
  EXPECT_TRUE(files.written.empty());
}

}  // namespace
}  // namespace norra::platform
