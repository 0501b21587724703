// The file list model against the in-memory view of the main window: the
// check-box strip, the state column, the count texts, the start button, the
// type panels, and the copy of ticked files into the download list.
#include "wizard/file_list_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/memory_view.h"
#include "protocol/requests.h"
#include "support/temp_dir.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

using platform::EventResult;
using platform::MemoryView;
using platform::MouseButton;

// The model never talks to the server; a fetch would be a fault.
class NoFetcher final : public platform::HttpFetcher {
 public:
  // Records a test failure naming the address and returns an empty body so the test can go on; any
  // call means the code under test tried to reach the server.
  std::string fetch(const std::string& url) override {
    ADD_FAILURE() << "unexpected fetch of " << url;
    return {};
  }
  // Accepts any proxy setting and ignores it, since no fetch is expected to follow.
  void useProxy(const platform::ProxyConfig&) override {}
};

// The site the file addresses are built from; copyCheckedFiles turns the part after this site's
// "file/lib/" into a storage folder, and an address under another host is refused.
const std::string kSite = "http://127.0.0.1:8080/kodo_update/";

// Combo items of 组合框1 and 组合框2.
constexpr int kAll = 0;
constexpr int kNone = 1;
// Choosing kByType shows that list's type panel; kAll and kNone tick or untick every row and hide
// the panel.
constexpr int kByType = 2;

// One download row to seed: its name, its row data (a file id, or kCopyRowData for a row that is
// copied rather than downloaded) and whether it starts ticked.
struct ListedRow {
  std::string name;
  long long data;  // kCopyRowData for a copy row
  bool checked;
};

// The constructor wires the file list handlers into the view through the context, so each press,
// key and combo choice below runs the model's code; each test starts from an empty window and
// empty WizardState.
class FileListModel : public ::testing::Test {
 protected:
  // Must run before any event is sent to the view; without it presses would fall to the bare list
  // and nothing would toggle or be swallowed.
  FileListModel() { wireFileListEvents(context); }

  // Rows as the list builders leave them: ticked rows waiting, the others
  // cancelled.
  void addDownloadRows(const std::vector<ListedRow>& rows) {
    // Keeps the view and state.downloadRows in step: list row i pairs with downloadRows[i], which
    // the description lookup and classifyRows rely on.
    for (const ListedRow& r : rows) {
      int row = view.addRow(controls::kDownloadList);
      view.setRowData(controls::kDownloadList, row, r.data);
      // The row data alone tells a copy row from a download row; any other value is treated as a
      // file id.
      bool copy = r.data == kCopyRowData;
      view.setCell(controls::kDownloadList, row, 0,
                   copy ? (r.checked ? fileStateText(FileState::WaitCopy)
                                     : fileStateText(FileState::CancelCopy))
                        : (r.checked ? fileStateText(FileState::WaitDownload)
                                     : fileStateText(FileState::CancelDownload)));
      view.setCell(controls::kDownloadList, row, 1, r.name);
      view.setRowChecked(controls::kDownloadList, row, r.checked);
      DownloadRow model;
      model.file.name = r.name;
      model.kind = copy ? RowKind::Copy : RowKind::Download;
      // The model state comes from the same kind and tick as the cell text above, e.g. a copy row
      // left unticked gets CancelCopy in both.
      model.state = stateForBox(model.kind, r.checked);
      state.downloadRows.push_back(model);
    }
  }

  // Fills four cells from the row index: name, a size of 1000 + row, version "5.0" and a date
  // built from the row index; row 0 thus shows size "1000", which the copy test expects to be
  // carried over.
  void addFileRow(const std::string& name, long long id, bool checked, const std::string& url) {
    int row = view.addRow(controls::kFileList);
    // The id set here becomes the row data of the copied download row (11, 13, 14 in the copy
    // test).
    view.setRowData(controls::kFileList, row, id);
    view.setCell(controls::kFileList, row, 0, name);
    view.setCell(controls::kFileList, row, 1, std::to_string(1000 + row));
    view.setCell(controls::kFileList, row, 2, "5.0");
    view.setCell(controls::kFileList, row, 3, "2026-0" + std::to_string(row + 1) + "-01");
    view.setRowChecked(controls::kFileList, row, checked);
    FileRow model;
    model.file.name = name;
    model.file.url = url;
    // Thirty-two copies of a letter picked by the row ('a' for row 0, 'b' for row 1), giving each
    // row its own digest so the copy test can tell which source each download row came from.
    model.file.md5 = std::string(32, static_cast<char>('a' + row));
    model.description = "说明" + name;
    state.fileRows.push_back(model);
  }

  // Column 0 of the download list holds the state text that the toggles and classifyRows write.
  std::string stateOf(int row) const { return view.cell(controls::kDownloadList, row, 0); }
  bool ticked(int row) const { return view.rowChecked(controls::kDownloadList, row); }
  std::string countLabel() const { return view.text(controls::kCountLabel); }

  // Item texts of a check list in the order shown, used to check the type panels' sorting.
  std::vector<std::string> items(const std::string& checkList) const {
    std::vector<std::string> out;
    for (int i = 0; i < view.itemCount(checkList); ++i) out.push_back(view.itemText(checkList, i));
    return out;
  }
  std::vector<bool> itemTicks(const std::string& checkList) const {
    std::vector<bool> out;
    for (int i = 0; i < view.itemCount(checkList); ++i)
      out.push_back(view.itemChecked(checkList, i));
    return out;
  }

  // Every folder below lives in this temporary folder, so created storage folders can be checked
  // on disk and nothing escapes into the real file system.
  norra::testing::TempDir temp;
  MemoryView view{mainWindowLayout()};
  // A real file system, so copyCheckedFiles really creates the storage folders the copy test looks
  // for.
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::atomic<bool> exitRequested{false};
  NoFetcher fetcher;
  protocol::RequestChannel requests{fetcher, protocol::ServerAddresses{}, exitRequested};
  SiteListState sites{{}, {}, kSite};
  WizardState state;
  std::string runDir = temp.local();
  // The trailing backslash matters: expected paths are built as storeFolder + "5.0\\sub\\".
  std::string installDir = temp.local("install") + "\\";
  std::string storeFolder = temp.local("store") + "\\";
  // Declared last because it is built from the members above; members are initialised in
  // declaration order, so moving it up would hand it unbuilt objects.
  WizardContext context{view,   *files,     requests,    sites,         state,
                        runDir, installDir, storeFolder, exitRequested, {}};
};

// Cases for fileTypeOf: the last non-empty piece after splitting on dots, with only single-byte
// capitals folded, e.g. "a.tar.gz" gives "gz" and "abc." gives "abc".
TEST(FileType, IsTheLastPieceAfterADotWithAsciiLowerCased) {
  struct Case {
    std::string name, type;
  } cases[] = {
      {"KODO.EXE", "exe"},           // capitals folded
      {"readme", "readme"},          // no dot: the whole name
      {"a.tar.gz", "gz"},            // two dots: after the second
      {"abc.", "abc"},               // the empty piece after a final dot is dropped
      {"", ""},                      //
      {".", ""},                     // one empty piece before the dot
      {"说明.TXT", "txt"},           // Chinese before the dot
      {"a.\x81\x41Z", "\x81\x41z"},  // a GBK trail byte "A" stays as it is
  };
  // Tagging each failure with its input shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(fileTypeOf(c.name), c.type) << c.name;
}

// The check-box strip spans x = 3 to 20 inclusive: a press at 3 or 20 toggles row 1 and is
// swallowed, while 2 or 21 passes to the list, which selects the row instead.
TEST_F(FileListModel, OnlyPressesInsideTheCheckBoxStripToggleARow) {
  struct Case {
    int x;
    bool toggles;
  } cases[] = {{2, false}, {3, true}, {20, true}, {21, false}};
  for (const Case& c : cases) {
    // Clearing the list each time gives every case the same two unticked rows, so one case's
    // toggle cannot leak into the next.
    view.deleteAllRows(controls::kDownloadList);
    addDownloadRows({{"a.dll", 7, false}, {"b.dll", 8, false}});
    EventResult result = view.pressRow(controls::kDownloadList, 1, c.x);
    EXPECT_EQ(result, c.toggles ? EventResult::Swallow : EventResult::Pass) << c.x;
    EXPECT_EQ(ticked(1), c.toggles) << c.x;
    EXPECT_EQ(stateOf(1), c.toggles ? fileStateText(FileState::WaitDownload)
                                    : fileStateText(FileState::CancelDownload))
        << c.x;
    // A press outside the strip is the list's: it selects the row.
    EXPECT_EQ(view.currentRow(controls::kDownloadList), c.toggles ? -1 : 1) << c.x;
  }
}

// Each row is pressed once inside the strip; the box flips and the state text follows the row's
// kind, download or copy.
TEST_F(FileListModel, ToggleSetsBoxAndStateByKindOfRow) {
  addDownloadRows({{"a.dll", 3, false},
                   {"b.dll", 4, true},
                   {"c.dll", kCopyRowData, false},
                   {"d.dll", kCopyRowData, true}});
  // x = 10 lies inside the strip, so each press toggles rather than selects.
  for (int row = 0; row < 4; ++row) view.pressRow(controls::kDownloadList, row, 10);
  EXPECT_TRUE(ticked(0));
  EXPECT_EQ(stateOf(0), fileStateText(FileState::WaitDownload));
  EXPECT_FALSE(ticked(1));
  EXPECT_EQ(stateOf(1), fileStateText(FileState::CancelDownload));
  EXPECT_TRUE(ticked(2));
  EXPECT_EQ(stateOf(2), fileStateText(FileState::WaitCopy));
  EXPECT_FALSE(ticked(3));
  EXPECT_EQ(stateOf(3), fileStateText(FileState::CancelCopy));

  // A double click toggles as a press does.
  view.pressRow(controls::kDownloadList, 0, 10, MouseButton::LeftDouble);
  // The double click flips row 0 back to unticked and cancelled.
  EXPECT_FALSE(ticked(0));
  EXPECT_EQ(stateOf(0), fileStateText(FileState::CancelDownload));
}

// After a toggle the label counts only rows waiting for download: ticking the copy row leaves it
// at 1, ticking c.dll makes 2, unticking a.dll and c.dll makes 0.
TEST_F(FileListModel, CountAfterToggleCountsOnlyRowsWaitingForDownload) {
  addDownloadRows({{"a.dll", 3, true}, {"b.dll", kCopyRowData, false}, {"c.dll", 5, false}});
  view.pressRow(controls::kDownloadList, 1, 10);  // the copy row now waits for copying
  EXPECT_EQ(countLabel(), "目前共有1个文件等待下载");
  view.pressRow(controls::kDownloadList, 1, 10);
  EXPECT_EQ(countLabel(), "目前共有1个文件等待下载");
  view.pressRow(controls::kDownloadList, 2, 10);
  EXPECT_EQ(countLabel(), "目前共有2个文件等待下载");
  view.pressRow(controls::kDownloadList, 0, 10);
  view.pressRow(controls::kDownloadList, 2, 10);
  EXPECT_EQ(countLabel(), "目前共有0个文件等待下载");
}

// The start button is enabled while any row is ticked, copy rows included, and disabled once none
// is.
TEST_F(FileListModel, StartButtonFollowsWhetherAnyRowIsTicked) {
  addDownloadRows({{"a.dll", 3, true}, {"b.dll", kCopyRowData, true}});
  view.setEnabled(controls::kStart, true);
  view.pressRow(controls::kDownloadList, 0, 10);
  EXPECT_TRUE(view.enabled(controls::kStart));  // the copy row is still ticked
  view.pressRow(controls::kDownloadList, 1, 10);
  EXPECT_FALSE(view.enabled(controls::kStart));
  view.pressRow(controls::kDownloadList, 1, 10);
  EXPECT_TRUE(view.enabled(controls::kStart));

  view.deleteAllRows(controls::kDownloadList);
  // refreshStartButton reads only the view, so with no rows left it disables the button.
  refreshStartButton(view);
  EXPECT_FALSE(view.enabled(controls::kStart));
}

// While state.busy is set, every button at any x on both lists is swallowed: no box changes and no
// row becomes current.
TEST_F(FileListModel, WhileBusyBothListsSwallowEveryPress) {
  addDownloadRows({{"a.dll", 3, false}});
  addFileRow("a.dll", 3, false, kSite + "file/lib/5.0/a.dll");
  state.busy = true;
  for (MouseButton button : {MouseButton::Left, MouseButton::LeftDouble, MouseButton::Right}) {
    EXPECT_EQ(view.pressRow(controls::kDownloadList, 0, 10, button), EventResult::Swallow);
    EXPECT_EQ(view.pressRow(controls::kDownloadList, 0, 40, button), EventResult::Swallow);
    EXPECT_EQ(view.pressRow(controls::kFileList, 0, 10, button), EventResult::Swallow);
  }
  EXPECT_FALSE(ticked(0));
  EXPECT_EQ(stateOf(0), fileStateText(FileState::CancelDownload));
  EXPECT_EQ(view.currentRow(controls::kDownloadList), -1);
  EXPECT_FALSE(view.rowChecked(controls::kFileList, 0));
  EXPECT_EQ(view.currentRow(controls::kFileList), -1);

  // Clearing busy is enough to restore normal handling; a right press outside the strip passes
  // through.
  state.busy = false;
  EXPECT_EQ(view.pressRow(controls::kDownloadList, 0, 10, MouseButton::Right), EventResult::Pass);
  // The file list then behaves as any list: its strip toggles the box.
  EXPECT_EQ(view.pressRow(controls::kFileList, 0, 10), EventResult::Pass);
  // Unlike the download list, the file list's toggle is left to the list itself, which is why the
  // press passes yet the box is ticked and row 0 selected.
  EXPECT_TRUE(view.rowChecked(controls::kFileList, 0));
  EXPECT_EQ(view.currentRow(controls::kFileList), 0);
}

TEST_F(FileListModel, SpaceNeverTogglesADownloadRow) {
  addDownloadRows({{"a.dll", 3, true}});
  view.pickRow(controls::kDownloadList, 0);
  // Key 32, the space key, is swallowed and the box keeps its tick, so only presses in the strip
  // change a download row.
  EXPECT_EQ(view.pressKey(controls::kDownloadList, 32), EventResult::Swallow);
  EXPECT_TRUE(ticked(0));
  EXPECT_EQ(view.pressKey(controls::kDownloadList, 40), EventResult::Pass);  // arrow down
}

// The hint shows state.downloadRows[row].description with each "<p>" replaced by a line break; a
// row without an entry shows an empty hint.
TEST_F(FileListModel, CurrentRowShowsItsDescriptionWithLineBreaks) {
  addDownloadRows({{"a.dll", 3, true}, {"b.dll", 4, true}});
  // Shrinking the vector leaves list row 1 without a model entry.
  state.downloadRows.resize(1);
  state.downloadRows[0].description = "第一行<p>第二行";
  // x = 40 is outside the strip, so the press selects row 0 and shows its hint without toggling
  // it.
  view.pressRow(controls::kDownloadList, 0, 40);
  EXPECT_EQ(view.text(controls::kLibraryHint), "第一行\r\n第二行");
  view.pickRow(controls::kDownloadList, 1);  // no entry for this row
  EXPECT_EQ(view.text(controls::kLibraryHint), "");

  addFileRow("x.dll", 9, true, kSite + "file/lib/5.0/x.dll");
  // Every "<p>" is replaced, leading, trailing and repeated ones too: "<p>a<p><p>" becomes
  // "\r\na\r\n\r\n".
  state.fileRows[0].description = "<p>a<p><p>";
  view.pickRow(controls::kFileList, 0);
  EXPECT_EQ(view.text(controls::kFileHint), "\r\na\r\n\r\n");
}

// kNone cancels each row by its kind and hides the panel; kAll sets each back to waiting; copy
// rows stay copy rows both ways.
TEST_F(FileListModel, SelectNoneThenAllKeepsCopyRowsCopying) {
  addDownloadRows({{"a.dll", 3, true}, {"b.dll", kCopyRowData, true}, {"c.dll", 5, false}});
  view.setVisible(controls::kDownloadTypePanel, true);
  view.chooseItem(controls::kDownloadCombo, kNone);
  EXPECT_FALSE(view.visible(controls::kDownloadTypePanel));
  EXPECT_EQ(stateOf(0), fileStateText(FileState::CancelDownload));
  EXPECT_EQ(stateOf(1), fileStateText(FileState::CancelCopy));
  EXPECT_EQ(stateOf(2), fileStateText(FileState::CancelDownload));
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(ticked(row));
  EXPECT_EQ(countLabel(), "目前选定文件数为0个");
  EXPECT_FALSE(view.enabled(controls::kStart));

  view.chooseItem(controls::kDownloadCombo, kAll);
  EXPECT_EQ(stateOf(0), fileStateText(FileState::WaitDownload));
  EXPECT_EQ(stateOf(1), fileStateText(FileState::WaitCopy));
  EXPECT_EQ(stateOf(2), fileStateText(FileState::WaitDownload));
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(ticked(row));
  // This label counts selected rows, copy row included, so it reads 3 where the toggle label would
  // count only the two waiting downloads.
  EXPECT_EQ(countLabel(), "目前选定文件数为3个");
  EXPECT_TRUE(view.enabled(controls::kStart));
}

// The panel lists each lower-cased type once, sorted, and ticks a type when at least one of its
// rows is ticked: dll (b.dll, d.DLL) and exe (A.EXE) ticked, readme not.
TEST_F(FileListModel, DownloadTypePanelRoundTrip) {
  addDownloadRows({{"A.EXE", 1, true},
                   {"b.dll", 2, true},
                   {"c.exe", 3, false},
                   {"readme", 4, false},
                   {"d.DLL", kCopyRowData, true}});
  view.chooseItem(controls::kDownloadCombo, kByType);
  EXPECT_TRUE(view.visible(controls::kDownloadTypePanel));
  std::vector<std::string> expected = {"dll", "exe", "readme"};
  EXPECT_EQ(items(controls::kDownloadTypes), expected);
  EXPECT_EQ(state.downloadTypes, expected);
  EXPECT_EQ(itemTicks(controls::kDownloadTypes), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(countLabel(), "目前选定文件数为3个");

  // The user unticks exe and ticks readme, then closes the panel.
  view.setItemChecked(controls::kDownloadTypes, 1, false);
  view.setItemChecked(controls::kDownloadTypes, 2, true);
  // Closing applies the panel: each row is ticked exactly when its type is, so A.EXE and c.exe are
  // cancelled while b.dll, readme and d.DLL wait.
  view.click("按钮_关闭");
  EXPECT_FALSE(view.visible(controls::kDownloadTypePanel));
  EXPECT_FALSE(ticked(0));
  EXPECT_EQ(stateOf(0), fileStateText(FileState::CancelDownload));
  EXPECT_TRUE(ticked(1));
  EXPECT_EQ(stateOf(1), fileStateText(FileState::WaitDownload));
  EXPECT_FALSE(ticked(2));
  EXPECT_TRUE(ticked(3));
  EXPECT_EQ(stateOf(3), fileStateText(FileState::WaitDownload));
  // Capitals match their lower-cased type: d.DLL follows the ticked "dll".
  EXPECT_TRUE(ticked(4));
  EXPECT_EQ(stateOf(4), fileStateText(FileState::WaitCopy));

  // 全不选 unticks every type, 全选 ticks every one; 关闭 applies them.
  view.chooseItem(controls::kDownloadCombo, kByType);
  view.click("按钮_全不选");
  EXPECT_EQ(itemTicks(controls::kDownloadTypes), (std::vector<bool>{false, false, false}));
  view.click("按钮_关闭");
  for (int row = 0; row < 5; ++row) EXPECT_FALSE(ticked(row)) << row;
  EXPECT_EQ(stateOf(4), fileStateText(FileState::CancelCopy));
  view.chooseItem(controls::kDownloadCombo, kByType);
  EXPECT_EQ(itemTicks(controls::kDownloadTypes), (std::vector<bool>{false, false, false}));
  view.click("按钮_全选");
  view.click("按钮_关闭");
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(ticked(row)) << row;
}

// Types sort by their bytes, and a type whose bytes are all at or above 0x80 sorts after every
// ASCII one; only txt starts ticked since z.txt is.
TEST_F(FileListModel, FileTypePanelSortsByBytesAndTicksTheFileList) {
  addFileRow("z.txt", 1, true, "");
  addFileRow("中文.中", 2, false, "");  // a GBK type sorts after every ASCII one
  addFileRow("a.Zip", 3, false, "");
  addFileRow("b.ABC", 4, false, "");
  addFileRow("y.txt", 5, false, "");
  view.chooseItem(controls::kFileCombo, kByType);
  EXPECT_TRUE(view.visible(controls::kFileTypePanel));
  std::vector<std::string> expected = {"abc", "txt", "zip", "中"};
  EXPECT_EQ(items(controls::kFileTypes), expected);
  EXPECT_EQ(state.fileTypes, expected);
  EXPECT_EQ(itemTicks(controls::kFileTypes), (std::vector<bool>{false, true, false, false}));

  view.setItemChecked(controls::kFileTypes, 1, false);
  view.setItemChecked(controls::kFileTypes, 2, true);
  // With txt unticked and zip ticked, closing leaves only a.Zip ticked; z.txt loses its tick.
  view.click("按钮_关闭1");
  EXPECT_FALSE(view.visible(controls::kFileTypePanel));
  std::vector<bool> rows;
  for (int row = 0; row < 5; ++row) rows.push_back(view.rowChecked(controls::kFileList, row));
  EXPECT_EQ(rows, (std::vector<bool>{false, false, true, false, false}));

  // kAll hides the panel and ticks every row; kNone unticks every row.
  view.chooseItem(controls::kFileCombo, kAll);
  EXPECT_FALSE(view.visible(controls::kFileTypePanel));
  for (int row = 0; row < 5; ++row) EXPECT_TRUE(view.rowChecked(controls::kFileList, row));
  view.chooseItem(controls::kFileCombo, kNone);
  for (int row = 0; row < 5; ++row) EXPECT_FALSE(view.rowChecked(controls::kFileList, row));
}

// A hostile list can give every file its own type. The panel fills in
// n log n with the window served meanwhile; the combo that chose the panel
// waits, and the panel shows once it is whole.
TEST_F(FileListModel, AListOfManyTypesFillsWhileTheWindowIsServed) {
  // Names f.20000 down to f.1 give 20000 distinct types; only row 7 is ticked, so the one ticked
  // type is "19993".
  constexpr int kTypes = 20000;
  for (int row = 0; row < kTypes; ++row) {
    int added = view.addRow(controls::kFileList);
    FileRow model;
    model.file.name = "f." + std::to_string(kTypes - row);
    view.setCell(controls::kFileList, added, 0, model.file.name);
    view.setRowChecked(controls::kFileList, added, row == 7);
    state.fileRows.push_back(model);
  }
  struct Seen {
    bool ran = false;
    int items = 0;
    bool comboEnabled = true;
    bool panelVisible = true;
  } seen;
  // This task runs during chooseItem only if the filling hands control back to the window's queue;
  // it records the panel mid-fill.
  view.post([&] {
    seen = {true, view.itemCount(controls::kFileTypes), view.enabled(controls::kFileCombo),
            view.visible(controls::kFileTypePanel)};
  });
  view.chooseItem(controls::kFileCombo, kByType);
  ASSERT_TRUE(seen.ran) << "the window was not served while the types were filled";
  // Fewer items than types proves the panel was still being filled when the window was served.
  EXPECT_LT(seen.items, kTypes);
  EXPECT_FALSE(seen.comboEnabled);
  EXPECT_FALSE(seen.panelVisible);
  EXPECT_TRUE(view.enabled(controls::kFileCombo));
  EXPECT_TRUE(view.visible(controls::kFileTypePanel));

  std::vector<std::string> shown = items(controls::kFileTypes);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(kTypes));
  // Sorting is by string, so "10" comes before "2"; only order is checked, not a numeric one.
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  std::vector<bool> ticks = itemTicks(controls::kFileTypes);
  auto tickedType = std::find(shown.begin(), shown.end(), std::to_string(kTypes - 7));
  ASSERT_NE(tickedType, shown.end());
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), true), 1);
  EXPECT_TRUE(ticks[static_cast<std::size_t>(tickedType - shown.begin())]);

  // Applied back, the one ticked type ticks its one row again.
  view.click("按钮_关闭1");
  for (int row = 0; row < kTypes; ++row) {
    ASSERT_EQ(view.rowChecked(controls::kFileList, row), row == 7) << row;
  }
}

TEST_F(FileListModel, CopyCheckedFilesBuildsDownloadRowsAndStorageFolders) {
  // Inside the temporary folder but outside the storage folder.
  std::string escape = "escaped-" + temp.native().filename().string();
  addFileRow("a.dll", 11, true, kSite + "file/lib/5.0/sub/a.dll");
  addFileRow("skip.dll", 12, false, kSite + "file/lib/5.0/skip/skip.dll");
  // "../../" climbs from 5.0 out of the storage folder into the temporary folder, where escape
  // would be created if the path were taken as given.
  addFileRow("evil.dll", 13, true, kSite + "file/lib/5.0/../../" + escape + "/evil.dll");
  addFileRow("other.dll", 14, true, "http://elsewhere.example/file/lib/5.0/other.dll");

  // Five columns with fixed starting widths; state and local path start at 50 and size at 90.
  insertDownloadColumns(view);
  std::vector<platform::ListColumn> columns = view.columns(controls::kDownloadList);
  ASSERT_EQ(columns.size(), 5u);
  std::vector<std::string> titles;
  for (const auto& column : columns) titles.push_back(column.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"状态", "文件名", "尺寸(字节)", "发布日期", "本地路径"}));
  EXPECT_EQ(columns[0].width, 50);
  EXPECT_EQ(columns[2].width, 90);
  EXPECT_EQ(columns[4].width, 50);

  // Returns true when at least one ticked row was copied; the next test shows false when none is
  // ticked.
  ASSERT_TRUE(copyCheckedFiles(context));
  // All three ticked rows are listed, the refused ones too, but only a.dll gets a local path;
  // skip.dll is left out because it is not ticked.
  ASSERT_EQ(view.rowCount(controls::kDownloadList), 3);
  const std::string& list = controls::kDownloadList;
  EXPECT_EQ(view.cell(list, 0, 0), fileStateText(FileState::WaitDownload));
  EXPECT_EQ(view.cell(list, 0, 1), "a.dll");
  EXPECT_EQ(view.cell(list, 0, 2), "1000");
  EXPECT_EQ(view.cell(list, 0, 3), "2026-01-01");
  // The address after kSite + "file/lib/" minus the file name, with slashes turned to backslashes,
  // under storeFolder: "5.0/sub/a.dll" gives storeFolder + "5.0\\sub\\".
  EXPECT_EQ(view.cell(list, 0, 4), storeFolder + "5.0\\sub\\");
  EXPECT_EQ(view.rowData(list, 0), 11);
  EXPECT_EQ(view.rowData(list, 1), 13);
  EXPECT_EQ(view.rowData(list, 2), 14);
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(view.rowChecked(list, row)) << row;
  EXPECT_EQ(files->attributesOf(storeFolder + "5.0\\sub") & platform::attributes::kDirectory,
            platform::attributes::kDirectory);
  EXPECT_FALSE(files->exists(storeFolder + "5.0\\skip"));

  // Hostile addresses: refused with the format message, nothing created.
  EXPECT_EQ(view.cell(list, 1, 4), "");
  EXPECT_EQ(view.cell(list, 2, 4), "");
  // One message per refused address, evil.dll and other.dll.
  ASSERT_EQ(view.messages().size(), 2u);
  EXPECT_EQ(view.messages()[0].text, "传输文件格式错误！");
  EXPECT_FALSE(std::filesystem::exists(temp.native() / escape));
  EXPECT_FALSE(std::filesystem::exists(temp.native().parent_path() / escape));
  std::vector<std::string> top;
  for (const auto& entry : std::filesystem::directory_iterator(temp.native())) {
    top.push_back(entry.path().filename().string());
  }
  // Only the storage folder exists at the top, so neither refused address created anything.
  EXPECT_EQ(top, std::vector<std::string>{"store"});

  // Each download row keeps its file's description, digest and address.
  ASSERT_EQ(state.downloadRows.size(), 3u);
  // The download rows come from file rows 0, 2 and 3, in order; row 1 was unticked and skipped.
  const int sources[] = {0, 2, 3};
  for (int row = 0; row < 3; ++row) {
    const DownloadRow& copied = state.downloadRows[static_cast<std::size_t>(row)];
    const FileRow& source = state.fileRows[static_cast<std::size_t>(sources[row])];
    EXPECT_EQ(copied.description, source.description) << row;
    EXPECT_EQ(copied.file.md5, source.file.md5) << row;
    EXPECT_EQ(copied.file.url, source.file.url) << row;
  }

  // Widens the state, name and path columns to their contents; the size column stays at 90.
  sizeDownloadColumns(view);
  columns = view.columns(list);
  // In SimSun 9 pt "等待下载" is 48 pixels; the row's check box (16) and
  // the cell's margins (12) come on top.
  EXPECT_GE(columns[0].width, 48 + 16 + 12);
  // A column is at least as wide as its title: "尺寸(字节)" is 60 pixels.
  EXPECT_GE(columns[2].width, 60 + 12);
  EXPECT_EQ(columns[1].width, contentWidth(view, list, 1));
  EXPECT_EQ(columns[2].width, 90);
  EXPECT_EQ(columns[4].width, contentWidth(view, list, 4));
  EXPECT_GT(columns[4].width, columns[1].width);
}

// With no ticked row nothing is added and false is returned.
TEST_F(FileListModel, CopyCheckedFilesWithoutTickedRowsOrAddresses) {
  addFileRow("a.dll", 1, false, kSite + "file/lib/5.0/a.dll");
  EXPECT_FALSE(copyCheckedFiles(context));
  EXPECT_EQ(view.rowCount(controls::kDownloadList), 0);
  EXPECT_TRUE(state.downloadRows.empty());

  // A row the list holds no file for (none, when the list and its rows are
  // built together) stays behind: the download list never shows a row
  // without its file.
  view.setRowChecked(controls::kFileList, 0, true);
  // Index 1 has no FileRow in state.fileRows, which holds only one entry.
  int extra = view.addRow(controls::kFileList);
  view.setCell(controls::kFileList, extra, 0, "b.dll");
  view.setRowChecked(controls::kFileList, extra, true);
  EXPECT_TRUE(copyCheckedFiles(context));
  ASSERT_EQ(view.rowCount(controls::kDownloadList), 1);
  // The only copied row is a.dll, whose address has no subfolder, so its path is the version
  // folder alone.
  EXPECT_EQ(view.cell(controls::kDownloadList, 0, 4), storeFolder + "5.0\\");
  EXPECT_EQ(state.downloadRows.size(), 1u);
}

// classifyRows rewrites every state text from the row's box and kind, replacing both stale text
// and Present, and stores the same state in state.downloadRows.
TEST_F(FileListModel, ClassifyRowsSetsEveryStateFromItsBox) {
  addDownloadRows({{"a.dll", 1, true},
                   {"b.dll", 2, false},
                   {"c.dll", kCopyRowData, true},
                   {"d.dll", kCopyRowData, false},
                   {"e.dll", 5, true}});
  view.setCell(controls::kDownloadList, 4, 0, fileStateText(FileState::Present));
  view.setCell(controls::kDownloadList, 0, 0,
               fileStateText(FileState::CancelDownload));  // stale text
  classifyRows(context);
  EXPECT_EQ(stateOf(0), fileStateText(FileState::WaitDownload));
  EXPECT_EQ(stateOf(1), fileStateText(FileState::CancelDownload));
  EXPECT_EQ(stateOf(2), fileStateText(FileState::WaitCopy));
  EXPECT_EQ(stateOf(3), fileStateText(FileState::CancelCopy));
  EXPECT_EQ(stateOf(4), fileStateText(FileState::WaitDownload));
  EXPECT_EQ(state.downloadRows[4].state, FileState::WaitDownload);
}

}  // namespace
}  // namespace norra::wizard
