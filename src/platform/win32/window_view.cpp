// The Win32 view: a top-level window with one native control per layout
// entry, every control a direct child of the window. The window procedure
// decodes nothing itself: WM_COMMAND and WM_NOTIFY go back to the control
// that sent them, timer ticks to the timer they belong to.
//
// Threads: the thread that built the view owns it and runs its messages.
// Workers only post() and invoke(): the work goes into a locked queue and a
// registered message wakes the window, which drains the queue; pumpEvents()
// drains it too, so work runs even inside a message box's loop.
#include "platform/window_view.h"

#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/gdi_object.h"
#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

using win32::NativeControl;
using win32::wide;

// Windows of the two classes are framed alike: a caption with a close box and
// a minimise box, not resizable by the user.
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

UINT workMessage() {
  // Handed-over work is announced by a message of our own to the window.
  static const UINT message = RegisterWindowMessageW(L"NorraUpdaterViewWork");
  return message;
}

HFONT makeFont() {
  // One font for every control. SimSun by name with the Chinese character
  // set: other faces (Tahoma, MS Shell Dlg 2) lack the glyphs on some
  // systems and show boxes.
  return CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE, L"SimSun");
}

LPCWSTR cursorFor(PointerShape shape) {
  switch (shape) {
    case PointerShape::Wait:
      return IDC_WAIT;
    case PointerShape::SizeWestEast:
      return IDC_SIZEWE;
    case PointerShape::SizeNorthSouth:
      return IDC_SIZENS;
    case PointerShape::SizeNeSw:
      return IDC_SIZENESW;
    case PointerShape::SizeNwSe:
      return IDC_SIZENWSE;
    case PointerShape::Default:
      break;
  }
  return IDC_ARROW;
}

std::unique_ptr<NativeControl> makeControl(const ControlLayout& entry, int id,
                                           const WindowLayout& layout) {
  using namespace win32;
  switch (entry.kind) {
    case ControlKind::Picture:
      return std::make_unique<PictureControl>(entry, id);
    case ControlKind::Panel:
      return std::make_unique<PanelControl>(entry, id);
    case ControlKind::Line:
      return std::make_unique<LineControl>(entry, id);
    case ControlKind::Button:
      return std::make_unique<ButtonControl>(entry, id);
    case ControlKind::Label:
      return std::make_unique<LabelControl>(entry, id);
    case ControlKind::Edit:
      return std::make_unique<EditControl>(entry, id);
    case ControlKind::ListView:
      return std::make_unique<ListViewControl>(entry, id);
    case ControlKind::Tree:
      return std::make_unique<TreeControl>(entry, id);
    case ControlKind::Combo:
      return std::make_unique<ComboControl>(entry, id);
    case ControlKind::ListBox:
      return std::make_unique<ListBoxControl>(entry, id);
    case ControlKind::ProgressBar:
      return std::make_unique<ProgressBarControl>(entry, id);
    case ControlKind::StatusBar:
      return std::make_unique<StatusBarControl>(entry, id);
    case ControlKind::Tabs:
      return std::make_unique<TabsControl>(entry, id, layout.pageTitles);
    case ControlKind::Timer:
      return std::make_unique<TimerControl>(entry, id);
    case ControlKind::Marker:
      return std::make_unique<MarkerControl>(entry, id);
    case ControlKind::CheckList:
      return std::make_unique<CheckListControl>(entry, id);
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return std::make_unique<CheckButtonControl>(entry, id);
    case ControlKind::GroupBox:
      return std::make_unique<GroupBoxControl>(entry, id);
  }
  return nullptr;
}

enum class IconSize { Large, Small };

/// The executable's own icon at the system's size for the task switcher
/// (Large) or the title bar (Small); null, which means the system's default,
/// in a program that carries none (the test programs). Shared: the system
/// owns it, nobody destroys it.
HICON programIcon(IconSize size) {
  int width = size == IconSize::Large ? GetSystemMetrics(SM_CXICON) : GetSystemMetrics(SM_CXSMICON);
  int height =
      size == IconSize::Large ? GetSystemMetrics(SM_CYICON) : GetSystemMetrics(SM_CYSMICON);
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconId),
                                       IMAGE_ICON, width, height, LR_SHARED));
}

bool registerClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return true;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hIcon = programIcon(IconSize::Large);
  windowClass.hIconSm = programIcon(IconSize::Small);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass) != 0;
}

class Win32WindowView final : public WindowView {
 public:
  Win32WindowView(const WindowLayout& layout, Win32WindowView* owner)
      : layout_(layout), owner_(owner), uiThread_(std::this_thread::get_id()) {}

  ~Win32WindowView() override {
    // Tearing down is not closing: no handler runs and no quit is posted.
    tearingDown_ = true;
    mayClose_ = nullptr;
    destroying_ = nullptr;
    if (window_) DestroyWindow(window_);
    controls_.clear();
  }

  /// Makes the window and its controls. False when a window could not be made.
  bool build() {
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES |
                                                     ICC_BAR_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    std::wstring className = wide(owner_ ? kSecondaryWindowClass : kMainWindowClass);
    if (!registerClass(className.c_str(), &Win32WindowView::procedure)) return false;
    font_.reset(makeFont());
    window_ = CreateWindowExW(0, className.c_str(), wide(layout_.caption).c_str(), kWindowStyle,
                              layout_.left, layout_.top, layout_.width, outerHeight(),
                              owner_ ? owner_->window_ : nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return false;
    postTarget_ = window_;
    // The class carries the icon too; set on the window, it is also what
    // WM_GETICON answers (in this process: Wine answers 0 to another one).
    if (HICON large = programIcon(IconSize::Large)) {
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    }
    if (HICON small = programIcon(IconSize::Small)) {
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    }

    for (std::size_t index = 0; index < layout_.controls.size(); ++index) {
      const ControlLayout& entry = layout_.controls[index];
      auto control = makeControl(entry, kFirstControlId + static_cast<int>(index), layout_);
      NativeControl* made = control.get();
      controls_.push_back(std::move(control));
      byName_[entry.name] = made;
      if (entry.kind == ControlKind::Tabs && !tabs_) tabs_ = static_cast<win32::TabsControl*>(made);
      if (entry.kind == ControlKind::StatusBar && !statusBar_) {
        statusBar_ = static_cast<win32::StatusBarControl*>(made);
      }
      if (entry.kind == ControlKind::Picture && entry.height >= 40 && !banner_) {
        banner_ = static_cast<win32::PictureControl*>(made);
      }
    }
    // Places depend on the page control and the panels, so all exist first.
    for (auto& control : controls_) {
      if (control->declared().kind == ControlKind::Timer) continue;
      if (!control->create(window_, font_.get(), absolutePlace(*control))) return false;
    }
    arrangeDepth();
    if (tabs_) tabs_->setPage(page_);
    applyShown();
    updateBanner();
    return true;
  }

  HWND nativeWindow() const { return window_; }

  // WindowView. -----------------------------------------------------------------
  int run() override {
    if (quitSeen_) return quitCode_;
    // A window the program has not shown yet shows now, with whatever
    // caption and content the program gave it before.
    if (window_ && !everShown_) showWindow(true);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
  }

  int runModal() override {
    if (!window_) return 0;
    // A modal window has no minimise box: minimised, it would leave its
    // owner disabled with nothing on the screen to answer.
    SetWindowLongPtrW(window_, GWL_STYLE, GetWindowLongPtrW(window_, GWL_STYLE) & ~WS_MINIMIZEBOX);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (owner_ && owner_->window_) EnableWindow(owner_->window_, FALSE);
    showWindow(true);
    MSG message;
    while (!destroyed_) {
      BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got <= 0) {
        // The program is ending: leave the quit for the outer loop.
        if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (owner_ && owner_->window_) {
      EnableWindow(owner_->window_, TRUE);
      SetActiveWindow(owner_->window_);
    }
    return 0;
  }

  void close() override {
    if (window_) DestroyWindow(window_);
  }
  void onMayClose(std::function<bool()> handler) override { mayClose_ = std::move(handler); }
  void onDestroying(std::function<void()> handler) override { destroying_ = std::move(handler); }
  bool destroyed() const override { return destroyed_; }
  void addSystemMenuItem(int command, const std::string& text,
                         std::function<void()> handler) override {
    HMENU menu = window_ ? GetSystemMenu(window_, FALSE) : nullptr;
    if (!menu) return;
    if (systemCommands_.empty()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), wide(text).c_str());
    systemCommands_[command] = std::move(handler);
  }
  void setTopmost() override {
    if (window_) {
      SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }

  // Properties. -----------------------------------------------------------------------
  void setVisible(const std::string& control, bool visible) override {
    at(control).visibleFlag = visible;
    applyShown();
  }
  bool visible(const std::string& control) const override { return at(control).visibleFlag; }
  void setEnabled(const std::string& control, bool enabled) override {
    NativeControl& target = at(control);
    if (target.window()) {
      EnableWindow(target.window(), enabled ? TRUE : FALSE);
    } else {
      timerEnabled_[control] = enabled;
    }
  }
  bool enabled(const std::string& control) const override {
    const NativeControl& target = at(control);
    if (target.window()) return IsWindowEnabled(target.window()) != FALSE;
    auto it = timerEnabled_.find(control);
    return it == timerEnabled_.end() ? target.declared().enabled : it->second;
  }
  void setText(const std::string& control, const std::string& text) override {
    at(control).setText(text);
  }
  std::string text(const std::string& control) const override { return at(control).text(); }
  void setBackground(const std::string& control, unsigned colour) override {
    if (control == layout_.name) {
      // The window itself: its client area is painted with this brush.
      windowBrush_.reset(CreateSolidBrush(colour));
      if (window_) InvalidateRect(window_, nullptr, TRUE);
      return;
    }
    NativeControl& target = at(control);
    target.setBackground(colour);
    // Controls that paint their own background are told the colour.
    HWND window = target.window();
    switch (target.declared().kind) {
      case ControlKind::ListView:
      case ControlKind::CheckList:
        SendMessageW(window, LVM_SETBKCOLOR, 0, colour);
        SendMessageW(window, LVM_SETTEXTBKCOLOR, 0, colour);
        break;
      case ControlKind::Tree:
        SendMessageW(window, TVM_SETBKCOLOR, 0, colour);
        break;
      case ControlKind::StatusBar:
        SendMessageW(window, SB_SETBKCOLOR, 0, colour);
        break;
      default:
        break;
    }
    if (window) InvalidateRect(window, nullptr, TRUE);
  }
  void setChecked(const std::string& control, bool checked) override {
    at(control).setChecked(checked);
  }
  bool checked(const std::string& control) const override { return at(control).checked(); }
  void setFocus(const std::string& control) override {
    if (HWND window = at(control).window()) SetFocus(window);
  }
  void repaint(const std::string& control) override {
    if (HWND window = at(control).window()) {
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
    }
  }

  // List views. -----------------------------------------------------------------------
  void deleteAllColumns(const std::string& list) override { listView(list).deleteAllColumns(); }
  void addColumn(const std::string& list, const ListColumn& column) override {
    listView(list).addColumn(column);
  }
  std::vector<ListColumn> columns(const std::string& list) const override {
    return listView(list).columns();
  }
  void setColumnWidth(const std::string& list, int column, int width) override {
    listView(list).setColumnWidth(column, width);
  }
  void deleteAllRows(const std::string& list) override { listView(list).deleteAllRows(); }
  int addRow(const std::string& list) override { return listView(list).addRow(); }
  int rowCount(const std::string& list) const override { return listView(list).rowCount(); }
  void setCell(const std::string& list, int row, int column, const std::string& text) override {
    listView(list).setCell(row, column, text);
  }
  std::string cell(const std::string& list, int row, int column) const override {
    return listView(list).cell(row, column);
  }
  void setRowChecked(const std::string& list, int row, bool checked) override {
    listView(list).setRowChecked(row, checked);
  }
  bool rowChecked(const std::string& list, int row) const override {
    return listView(list).rowChecked(row);
  }
  void setRowData(const std::string& list, int row, long long data) override {
    listView(list).setRowData(row, data);
  }
  long long rowData(const std::string& list, int row) const override {
    return listView(list).rowData(row);
  }
  void setCurrentRow(const std::string& list, int row) override {
    listView(list).setCurrentRow(row);
  }
  int currentRow(const std::string& list) const override { return listView(list).currentRow(); }
  int rowAtPoint(const std::string& list, int x, int y) const override {
    return listView(list).rowAtPoint(x, y);
  }

  // Item lists. -------------------------------------------------------------------------
  void deleteAllItems(const std::string& control) override { items(control).deleteAllItems(); }
  int addItem(const std::string& control, const std::string& text) override {
    return items(control).addItem(text);
  }
  int itemCount(const std::string& control) const override { return items(control).itemCount(); }
  std::string itemText(const std::string& control, int item) const override {
    return items(control).itemText(item);
  }
  void setItemChecked(const std::string& control, int item, bool checked) override {
    items(control).setItemChecked(item, checked);
  }
  bool itemChecked(const std::string& control, int item) const override {
    return items(control).itemChecked(item);
  }
  void setCurrentItem(const std::string& control, int item) override {
    items(control).setCurrentItem(item);
  }
  int currentItem(const std::string& control) const override {
    return items(control).currentItem();
  }

  // Trees. ------------------------------------------------------------------------------------
  void deleteAllNodes(const std::string& tree) override { treeAt(tree).deleteAllNodes(); }
  int addNode(const std::string& tree, int parent, const std::string& text,
              long long data) override {
    return treeAt(tree).addNode(parent, text, data);
  }
  int nodeCount(const std::string& tree) const override { return treeAt(tree).nodeCount(); }
  std::string nodeText(const std::string& tree, int node) const override {
    return treeAt(tree).nodeText(node);
  }
  long long nodeData(const std::string& tree, int node) const override {
    return treeAt(tree).nodeData(node);
  }
  int nodeParent(const std::string& tree, int node) const override {
    return treeAt(tree).nodeParent(node);
  }
  void expandNode(const std::string& tree, int node) override { treeAt(tree).expandNode(node); }
  void selectNode(const std::string& tree, int node) override { treeAt(tree).selectNode(node); }
  int selectedNode(const std::string& tree) const override { return treeAt(tree).selectedNode(); }

  // Progress bars. -------------------------------------------------------------------------------
  void setProgress(const std::string& bar, int position, int maximum) override {
    as<win32::ProgressBarControl>(bar, "progress bar").setProgress(position, maximum);
  }
  int progress(const std::string& bar) const override {
    return as<win32::ProgressBarControl>(bar, "progress bar").progress();
  }

  // Places and the pointer. -----------------------------------------------------------------------
  void setPlace(const std::string& control, const Place& place) override {
    at(control).place = place;
    // The control and whatever lies in it (a panel's controls, the page
    // control's pages) move together.
    for (auto& other : controls_) {
      if (liesIn(*other, at(control))) other->move(absolutePlace(*other));
    }
    if (statusBar_ && &at(control) == statusBar_) statusBar_->dock();
  }
  Place place(const std::string& control) const override { return at(control).place; }
  void setPointer(PointerShape shape) override {
    pointer_ = shape;
    // Show it at once when the pointer is over the window.
    POINT cursor{};
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(cursor);
    if (under && (under == window_ || IsChild(window_, under))) {
      SetCursor(LoadCursorW(nullptr, cursorFor(shape)));
    }
  }
  Place windowPlace() const override {
    RECT outer{};
    if (!window_ || !GetWindowRect(window_, &outer)) {
      return {layout_.left, layout_.top, layout_.width, outerHeight()};
    }
    return {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top};
  }
  Place clientPlace() const override {
    RECT inside{};
    if (window_ && GetClientRect(window_, &inside)) return {0, 0, inside.right, inside.bottom};
    // No window (any more): the client area the declared outer size leaves.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    return {0, 0, layout_.width - (frame.right - frame.left),
            outerHeight() - (frame.bottom - frame.top)};
  }
  // The declared outer height, or more when the controls need a taller
  // client area than it leaves.
  int outerHeight() const {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    return std::max(layout_.height,
                    layout_.minimumClientHeight + static_cast<int>(frame.bottom - frame.top));
  }
  void setWindowSize(int width, int height) override {
    // WM_SIZE follows at once, which raises the size event.
    if (window_) {
      SetWindowPos(window_, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  // Timers.
  // ------------------------------------------------------------------------------------------
  void startTimer(const std::string& timer, int intervalMs) override {
    NativeControl& target = at(timer);
    SetTimer(window_, static_cast<UINT_PTR>(target.id()),
             static_cast<UINT>(intervalMs > 0 ? intervalMs : 1), nullptr);
  }
  void stopTimer(const std::string& timer) override {
    KillTimer(window_, static_cast<UINT_PTR>(at(timer).id()));
  }

  // The window.
  // -----------------------------------------------------------------------------------------
  void setCaption(const std::string& caption) override {
    if (window_) SetWindowTextW(window_, wide(caption).c_str());
    layout_.caption = caption;
    updateBanner();
  }
  std::string caption() const override {
    return window_ ? win32::windowText(window_) : layout_.caption;
  }
  void setStatus(int part, const std::string& text) override {
    if (part < 0 || part > 1) return;
    statusParts_[part] = text;
    if (statusBar_) statusBar_->setStatus(part, text);
  }
  std::string status(int part) const override {
    if (part < 0 || part > 1) return {};
    return statusBar_ && statusBar_->window() ? statusBar_->status(part) : statusParts_[part];
  }
  void setPage(int page) override {
    page_ = page;
    if (tabs_) tabs_->setPage(page);
    applyShown();
    updateBanner();
  }
  int page() const override { return page_; }
  void showWindow(bool shown) override {
    if (!window_) return;
    everShown_ = everShown_ || shown;
    ShowWindow(window_, shown ? SW_SHOW : SW_HIDE);
    if (shown) UpdateWindow(window_);
  }
  void shapeToBackground(unsigned transparent) override {
    // The window has no background picture of its own here: its outline is
    // the ordinary rectangle, which is what the shape would come to. The
    // request is remembered; nothing else changes.
    shapeRequested_ = true;
    shapeTransparent_ = transparent;
  }

  // Dialogs.
  // ------------------------------------------------------------------------------------------------
  std::string chooseFolder(const std::string& prompt) override {
    std::wstring title = wide(prompt);
    BROWSEINFOW browse{};
    browse.hwndOwner = window_;
    browse.lpszTitle = title.c_str();
    // Folders only, with an edit box in which the user may type the path.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return {};
    wchar_t path[MAX_PATH] = {};
    BOOL ok = SHGetPathFromIDListW(chosen, path);
    CoTaskMemFree(chosen);
    if (!ok) return {};
    // "C:\" comes back with its separator; callers add their own. It is
    // taken off the UTF-16 form: in GBK the last byte of a folder such as
    // "運" is 0x5C too, and stripping bytes would cut the character in two.
    std::wstring folder = path;
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return win32::narrow(folder);
  }

  int showMessage(const std::string& text, int style, const std::string& caption) override {
    // The style numbers are MessageBox flags (16 error, 48 warning, 64
    // information, 292 question with Yes and No, No the default).
    const std::string& shownCaption = caption.empty() ? kDefaultMessageCaption : caption;
    return MessageBoxW(window_, wide(text).c_str(), wide(shownCaption).c_str(),
                       static_cast<UINT>(style) | MB_TASKMODAL);
  }

  // Threads.
  // ----------------------------------------------------------------------------------------------------
  void post(std::function<void()> work) override {
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      queue_.push_back(std::move(work));
      // One wake message stands for all work queued until it is handled.
      // A message per hand-over would let a flood of them (thousands of
      // engine events a second) fill the window's queue, and posted
      // messages come before input and painting: clicks and repaints would
      // wait behind them.
      if (wakePosted_) return;
      wakePosted_ = true;
    }
    // The message wakes a waiting loop; the queue is drained as a whole, so a
    // lost message (window gone) loses nothing that pumpEvents would not run.
    HWND target = postTarget_.load();
    if (!target || !PostMessageW(target, workMessage(), 0, 0)) {
      std::lock_guard<std::mutex> lock(queueMutex_);
      wakePosted_ = false;
    }
  }

  void invoke(std::function<void()> work) override {
    // Called on the user-interface thread itself, waiting would never end.
    if (std::this_thread::get_id() == uiThread_) {
      work();
      return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([work = std::move(work), done] {
      work();
      done->set_value();
    });
    finished.wait();
  }

  void pumpEvents() override { pump(2); }
  void pumpPendingEvents() override { pump(0); }

  // Runs what is pending; when there was nothing, waits up to `idleWaitMs`
  // for something to arrive.
  void pump(DWORD idleWaitMs) {
    bool didSomething = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // The program is ending; run() returns at once with this code.
        quitSeen_ = true;
        quitCode_ = static_cast<int>(message.wParam);
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      didSomething = true;
    }
    if (runPending()) didSomething = true;
    if (!didSomething && idleWaitMs > 0) {
      // Nothing to do: block briefly rather than spin; a message (handed-over
      // work included) ends the wait early.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, idleWaitMs, QS_ALLINPUT);
    }
  }

  // Events.
  // ---------------------------------------------------------------------------------------------------------
  void onClick(const std::string& control, std::function<void()> handler) override {
    at(control).onClick = std::move(handler);
  }
  void onCurrentRowChanged(const std::string& list, std::function<void()> handler) override {
    at(list).onCurrentRowChanged = std::move(handler);
  }
  void onSelectionChanged(const std::string& control, std::function<void()> handler) override {
    at(control).onSelectionChanged = std::move(handler);
  }
  void onMousePress(const std::string& control,
                    std::function<EventResult(const MousePress&)> handler) override {
    at(control).onPress = std::move(handler);
  }
  void onKey(const std::string& control, std::function<EventResult(int key)> handler) override {
    at(control).onKey = std::move(handler);
  }
  void onTick(const std::string& timer, std::function<void()> handler) override {
    at(timer).onTick = std::move(handler);
  }
  void onMouseMove(std::function<void(int x, int y)> handler) override {
    mouseMove_ = std::move(handler);
  }
  void onResized(std::function<void()> handler) override { resized_ = std::move(handler); }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<Win32WindowView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      view->window_ = nullptr;
      view->postTarget_ = nullptr;
    }
    return view->handle(window, message, wParam, lParam);
  }

  NativeControl* controlOf(HWND child) const {
    if (!child) return nullptr;
    int index = GetDlgCtrlID(child) - kFirstControlId;
    if (index < 0 || index >= static_cast<int>(controls_.size())) return nullptr;
    NativeControl* control = controls_[static_cast<std::size_t>(index)].get();
    return control->window() == child ? control : nullptr;
  }

  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == workMessage()) {
      runPending();
      return 0;
    }
    switch (message) {
      case WM_COMMAND:
        if (NativeControl* control = controlOf(reinterpret_cast<HWND>(lParam))) {
          control->onCommand(HIWORD(wParam));
          return 0;
        }
        break;
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (NativeControl* control = controlOf(header->hwndFrom)) return control->onNotify(header);
        break;
      }
      case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (NativeControl* control = controlOf(item->hwndItem)) {
          control->drawItem(*item);
          return TRUE;
        }
        break;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN: {
        NativeControl* control = controlOf(reinterpret_cast<HWND>(lParam));
        if (control && control->backgroundBrush()) {
          SetBkColor(reinterpret_cast<HDC>(wParam), control->backgroundColour());
          return reinterpret_cast<LRESULT>(control->backgroundBrush());
        }
        break;
      }
      case WM_ERASEBKGND:
        if (windowBrush_) {
          RECT area;
          GetClientRect(window, &area);
          FillRect(reinterpret_cast<HDC>(wParam), &area, windowBrush_.get());
          return 1;
        }
        break;
      case WM_TIMER: {
        int index = static_cast<int>(wParam) - kFirstControlId;
        if (index >= 0 && index < static_cast<int>(controls_.size())) {
          NativeControl& timer = *controls_[static_cast<std::size_t>(index)];
          if (timer.onTick) timer.onTick();
        }
        return 0;
      }
      case WM_SETCURSOR:
        if (pointer_ != PointerShape::Default) {
          SetCursor(LoadCursorW(nullptr, cursorFor(pointer_)));
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE:
        if (mouseMove_) mouseMove_(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      case WM_SIZE:
        if (statusBar_ && statusBar_->window()) statusBar_->dock();
        if (resized_) resized_();
        return 0;
      case WM_SYSCOMMAND: {
        // The low four bits of the code are the system's own.
        auto command = systemCommands_.find(static_cast<int>(wParam & 0xFFF0));
        if (command != systemCommands_.end()) {
          if (command->second) command->second();
          return 0;
        }
        break;
      }
      case WM_CLOSE:
        if (mayClose_ && !mayClose_()) return 0;
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        destroyed_ = true;
        if (destroying_) destroying_();
        if (owner_ && owner_->window_) EnableWindow(owner_->window_, TRUE);
        // Only the main window ends the program, and only when it is closed,
        // not when the view is torn down.
        if (!owner_ && !tearingDown_) PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  /// Runs every handed-over piece of work; true when there was any.
  bool runPending() {
    std::deque<std::function<void()>> pending;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      pending.swap(queue_);
      // Work handed over from now on needs a wake message of its own.
      wakePosted_ = false;
    }
    for (auto& work : pending) work();
    return !pending.empty();
  }

  [[noreturn]] static void misuse(const std::string& name, const char* what) {
    // A name missing from the layout, or of another kind, is a bug in the
    // caller, never input.
    std::fprintf(stderr, "view: %s %s\n", name.c_str(), what);
    std::abort();
  }

  NativeControl& at(const std::string& name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) misuse(name, "is no control of the window");
    return *it->second;
  }

  template <typename Kind>
  Kind& as(const std::string& name, const char* kind) const {
    auto* control = dynamic_cast<Kind*>(&at(name));
    if (!control) misuse(name, (std::string("is no ") + kind).c_str());
    return *control;
  }
  win32::ListViewControl& listView(const std::string& name) const {
    return as<win32::ListViewControl>(name, "list view");
  }
  win32::ItemListControl& items(const std::string& name) const {
    return as<win32::ItemListControl>(name, "item list");
  }
  win32::TreeControl& treeAt(const std::string& name) const {
    return as<win32::TreeControl>(name, "tree");
  }

  NativeControl* parentOf(const NativeControl& control) const {
    if (control.declared().parent.empty()) return nullptr;
    return &at(control.declared().parent);
  }

  /// The control's place in the window's client area: its own place plus
  /// the page control's origin for a page's control, plus its panel's.
  Place absolutePlace(const NativeControl& control) const {
    Place where = control.place;
    if (control.declared().page >= 0 && tabs_ && &control != tabs_) {
      Place pages = absolutePlace(*tabs_);
      where.left += pages.left;
      where.top += pages.top;
    }
    if (NativeControl* parent = parentOf(control)) {
      Place outer = absolutePlace(*parent);
      where.left += outer.left;
      where.top += outer.top;
    }
    return where;
  }

  /// True when `control` is `container` or lies in it (on its pages, in it
  /// as a panel, or in something that does).
  bool liesIn(const NativeControl& control, const NativeControl& container) const {
    if (&control == &container) return true;
    if (&container == tabs_ && control.declared().page >= 0) return true;
    NativeControl* parent = parentOf(control);
    return parent && liesIn(*parent, container);
  }

  /// A control shows when its own flag is set, its page is current (or it
  /// belongs to the window) and its panel shows.
  bool shown(const NativeControl& control) const {
    if (!control.visibleFlag) return false;
    if (control.declared().page >= 0 && control.declared().page != page_) return false;
    NativeControl* parent = parentOf(control);
    return !parent || shown(*parent);
  }

  void applyShown() {
    for (auto& control : controls_) control->show(shown(*control));
  }

  /// Z-order, top to bottom: controls in a panel, the panels that hold them,
  /// the other controls, then the page control and the panels nothing
  /// names (the page control's own backdrop) at the bottom.
  void arrangeDepth() {
    auto isHolder = [this](const NativeControl& control) {
      for (auto& other : controls_) {
        if (other->declared().parent == control.declared().name) return true;
      }
      return false;
    };
    auto depth = [&](const NativeControl& control) {
      if (!control.declared().parent.empty()) return 0;
      if (isHolder(control)) return 1;
      if (&control == tabs_) return 3;
      if (control.declared().kind == ControlKind::Panel) return 4;
      return 2;
    };
    for (int level = 0; level <= 4; ++level) {
      for (auto& control : controls_) {
        if (control->window() && depth(*control) == level) {
          // Each goes below all placed so far.
          SetWindowPos(control->window(), HWND_BOTTOM, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
      }
    }
  }

  void updateBanner() {
    if (!banner_) return;
    std::string subtitle = tabs_ ? tabs_->pageTitle(page_) : std::string();
    banner_->setBannerLines(caption(), subtitle);
  }

  WindowLayout layout_;
  Win32WindowView* owner_;
  std::thread::id uiThread_;
  HWND window_ = nullptr;
  win32::GdiObject<HFONT> font_;          // every control's font; outlives the controls
  win32::GdiObject<HBRUSH> windowBrush_;  // the window's own background, when set
  std::vector<std::unique_ptr<NativeControl>> controls_;  // in layout order: index = id - 1000
  std::map<std::string, NativeControl*> byName_;
  std::map<std::string, bool> timerEnabled_;
  win32::TabsControl* tabs_ = nullptr;
  win32::StatusBarControl* statusBar_ = nullptr;
  win32::PictureControl* banner_ = nullptr;
  std::string statusParts_[2];
  int page_ = 0;
  PointerShape pointer_ = PointerShape::Default;
  bool shapeRequested_ = false;
  unsigned shapeTransparent_ = 0;
  bool everShown_ = false;
  bool destroyed_ = false;
  bool tearingDown_ = false;
  bool quitSeen_ = false;
  int quitCode_ = 0;

  std::function<bool()> mayClose_;
  std::function<void()> destroying_;
  std::function<void(int, int)> mouseMove_;
  std::function<void()> resized_;
  std::map<int, std::function<void()>> systemCommands_;  // the system menu's items of ours

  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  bool wakePosted_ = false;  // a wake message is on its way; guarded by queueMutex_
  // The window that wakes for handed-over work; read by workers, so apart
  // from window_, which only the user-interface thread touches.
  std::atomic<HWND> postTarget_{nullptr};
};

}  // namespace

std::unique_ptr<WindowView> makeWindowView(const WindowLayout& layout) {
  auto view = std::make_unique<Win32WindowView>(layout, nullptr);
  if (!view->build()) return nullptr;
  return view;
}

std::unique_ptr<WindowView> makeOwnedWindowView(const WindowLayout& layout, WindowView& owner) {
  auto* ownerView = dynamic_cast<Win32WindowView*>(&owner);
  if (!ownerView) return nullptr;
  auto view = std::make_unique<Win32WindowView>(layout, ownerView);
  if (!view->build()) return nullptr;
  return view;
}

}  // namespace norra::platform
