// The names the updater asks for, and the static export that must hold each
// file under exactly those bytes for a plain web server to find it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/text_encoding.h"
#include "protocol/scramble.h"
#include "release.h"
#include "release_answers.h"
#include "release_statement.h"
#include "static_export.h"
#include "support/temp_dir.h"

namespace norra::server {
namespace {

namespace fs = std::filesystem;

// This file's literals are GBK (the build's execution character set).
const std::string kShuoming = "说明";     // CB B5 C3 F7
const std::string kFullWidthPlus = "＋";  // A3 AB

TEST(RequestName, IsTheAddressAsAWebServerDecodesTheUpdatersRequest) {
  const std::pair<std::string, std::string> asked[] = {
      {"file/lib/5.1/a.dll", "file/lib/5.1/a.dll"},
      {"file/lib/5.1/" + kShuoming + ".txt", "file/lib/5.1/" + kShuoming + ".txt"},
      // Written as "+" by the updater, sent as "%2B", decoded back.
      {"file/lib/5.1/x" + kFullWidthPlus + "y.fne", "file/lib/5.1/x+y.fne"},
      {"file/lib/5.1/a+b c.txt", "file/lib/5.1/a+b c.txt"},
      // A3 AB across two characters (B0 A3, AB A1) is no "＋".
      {"file/lib/5.1/\xB0\xA3\xAB\xA1.txt", "file/lib/5.1/\xB0\xA3\xAB\xA1.txt"},
  };
  for (const auto& [address, name] : asked) {
    std::string reason;
    EXPECT_EQ(requestName(address, reason), name) << address;
  }
  const std::pair<std::string, std::string> refused[] = {
      {"file/lib/5.1/a%41.dll", "\"%\""},
      {"file/lib/5.1/a?.dll", "\"?\""},
      {"file/lib/5.1/a#.dll", "\"#\""},
  };
  for (const auto& [address, says] : refused) {
    std::string reason;
    EXPECT_FALSE(requestName(address, reason)) << address;
    EXPECT_NE(reason.find(says), std::string::npos) << reason;
  }
}

TEST(IsUtf8, TellsWellFormedUtf8) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"file/lib/a.dll", true},
      {"\xE8\xAF\xB4\xE6\x98\x8E", true},  // 说明 in UTF-8
      {"\xF0\x9F\x98\x80", true},
      {kShuoming, false},           // its GBK bytes: C3 F7 is no UTF-8 pair
      {"\x81\x5C", false},          // 乗 in GBK: a lone continuation byte
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE4\xB9", false},          // cut short
  };
  for (const auto& [bytes, utf8] : cases) EXPECT_EQ(isUtf8(bytes), utf8) << bytes;
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A release of category 7 holding the given files (UTF-8 names, content =
// name), a speed test "t" and an updater package that is not uploaded.
class ExportTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& bytes) {
    fs::path path = release.native() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void writeRelease(const std::vector<std::string>& utf8Paths) {
    std::string files;
    for (const std::string& path : utf8Paths) {
      write(path, path);
      files += std::string(files.empty() ? "" : ", ") + "{\"path\": \"" + path + "\"}";
    }
    write("t", "speed");
    write("manifest.json", R"({
      "sites": [{"id": 1, "name": "s", "city": "c", "rating": "5", "provider": "p",
                 "address": "{root}", "speed_test": "{root}t", "description": "d"}],
      "categories": [{"id": 7, "number": "1", "parent": "0", "name": "5.1", "remark": "r",
                      "files": [)" +
                               files + R"(]}],
      "latest_category": 7,
      "updater": {"version": "1.52", "package": "update/p.zip", "name": "n",
                  "placeholder": "p", "description": "d"}})");
  }
  std::optional<Release> load(Digests digests = Digests::Md5) {
    return loadRelease(release.native(), error, digests);
  }
  // The export's temporaries, which must never be left behind.
  std::vector<fs::path> leftovers(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(".norra-export.", 0) == 0)
        found.push_back(entry.path());
    }
    return found;
  }

  testing::TempDir release;
  testing::TempDir out;
  std::string error;
};

const std::string kGbkUtf8 = platform::gbkToUtf8("file/lib/5.1/" + kShuoming + ".txt");
const std::string kPlusUtf8 = platform::gbkToUtf8("file/lib/5.1/x" + kFullWidthPlus + "y.fne");

TEST_F(ExportTest, PutsEveryFileUnderTheBytesTheUpdaterAsksFor) {
  writeRelease({"file/lib/5.1/a.dll", kGbkUtf8, kPlusUtf8});
  std::optional<Release> loaded = load();
  ASSERT_TRUE(loaded) << error;
  ExportReport report;
  ASSERT_TRUE(exportStatic(*loaded, out.native(), "http://h/", error, nullptr, &report)) << error;

  // Release name -> the name on the export's disk (the request's bytes).
  const std::pair<std::string, std::string> placed[] = {
      {"file/lib/5.1/a.dll", "file/lib/5.1/a.dll"},
      {kGbkUtf8, "file/lib/5.1/" + kShuoming + ".txt"},
      {kPlusUtf8, "file/lib/5.1/x+y.fne"},
      {"t", "t"},
  };
  for (const auto& [name, onDisk] : placed) {
    fs::path exported = out.native() / fs::path(onDisk);
    EXPECT_EQ(readAll(exported), readAll(release.native() / name)) << name;
    // Same volume: a link, no second copy of the bytes.
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(exported, release.native() / name, ec)) << name;
  }
  EXPECT_FALSE(fs::exists(out.native() / kGbkUtf8));  // never the folder's UTF-8 name
  EXPECT_EQ(report.linked, 4u);
  EXPECT_EQ(report.copied, 0u);
  EXPECT_EQ(report.fileBytes, 18u + kGbkUtf8.size() + kPlusUtf8.size() + 5u);
  EXPECT_EQ(report.notUtf8, std::vector<std::string>{kGbkUtf8});
  EXPECT_EQ(report.missing, std::vector<std::string>{"update/p.zip"});
  EXPECT_TRUE(report.unreachable.empty());

  // The file list is picked by its query in both servers' snippets.
  std::string sortid = protocol::escapeParameter(protocol::encodeParameter("7"));
  EXPECT_EQ(protocol::scrambleBytes(readAll(out.native() / "answers/filelist-7.txt")),
            fileListAnswer(*loaded, 7));
  EXPECT_NE(readAll(out.native() / "nginx-norra.conf").find("\"" + sortid + "\" 7;"),
            std::string::npos);
  EXPECT_NE(readAll(out.native() / "lighttpd-norra.conf")
                .find("sortid=" + sortid + "(?:&.*)?$\" => \"/answers/filelist-7.txt\""),
            std::string::npos);
  EXPECT_NE(readAll(out.native() / "nginx-norra-server.conf")
                .find("try_files /answers/filelist-$norra_sortid.txt"),
            std::string::npos);
  EXPECT_TRUE(leftovers(out.native()).empty());
}

TEST_F(ExportTest, ExportsAgainOverAnEarlierExport) {
  writeRelease({"file/lib/5.1/a.dll", kGbkUtf8});
  std::optional<Release> loaded = load();
  ASSERT_TRUE(loaded) << error;
  ASSERT_TRUE(exportStatic(*loaded, out.native(), "http://h/", error)) << error;
  // Unchanged: the links already there stay, nothing is left beside them.
  ASSERT_TRUE(exportStatic(*loaded, out.native(), "http://h/", error)) << error;
  EXPECT_TRUE(leftovers(out.native()).empty());
  EXPECT_EQ(readAll(out.native() / "file/lib/5.1/a.dll"), "file/lib/5.1/a.dll");

  // A file replaced the safe way (written beside, renamed over): the next
  // export carries the new bytes, and the served answers their digest.
  write("file/lib/5.1/a.dll.new", "new bytes");
  fs::rename(release.native() / "file/lib/5.1/a.dll.new", release.native() / "file/lib/5.1/a.dll");
  loaded = load();
  ASSERT_TRUE(loaded) << error;
  ASSERT_TRUE(exportStatic(*loaded, out.native(), "http://h/", error)) << error;
  EXPECT_EQ(readAll(out.native() / "file/lib/5.1/a.dll"), "new bytes");
  EXPECT_EQ(protocol::scrambleBytes(readAll(out.native() / "liblist.asp")),
            libraryListAnswer(*loaded));
  EXPECT_TRUE(leftovers(out.native()).empty());
}

TEST_F(ExportTest, CopiesWhereNoLinkCanBeMade) {
  writeRelease({"file/lib/5.1/a.dll"});
  std::optional<Release> loaded = load();
  ASSERT_TRUE(loaded) << error;
  // /dev/shm is a memory file system: no link from the temporary folder
  // reaches it, unless both are on one volume here.
  fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  fs::path target = shm / ("norra-export-test-" + release.native().filename().string());
  std::error_code ec;
  fs::create_hard_link(release.native() / "t", shm / (target.filename().string() + ".probe"), ec);
  if (!ec) {
    fs::remove(shm / (target.filename().string() + ".probe"));
    GTEST_SKIP() << "/dev/shm is on the temporary folder's volume";
  }
  ExportReport report;
  bool exported = exportStatic(*loaded, target, "http://h/", error, nullptr, &report);
  std::string copied = readAll(target / "file/lib/5.1/a.dll");
  fs::remove_all(target, ec);
  ASSERT_TRUE(exported) << error;
  EXPECT_EQ(copied, "file/lib/5.1/a.dll");
  EXPECT_EQ(report.copied, 2u);  // a.dll and the speed test
  EXPECT_EQ(report.linked, 0u);
}

TEST_F(ExportTest, RefusesTheReleaseFolderAndNamesOfItsOwn) {
  writeRelease({"file/lib/5.1/a.dll"});
  std::optional<Release> loaded = load();
  ASSERT_TRUE(loaded) << error;
  EXPECT_FALSE(exportStatic(*loaded, release.native(), "http://h/", error));
  EXPECT_NE(error.find("release folder"), std::string::npos) << error;

  // A release file on a name the export writes itself would be lost.
  for (const std::string name : {"sitelist.asp", "answers/filelist-7.txt", "nginx-norra.conf"}) {
    testing::TempDir other;
    fs::create_directories((release.native() / name).parent_path());
    std::ofstream(release.native() / name) << "x";
    write("manifest.json", R"({"sites": [{"id": 1, "name": "s", "city": "c", "rating": "5",
        "provider": "p", "address": "{root}", "speed_test": "{root})" +
                               name + R"(", "description": "d"}]})");
    loaded = load();
    ASSERT_TRUE(loaded) << error;
    EXPECT_FALSE(exportStatic(*loaded, other.native(), "http://h/", error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }
}

// A file no request can name would be listed and never arrive; two files
// asked for by one request would be confused.
TEST_F(ExportTest, ReleasesRefuseNamesNoRequestCarries) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"file/lib/5.1/a%41.dll"}, "\"%\""},
      {{"file/lib/5.1/a?.dll"}, "\"?\""},
      {{"file/lib/5.1/a#.dll"}, "\"#\""},
      {{"file/lib/5.1/x+y.fne", kPlusUtf8}, "same request"},
  };
  for (const auto& [paths, says] : cases) {
    writeRelease(paths);
    EXPECT_FALSE(load()) << paths.back();
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_NE(error.find(paths.back()), std::string::npos) << error;
  }
}

// The updater asks for "x＋y.fne" as "x+y.fne" and looks that address up in
// the statement: the server answers it, the statement names it so.
TEST_F(ExportTest, ServerAndStatementNameAFullWidthPlusAsTheUpdaterAsks) {
  writeRelease({kPlusUtf8});
  std::optional<Release> loaded = load(Digests::Md5AndSha256);
  ASSERT_TRUE(loaded) << error;
  ReleaseAnswers answers(*loaded, "http://h/");
  Route route = answers.route("/file/lib/5.1/x+y.fne", {});
  ASSERT_EQ(route.kind, Route::Kind::File);
  EXPECT_EQ(route.file->size, kPlusUtf8.size());
  std::optional<std::string> body = statementBody(*loaded, error);
  ASSERT_TRUE(body) << error;
  EXPECT_NE(body->find("file file/lib/5.1/x%2By.fne "), std::string::npos) << *body;
  EXPECT_EQ(body->find("%A3%AB"), std::string::npos) << *body;
}

}  // namespace
}  // namespace norra::server
