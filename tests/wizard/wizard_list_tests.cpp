// The category tree and the two file lists with the local comparison, with
// the in-memory view: against the reference server's sample release where
// with_servers.sh names one, and against scripted answers for the cases a
// real release does not show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/md5.h"
#include "platform/memory_view.h"
#include "protocol/answer.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"
#include "shell_startup/fakes.h"
#include "support/temp_dir.h"
#include "wizard/category_tree.h"
#include "wizard/file_list_model.h"
#include "wizard/file_lists.h"
#include "protocol/release_statement.h"
#include "wizard/main_window_layout.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {
namespace {

using platform::MemoryView;
using protocol::RequestKind;

// Returns an empty string for an unset variable rather than a null pointer, so callers test
// `empty()`; `SetUp` relies on this to skip when no server is named.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Puts the separator only between pieces, never after the last: {"a","b","c"} with "|" gives
// "a|b|c", a single piece comes back unchanged, and an empty vector gives "".
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += separator;
    out += pieces[i];
  }
  return out;
}

// A scrambled list answer: four header sections, the column rows as given
// ("name|width|0"), then one section per record.
std::string answerBody(const std::vector<std::string>& columnRows,
                       const std::vector<std::vector<std::string>>& records) {
  // The four placeholder sections stand before the column rows, so the columns always form the
  // fifth section; the tableless cases further down stop after the fourth.
  std::vector<std::string> sections = {"1", "2", "3", "4",
                                       joined(columnRows, protocol::kFieldSeparator)};
  // Each record becomes one section of its fields, in the order given, so a record with fewer
  // fields than there are columns reaches the reader short.
  for (const auto& record : records) sections.push_back(joined(record, protocol::kFieldSeparator));
  // Sections are joined first and scrambled as one body, the same form the tests script for
  // failure texts with `scrambleBytes`.
  return protocol::scrambleBytes(joined(sections, protocol::kSectionSeparator));
}

// ASCII-only: subtracting 32 maps 'a'..'z' to 'A'..'Z' and leaves every other byte, including
// digits and multibyte UTF-8, untouched; a hex digest thus turns upper-case letter by letter.
std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// Every column name gets the same row shape, for example "id" becomes "id|77|0", so tests that do
// not care about widths need only list the names.
std::vector<std::string> rowsOf(const std::vector<std::string>& names) {
  std::vector<std::string> rows;
  for (const std::string& name : names) rows.push_back(name + "|77|0");
  return rows;
}

// The reference server's file-list columns: the address 7th, the digest 8th.
const std::vector<std::string> kFileColumns = {
    "id", "文件名", "尺寸", "版本", "发布日期", "文件说明", "下载地址", "md5", "支持库说明"};
// The category helper below fills these five fields in this order.
const std::vector<std::string> kCategoryColumns = {"id", "类别编号", "上级编号", "类别名称",
                                                   "类别备注"};

// One file record in kFileColumns order.
std::vector<std::string> fileRecord(int id, const std::string& name, const std::string& address,
                                    const std::string& md5) {
  // Size is always "123" and version "5.1"; the signed-statement test depends on that size, and
  // the descriptions are derived from the name so expectations such as "copy.fne库说明" can be
  // predicted.
  return {std::to_string(id), name,    "123", "5.1",          "2026-11-20",
          name + "说明",      address, md5,   name + "库说明"};
}

// The remark field is the name plus "备注", which is how the tree test knows the text shown for the
// selected node.
std::vector<std::string> category(int id, const std::string& number, const std::string& parent,
                                  const std::string& name) {
  // The number and parent are the texts the tree links by; the id is what the file list is
  // requested with.
  return {std::to_string(id), number, parent, name, name + "备注"};
}

// Digests through the real digest, counted per path; optionally a hook runs
// first (on the pool's worker threads).
class CountingDigest {
 public:
  // The hook runs before the lock is taken, so a hook that waits does not hold up other workers'
  // counting.
  std::string operator()(const std::string& path) {
    if (hook) hook(path);
    {
      // Digests run concurrently on the pool's threads, so the map and set are only touched under
      // this mutex.
      std::lock_guard<std::mutex> lock(mutex);
      // Counted even for unreadable paths, so the once-per-file check also covers digests that
      // fail.
      ++calls[path];
      // A listed path returns "" without reading the file, standing in the failed-digest result
      // the comparison must treat as no match.
      if (unreadable.count(path)) return "";
    }
    // The real digest is computed outside the lock so workers can hash in parallel.
    return platform::fileMd5Hex(path);
  }
  // Returns a copy taken under the lock, so the test iterates a stable map even if a worker were
  // still running.
  std::map<std::string, int> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  std::mutex mutex;
  std::map<std::string, int> calls;
  std::set<std::string> unreadable;  // paths whose digest fails ("")
  // Empty by default; when set, it runs on the worker threads for every path, before counting.
  std::function<void(const std::string&)> hook;
};

// Everything a list build works with, on a private temporary folder.
class ListFixture : public ::testing::Test {
 protected:
  // Both folders exist before any test writes into them, and the site list is pointed at the
  // fixture's site so download URLs join against it.
  ListFixture() {
    files->createDirectoryPath(installDir);
    files->createDirectoryPath(storeFolder);
    sites.siteBase = siteBase;
  }

  // Swaps the scripted channel for one over the real HTTP fetcher; `rootInUse` and `siteBase`
  // follow the server so expected URLs and `release()` fetches match it.
  void useServer(const std::string& root) {
    rootInUse = root;
    channel =
        std::make_unique<protocol::RequestChannel>(*realFetcher, protocol::serverAddressesFor(root),
                                                   exitRequested, [](std::chrono::milliseconds) {});
    siteBase = root + "/";
    sites.siteBase = siteBase;
  }

  // Built from the fixed `root`, the same one the scripted channel was made with, so scripted URLs
  // are exactly the keys that channel asks for.
  protocol::ServerAddresses addresses() const { return protocol::serverAddressesFor(root); }
  void scriptLibraryList(const std::string& body) {
    // Bodies are keyed by the exact request URL; scripting the same list again replaces the
    // earlier body, which the repeated builds in one test rely on.
    fetcher.bodies[protocol::libraryListUrl(addresses())] = body;
  }
  void scriptFileList(int id, const std::string& body) {
    fetcher.bodies[protocol::fileListUrl(addresses(), id)] = body;
  }
  void scriptCategoryList(const std::string& body) {
    fetcher.bodies[protocol::categoryListUrl(addresses(), protocol::kCategoryListId)] = body;
  }

  // Each call makes a fresh context over the same fixture members, so state, view and digest
  // counts carry over between calls within one test.
  WizardContext context() {
    WizardContext made{view,          *files,
                       *channel,      sites,
                       state,         runDir,
                       installDir,    storeFolder,
                       exitRequested, [this](const std::string& path) { return digest(path); }};
    // Points into the fixture's optional, so it stays valid for the fixture's life; it is null
    // unless a test fills `release`.
    made.release = release ? &*release : nullptr;
    return made;
  }
  /// The signed statement the run accepted, when the test gives one.
  std::optional<protocol::ReleaseStatement> release;

  // Writes a file (and its folders) below a local folder ending in "\".
  void put(const std::string& folder, const std::string& relative, const std::string& bytes) {
    // The folder must end in a backslash: for "lib\\core.fne" the part up to the last backslash,
    // "...\\install\\lib\\", is created; a name without one falls back to the folder's own
    // trailing backslash.
    std::string path = folder + relative;
    files->createDirectoryPath(path.substr(0, path.rfind('\\') + 1));
    // `ASSERT_TRUE` in a void helper returns only from `put`, so the calling test goes on after a
    // failed write, with the failure recorded.
    ASSERT_TRUE(files->writeFile(path, bytes)) << path;
  }

  // Texts of every message shown so far, oldest first, so a test can check both count and order.
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : view.messages()) texts.push_back(shown.text);
    return texts;
  }
  // Reads one view column down every row; the index is the view's column position, not the
  // server's.
  std::vector<std::string> column(const std::string& list, int index) const {
    std::vector<std::string> cells;
    for (int row = 0; row < view.rowCount(list); ++row)
      cells.push_back(view.cell(list, row, index));
    return cells;
  }
  std::vector<std::string> titles(const std::string& list) const {
    std::vector<std::string> out;
    for (const auto& shown : view.columns(list)) out.push_back(shown.title);
    return out;
  }
  // Searches the whole history because later statuses overwrite the current one; the text must
  // match exactly.
  bool statusShown(const std::string& text) const {
    for (const auto& shown : view.statusHistory()) {
      if (shown == text) return true;
    }
    return false;
  }

  // Declared before the paths below, which are initialised from it in declaration order.
  testing::TempDir run;
  std::string runDir = run.local();
  // Folders keep a trailing backslash, so `put` and the expected paths join by plain
  // concatenation.
  std::string installDir = run.local("install") + "\\";
  std::string storeFolder = run.local("store") + "\\";
  // Only used to build request URLs; the scripted channel below answers them from `fetcher`.
  std::string root = "http://127.0.0.1:1";
  std::string rootInUse = root;
  // Expected download URLs are this base plus the record's address.
  std::string siteBase = "http://site.example/";
  // One in-memory window for the fixture; the failure tests make their own so earlier messages and
  // pages do not mix in.
  MemoryView view{mainWindowLayout()};
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  // Shared by the channel and every context; only the early-stop test sets it.
  std::atomic<bool> exitRequested{false};
  testing::TableFetcher fetcher;
  // Used by `useServer` and the sample fetches, never by the scripted tests.
  std::unique_ptr<platform::HttpFetcher> realFetcher = platform::makeSystemHttpFetcher();
  // Declared after `fetcher` and `exitRequested`, which it references, so both exist when it is
  // built; the wait callback does nothing.
  std::unique_ptr<protocol::RequestChannel> channel = std::make_unique<protocol::RequestChannel>(
      fetcher, protocol::serverAddressesFor(root), exitRequested, [](std::chrono::milliseconds) {});
  SiteListState sites;
  WizardState state;
  CountingDigest digest;
};

// ---------------------------------------------------------------------------
// Names and addresses.

TEST(CategoryNames, NumericWhenTheNumberReadsBackToTheSameText) {
  // Each name is paired with whether it should count as numeric.
  struct Case {
    const char* name;
    bool numeric;
  } cases[] = {
      {"12", true},   {"4.1", true},   {"3.5", true}, {"-3", true},    {"0", true},
      {"5.0", false},  // reads back as 5
      {"V5", false},   // no leading number: 0
      {"010", false}, {"4.10", false}, {"", false},   {"4.1a", false}, {"版本", false},
  };
  // Numeric means the leading number, printed back, equals the whole text: "5.0" reads 5 and "010"
  // reads 10, so both differ and fail, as do "4.10" (4.1) and the empty name.
  for (const Case& c : cases) EXPECT_EQ(isNumericName(c.name), c.numeric) << c.name;
}

TEST(DownloadUrl, JoinsSiteAndAddressWithoutDoubledSlashesAndWithPlainPlus) {
  // Passed to every call but never set, so each case runs to completion.
  std::atomic<bool> exit{false};
  struct Case {
    const char* site;
    const char* address;
    const char* url;
  } cases[] = {
      {"http://s.example/", "file/lib/5.1/x.dll", "http://s.example/file/lib/5.1/x.dll"},
      {"http://s.example", "file/lib/5.1/x.dll", "http://s.example/file/lib/5.1/x.dll"},
      {"http://s.example/", "//file/lib/x.dll", "http://s.example/file/lib/x.dll"},
      {"http://s.example/m/", "file/lib/5.1/a＋b.dll", "http://s.example/m/file/lib/5.1/a+b.dll"},
  };
  // The cases show one slash added when the site lacks it, extra leading slashes on the address
  // dropped, and the full-width "＋" turned into "+".
  for (const Case& c : cases)
    EXPECT_EQ(downloadUrlFor(c.site, c.address, exit), c.url) << c.address;
}

// ---------------------------------------------------------------------------
// The category tree.

class CategoryTree : public ListFixture {
 protected:
  // The tree as "parent/child" paths of node texts, in node order.
  std::vector<std::string> treePaths() const {
    // Builds each path by walking parents up to the top, prefixing each ancestor's text; a
    // top-level node's parent is negative, ending the walk, so node 丙 under 甲 gives "甲/丙".
    std::vector<std::string> out;
    for (int node = 0; node < view.nodeCount(controls::kTree); ++node) {
      std::string path = view.nodeText(controls::kTree, node);
      for (int up = view.nodeParent(controls::kTree, node); up >= 0;
           up = view.nodeParent(controls::kTree, up)) {
        path = view.nodeText(controls::kTree, up) + "/" + path;
      }
      out.push_back(path);
    }
    return out;
  }
};

TEST_F(CategoryTree, SortsNumericNamesAndPlacesChildrenUnderTheirFirstParent) {
  // Category 2 (版本) is placed first, so its file list, id 2, is the one the load asks for; an
  // empty table is scripted for it.
  scriptCategoryList(
      answerBody(rowsOf(kCategoryColumns),
                 {
                     category(20, "21", "2", "10"),  // children of 版本: listed before their parent
                     category(21, "22", "2", "3.5"),
                     category(22, "23", "2", "4.1"),
                     category(2, "2", "0", "版本"),
                     category(30, "31", "3", "6"),  // under 其他: 5.0 is not numeric, so 6 never
                     category(31, "32", "3", "5.0"),  // moves behind it, while 4, numeric, moves in
                     category(32, "33", "3", "4"),    // front of both
                     category(3, "3", "0", "其他"),
                     category(40, "7", "0", "甲"),  // two categories numbered 7: the child goes
                     category(41, "7", "0", "乙"),  // under the first
                     category(42, "43", "7", "丙"),
                     category(50, "51", "99", "孤儿"),  // no category 99: left out
                     category(60, "61", "62", "环甲"),  // parents in a cycle: left out
                     category(61, "62", "61", "环乙"),
                     category(0, "70", "0", "零号"),   // id 0: dropped
                     {"71", "72", "0", "无备注", ""},  // empty remark: dropped
                 }));
  scriptFileList(2, answerBody(rowsOf(kFileColumns), {}));
  // Loads the tree and then the first node's files, which is why the final status is the
  // comparison's end text.
  loadCategoryTree(context());

  // Nodes in the order they were placed: a parent, then what waited for it.
  EXPECT_EQ(treePaths(),
            (std::vector<std::string>{"版本", "版本/3.5", "版本/4.1", "版本/10", "其他", "其他/4",
                                      "其他/6", "其他/5.0", "甲", "乙", "甲/丙"}));
  EXPECT_TRUE(view.messages().empty());
  // Node indexes follow placement order: 版本 0, its three children 1 to 3, 其他 4, its three 5 to 7,
  // so 甲, the first category numbered 7, is node 8.
  EXPECT_EQ(findParentNode(context(), "7"), 8);
  // No node has number 99, so the lookup gives -1.
  EXPECT_EQ(findParentNode(context(), "99"), -1);
  // The first node is selected and its remark and files shown.
  EXPECT_EQ(view.selectedNode(controls::kTree), 0);
  EXPECT_EQ(view.text(controls::kCategoryRemark), "版本备注");
  EXPECT_TRUE(statusShown("提取数据结束"));
  EXPECT_EQ(view.status(kStatusPart), "对比文件结束，请点击下一步");
}

TEST_F(CategoryTree, FailedBlankAndTablelessAnswersGoBackToTheFirstPage) {
  struct Case {
    const char* what;
    std::string body;
    bool tableless;
  } cases[] = {
      {"failure text", protocol::scrambleBytes("获取版本列表失败，请稍后再试"), false},
      {"blank", protocol::scrambleBytes(" 　 "), false},
      {"empty", "", false},
      {"four sections",
       protocol::scrambleBytes("1\xA8\xA2"
                               "2\xA8\xA2"
                               "3\xA8\xA2"
                               "4"),
       true},
  };
  for (const Case& c : cases) {
    // Each case gets its own view and state so one case's messages, page and enabled buttons
    // cannot carry into the next.
    MemoryView shown{mainWindowLayout()};
    WizardState fresh;
    WizardContext made{shown,         *files,
                       *channel,      sites,
                       fresh,         runDir,
                       installDir,    storeFolder,
                       exitRequested, [this](const std::string& path) { return digest(path); }};
    // Starts from the category page with the site list hidden, Back on and Next off; the
    // expectations then show which of these each kind of answer changes back.
    shown.setPage(kPageCategory);
    shown.setVisible(controls::kSiteList, false);
    shown.setEnabled(controls::kBack, true);
    shown.setEnabled(controls::kNext, false);
    scriptCategoryList(c.body);
    // Uses the shared channel and fixture files with the case's own view; `scriptCategoryList`
    // replaced the body just above.
    loadCategoryTree(made);

    ASSERT_EQ(shown.messages().size(), 1u) << c.what;
    EXPECT_EQ(shown.messages()[0].text, "获取分类列表失败") << c.what;
    EXPECT_EQ(shown.messages()[0].style, 16) << c.what;
    EXPECT_EQ(shown.messages()[0].caption, "ERROR") << c.what;
    EXPECT_EQ(shown.page(), kPageSites) << c.what;
    EXPECT_TRUE(shown.visible(controls::kSiteList)) << c.what;
    EXPECT_EQ(shown.status(kStatusPart), "请重新选择站点") << c.what;
    EXPECT_EQ(shown.nodeCount(controls::kTree), 0) << c.what;
    // Only the failures turn Back on again; the answer with the header and no table leaves Back
    // off and turns Next on, as these two checks require.
    EXPECT_EQ(shown.enabled(controls::kBack), !c.tableless) << c.what;
    EXPECT_EQ(shown.enabled(controls::kNext), c.tableless) << c.what;
  }
}

TEST_F(CategoryTree, HostileListsGiveWhatCanBePlacedWithoutHanging) {
  // Every record an orphan or in one long cycle, plus many numeric names in
  // falling order (the sort's worst case).
  std::vector<std::vector<std::string>> records;
  // Each "n" category's parent is the next number, wrapping at 3000 through `i % 3000 + 1` (for i
  // = 3000 the parent is "n1"), so all 3000 form one cycle with no root.
  for (int i = 1; i <= 3000; ++i) {
    records.push_back(category(i, "n" + std::to_string(i), "n" + std::to_string(i % 3000 + 1),
                               std::to_string(i)));
  }
  // These 3000 name a parent, "nobody", that no category has, so none can be placed.
  for (int i = 1; i <= 3000; ++i) {
    records.push_back(category(10000 + i, "o" + std::to_string(i), "nobody", "x"));
  }
  scriptCategoryList(answerBody(rowsOf(kCategoryColumns), records));
  auto started = std::chrono::steady_clock::now();
  loadCategoryTree(context());
  // Neither the cycle nor the orphans may yield a node, and none is reported as an error.
  EXPECT_EQ(view.nodeCount(controls::kTree), 0);
  EXPECT_TRUE(view.messages().empty());
  // Nothing selected: no file list asked for, and the page ends quietly.
  EXPECT_EQ(view.status(kStatusPart), "对比文件结束，请点击下一步");

  records.clear();
  // Numbers 5000 down to 1, all top-level, listed in falling order.
  for (int i = 5000; i >= 1; --i) {
    records.push_back(category(i, std::to_string(i), "0", std::to_string(i)));
  }
  scriptCategoryList(answerBody(rowsOf(kCategoryColumns), records));
  // After sorting, category 1 is the first node, so its files (id 1) are the ones requested.
  scriptFileList(1, answerBody(rowsOf(kFileColumns), {}));
  loadCategoryTree(context());
  // All 5000 are placed, sorted ascending from "1" to "5000".
  ASSERT_EQ(view.nodeCount(controls::kTree), 5000);
  EXPECT_EQ(view.nodeText(controls::kTree, 0), "1");
  EXPECT_EQ(view.nodeText(controls::kTree, 4999), "5000");
  // Seconds, not minutes; printed, not asserted.
  std::cout << "hostile trees took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms\n";
}

TEST_F(CategoryTree, ShowCategoryLoadsTheSelectedNodesFilesOnceAtATime) {
  // Category 5 (5.0) is the first node, as the first expectation below shows by its file A.DLL.
  scriptCategoryList(answerBody(rowsOf(kCategoryColumns),
                                {category(5, "1", "0", "5.0"), category(6, "2", "0", "5.1")}));
  scriptFileList(
      5, answerBody(rowsOf(kFileColumns), {fileRecord(1, "A.DLL", "file/lib/5.0/a.dll", "x")}));
  scriptFileList(
      6, answerBody(rowsOf(kFileColumns), {fileRecord(2, "b.dll", "file/lib/5.1/b.dll", "x"),
                                           fileRecord(3, "c.dll", "file/lib/5.1/c.dll", "x")}));
  loadCategoryTree(context());
  // The file name is shown in lower case: "A.DLL" becomes "a.dll".
  EXPECT_EQ(column(controls::kFileList, 0), (std::vector<std::string>{"a.dll"}));
  EXPECT_EQ(view.currentItem(controls::kFileCombo), 0);
  EXPECT_FALSE(view.visible(controls::kBusyPicture));
  EXPECT_TRUE(view.enabled(controls::kNext));

  // A selection change while a load runs is ignored.
  state.categoryLoading = true;
  view.selectNode(controls::kTree, 1);
  showCategory(context(), 1);
  EXPECT_EQ(view.rowCount(controls::kFileList), 1);
  state.categoryLoading = false;
  // With the flag cleared the same call loads category 6, replacing the list and the remark.
  showCategory(context(), 1);
  EXPECT_EQ(column(controls::kFileList, 0), (std::vector<std::string>{"b.dll", "c.dll"}));
  EXPECT_EQ(view.text(controls::kCategoryRemark), "5.1备注");
}

// ---------------------------------------------------------------------------
// The local comparison, scripted.

class LatestList : public ListFixture {};

TEST_F(LatestList, DecidesEveryRecordByItsStoredAndInstalledCopies) {
  const std::string good = "the published bytes";
  // Every record in this test publishes the digest of `good`, except the upper-case one and the
  // second edition of new.dll.
  const std::string md5 = platform::md5Hex(good);
  // Stored and installed both current: left out.
  put(storeFolder, "5.1\\same.dll", good);
  put(installDir, "same.dll", good);
  // Installed current, nothing stored: left out.
  put(installDir, "lib\\inst.fne", good);
  // Stored current, installed old: copy row.
  put(storeFolder, "5.1\\lib\\copy.fne", good);
  put(installDir, "lib\\copy.fne", "old");
  // Stored broken, installed current: left out (the installed copy decides).
  put(storeFolder, "5.1\\broken.dll", "broken");
  put(installDir, "broken.dll", good);
  // Stored broken, installed old: download.
  put(storeFolder, "5.1\\both.dll", "broken");
  put(installDir, "both.dll", "old");
  // The address names a folder of the installation: a row, which fails when
  // it is installed (the file must not stay missing unnoticed).
  files->createDirectoryPath(installDir + "sub\\folder");
  // "＋" in the address is "+" on disk.
  put(installDir, "a+b.dll", good);
  // An upper-case digest never matches.
  put(installDir, "upper.dll", good);

  // Records are decided in list order, which is also the order of the rows that result.
  scriptLibraryList(answerBody(
      rowsOf(kFileColumns),
      {
          fileRecord(1, "same.dll", "file/lib/5.1/same.dll", md5),
          fileRecord(2, "inst.fne", "file/lib/5.1/lib/inst.fne", md5),
          fileRecord(3, "copy.fne", "file/lib/5.1/lib/copy.fne", md5),
          fileRecord(4, "broken.dll", "file/lib/5.1/broken.dll", md5),
          fileRecord(5, "both.dll", "file/lib/5.1/both.dll", md5),
          fileRecord(6, "folder", "file/lib/5.1/sub/folder", md5),
          fileRecord(7, "a＋b.dll", "file/lib/5.1/a＋b.dll", md5),
          fileRecord(8, "upper.dll", "file/lib/5.1/upper.dll", upperCase(md5)),
          fileRecord(9, "new.dll", "file/lib/5.1/new.dll", md5),
          {"10", "short", "1", "2", "3", "4", "file/lib/5.1/short.dll"},  // too few fields
          // Another edition naming an installed file already listed (letter
          // case aside): the first record is taken, so the file cannot flip
          // between editions from run to run.
          fileRecord(11, "NEW.dll", "file/lib/5.0/NEW.dll", platform::md5Hex("5.0")),
      }));
  buildLatestFileList(context());

  // Rows keep record order; same, inst, broken and a＋b are current and left out, the seven-field
  // record is dropped, and the second new.dll is ignored.
  EXPECT_EQ(column(controls::kDownloadList, 1),
            (std::vector<std::string>{"copy.fne", "both.dll", "folder", "upper.dll", "new.dll"}));
  EXPECT_EQ(
      column(controls::kDownloadList, 0),
      (std::vector<std::string>{"等待复制文件", "等待下载", "等待下载", "等待下载", "等待下载"}));
  EXPECT_EQ(view.rowData(controls::kDownloadList, 0), kCopyRowData);
  // A download row's data is its record id (5 for both.dll, 9 for new.dll); only the copy row
  // carries `kCopyRowData`.
  EXPECT_EQ(view.rowData(controls::kDownloadList, 1), 5);
  EXPECT_EQ(view.rowData(controls::kDownloadList, 4), 9);
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(view.rowChecked(controls::kDownloadList, row));
  ASSERT_EQ(state.downloadRows.size(), 5u);
  // The folder row keeps its address below the version as the install path, with backslashes.
  EXPECT_EQ(state.downloadRows[2].file.installPath, "sub\\folder");
  // Each row carries its published file: the copy row its stored place.
  EXPECT_TRUE(state.downloadRows[0].isCopy());
  EXPECT_EQ(state.downloadRows[0].file.storedPath(storeFolder), storeFolder + "5.1\\lib\\copy.fne");
  EXPECT_EQ(state.downloadRows[0].file.installPath, "lib\\copy.fne");
  EXPECT_FALSE(state.downloadRows[4].isCopy());
  EXPECT_EQ(state.downloadRows[4].file.url, siteBase + "file/lib/5.1/new.dll");
  EXPECT_EQ(state.downloadRows[4].file.md5, md5);
  EXPECT_EQ(state.downloadRows[4].file.installPath, "new.dll");
  EXPECT_EQ(state.downloadRows[0].description, "copy.fne库说明");
  // The local-path column shows the storage folder of each row: storage, version, then the
  // address's subfolders.
  EXPECT_EQ(column(controls::kDownloadList, 4),
            (std::vector<std::string>{storeFolder + "5.1\\lib\\", storeFolder + "5.1\\",
                                      storeFolder + "5.1\\sub\\", storeFolder + "5.1\\",
                                      storeFolder + "5.1\\"}));
  EXPECT_EQ(view.status(kStatusPart), "生成列表完毕，请点击开始下载按钮完成下载");
  EXPECT_EQ(view.text(controls::kCountLabel), "目前选定下载文件数为5个");
  EXPECT_TRUE(view.messages().empty());
  EXPECT_FALSE(state.listRequestFailed);

  // Each existing file hashed once, no folder ever.
  for (const auto& [path, calls] : digest.snapshot()) {
    EXPECT_EQ(calls, 1) << path;
    EXPECT_EQ(path.find("folder"), std::string::npos);
  }
  // Eleven files exist: two each for same, copy, broken and both, one each for inst, a+b and
  // upper; new.dll exists nowhere and the folder is never hashed.
  EXPECT_EQ(digest.snapshot().size(), 11u);
}

TEST_F(LatestList, ColumnsFollowTheServerWithStateFirstAndLocalPathLast) {
  // 尺寸 before 文件名, a column row without a width, 版本 (custom only).
  std::vector<std::string> rows = {"id|40|0",      "尺寸|300|0", "文件名|150|0",
                                   "版本|60|0",    "发布日期|2", "文件说明|9|0",
                                   "下载地址|0|0", "md5|0|0",    "支持库说明|0|0"};
  scriptLibraryList(answerBody(rows, {fileRecord(1, "a.dll", "file/lib/5.1/a.dll", "x")}));
  buildLatestFileList(context());
  // The server lists 尺寸 before 文件名 and that order is kept; 版本 is not shown here, and neither is
  // the date, whose row has only two fields.
  EXPECT_EQ(titles(controls::kDownloadList),
            (std::vector<std::string>{"状态", "尺寸(字节)", "文件名", "本地路径"}));
  // The name column comes out at 90, not the server's 150.
  EXPECT_EQ(view.columns(controls::kDownloadList)[2].width, 90);
  EXPECT_GE(view.columns(controls::kDownloadList)[0].width, 70);
  EXPECT_GE(view.columns(controls::kDownloadList)[1].width, 100);
  EXPECT_GE(view.columns(controls::kDownloadList)[3].width, 90);
}

TEST_F(LatestList, ReadsAddressAndDigestByPositionAndTheUrlFromItsColumn) {
  // The 7th and 8th fields decide, whatever their columns are called; the
  // URL comes from "下载地址", here the 9th, with its leading slashes gone.
  std::vector<std::string> named = {"id",   "文件名", "尺寸", "版本",    "发布日期",
                                    "说明", "路径",   "摘要", "下载地址"};
  // Current against the digest in the 8th field below.
  put(installDir, "same.dll", "current");
  scriptLibraryList(answerBody(
      rowsOf(named),
      {{"1", "x.dll", "1", "5.1", "d", "s", "file/lib/5.1/x.dll", "x", "//file/lib/5.1/x.dll"},
       {"2", "same.dll", "1", "5.1", "d", "s", "file/lib/5.1/same.dll", platform::md5Hex("current"),
        "//file/lib/5.1/same.dll"}}));
  buildLatestFileList(context());
  // same.dll is current by its 7th and 8th fields and left out; x.dll, whose digest does not
  // match, stays.
  EXPECT_EQ(column(controls::kDownloadList, 1), (std::vector<std::string>{"x.dll"}));
  ASSERT_EQ(state.downloadRows.size(), 1u);
  // The URL is the 9th column's "//file/lib/5.1/x.dll" with its leading slashes gone, joined to
  // the site.
  EXPECT_EQ(state.downloadRows[0].file.url, siteBase + "file/lib/5.1/x.dll");
  EXPECT_EQ(view.cell(controls::kDownloadList, 0, 4), storeFolder + "5.1\\");
  EXPECT_TRUE(view.messages().empty());

  // With seven columns a record has no digest field: nothing is listed.
  named.resize(7);
  scriptLibraryList(
      answerBody(rowsOf(named), {{"1", "x.dll", "1", "5.1", "d", "s", "file/lib/5.1/x.dll"}}));
  buildLatestFileList(context());
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 0);
}

TEST_F(LatestList, AFileThatCannotBeReadNeverCountsAsCurrent) {
  // An empty published digest and a failed digest ("") must not match:
  // the files are downloaded again, not left out or copied.
  put(installDir, "a.dll", "x");
  put(storeFolder, "5.1\\b.dll", "y");
  // Both real files exist, but their digests come back "" through the counting digest.
  digest.unreadable = {installDir + "a.dll", storeFolder + "5.1\\b.dll"};
  scriptLibraryList(
      answerBody(rowsOf(kFileColumns), {fileRecord(1, "a.dll", "file/lib/5.1/a.dll", ""),
                                        fileRecord(2, "b.dll", "file/lib/5.1/b.dll", "")}));
  buildLatestFileList(context());
  EXPECT_EQ(column(controls::kDownloadList, 0), (std::vector<std::string>{"等待下载", "等待下载"}));
  for (const DownloadRow& row : state.downloadRows) EXPECT_FALSE(row.isCopy());
  // Published without a digest: nothing can verify them, so they cannot be
  // downloaded either.
  for (const DownloadRow& row : state.downloadRows) EXPECT_FALSE(row.file.downloadable());
  // An empty published digest never matches, even a file whose digest fails to "".
  EXPECT_FALSE(fileMatches(context(), installDir + "a.dll", ""));
  // Two failed digests are both "", yet they must not count as the same file.
  EXPECT_FALSE(sameFiles(context(), installDir + "a.dll", storeFolder + "5.1\\b.dll"));
  EXPECT_FALSE(sameFiles(context(), installDir, installDir));  // folders are never hashed
}

TEST_F(LatestList, OnlyCopyRowsSayTheUpdateNeedsNoDownload) {
  // Only a current stored copy exists, so the single row is a copy row.
  put(storeFolder, "5.1\\a.dll", "new");
  scriptLibraryList(answerBody(rowsOf(kFileColumns), {fileRecord(1, "a.dll", "file/lib/5.1/a.dll",
                                                                 platform::md5Hex("new"))}));
  buildLatestFileList(context());
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 1);
  // With only copy rows the status points to Next instead of the download button.
  EXPECT_EQ(view.status(kStatusPart), "系统检测到您有部分文件不须下载可以直接更新，请点击下一步");
  EXPECT_EQ(view.text(controls::kCountLabel), "目前选定下载文件数为1个");
}

TEST_F(LatestList, FailedAndTablelessAnswersMarkTheRequestFailed) {
  scriptLibraryList(protocol::scrambleBytes("获取支持库列表失败"));
  buildLatestFileList(context());
  // The failure text answer sets the flag and shows the text itself as an error.
  EXPECT_TRUE(state.listRequestFailed);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "获取支持库列表失败");
  EXPECT_EQ(view.messages()[0].style, 16);
  EXPECT_EQ(view.messages()[0].caption, "ERROR");

  // A fresh state and view, so the flag and message from the first half cannot satisfy these
  // checks.
  WizardState fresh;
  MemoryView quiet{mainWindowLayout()};
  WizardContext made{quiet,         *files,
                     *channel,      sites,
                     fresh,         runDir,
                     installDir,    storeFolder,
                     exitRequested, [this](const std::string& path) { return digest(path); }};
  scriptLibraryList(
      protocol::scrambleBytes("1\xA8\xA2"
                              "2\xA8\xA2"
                              "3\xA8\xA2"
                              "4"));
  buildLatestFileList(made);
  EXPECT_TRUE(fresh.listRequestFailed);
  // The tableless answer sets the flag but shows no message and no rows.
  EXPECT_TRUE(quiet.messages().empty());
  EXPECT_EQ(quiet.rowCount(controls::kDownloadList), 0);
}

TEST_F(LatestList, KeepsServingTheWindowWhileFilesAreHashed) {
  // Six installed files, each out of date against the published digest of "new", so all six are
  // hashed.
  for (int i = 0; i < 6; ++i) put(installDir, "f" + std::to_string(i) + ".dll", "old");
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 6; ++i) {
    std::string name = "f" + std::to_string(i) + ".dll";
    records.push_back(fileRecord(i + 1, name, "file/lib/5.1/" + name, platform::md5Hex("new")));
  }
  scriptLibraryList(answerBody(rowsOf(kFileColumns), records));
  // Each digest waits until the user-interface thread has run work handed
  // to it: only a thread that keeps pumping events lets it through.
  std::atomic<int> served{0}, starved{0};
  // Posts work to the view and polls for up to three seconds; the work runs only if the building
  // thread handles posted work while it waits for the digests.
  digest.hook = [&](const std::string&) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    view.post([done] { done->store(true); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done->load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    (done->load() ? served : starved)++;
  };
  buildLatestFileList(context());
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 6);
  // All six digests saw their posted work run, none timed out.
  EXPECT_EQ(served.load(), 6);
  EXPECT_EQ(starved.load(), 0);
}

TEST_F(LatestList, ExitRequestedStopsTheComparisonEarly) {
  std::vector<std::vector<std::string>> records;
  for (int i = 0; i < 200; ++i) {
    std::string name = "f" + std::to_string(i) + ".dll";
    // Every file exists and has the wrong digest, so without the flag all 200 would be hashed and
    // listed.
    put(installDir, name, "old");
    records.push_back(fileRecord(i + 1, name, "file/lib/5.1/" + name, "x"));
  }
  scriptLibraryList(answerBody(rowsOf(kFileColumns), records));
  // The first digest started sets the flag, so the comparison stops soon after it.
  digest.hook = [&](const std::string&) { exitRequested.store(true); };
  buildLatestFileList(context());
  EXPECT_LT(view.rowCount(controls::kDownloadList), 200);
  // Far fewer than the 200 existing files are hashed once the flag is set.
  EXPECT_LE(digest.snapshot().size(), 4u);  // the two workers stop after their job
}

// With a signed statement, the lists must name exactly its files: a mirror
// that swapped a file together with its MD5 in the list is refused before
// anything is compared or downloaded.
TEST_F(LatestList, EveryRecordMustAgreeWithTheSignedStatement) {
  const std::string md5 = platform::md5Hex("published");
  // A made-up 64-character SHA-256 field for a.dll; the other file line uses 64 'b's.
  const std::string sha = std::string(64, 'c');
  // Two file lines, both of size 123 and with the digest of "published", so the size "123" that
  // `fileRecord` writes agrees unless a case changes it.
  release = protocol::parseReleaseStatement(
                "norra-release-statement 1\n"
                "serial 7\n"
                "signed 2026-12-01T00:00:00Z\n"
                "expires 2027-01-01T00:00:00Z\n"
                "file file/lib/5.1/%BF%E2.dll 123 " +
                md5 + " " + std::string(64, 'b') +
                "\n"
                "file file/lib/5.1/a.dll 123 " +
                md5 + " " + sha + "\n")
                .statement;
  // Parsing must yield a statement, or every case below would test nothing.
  ASSERT_TRUE(release);
  struct Case {
    const char* what;
    std::vector<std::string> record;
    bool agrees;
  };
  const Case cases[] = {
      {"as signed", fileRecord(1, "a.dll", "file/lib/5.1/a.dll", md5), true},
      {"a full address on the site, a Chinese name",
       fileRecord(2, "库.dll", siteBase + "file/lib/5.1/库.dll", md5), true},
      {"the file swapped with its MD5",
       fileRecord(1, "a.dll", "file/lib/5.1/a.dll", platform::md5Hex("swapped")), false},
      {"a file the statement does not name", fileRecord(3, "b.dll", "file/lib/5.1/b.dll", md5),
       false},
      {"another size",
       [&] {
         // Field 2 is the size; "124" differs from the statement's 123 while everything else
         // agrees.
         std::vector<std::string> record = fileRecord(1, "a.dll", "file/lib/5.1/a.dll", md5);
         record[2] = "124";
         return record;
       }(),
       false},
      {"on another host",
       fileRecord(1, "a.dll", "http://elsewhere.example/file/lib/5.1/a.dll", md5), false},
  };
  for (const Case& c : cases) {
    // The view is shared across cases, so each case compares against the count before it:
    // agreement adds no message, disagreement exactly one.
    const std::size_t shown = view.messages().size();
    // Reset so each case's flag reflects only its own build.
    state.listRequestFailed = false;
    scriptLibraryList(answerBody(rowsOf(kFileColumns), {c.record}));
    buildLatestFileList(context());
    if (c.agrees) {
      ASSERT_EQ(state.downloadRows.size(), 1u) << c.what;
      // The list records carry no SHA-256 field, so the 64 characters on the row come from the
      // statement.
      EXPECT_EQ(state.downloadRows[0].file.sha256.size(), 64u) << c.what;
      EXPECT_EQ(view.messages().size(), shown) << c.what;
    } else {
      // A disagreeing record refuses the whole list: no rows at all.
      EXPECT_EQ(view.rowCount(controls::kDownloadList), 0) << c.what;
      EXPECT_TRUE(state.listRequestFailed) << c.what;
      ASSERT_EQ(view.messages().size(), shown + 1) << c.what;
      EXPECT_EQ(view.messages().back().text, "文件列表与签名的升级信息不符，为安全起见不进行升级。")
          << c.what;
    }
  }
}

class CustomList : public ListFixture {};

TEST_F(CustomList, ListsWhatDiffersFromTheInstallationWithLowerCaseNames) {
  const std::string good = "published";
  const std::string md5 = platform::md5Hex(good);
  // Current, so left out; in download-only mode it lands on the keep list instead.
  put(installDir, "lib\\same.fne", good);
  put(installDir, "old.dll", "old");
  put(installDir, "a+b.dll", good);
  files->createDirectoryPath(installDir + "sub\\folder");
  scriptFileList(7, answerBody(rowsOf(kFileColumns),
                               {
                                   fileRecord(1, "Same.FNE", "file/lib/5.1/lib/same.fne", md5),
                                   fileRecord(2, "Old.DLL", "file/lib/5.1/old.dll", md5),
                                   fileRecord(3, "a＋b.dll", "file/lib/5.1/a＋b.dll", md5),
                                   fileRecord(4, "Folder", "file/lib/5.1/sub/folder", md5),
                                   fileRecord(5, "NEW.dll", "file/lib/5.1/new.dll", md5),
                                   // The same installed file again: the first is taken.
                                   fileRecord(6, "old.dll", "file/lib/5.0/OLD.dll", md5),
                               }));
  // Builds the list for file list id 7 against the installation.
  buildCustomFileList(context(), 7);

  // The folder in a file's place is offered: it fails when installed, with
  // its reason, instead of the file staying missing unnoticed.
  EXPECT_EQ(column(controls::kFileList, 0),
            (std::vector<std::string>{"old.dll", "folder", "new.dll"}));
  EXPECT_EQ(column(controls::kFileList, 2), (std::vector<std::string>{"5.1", "5.1", "5.1"}));
  // Row data is the record id: 5 for NEW.dll.
  EXPECT_EQ(view.rowData(controls::kFileList, 2), 5);
  EXPECT_TRUE(view.rowChecked(controls::kFileList, 0));
  ASSERT_EQ(state.fileRows.size(), 3u);
  EXPECT_EQ(state.fileRows[0].description, "Old.DLL说明");
  EXPECT_EQ(state.fileRows[2].file.url, siteBase + "file/lib/5.1/new.dll");
  EXPECT_EQ(state.fileRows[2].file.md5, md5);
  EXPECT_EQ(titles(controls::kFileList),
            (std::vector<std::string>{"文件名", "尺寸(字节)", "版本", "发布日期"}));
  EXPECT_GE(view.columns(controls::kFileList)[0].width, 100);
  EXPECT_EQ(view.status(kStatusPart), "生成列表结束，请点击下一步");
  // Up to date and only downloading: both current files are kept.
  ASSERT_EQ(state.keepList.size(), 2u);
  EXPECT_EQ(state.keepList[0].installed, installDir + "lib\\same.fne");
  EXPECT_EQ(state.keepList[0].libUpdataPath, runDir + "\\kodoLibUpdata\\5.1\\lib\\same.fne");
  EXPECT_EQ(state.keepList[1].libUpdataPath, runDir + "\\kodoLibUpdata\\5.1\\a+b.dll");

  // Updating in place keeps nothing, while the listed rows stay the same three.
  state.applyMode = ApplyMode::UpdateInPlace;
  buildCustomFileList(context(), 7);
  EXPECT_TRUE(state.keepList.empty());
  EXPECT_EQ(view.rowCount(controls::kFileList), 3);
}

TEST_F(CustomList, AbandonsTheListAtAnAddressOutsideTheRelease) {
  // The second address lies outside file/lib.
  scriptFileList(
      3, answerBody(rowsOf(kFileColumns), {fileRecord(1, "a.dll", "file/lib/5.1/a.dll", "x"),
                                           fileRecord(2, "b.dll", "data/x/y/b.dll", "x"),
                                           fileRecord(3, "c.dll", "file/lib/5.1/c.dll", "x")}));
  buildCustomFileList(context(), 3);
  // The list stops at the bad address: a.dll stays, c.dll after it is never listed, and the format
  // error is shown once.
  EXPECT_EQ(column(controls::kFileList, 0), (std::vector<std::string>{"a.dll"}));
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"传输文件格式错误！"}));
}

TEST_F(LatestList, AnswerPastThePieceCapIsReportedWithTheListsFailureText) {
  // A million separators and one more piece: no list, the failure message.
  scriptLibraryList(protocol::scrambleBytes(std::string(protocol::kMaxAnswerPieces, '|')));
  buildLatestFileList(context());
  EXPECT_TRUE(state.listRequestFailed);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "获取支持库列表失败");
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 0);
}

TEST_F(CustomList, FailedAnswersAndIdsBelowOne) {
  // An id below one requests nothing at all.
  buildCustomFileList(context(), 0);
  EXPECT_TRUE(fetcher.fetched.empty());

  scriptFileList(4, protocol::scrambleBytes("获取文件列表失败"));
  buildCustomFileList(context(), 4);
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"获取文件列表失败"}));
  EXPECT_EQ(view.messages()[0].caption, "ERROR");

  // A two-section answer has no table: nothing is listed and no second message appears.
  scriptFileList(5, protocol::scrambleBytes("a\xA8\xA2"
                                            "b"));
  buildCustomFileList(context(), 5);
  // Still only the earlier failure message.
  EXPECT_EQ(messageTexts().size(), 1u);
  EXPECT_EQ(view.rowCount(controls::kFileList), 0);
}

// ---------------------------------------------------------------------------
// The move list.

TEST_F(LatestList, EachRowCarriesItsStoredAndInstalledPlaces) {
  const std::string md5 = platform::md5Hex("any");
  // Addresses come as a full site URL, the site in upper case with "%2B" for "+", and a relative
  // path with a Chinese name.
  scriptLibraryList(
      answerBody(rowsOf(kFileColumns),
                 {fileRecord(1, "kodo.exe", siteBase + "file/lib/5.1/kodo.exe", md5),
                  // The site address in other case, and a "+" the list sends as "%2B".
                  fileRecord(2, "a+b.fne", "HTTP://SITE.EXAMPLE/file/lib/5.1/lib/a%2Bb.fne", md5),
                  fileRecord(3, "说明.txt", "file/lib/5.1/help/说明.txt", md5)}));
  buildLatestFileList(context());
  ASSERT_EQ(state.downloadRows.size(), 3u);
  struct Expected {
    std::string stored;
    std::string installed;
  };
  const Expected expected[] = {{storeFolder + "5.1\\kodo.exe", "kodo.exe"},
                               {storeFolder + "5.1\\lib\\a+b.fne", "lib\\a+b.fne"},
                               {storeFolder + "5.1\\help\\说明.txt", "help\\说明.txt"}};
  for (std::size_t row = 0; row < 3; ++row) {
    const protocol::PublishedFile& file = state.downloadRows[row].file;
    // Each stored path is storage, version, then the address path with backslashes; the install
    // path is the same path relative to the installation.
    EXPECT_EQ(file.storedPath(storeFolder), expected[row].stored) << row;
    EXPECT_EQ(file.installPath, expected[row].installed) << row;
    // Each record has a digest, so each row can be downloaded and verified.
    EXPECT_TRUE(file.downloadable()) << row;
  }
  // The list shows where each file goes, as the row holds it.
  EXPECT_EQ(column(controls::kDownloadList, 4),
            (std::vector<std::string>{storeFolder + "5.1\\", storeFolder + "5.1\\lib\\",
                                      storeFolder + "5.1\\help\\"}));
}

// ---------------------------------------------------------------------------
// Bad input from the server.

TEST_F(ListFixture, FiftyThousandRecordsAndHugeFieldsNeitherCrashNorHang) {
  std::vector<std::vector<std::string>> records;
  // Fifty thousand well-formed records, each with the digest "x", which no file has.
  for (int i = 0; i < 50000; ++i) {
    std::string name = "f" + std::to_string(i) + ".dll";
    records.push_back(fileRecord(i + 1, name, "file/lib/5.1/" + name, "x"));
  }
  // A 100 KiB field, used below as every field of one record and inside an address.
  std::string huge(100 * 1024, 'A');
  records.push_back({huge, huge, huge, huge, huge, huge, "file/lib/5.1/" + huge, huge, huge});
  records.push_back(fileRecord(7, "z.dll", "file/lib/5.1/" + huge + "/z.dll", huge));
  std::string body = answerBody(rowsOf(kFileColumns), records);
  scriptLibraryList(body);
  scriptFileList(1, body);

  // The same body serves both lists; at least the 50000 plain records must appear in each.
  buildCustomFileList(context(), 1);
  EXPECT_GE(view.rowCount(controls::kFileList), 50000);
  buildLatestFileList(context());
  EXPECT_GE(view.rowCount(controls::kDownloadList), 50000);
  // The count label must agree with however many rows the latest list ended with.
  EXPECT_EQ(view.text(controls::kCountLabel),
            "目前选定下载文件数为" + std::to_string(view.rowCount(controls::kDownloadList)) + "个");
}

TEST_F(ListFixture, HostileAddressesCreateNothingOutsideTheStorageAndInstallation) {
  // Each address tries to leave the release folder: parent steps, an absolute path, a drive
  // letter, another host, backslash steps, and an empty path segment.
  const char* hostile[] = {
      "file/lib/../../../escaped/x.dll",
      "file/lib/5.1/../../../escaped/x.dll",
      "/tmp/escaped/x.dll",
      "file/lib/C:/escaped/x.dll",
      "http://other.example/file/lib/5.1/escaped/x.dll",
      "file/lib/5.1/..\\..\\..\\escaped\\x.dll",
      "file/lib/5.1/sub//x.dll",
  };
  std::vector<std::vector<std::string>> records;
  int id = 1;
  // Every hostile address becomes its own record with the same file name.
  for (const char* address : hostile) records.push_back(fileRecord(id++, "x.dll", address, "x"));
  std::string body = answerBody(rowsOf(kFileColumns), records);
  scriptLibraryList(body);
  scriptFileList(1, body);
  buildLatestFileList(context());
  buildCustomFileList(context(), 1);
  // No hostile address may produce a download row.
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 0);

  // Only the two folders the fixture made exist in the run folder, and the
  // storage folder stayed empty.
  std::set<std::string> top;
  // Lists only the top of the run folder; anything made outside the two fixture folders would show
  // up here.
  for (const auto& entry : std::filesystem::directory_iterator(run.native())) {
    top.insert(entry.path().filename().string());
  }
  EXPECT_EQ(top, (std::set<std::string>{"install", "store"}));
  EXPECT_TRUE(std::filesystem::is_empty(run.native() / "store"));
  EXPECT_TRUE(std::filesystem::is_empty(run.native() / "install"));
  // The format error was shown, once per list.
  EXPECT_EQ(messageTexts(), (std::vector<std::string>{"传输文件格式错误！", "传输文件格式错误！"}));
}

// ---------------------------------------------------------------------------
// Against the reference server's sample release (5.1 is the newest).

class SampleServer : public ListFixture {
 protected:
  void SetUp() override {
    std::string server = environment("NORRA_TEST_SERVER");
    // Skipping in `SetUp` skips the test body too, so these tests run only when a server is named.
    if (server.empty()) GTEST_SKIP() << "run through with_servers.sh";
    useServer(server);
    std::string madeInstall = environment("NORRA_SAMPLE_INSTALL");
    // When prepared install and store folders are named, they are copied so each test works on its
    // own copy.
    if (!madeInstall.empty()) {
      // The installation server/sample/make-install made (host runs),
      // copied so that each case may change its own.
      auto options = std::filesystem::copy_options::recursive |
                     std::filesystem::copy_options::overwrite_existing;
      std::filesystem::copy(madeInstall, run.native() / "install", options);
      std::filesystem::copy(environment("NORRA_SAMPLE_STORE"), run.native() / "store", options);
    } else {
      makeInstallation();
    }
  }

  // Fetches a release file from the server in use, not the fixed `root` of the scripted tests.
  std::string release(const std::string& path) {
    return realFetcher->fetch(rootInUse + "/file/lib/" + path);
  }

  // The same installation as server/sample/make-install, fetched from the
  // server (so that it works under Wine too).
  void makeInstallation() {
    std::string newKodo = release("5.1/kodo.exe");
    // The newest kodo.exe must have the expected size, or the corrupt copy below would not be a
    // prefix of it.
    ASSERT_EQ(newKodo.size(), 2097152u);
    put(installDir, "kodo.exe", release("5.0/kodo.exe"));           // outdated: download row
    // Only the first 1000 bytes, so its digest cannot match.
    put(storeFolder, "5.1\\kodo.exe", newKodo.substr(0, 1000));     // corrupt: counts for nothing
    put(installDir, "lib\\core.fne", release("5.1/lib/core.fne"));  // current: left out
    put(storeFolder, "5.1\\lib\\net.fne", release("5.1/lib/net.fne"));  // copy row
    // help/说明.txt: nowhere, a download row.
  }
};

TEST_F(SampleServer, LatestListOfAnOutdatedInstallation) {
  // With the real answer and the installation above, three rows are expected.
  buildLatestFileList(context());
  EXPECT_FALSE(state.listRequestFailed);
  EXPECT_TRUE(view.messages().empty());
  EXPECT_EQ(titles(controls::kDownloadList),
            (std::vector<std::string>{"状态", "文件名", "尺寸(字节)", "发布日期", "本地路径"}));
  ASSERT_EQ(view.rowCount(controls::kDownloadList), 3);
  EXPECT_EQ(column(controls::kDownloadList, 0),
            (std::vector<std::string>{"等待下载", "等待复制文件", "等待下载"}));
  EXPECT_EQ(column(controls::kDownloadList, 1),
            (std::vector<std::string>{"kodo.exe", "net.fne", "说明.txt"}));
  EXPECT_EQ(column(controls::kDownloadList, 4),
            (std::vector<std::string>{storeFolder + "5.1\\", storeFolder + "5.1\\lib\\",
                                      storeFolder + "5.1\\help\\"}));
  // The kodo.exe row is a download row with a positive record id; the net.fne row is the copy row.
  EXPECT_GT(view.rowData(controls::kDownloadList, 0), 0);
  EXPECT_EQ(view.rowData(controls::kDownloadList, 1), kCopyRowData);
  ASSERT_TRUE(state.downloadRows[1].isCopy());
  EXPECT_EQ(state.downloadRows[1].file.storedPath(storeFolder), storeFolder + "5.1\\lib\\net.fne");
  EXPECT_EQ(state.downloadRows[1].file.installPath, "lib\\net.fne");
  // The copy row's digest equals that of the stored file, which was fetched from the release.
  EXPECT_EQ(state.downloadRows[1].file.md5,
            platform::fileMd5Hex(storeFolder + "5.1\\lib\\net.fne"));
  EXPECT_EQ(state.downloadRows[0].file.url, rootInUse + "/file/lib/5.1/kodo.exe");
  EXPECT_EQ(state.downloadRows[2].description, "本版本的说明文字");
  EXPECT_EQ(view.status(kStatusPart), "生成列表完毕，请点击开始下载按钮完成下载");
  EXPECT_EQ(view.text(controls::kCountLabel), "目前选定下载文件数为3个");
  // Both intermediate statuses must have appeared during the build, though neither is the last
  // one.
  EXPECT_TRUE(statusShown("正在读取数据中，请稍等……"));
  EXPECT_TRUE(statusShown("正在生成列表，请稍等……"));

  // Bring kodo.exe and the help text up to date: only the copy row is left.
  put(installDir, "kodo.exe", release("5.1/kodo.exe"));
  put(installDir, "help\\说明.txt", release("5.1/help/说明.txt"));
  buildLatestFileList(context());
  EXPECT_EQ(column(controls::kDownloadList, 1), (std::vector<std::string>{"net.fne"}));
  EXPECT_EQ(view.status(kStatusPart), "系统检测到您有部分文件不须下载可以直接更新，请点击下一步");
  EXPECT_EQ(view.text(controls::kCountLabel), "目前选定下载文件数为1个");
}

TEST_F(SampleServer, CategoryTreeAndCustomListOfTheSample) {
  loadCategoryTree(context());
  std::vector<std::string> texts;
  for (int node = 0; node < view.nodeCount(controls::kTree); ++node) {
    texts.push_back(view.nodeText(controls::kTree, node));
  }
  // Nodes in placement order: 模块 is placed last, under 支持库.
  EXPECT_EQ(texts, (std::vector<std::string>{"5.0", "5.1", "支持库", "模块"}));
  EXPECT_EQ(view.nodeParent(controls::kTree, 3), 2);
  // The first node is expanded and the tree takes focus once loaded.
  EXPECT_TRUE(view.expanded(controls::kTree, 0));
  EXPECT_EQ(view.focused(), controls::kTree);
  EXPECT_EQ(view.text(controls::kCategoryRemark), "Norra 5.0 正式版");
  // 5.0 against the installation: kodo.exe is 5.0's, so it is left out.
  EXPECT_EQ(column(controls::kFileList, 0), (std::vector<std::string>{"core.fne", "net.fne"}));
  EXPECT_EQ(view.status(kStatusPart), "对比文件结束，请点击下一步");

  // Selecting 5.1 compares the installation against that release's files instead.
  view.selectNode(controls::kTree, 1);
  showCategory(context(), 1);
  EXPECT_EQ(column(controls::kFileList, 0),
            (std::vector<std::string>{"kodo.exe", "net.fne", "说明.txt"}));
  // In the default mode the current core.fne is kept from the installation.
  ASSERT_EQ(state.keepList.size(), 1u);
  EXPECT_EQ(state.keepList[0].installed, installDir + "lib\\core.fne");
}

}  // namespace
}  // namespace norra::wizard
