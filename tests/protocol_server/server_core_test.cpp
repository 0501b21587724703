// The reference server's own logic, without a network: ranges, the checks of
// signed queries, manifests, answers as the updater splits them, export.
#include <gtest/gtest.h>

#include <fstream>

#include "answers.h"
#include "byte_range.h"
#include "platform/md5.h"
#include "protocol/answer.h"
#include "protocol/records.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "release.h"
#include "release_answers.h"
#include "support/temp_dir.h"
#include "static_export.h"
#include "update_server.h"

namespace norra::server {
namespace {

using Kind = RangeDecision::Kind;

TEST(DecideRange, AnswersEachFormOfRange) {
  struct Case {
    const char* header;
    std::uint64_t size;
    Kind kind;
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {"", 1000, Kind::Whole, 0, 999},
      {"bytes=100-", 1000, Kind::Partial, 100, 999},
      {"bytes=100-199", 1000, Kind::Partial, 100, 199},
      {"bytes=100-5000", 1000, Kind::Partial, 100, 999},  // cut to the end
      {"bytes=999-", 1000, Kind::Partial, 999, 999},
      {"bytes=-100", 1000, Kind::Partial, 900, 999},
      {"bytes=-5000", 1000, Kind::Partial, 0, 999},
      {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},  // past the end
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},        // nothing to send
      {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=5-2", 1000, Kind::Whole, 0, 999},      // malformed: ignored
      {"bytes=1-2,5-6", 1000, Kind::Whole, 0, 999},  // several: the whole file
      {"items=1-2", 1000, Kind::Whole, 0, 999},
      {"bytes=99999999999999999999-", 1000, Kind::Whole, 0, 999},
  };
  for (const Case& c : cases) {
    RangeDecision range = decideRange(c.header, c.size);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    if (c.kind != Kind::Unsatisfiable) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

// Builds a query the checks accept: the parameter holds the encoded form of `plain`, and "jm"
// holds the digest of that encoded string, not of the plain text.
QueryParams signedQuery(const char* name, const std::string& plain) {
  std::string value = protocol::encodeParameter(plain);
  return {{name, value}, {"jm", protocol::parameterDigest(value)}};
}

// On success the list checks give back the parsed number, so `checkSiteListQuery` with plain "1"
// yields 1 and `checkFileListQuery` with "42" yields 42.
TEST(QueryChecks, AcceptOnlySignedScrambledValues) {
  EXPECT_EQ(checkSiteListQuery(signedQuery("id", "1")), 1);
  EXPECT_EQ(checkFileListQuery(signedQuery("sortid", "42")), 42);
  EXPECT_TRUE(checkLibraryListQuery(signedQuery("biaoshi", "nuolayu")));

  // Keeps the valid encoded value but signs different text, so only the digest comparison can
  // reject it.
  QueryParams wrongDigest = signedQuery("sortid", "42");
  wrongDigest["jm"] = protocol::parameterDigest("other");
  const QueryParams rejected[] = {
      wrongDigest,
      signedQuery("sortid", "abc"),  // not a number
      signedQuery("sortid", "-1"),
      signedQuery("sortid", ""),                                        // nothing
      {{"sortid", "!!!!"}, {"jm", protocol::parameterDigest("!!!!")}},  // not Base64
      {{"sortid", protocol::encodeParameter("42")}},                    // unsigned
  };
  // Every malformed, negative, empty, non-Base64 or unsigned query must give a false result.
  for (const QueryParams& query : rejected) EXPECT_FALSE(checkFileListQuery(query));
  EXPECT_FALSE(checkLibraryListQuery(signedQuery("biaoshi", "other")));

  // The category list is signed over the two encoded values joined in the order id then work; the
  // swapped join below must fail.
  std::string id = protocol::encodeParameter("1");
  std::string work = protocol::encodeParameter("kehuduan");
  EXPECT_EQ(checkCategoryListQuery(
                {{"id", id}, {"work", work}, {"jm", protocol::parameterDigest(id + work)}}),
            1);
  EXPECT_FALSE(checkCategoryListQuery(
      {{"id", id}, {"work", work}, {"jm", protocol::parameterDigest(work + id)}}));
}

// A small release written by each test.
class ReleaseTest : public ::testing::Test {
 protected:
  // Parent folders are made first so nested release paths can be written; the stream is a
  // temporary, so it is flushed and closed before the next statement loads the release.
  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = dir.native() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Any reason for refusal is left in `error`, which the assertions print.
  std::optional<Release> load() { return loadRelease(dir.native(), error); }

  // The manifest is UTF-8 while this file's literals are GBK; `siteNameUtf8`
  // goes in as it is.
  void writeManifest(const std::string& filePath, const std::string& siteNameUtf8 = "site") {
    // One site whose "{root}" placeholders stand for the server address, one category 7 holding
    // one file, and 7 as the latest category; `siteNameUtf8` is pasted unescaped, so callers can
    // put any bytes in the name.
    write("manifest.json", R"({
      "sites": [{"id": 1, "name": ")" +
                               siteNameUtf8 + R"(", "city": "c", "rating": "5", "provider": "p",
                 "address": "{root}", "speed_test": "{root}t", "description": "d"}],
      "categories": [{"id": 7, "number": "1", "parent": "0", "name": "5.1", "remark": "r",
                      "files": [{"path": ")" +
                               filePath + R"("}]}],
      "latest_category": 7
    })");
  }

  // A fresh temporary folder per test, so no test sees another's release files.
  testing::TempDir dir;
  std::string error;
};

// "hello" gives a size of 5 and its MD5, and the name is the last path component, "a.dll".
TEST_F(ReleaseTest, ComputesSizesAndDigestsFromTheFiles) {
  write("file/lib/5.1/a.dll", "hello");
  writeManifest("file/lib/5.1/a.dll");
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  const FileEntry& file = release->categories[0].files[0];
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.md5, platform::md5Hex("hello"));
  EXPECT_EQ(file.name, "a.dll");

  // The answers split back into what the manifest says.
  protocol::ServerRecordSet sites = protocol::splitAnswer(siteListAnswer(*release, "http://h:1/"));
  protocol::SiteRecord site = protocol::siteRecordFrom(sites.columnNames, sites.records.at(0));
  EXPECT_EQ(site.address, "http://h:1/");
  EXPECT_EQ(site.speedTestAddress, "http://h:1/t");
  protocol::ServerRecordSet files = protocol::splitAnswer(libraryListAnswer(*release));
  ASSERT_EQ(files.records.size(), 1u);
  protocol::FileRecord record = protocol::fileRecordFrom(files.columnNames, files.records[0]);
  // The address field keeps the path exactly as the manifest gives it, relative to the release
  // root.
  EXPECT_EQ(record.addressField, "file/lib/5.1/a.dll");
  EXPECT_EQ(record.md5Field, platform::md5Hex("hello"));
  EXPECT_EQ(record.size, "5");
}

TEST_F(ReleaseTest, RefusesManifestsThatWouldBreakOrEscape) {
  write("file/lib/5.1/a.dll", "x");
  write("outside.txt", "x");
  // On Linux these are plain names; to the updater "\" separates folders.
  write("file/lib/5.1\\a.dll", "x");
  write("file/lib/5.1/a.dll\\", "x");
  const std::pair<std::string, std::string> cases[] = {
      {"file/lib/5.1/missing.dll", "site"},
      {"file/lib/../outside.txt", "site"},
      {"/etc/passwd", "site"},
      {"file/lib/5.1/a.dll",
       "a\xC3\xA1"
       "b"},                                       // á, whose GBK form is the section separator
      {"file/lib/5.1/a.dll", "\xF0\x9F\x98\x80"},  // a character GBK lacks
      {"file/lib/5.1\\\\a.dll", "site"},           // a real "\" (JSON-escaped)
      {"file/lib/5.1/a.dll\\\\", "site"},          // a final one
  };
  // Each case must fail and leave a non-empty error message.
  for (const auto& [path, siteName] : cases) {
    writeManifest(path, siteName);
    EXPECT_FALSE(load()) << path << " " << siteName;
    EXPECT_FALSE(error.empty());
  }
  // Text that is not JSON is refused as well.
  write("manifest.json", "{ not json");
  EXPECT_FALSE(load());
}

// 乗 is 81 5C in GBK: its second byte is "\", which is no separator there.
TEST_F(ReleaseTest, PublishesAndServesGbkNamesWhoseSecondByteIsBackslash) {
  // The file sits on disk under its UTF-8 name, while the release publishes the GBK path and name
  // and keeps the UTF-8 form as its served key.
  const std::string utf8 = "file/lib/5.1/\xE4\xB9\x97.dll";
  write(utf8, "x");
  writeManifest(utf8);
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  EXPECT_EQ(release->categories[0].files[0].path, "file/lib/5.1/\x81\x5C.dll");
  EXPECT_EQ(release->categories[0].files[0].name, "\x81\x5C.dll");
  EXPECT_EQ(release->served.count(utf8), 1u);
}

// Only the listed file, the speed test target "t" below the root and "update/update.txt" are
// served; ".hidden" and "unlisted.dll" are not.
TEST_F(ReleaseTest, ServesOnlyWhatItPublishes) {
  write("file/lib/5.1/a.dll", "x");
  write("file/lib/5.1/unlisted.dll", "x");
  write(".hidden", "x");
  writeManifest("file/lib/5.1/a.dll");  // its speed test is "{root}t", no updater record
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  EXPECT_EQ(release->served,
            (std::set<std::string>{"file/lib/5.1/a.dll", "t", "update/update.txt"}));

  // The updater's package is served when it is below the root, not when it
  // lies elsewhere; update/update.txt is then answered from the record.
  for (const auto& [package, served] : {std::pair<std::string, bool>{"update/p.zip", true},
                                        {"/update/p.zip", true},
                                        {"http://elsewhere/update/p.zip", false}}) {
    // A manifest with only an updater record: "update/update.txt" then drops out of `served`, and
    // the package is kept only when it resolves below the root, with or without a leading "/".
    write("manifest.json", R"({"updater": {"version": "1.52", "package": ")" + package +
                               R"(", "name": "n", "placeholder": "p", "description": "d"}})");
    release = load();
    ASSERT_TRUE(release) << error;
    EXPECT_EQ(release->served,
              served ? std::set<std::string>{"update/p.zip"} : std::set<std::string>{})
        << package;
  }
}

// Every request is answered from what the release made once: lists by their
// signed queries, files by their GBK or UTF-8 names, nothing else.
TEST_F(ReleaseTest, RoutesRequestsToTheAnswersMadeOnce) {
  // Three bytes here against the five of a.dll, so the file sizes tell the two routes apart.
  write("file/lib/5.1/\xE4\xB9\x97.dll", "gbk");  // 乗, 81 5C in GBK
  write("file/lib/5.1/a.dll", "hello");
  testing::TempDir outside;
  std::ofstream(outside.native() / "secret") << "secret";
  // "t" is published as the speed test target but links out of the release folder; its route must
  // be NotFound.
  std::filesystem::create_symlink(outside.native() / "secret", dir.native() / "t");
  write("manifest.json", R"({
    "sites": [{"id": 1, "name": "s", "city": "c", "rating": "5", "provider": "p",
               "address": "{root}", "speed_test": "{root}t", "description": "d"}],
    "categories": [{"id": 7, "number": "1", "parent": "0", "name": "5.1", "remark": "r",
                    "files": [{"path": "file/lib/5.1/a.dll"},
                              {"path": "file/lib/5.1/\u4e57.dll"}]}],
    "latest_category": 7})");
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  ReleaseAnswers answers(*release, "http://h/");
  const protocol::ServerAddresses paths = protocol::serverAddressesFor("");
  // Routes hand back scrambled bytes, so each expected answer is scrambled the same way.
  auto scrambled = [](const std::string& text) { return protocol::scrambleBytes(text); };
  using K = Route::Kind;
  struct Case {
    std::string path;
    QueryParams query;
    K kind;
    std::string bytes;
  };
  // Site lists and every failure come back as Answer; file and library lists come back as
  // HandOver, even for the unknown category 9.
  const Case cases[] = {
      {paths.siteList, signedQuery("id", "1"), K::Answer,
       scrambled(siteListAnswer(*release, "http://h/"))},
      {paths.siteList, {}, K::Answer, scrambled(std::string(kSiteListFailure))},
      {paths.fileList, signedQuery("sortid", "7"), K::HandOver,
       scrambled(fileListAnswer(*release, 7))},
      // An unknown category: a table without records that names the id asked.
      {paths.fileList, signedQuery("sortid", "9"), K::HandOver,
       scrambled(fileListAnswer(*release, 9))},
      {paths.fileList, signedQuery("sortid", "x"), K::Answer,
       scrambled(std::string(kFileListFailure))},
      {paths.libraryList, signedQuery("biaoshi", "nuolayu"), K::HandOver,
       scrambled(libraryListAnswer(*release))},
      {paths.libraryList, signedQuery("biaoshi", "x"), K::Answer,
       scrambled(std::string(kLibraryListFailure))},
  };
  for (const Case& c : cases) {
    Route route = answers.route(c.path, c.query);
    EXPECT_EQ(route.kind, c.kind) << c.path;
    EXPECT_EQ(route.bytes(), c.bytes) << c.path;
  }
  // The GBK file is reachable by both its GBK bytes and its UTF-8 bytes.
  for (const char* path :
       {"/file/lib/5.1/a.dll", "/file/lib/5.1/\x81\x5C.dll", "/file/lib/5.1/\xE4\xB9\x97.dll"}) {
    Route route = answers.route(path, {});
    ASSERT_EQ(route.kind, K::File) << path;
    // "/file/lib/5.1/" is 14 characters, so index 14 is the first letter of the file name: 'a'
    // means a.dll with 5 bytes, and any other letter means the GBK-named file with 3.
    EXPECT_EQ(route.file->size, path[14] == 'a' ? 5u : 3u) << path;
  }
  // Unpublished files, ways out of the folder, and a published name that is
  // a link leading out of it.
  for (const char* path :
       {"/manifest.json", "/file/lib/5.1/../5.1/a.dll", "file/lib/5.1/a.dll", "/t", "/", ""}) {
    // The manifest itself, a ".." detour, a path without a leading "/", the outbound link, the
    // root and an empty path all fail.
    EXPECT_EQ(answers.route(path, {}).kind, K::NotFound) << path;
  }
}

// Writes every answer as a static file together with a server configuration that maps signed
// queries onto those files.
TEST_F(ReleaseTest, ExportsStaticAnswers) {
  write("file/lib/5.1/a.dll", "hello");
  writeManifest("file/lib/5.1/a.dll");
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  testing::TempDir out;
  ASSERT_TRUE(exportStatic(*release, out.native(), "http://h/", error)) << error;
  std::ifstream in(out.native() / "answers" / "filelist-7.txt", std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Scrambling the stored body once more gives back the plain file list answer.
  EXPECT_EQ(protocol::scrambleBytes(body), fileListAnswer(*release, 7));
  std::ifstream conf(out.native() / "nginx-norra.conf");
  std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
  // The configuration keys the query by the escaped form of the encoded "7", and that key must map
  // to category 7.
  std::string sortid = protocol::escapeParameter(protocol::encodeParameter("7"));
  EXPECT_NE(text.find("\"" + sortid + "\" 7;"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::exists(out.native() / "sitelist.asp"));
}

}  // namespace
}  // namespace norra::server
