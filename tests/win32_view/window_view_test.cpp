// The Win32 view of the main window, in this process: every check goes
// through the View interface and, where it says something about the screen,
// through the real windows (GetDlgItem, WM_GETTEXT, list-view messages).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/window_view.h"
#include "shell/download_manager.h"
#include "wizard/main_window_layout.h"

namespace norra::platform {
namespace {

using wizard::mainWindowLayout;

// Every test and helper reads the same main-window layout object.
const WindowLayout& layout() { return mainWindowLayout(); }

// Looks up a control by name with a linear search; on a miss it records a failure and returns the
// first control, so the caller still gets a valid reference and the test goes on.
const ControlLayout& layoutOf(const std::string& name) {
  for (const ControlLayout& entry : layout().controls) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no control " << name;
  return layout().controls.front();
}

// EnumThreadWindows callback: returning FALSE stops the walk at the first top-level window of the
// main class, whose handle goes into the HWND that `found` points to.
BOOL CALLBACK findMainWindow(HWND window, LPARAM found) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (win32::narrow(className) == kMainWindowClass) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The text is cut at 1023 wide characters.
std::string textOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return win32::narrow(buffer);
}

std::string classOf(HWND window) {
  wchar_t buffer[64] = {};
  GetClassNameW(window, buffer, 64);
  return win32::narrow(buffer);
}

// Reads the text of sub-item `column` of row `row`; when nothing is copied the zeroed buffer makes
// the result "".
std::string listCell(HWND list, int row, int column) {
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return win32::narrow(buffer);
}

// Reads the state image index from bits 12 to 15 of the item state; in a list view with check
// boxes, index 2 is a checked box and 1 an empty one.
bool listBox(HWND list, int row) {
  auto state = static_cast<UINT>(
      SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
  return (state >> 12) == 2;
}

// Sets the box straight through the list view, without the View interface, the way a user or
// another tool would.
void setListBox(HWND list, int row, bool checked) {
  LVITEMW state{};
  state.stateMask = LVIS_STATEIMAGEMASK;
  state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// The main window, fresh for each test, with its real window at hand.
class WindowViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = makeWindowView(layout());
    ASSERT_NE(view, nullptr);
    view->showWindow(true);
    // The window is shown before the search; EnumThreadWindows walks this thread's top-level
    // windows and stops at the main one.
    EnumThreadWindows(GetCurrentThreadId(), findMainWindow, reinterpret_cast<LPARAM>(&window));
    ASSERT_NE(window, nullptr);
  }

  HWND control(const std::string& name) const {
    // Control ids come from the layout through controlId; GetDlgItem gives null when no child has
    // that id.
    return GetDlgItem(window, controlId(layout(), name));
  }

  /// The control's rectangle in the main window's client area.
  RECT clientRect(const std::string& name) const {
    RECT rect{};
    GetWindowRect(control(name), &rect);
    // A RECT is two POINTs, so one call maps both corners from screen coordinates (null source)
    // into the main window's client coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  /// Pumps until `done` or 5 s have passed.
  template <typename Done>
  bool pumpUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      view->pumpEvents();
    }
    return true;
  }

  /// A list with three columns and three rows, the middle one checked.
  void fillSites() {
    const std::string list = "超级列表框_站点";
    view->addColumn(list, {"站点名称", 150});
    view->addColumn(list, {"地址", 250});
    view->addColumn(list, {"速度", 80});
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(view->addRow(list), row);
      view->setCell(list, row, 0, "站点" + std::to_string(row + 1));
      view->setCell(list, row, 1, "http://127.0.0.1/" + std::to_string(row));
      // Row data 0x100000000 * (row + 1) + 7 gives 0x100000007 for row 0, so any loss of the high
      // 32 bits shows up.
      view->setRowData(list, row, 0x100000000LL * (row + 1) + 7);
    }
    view->setRowChecked(list, 1, true);
  }

  /// The middle of a list row, in the list's client coordinates.
  POINT rowMiddle(HWND list, int row, int x) {
    RECT bounds{};
    // LVM_GETITEMRECT reads the kind of rectangle from `left` on input; LVIR_BOUNDS asks for the
    // whole row.
    bounds.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&bounds));
    return {x, (bounds.top + bounds.bottom) / 2};
  }

  std::unique_ptr<WindowView> view;
  HWND window = nullptr;
};

TEST_F(WindowViewTest, EveryControlLiesAtItsDeclaredPlaceWithItsCaption) {
  Place tabs = view->place("选择夹");
  for (std::size_t index = 0; index < layout().controls.size(); ++index) {
    const ControlLayout& entry = layout().controls[index];
    SCOPED_TRACE(entry.name);
    if (entry.kind == ControlKind::Timer) continue;  // no window
    HWND child = control(entry.name);
    ASSERT_NE(child, nullptr);
    // Ids follow layout order: the control at index 4 has id kFirstControlId + 4.
    EXPECT_EQ(GetDlgCtrlID(child), kFirstControlId + static_cast<int>(index));
    EXPECT_EQ(GetParent(child), window);
    if (entry.kind == ControlKind::StatusBar) continue;  // docked: checked below
    // The expected place is the declared one, plus the tab control's place for controls on a page,
    // plus the panel's place for controls in a panel; for example, a control declared at 6,30 on a
    // page of a tab control at 0,80 is expected at 6,110.
    int left = entry.left, top = entry.top;
    if (entry.page >= 0) {
      left += tabs.left;
      top += tabs.top;
    }
    if (!entry.parent.empty()) {
      Place panel = view->place(entry.parent);
      left += panel.left;
      top += panel.top;
    }
    RECT rect = clientRect(entry.name);
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right - rect.left, entry.width);
    EXPECT_EQ(rect.bottom - rect.top, entry.height);
    // Only buttons, labels and edits have their window text compared; a combo's caption is checked
    // through the view alone.
    bool hasCaption = entry.kind == ControlKind::Button || entry.kind == ControlKind::Label ||
                      entry.kind == ControlKind::Edit;
    if (hasCaption) {
      EXPECT_EQ(textOf(child), entry.caption);
    }
    if (hasCaption || entry.kind == ControlKind::Combo) {
      EXPECT_EQ(view->text(entry.name), entry.caption);
    }
    EXPECT_EQ(IsWindowEnabled(child) != FALSE, entry.enabled);
  }
}

TEST_F(WindowViewTest, ControlsAreTheirKindsSystemControls) {
  struct Case {
    const char* name;
    const char* windowClass;
  } cases[] = {
      {"超级按钮_下一步", "Button"},
      {"标签_升级站点选择", "Static"},
      {"编辑框_安装目录", "Edit"},
      {"超级列表框_站点", "SysListView32"},
      {"树型框_类别", "SysTreeView32"},
      {"组合框1", "ComboBox"},
      {"列表框_升级报告", "ListBox"},
      {"多功能条_当前进度", "msctls_progress32"},
      {"状态条1", "msctls_statusbar32"},
      {"选择夹", "SysTabControl32"},
      {"选择列表框_文件类型", "SysListView32"},
  };
  // Each kind maps to a system window class; a check list is a list view.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classOf(control(c.name)), c.windowClass);
  }
  // Read-only and multi-line edits as declared; a check list has boxes and
  // no header.
  LONG_PTR description = GetWindowLongPtrW(control("标签_站点信息描述"), GWL_STYLE);
  EXPECT_TRUE(description & ES_READONLY);
  EXPECT_TRUE(description & ES_MULTILINE);
  EXPECT_FALSE(GetWindowLongPtrW(control("编辑框_安装目录"), GWL_STYLE) & ES_MULTILINE);
  EXPECT_TRUE(GetWindowLongPtrW(control("选择列表框_文件类型"), GWL_STYLE) & LVS_NOCOLUMNHEADER);
  EXPECT_TRUE(SendMessageW(control("超级列表框_站点"), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) &
              LVS_EX_CHECKBOXES);
  EXPECT_FALSE(SendMessageW(control("超级列表框_文件移动"), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) &
               LVS_EX_CHECKBOXES);
}

// A password edit (the proxy window's) shows dots, an ordinary one the text;
// the program reads both alike.
TEST(WindowViewPassword, APasswordEditHidesWhatIsTyped) {
  // Fields in order: name, caption, left, top, width, height, page titles and controls; only the
  // first edit has the password style.
  const WindowLayout layout{"测试窗口",
                            "测试",
                            0,
                            0,
                            240,
                            120,
                            {},
                            {{"编辑框_密码", ControlKind::Edit, -1, 10, 10, 80, 24, "", true, true,
                              control_style::kPassword},
                             {"编辑框_用户", ControlKind::Edit, -1, 10, 40, 80, 24, ""}}};
  std::unique_ptr<WindowView> view = makeWindowView(layout);
  ASSERT_NE(view, nullptr);
  view->showWindow(true);
  HWND window = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findMainWindow, reinterpret_cast<LPARAM>(&window));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(GetDlgItem(window, controlId(layout, "编辑框_密码")), GWL_STYLE) &
              ES_PASSWORD);
  EXPECT_FALSE(GetWindowLongPtrW(GetDlgItem(window, controlId(layout, "编辑框_用户")), GWL_STYLE) &
               ES_PASSWORD);
  view->setText("编辑框_密码", "秘密pw");
  // The program reads the password back in clear text even though the screen shows dots.
  EXPECT_EQ(view->text("编辑框_密码"), "秘密pw");
}

// A modal window has no minimise box (minimised, it left its owner disabled
// and nothing to answer); the main window keeps its own.
TEST_F(WindowViewTest, AModalWindowCannotBeMinimised) {
  const WindowLayout dialog{"测试对话框", "对话框", 0, 0, 200, 100, {}, {}};
  // makeOwnedWindowView builds a window owned by the main view.
  std::unique_ptr<WindowView> modal = makeOwnedWindowView(dialog, *view);
  ASSERT_NE(modal, nullptr);
  LONG_PTR style = 0;
  // The posted work runs inside runModal's loop, while the dialog is the active window; it reads
  // that window's style and then closes it, so runModal returns.
  modal->post([&] {
    style = GetWindowLongPtrW(GetActiveWindow(), GWL_STYLE);
    modal->close();
  });
  modal->runModal();
  // A style other than 0 shows the posted work ran and found an active window.
  EXPECT_NE(style, 0);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_MINIMIZEBOX);
}

TEST_F(WindowViewTest, TheWindowTheStatusBarAndThePageTitles) {
  Place outer = view->windowPlace();
  EXPECT_EQ(outer.left, 50);
  EXPECT_EQ(outer.top, 50);
  EXPECT_EQ(outer.width, 640);
  EXPECT_EQ(outer.height, 480);
  view->setCaption("Norra在线升级(1.51测试版)");
  EXPECT_EQ(textOf(window), "Norra在线升级(1.51测试版)");
  EXPECT_EQ(view->caption(), "Norra在线升级(1.51测试版)");

  // Two parts whose right edges are 200 and 650; texts read back per part.
  HWND status = control("状态条1");
  // SB_GETPARTS returns the number of parts and fills in each part's right edge.
  int edges[2] = {};
  ASSERT_EQ(SendMessageW(status, SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], 200);
  EXPECT_EQ(edges[1], 650);
  view->setStatus(1, "正在获取站点列表……");
  wchar_t part[256] = {};
  SendMessageW(status, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(part));
  EXPECT_EQ(win32::narrow(part), "正在获取站点列表……");
  EXPECT_EQ(view->status(1), "正在获取站点列表……");
  EXPECT_EQ(view->status(0), "");
  // Docked at the bottom across the whole client area.
  RECT client{}, bar = clientRect("状态条1");
  GetClientRect(window, &client);
  // The bar's bottom meets the client area's bottom, and its width spans the client width, since
  // the client's left is 0.
  EXPECT_EQ(bar.bottom, client.bottom);
  EXPECT_EQ(bar.right - bar.left, client.right);

  HWND tabs = control("选择夹");
  // The main layout has six pages, and each tab title must match its layout entry.
  ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 6);
  for (int page = 0; page < 6; ++page) {
    wchar_t title[64] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(win32::narrow(title), layout().pageTitles[static_cast<std::size_t>(page)]);
  }
}

TEST_F(WindowViewTest, APageShowsOnlyItsOwnControlsAndPanelsShowTheirs) {
  for (int page = 0; page < 6; ++page) {
    view->setPage(page);
    EXPECT_EQ(view->page(), page);
    EXPECT_EQ(SendMessageW(control("选择夹"), TCM_GETCURSEL, 0, 0), page);
    for (const ControlLayout& entry : layout().controls) {
      // Panel children are skipped because their panel decides whether they show; timers have no
      // window.
      if (entry.kind == ControlKind::Timer || !entry.parent.empty()) continue;
      SCOPED_TRACE(entry.name + " on page " + std::to_string(page));
      // A control shows on screen only if its own flag is set and it is on no page or on the
      // current page; the page never changes the flag that visible() reports.
      bool expected = entry.visible && (entry.page < 0 || entry.page == page);
      EXPECT_EQ(IsWindowVisible(control(entry.name)) != FALSE, expected);
      EXPECT_EQ(view->visible(entry.name), entry.visible);
    }
  }
  // A panel's controls show with the panel, and hide with it again even
  // though their own flags stay set.
  EXPECT_FALSE(IsWindowVisible(control("按钮_全选")));
  view->setVisible("画板2", true);
  EXPECT_TRUE(IsWindowVisible(control("画板2")));
  EXPECT_TRUE(IsWindowVisible(control("按钮_全选")));
  EXPECT_TRUE(IsWindowVisible(control("选择列表框_文件类型")));
  // Clearing the button's own flag hides it even while its panel shows.
  view->setVisible("按钮_全选", false);
  EXPECT_FALSE(IsWindowVisible(control("按钮_全选")));
  view->setVisible("画板2", false);
  EXPECT_FALSE(IsWindowVisible(control("选择列表框_文件类型")));
  EXPECT_TRUE(view->visible("选择列表框_文件类型"));
  // A page's control hidden by its flag stays hidden on its page.
  view->setPage(3);
  EXPECT_FALSE(IsWindowVisible(control("超级按钮_暂停")));
  view->setVisible("超级按钮_暂停", true);
  EXPECT_TRUE(IsWindowVisible(control("超级按钮_暂停")));
  view->setPage(4);
  EXPECT_FALSE(IsWindowVisible(control("超级按钮_暂停")));
}

TEST_F(WindowViewTest, PlacesMoveTheControlAndWhatLiesInIt) {
  // A control on no page and in no panel is placed straight in the main window's client area.
  view->setPlace("超级按钮_退出", {500, 400, 80, 26});
  RECT rect = clientRect("超级按钮_退出");
  EXPECT_EQ(rect.left, 500);
  EXPECT_EQ(rect.top, 400);
  EXPECT_EQ(rect.right - rect.left, 80);
  Place moved = view->place("超级按钮_退出");
  EXPECT_EQ(moved.width, 80);
  EXPECT_EQ(moved.height, 26);
  // A panel takes its controls along.
  view->setPlace("画板2", {100, 120, 224, 166});
  const ControlLayout& button = layoutOf("按钮_全选");
  RECT inPanel = clientRect("按钮_全选");
  EXPECT_EQ(inPanel.left, 100 + button.left);
  EXPECT_EQ(inPanel.top, 120 + button.top);
  // A page's combo moves within the page control and keeps its closed height
  // (its window's height includes the drop list).
  view->setPlace("组合框1", {300, 290, 120, 22});
  // Places of page controls are relative to the tab control, so the combo is expected at the tab
  // control's place plus 300,290.
  Place tabs = view->place("选择夹");
  RECT combo = clientRect("组合框1");
  EXPECT_EQ(combo.left, tabs.left + 300);
  EXPECT_EQ(combo.top, tabs.top + 290);
  EXPECT_EQ(combo.bottom - combo.top, 22);
}

TEST_F(WindowViewTest, ListViewColumnsRowsChecksAndDataRoundTrip) {
  const std::string list = "超级列表框_站点";
  HWND native = control(list);
  fillSites();
  ASSERT_EQ(view->rowCount(list), 3);
  EXPECT_EQ(SendMessageW(native, LVM_GETITEMCOUNT, 0, 0), 3);
  std::vector<ListColumn> columns = view->columns(list);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[1].title, "地址");
  EXPECT_EQ(columns[1].width, 250);
  view->setColumnWidth(list, 0, 151);
  // The new width reaches the native column, not only the view's own record.
  EXPECT_EQ(SendMessageW(native, LVM_GETCOLUMNWIDTH, 0, 0), 151);
  EXPECT_EQ(view->columns(list)[0].width, 151);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(view->cell(list, row, 0), "站点" + std::to_string(row + 1));
    EXPECT_EQ(listCell(native, row, 1), "http://127.0.0.1/" + std::to_string(row));
    EXPECT_EQ(view->rowData(list, row), 0x100000000LL * (row + 1) + 7);
    EXPECT_EQ(view->rowChecked(list, row), row == 1);
    EXPECT_EQ(listBox(native, row), row == 1);
  }
  // Column 7 does not exist, so the cell reads as "".
  EXPECT_EQ(view->cell(list, 0, 7), "");  // no such column
  // A box toggled from outside (a user, a tool) is what the view reads.
  setListBox(native, 2, true);
  EXPECT_TRUE(view->rowChecked(list, 2));

  EXPECT_EQ(view->currentRow(list), -1);
  view->setCurrentRow(list, 2);
  EXPECT_EQ(view->currentRow(list), 2);
  // LVM_GETNEXTITEM from -1 with LVNI_SELECTED finds the first selected row, which must be the
  // current row.
  EXPECT_EQ(SendMessageW(native, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  view->deleteAllRows(list);
  EXPECT_EQ(view->rowCount(list), 0);
  EXPECT_EQ(view->currentRow(list), -1);
  view->deleteAllColumns(list);
  EXPECT_TRUE(view->columns(list).empty());
}

TEST_F(WindowViewTest, RowAtPointIsAHitTest) {
  const std::string list = "超级列表框_站点";
  HWND native = control(list);
  fillSites();
  for (int row = 0; row < 3; ++row) {
    // The vertical middle of each row at x=30 must hit that row.
    POINT middle = rowMiddle(native, row, 30);
    EXPECT_EQ(view->rowAtPoint(list, middle.x, middle.y), row);
  }
  POINT below = rowMiddle(native, 2, 30);
  // 40 px below the last row's middle is empty space, y=3 falls on the column header, and x=-5
  // lies left of the list.
  EXPECT_EQ(view->rowAtPoint(list, 30, below.y + 40), -1);  // empty space
  EXPECT_EQ(view->rowAtPoint(list, 30, 3), -1);             // the header
  EXPECT_EQ(view->rowAtPoint(list, -5, below.y), -1);
}

TEST_F(WindowViewTest, APressReachesTheHandlerFirstAndMaySwallowIt) {
  const std::string list = "超级列表框_站点";
  HWND native = control(list);
  // Per case: the message to send, x inside row 0, the handler's answer, the button it should
  // report, whether row 0's box toggles, and whether row 0 becomes current.
  struct Case {
    const char* what;
    UINT message;
    int x;
    EventResult answer;
    MouseButton seen;
    bool toggles;
    bool becomesCurrent;
  } cases[] = {
      {"left press in the box strip", WM_LBUTTONDOWN, 10, EventResult::Pass, MouseButton::Left,
       true, true},
      {"swallowed left press", WM_LBUTTONDOWN, 10, EventResult::Swallow, MouseButton::Left, false,
       false},
      {"left press beside the strip", WM_LBUTTONDOWN, 60, EventResult::Pass, MouseButton::Left,
       false, true},
      {"double click in the strip", WM_LBUTTONDBLCLK, 10, EventResult::Pass,
       MouseButton::LeftDouble, true, true},
      {"right press", WM_RBUTTONDOWN, 10, EventResult::Pass, MouseButton::Right, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a list rebuilt by fillSites, with row 0 unchecked and no current row.
    view->deleteAllRows(list);
    view->deleteAllColumns(list);
    fillSites();
    std::vector<MousePress> presses;
    // -2 is neither a row nor -1 ("none"), so a handler that never ran fails the check.
    int rowAtPress = -2;
    int rowChanges = 0;
    // Registering again replaces the handler from the last case; it captures `c` by reference to
    // give that case's answer.
    view->onMousePress(list, [&](const MousePress& press) {
      presses.push_back(press);
      rowAtPress = view->rowAtPoint(list, press.x, press.y);
      return c.answer;
    });
    view->onCurrentRowChanged(list, [&] { ++rowChanges; });
    POINT at = rowMiddle(native, 0, c.x);
    // The release is queued first: a list view that gets a press waits for
    // the release (drag detection) before it returns.
    PostMessageW(native, c.message == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_LBUTTONUP, 0,
                 MAKELPARAM(at.x, at.y));
    // SendMessage delivers the press at once; the list view's wait for a release then picks up the
    // release queued just above.
    SendMessageW(native, c.message, c.message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON,
                 MAKELPARAM(at.x, at.y));
    // Pumping delivers whatever the press left queued before the checks.
    view->pumpEvents();
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].button, c.seen);
    EXPECT_EQ(presses[0].x, c.x);
    EXPECT_EQ(rowAtPress, 0);
    EXPECT_EQ(view->rowChecked(list, 0), c.toggles);
    EXPECT_EQ(listBox(native, 0), c.toggles);
    EXPECT_EQ(view->currentRow(list), c.becomesCurrent ? 0 : -1);
    // A row made current by the user raises exactly one change event.
    EXPECT_EQ(rowChanges, c.becomesCurrent ? 1 : 0);
  }
}

TEST_F(WindowViewTest, SpaceTogglesTheCurrentRowUnlessTheKeyHandlerSwallowsIt) {
  const std::string list = "超级列表框_站点";
  HWND native = control(list);
  fillSites();
  // The program sets the current row, which raises no event.
  view->setCurrentRow(list, 0);
  std::vector<int> keys;
  EventResult answer = EventResult::Pass;
  view->onKey(list, [&](int key) {
    keys.push_back(key);
    return answer;
  });
  // Space is sent as key down, character and key up; the key handler sees the down and the up as
  // 32, and not the character.
  auto space = [&] {
    SendMessageW(native, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(native, WM_CHAR, L' ', 0);
    SendMessageW(native, WM_KEYUP, VK_SPACE, 0);
  };
  // The first space checks row 0, the swallowed one leaves it checked, and the third unchecks it.
  space();
  EXPECT_TRUE(view->rowChecked(list, 0));
  EXPECT_EQ(keys, (std::vector<int>{32, 32}));  // down and up
  answer = EventResult::Swallow;
  space();
  EXPECT_TRUE(view->rowChecked(list, 0));
  answer = EventResult::Pass;
  space();
  EXPECT_FALSE(view->rowChecked(list, 0));
}

TEST_F(WindowViewTest, ComboShowsItsItemsAndOnlyAUsersChoiceRaisesTheEvent) {
  const std::string combo = "组合框1";
  HWND native = control(combo);
  // The combo is on page 2.
  view->setPage(2);
  ASSERT_EQ(view->itemCount(combo), 3);
  EXPECT_EQ(SendMessageW(native, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(view->itemText(combo, 2), "按文件类型");
  // The main layout's combo caption "全选" is its first item, so item 0 starts chosen.
  EXPECT_EQ(view->currentItem(combo), 0);  // the declared caption's item
  EXPECT_EQ(textOf(native), "全选");
  int changes = 0;
  view->onSelectionChanged(combo, [&] { ++changes; });
  view->setCurrentItem(combo, 2);
  EXPECT_EQ(view->text(combo), "按文件类型");
  EXPECT_EQ(SendMessageW(native, CB_GETCURSEL, 0, 0), 2);
  view->setCurrentItem(combo, 0);
  EXPECT_EQ(changes, 0);
  // The user moves the choice with the keyboard on the closed box.
  SetFocus(native);
  SendMessageW(native, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(native, WM_KEYUP, VK_DOWN, 0);
  EXPECT_EQ(view->currentItem(combo), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(view->text(combo), "全不选");
  view->deleteAllItems(combo);
  EXPECT_EQ(view->itemCount(combo), 0);
  EXPECT_EQ(view->currentItem(combo), -1);
}

TEST_F(WindowViewTest, CheckListAndListBoxItems) {
  const std::string checks = "选择列表框_文件类型";
  HWND native = control(checks);
  for (const char* type : {".exe", ".dll", ".fne"}) view->addItem(checks, type);
  view->setItemChecked(checks, 1, true);
  EXPECT_EQ(view->itemCount(checks), 3);
  EXPECT_EQ(view->itemText(checks, 2), ".fne");
  EXPECT_EQ(listCell(native, 0, 0), ".exe");
  EXPECT_TRUE(listBox(native, 1));
  EXPECT_FALSE(view->itemChecked(checks, 0));
  // A box ticked through the native list view is what itemChecked reads.
  setListBox(native, 0, true);
  EXPECT_TRUE(view->itemChecked(checks, 0));
  int changes = 0;
  view->onSelectionChanged(checks, [&] { ++changes; });
  view->setCurrentItem(checks, 2);
  EXPECT_EQ(view->currentItem(checks), 2);
  EXPECT_EQ(changes, 0);

  const std::string report = "列表框_升级报告";
  // List box items are numbered from 0 in the order they are added.
  EXPECT_EQ(view->addItem(report, "更新文件：kodo.exe"), 0);
  EXPECT_EQ(view->addItem(report, "备份文件：kodo.exe"), 1);
  wchar_t line[128] = {};
  SendMessageW(control(report), LB_GETTEXT, 1, reinterpret_cast<LPARAM>(line));
  EXPECT_EQ(win32::narrow(line), "备份文件：kodo.exe");
  EXPECT_EQ(view->itemText(report, 0), "更新文件：kodo.exe");
  view->setCurrentItem(report, 1);
  EXPECT_EQ(view->currentItem(report), 1);
}

TEST_F(WindowViewTest, TreeNodesKeepTheirOrderDataAndParents) {
  const std::string tree = "树型框_类别";
  HWND native = control(tree);
  view->setPage(2);
  // Indices follow insertion order: 0 is a root, 1 is under 0, 2 is a root and 3 is under 1;
  // TVM_GETCOUNT counts every node, not only the roots.
  EXPECT_EQ(view->addNode(tree, -1, "1.51版", 151), 0);
  // Data above 32 bits and a negative value both round-trip through the tree.
  EXPECT_EQ(view->addNode(tree, 0, "支持库", 0x7FFFFFFF00LL), 1);
  EXPECT_EQ(view->addNode(tree, -1, "1.50版", 150), 2);
  EXPECT_EQ(view->addNode(tree, 1, "数据库支持库", -4), 3);
  EXPECT_EQ(view->nodeCount(tree), 4);
  EXPECT_EQ(SendMessageW(native, TVM_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(view->nodeText(tree, 3), "数据库支持库");
  EXPECT_EQ(view->nodeData(tree, 1), 0x7FFFFFFF00LL);
  EXPECT_EQ(view->nodeData(tree, 3), -4);
  EXPECT_EQ(view->nodeParent(tree, 3), 1);
  EXPECT_EQ(view->nodeParent(tree, 2), -1);
  // Expanding node 0 shows 支持库, so the keyboard can move from it below.
  view->expandNode(tree, 0);

  int changes = 0;
  view->onSelectionChanged(tree, [&] { ++changes; });
  view->selectNode(tree, 1);
  EXPECT_EQ(view->selectedNode(tree), 1);
  EXPECT_EQ(changes, 0);
  // The user moves down one node with the keyboard: 支持库 -> 1.50版
  // (支持库 is not expanded).
  SetFocus(native);
  SendMessageW(native, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(native, WM_KEYUP, VK_DOWN, 0);
  EXPECT_EQ(view->selectedNode(tree), 2);
  EXPECT_EQ(changes, 1);
  // Clearing the selection and deleting every node raise no change, so `changes` stays 1.
  view->selectNode(tree, -1);
  EXPECT_EQ(view->selectedNode(tree), -1);
  view->deleteAllNodes(tree);
  EXPECT_EQ(view->nodeCount(tree), 0);
  EXPECT_EQ(view->addNode(tree, -1, "again", 1), 0);
  EXPECT_EQ(changes, 1);
}

TEST_F(WindowViewTest, ProgressTextsChecksAndEnabling) {
  view->setProgress("多功能条_当前进度", 30, 200);
  HWND bar = control("多功能条_当前进度");
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 30);
  // PBM_GETRANGE with FALSE returns the top of the range.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 200);
  EXPECT_EQ(view->progress("多功能条_当前进度"), 30);

  view->setText("标签4", "共有 3 个文件需要下载");
  EXPECT_EQ(textOf(control("标签4")), "共有 3 个文件需要下载");
  view->setText("超级按钮_下一步", "完 成");
  EXPECT_EQ(view->text("超级按钮_下一步"), "完 成");
  view->setEnabled("超级按钮_上一步", true);
  EXPECT_TRUE(IsWindowEnabled(control("超级按钮_上一步")));
  EXPECT_TRUE(view->enabled("超级按钮_上一步"));
  view->setChecked("单选框_最新版本", true);
  EXPECT_TRUE(view->checked("单选框_最新版本"));
  // setBackground and repaint are only called here; nothing is read back from them.
  view->setBackground("标签1", 0xFFFFFF);
  view->repaint("画板1");
  view->setFocus("超级列表框_站点");
  EXPECT_EQ(GetFocus(), control("超级列表框_站点"));
}

TEST_F(WindowViewTest, ClicksOnButtonsReachTheirHandlers) {
  int clicks = 0;
  view->onClick("超级按钮_下一步", [&] { ++clicks; });
  // BM_CLICK makes the button send its click to the main window before SendMessage returns, so the
  // count is 1 at once.
  SendMessageW(control("超级按钮_下一步"), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  // A disabled button sends nothing.
  int backs = 0;
  view->onClick("超级按钮_上一步", [&] { ++backs; });
  // 超级按钮_上一步 starts disabled in the main layout, so BM_CLICK sends nothing.
  SendMessageW(control("超级按钮_上一步"), BM_CLICK, 0, 0);
  EXPECT_EQ(backs, 0);
}

TEST_F(WindowViewTest, WorkHandedOverFromAWorkerRunsOnTheUserInterfaceThread) {
  DWORD uiThread = GetCurrentThreadId();
  std::atomic<DWORD> postedOn{0}, invokedOn{0};
  std::atomic<bool> invokeReturned{false};
  std::thread worker([&] {
    view->post([&] { postedOn = GetCurrentThreadId(); });
    view->invoke([&] { invokedOn = GetCurrentThreadId(); });
    // invokedOn holds 0 until the work has run, so this records whether invoke waited for it.
    invokeReturned = invokedOn.load() != 0;  // invoke waited for the work
  });
  // The worker is blocked in invoke until this thread pumps, so pumping comes before the join.
  EXPECT_TRUE(pumpUntil([&] { return invokeReturned.load() && postedOn.load() != 0; }));
  worker.join();
  EXPECT_EQ(postedOn.load(), uiThread);
  EXPECT_EQ(invokedOn.load(), uiThread);
  // On the user-interface thread itself, invoke runs the work at once.
  bool ran = false;
  view->invoke([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(WindowViewTest, AFloodOfHandedOverWorkTakesOneMessageAndRunsInOrder) {
  // Posted messages come before input and painting: work handed over by the
  // thousand (an engine's received-data events) must not fill the window's
  // queue, and none of it may be lost or reordered.
  const UINT work = RegisterWindowMessageW(L"NorraUpdaterViewWork");
  constexpr int kItems = 5000;
  std::vector<int> ran;
  std::thread flood([&] {
    // `item` is copied into each closure and `ran` is shared; nothing runs before pumping, which
    // begins only after the join.
    for (int item = 0; item < kItems; ++item) view->post([&ran, item] { ran.push_back(item); });
  });
  flood.join();
  MSG message;
  int wakes = 0;
  while (PeekMessageW(&message, window, work, work, PM_REMOVE)) ++wakes;
  EXPECT_EQ(wakes, 1);
  // With its wake message taken away, pumping still runs all of it.
  EXPECT_TRUE(pumpUntil([&] { return ran.size() == kItems; }));
  std::vector<int> expected(kItems);
  for (int item = 0; item < kItems; ++item) expected[static_cast<std::size_t>(item)] = item;
  EXPECT_EQ(ran, expected);
  // Work handed over once the queue is drained wakes the window again.
  std::atomic<bool> later{false};
  // The thread posts and is joined, and since the queue was drained that post must queue a new
  // wake message.
  std::thread([&] { view->post([&] { later = true; }); }).join();
  // PM_NOREMOVE leaves the wake message in place for the pump below.
  EXPECT_TRUE(PeekMessageW(&message, window, work, work, PM_NOREMOVE));
  EXPECT_TRUE(pumpUntil([&] { return later.load(); }));
}

TEST_F(WindowViewTest, TimersTickWhilePumpingUntilStopped) {
  int ticks = 0;
  view->onTick("时钟1", [&] { ++ticks; });
  // A 10 ms timer; 150 ms of pumping after the stop must add no tick.
  view->startTimer("时钟1", 10);
  EXPECT_TRUE(pumpUntil([&] { return ticks >= 3; }));
  view->stopTimer("时钟1");
  int stoppedAt = ticks;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (std::chrono::steady_clock::now() < until) view->pumpEvents();
  EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(WindowViewTest, MouseMovesAndResizesReachTheirHandlers) {
  std::vector<POINT> moves;
  view->onMouseMove([&](int x, int y) { moves.push_back({x, y}); });
  // The mouse position travels in lParam as x and y in client coordinates, and the handler gets
  // them unchanged.
  SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 200));
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].x, 3);
  EXPECT_EQ(moves[0].y, 200);
  int resizes = 0;
  view->onResized([&] { ++resizes; });
  // SWP_NOMOVE keeps the window's place; SetWindowPos sends the size change before it returns, so
  // the resize count is already up.
  SetWindowPos(window, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GE(resizes, 1);
  EXPECT_EQ(view->windowPlace().width, 700);
  // The status bar docks again across the new width.
  RECT client{}, bar = clientRect("状态条1");
  GetClientRect(window, &client);
  EXPECT_EQ(bar.right - bar.left, client.right);
  // The pointer shapes are only set; nothing reads them back.
  view->setPointer(PointerShape::SizeWestEast);
  view->setPointer(PointerShape::Default);
}

// Answers the first message box of this process: reads its text and presses
// the button `button` (IDYES, IDNO, IDOK).
struct BoxAnswer {
  // The caption to match, the button id to press, and the box text, which stays empty until the
  // box is found.
  std::wstring caption;
  int button;
  std::string seenText;
};

// EnumWindows callback: skips windows of other processes, windows whose class is not the dialog
// class "#32770", and dialogs with another caption, then stops at the first match.
BOOL CALLBACK findBox(HWND window, LPARAM data) {
  auto* answer = reinterpret_cast<BoxAnswer*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {}, caption[64] = {};
  GetClassNameW(window, className, 16);
  GetWindowTextW(window, caption, 64);
  if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" ||
      answer->caption != caption) {
    return TRUE;
  }
  wchar_t text[256] = {};
  GetDlgItemTextW(window, 0xFFFF, text, 256);
  answer->seenText = win32::narrow(text);
  // A WM_COMMAND carrying the button's id ends the box as if that button were pressed.
  PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(answer->button), 0);
  return FALSE;
}

TEST_F(WindowViewTest, MessageBoxesShowTextAndCaptionAndReturnTheButton) {
  BoxAnswer answer{win32::wide("确认退出"), IDYES, {}};
  // showMessage blocks the test thread inside the box, so another thread polls every 50 ms, for up
  // to 10 s, until it has answered.
  std::thread answerer([&] {
    for (int waited = 0; waited < 10000 && answer.seenText.empty(); waited += 50) {
      Sleep(50);
      EnumWindows(findBox, reinterpret_cast<LPARAM>(&answer));
    }
  });
  int result = view->showMessage("确实要退出Norra升级系统?", message_style::kYesNo, "确认退出");
  answerer.join();
  EXPECT_EQ(answer.seenText, "确实要退出Norra升级系统?");
  EXPECT_EQ(result, kMessageResultYes);
}

// Cancels the first dialog of this process and remembers that it saw one.
BOOL CALLBACK cancelDialog(HWND window, LPARAM seen) {
  // Takes any visible dialog of this process, cancels it, and sets the flag so the polling thread
  // stops.
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (process != GetCurrentProcessId() || std::wstring(className) != L"#32770" ||
      !IsWindowVisible(window)) {
    return TRUE;
  }
  PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  *reinterpret_cast<std::atomic<bool>*>(seen) = true;
  return FALSE;
}

TEST_F(WindowViewTest, ACancelledFolderDialogChoosesNothing) {
  std::atomic<bool> seen{false};
  std::thread canceller([&] {
    for (int waited = 0; waited < 10000 && !seen; waited += 50) {
      Sleep(50);
      EnumWindows(cancelDialog, reinterpret_cast<LPARAM>(&seen));
    }
  });
  std::string folder = view->chooseFolder("请选择Norra的安装目录");
  canceller.join();
  EXPECT_TRUE(seen);
  // A cancelled folder dialog chooses nothing: the result is "".
  EXPECT_EQ(folder, "");
}

TEST_F(WindowViewTest, TheCloseBoxAsksAndDestroyingRunsItsHandler) {
  int asked = 0, destroyedCalls = 0;
  bool allow = false;
  // onMayClose answers whether the window may close; the first WM_CLOSE is refused, so the window
  // stays.
  view->onMayClose([&] {
    ++asked;
    return allow;
  });
  view->onDestroying([&] { ++destroyedCalls; });
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(view->destroyed());
  allow = true;
  // The close is posted so run's loop handles it; run returns 0 once the window is destroyed, and
  // the destroying handler runs once.
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(view->run(), 0);  // ends once the window is gone
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(destroyedCalls, 1);
  EXPECT_TRUE(view->destroyed());
  EXPECT_FALSE(IsWindow(window));
}

// The first control of this thread's secondary window.
BOOL CALLBACK findSecondaryButton(HWND top, LPARAM found) {
  // The secondary window's first control has id kFirstControlId; here that is its only button.
  wchar_t className[64] = {};
  GetClassNameW(top, className, 64);
  if (win32::narrow(className) != kSecondaryWindowClass) return TRUE;
  *reinterpret_cast<HWND*>(found) = GetDlgItem(top, kFirstControlId);
  return FALSE;
}

TEST_F(WindowViewTest, ASecondaryWindowRunsModallyOverTheMainWindow) {
  WindowLayout choice;
  choice.name = "选择窗口";
  choice.caption = "请选择";
  choice.left = 100;
  choice.top = 100;
  choice.width = 300;
  choice.height = 150;
  choice.controls = {{"按钮_确定", ControlKind::Button, -1, 100, 60, 80, 24, "确定"}};
  auto modal = makeOwnedWindowView(choice, *view);
  ASSERT_NE(modal, nullptr);
  bool ownerDisabledMeanwhile = false;
  int clicks = 0;
  // While the modal loop runs, the owner must be disabled; the handler records that and closes the
  // dialog.
  modal->onClick("按钮_确定", [&] {
    ++clicks;
    ownerDisabledMeanwhile = !IsWindowEnabled(window);
    modal->close();
  });
  // Press the button from inside the modal loop.
  modal->post([&] {
    HWND button = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findSecondaryButton, reinterpret_cast<LPARAM>(&button));
    if (button) SendMessageW(button, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(modal->runModal(), 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(ownerDisabledMeanwhile);
  // After runModal returns, the owner is enabled again and the dialog is destroyed.
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_TRUE(modal->destroyed());
}

// The first secondary window of this thread.
BOOL CALLBACK findSecondaryWindow(HWND top, LPARAM found) {
  wchar_t className[64] = {};
  GetClassNameW(top, className, 64);
  if (win32::narrow(className) != kSecondaryWindowClass) return TRUE;
  *reinterpret_cast<HWND*>(found) = top;
  return FALSE;
}

TEST_F(WindowViewTest, TheDownloadManagerWindowIsBuiltFromItsLayoutAndStaysOnTop) {
  const WindowLayout& layout = shell::downloadManagerLayout();
  auto manager = makeOwnedWindowView(layout, *view);
  ASSERT_NE(manager, nullptr);
  // The checks run as posted work inside runModal's loop, with the manager window built and found
  // among this thread's windows.
  manager->post([&] {
    HWND top = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findSecondaryWindow, reinterpret_cast<LPARAM>(&top));
    ASSERT_NE(top, nullptr);
    wchar_t caption[64] = {};
    GetWindowTextW(top, caption, 64);
    EXPECT_EQ(win32::narrow(caption), "下载管理器");
    manager->setTopmost();
    EXPECT_NE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    // The header shows; the templates and the row start hidden, and the row
    // shows when the mode makes it.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(top, controlId(layout, "标签1"))));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(top, controlId(layout, "标签6"))));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(top, controlId(layout, "标签9_1"))));
    manager->setVisible("标签9_1", true);
    manager->setText("标签9_1", "下载开始");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(top, controlId(layout, "标签9_1"))));
    EXPECT_EQ(manager->text("标签9_1"), "下载开始");
    // The log shows whole above the status bar, both inside the window.
    auto placeIn = [&](const char* name) {
      RECT area{};
      HWND control = GetDlgItem(top, controlId(layout, name));
      GetWindowRect(control, &area);
      MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&area), 2);
      return area;
    };
    RECT log = placeIn("编辑框1");
    RECT status = placeIn("状态条1");
    RECT client{};
    GetClientRect(top, &client);
    EXPECT_LE(log.bottom, status.top);
    EXPECT_LE(status.bottom, client.bottom);
    // Closing from inside the posted work ends runModal, which must then return 0.
    manager->close();
  });
  EXPECT_EQ(manager->runModal(), 0);
  EXPECT_TRUE(manager->destroyed());
}

}  // namespace
}  // namespace norra::platform
