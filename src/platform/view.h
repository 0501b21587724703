#pragma once
// The abstract view: the windows of the updater as named controls with
// properties and events, so that the wizard and the start-up are written
// without a toolkit. Realisations build their controls from a WindowLayout
// (declared once, in wizard/) and differ only in how they show them: the
// in-memory view (tests, console) keeps the state and records what a user
// would see; the Win32 view shows real windows.
//
// Threads: a view belongs to the user-interface thread; every method but
// post() and invoke() is called there only. Workers hand work over with
// post() (asynchronous) or invoke() (synchronous: the caller waits until the
// user-interface thread has run it, as the feedback event of a label does).
// Waiting loops call pumpEvents(), which runs what was handed over and then
// blocks briefly, so a wait never spins a core.
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/ui_thread.h"

namespace norra::platform {

enum class ControlKind {
  Picture,
  Panel,
  Line,
  Button,
  Label,
  Edit,
  ListView,
  Tree,
  Combo,
  ListBox,
  ProgressBar,
  StatusBar,
  Tabs,
  Timer,
  Marker,
  CheckList,  ///< a list box whose items have check boxes
  CheckBox,
  RadioButton,
  GroupBox
};

/// Extra looks of a declared control, as bits.
namespace control_style {
inline constexpr unsigned kReadOnly = 0x01;    ///< an edit the user cannot change
inline constexpr unsigned kMultiLine = 0x02;   ///< an edit or label of several lines
inline constexpr unsigned kCheckBoxes = 0x04;  ///< a list view whose rows have check boxes
inline constexpr unsigned kDefault = 0x08;     ///< the default button of its window
inline constexpr unsigned kPassword = 0x10;    ///< an edit that shows dots, not what is typed
}  // namespace control_style

/// A rectangle in pixels: left, top, width, height.
struct Place {
  int left = 0, top = 0, width = 0, height = 0;
};

/// The shapes of the mouse pointer the updater sets.
enum class PointerShape { Default, Wait, SizeWestEast, SizeNorthSouth, SizeNeSw, SizeNwSe };

/// A mouse press on a control, in pixels of that control's client area.
enum class MouseButton { Left, LeftDouble, Right };
struct MousePress {
  MouseButton button;
  int x, y;
};

/// What a press or key handler did with the event: pass lets the control
/// handle it as usual (select, toggle), swallow keeps it from the control.
enum class EventResult { Pass, Swallow };

/// One control as declared: where it is and how it starts.
struct ControlLayout {
  std::string name;  ///< "<kind>_<purpose>", such as 超级按钮_下一步
  ControlKind kind;
  int page;  ///< the page of the tab control it lies on, -1 for the window itself
  int left, top, width, height;
  std::string caption;
  bool visible = true;
  bool enabled = true;
  unsigned style = 0;  ///< control_style bits
  /// The panel or group box it lies in ("" for none); its place is then
  /// relative to that control, and it shows only while that control shows.
  std::string parent = {};
  /// The items a combo box starts with.
  std::vector<std::string> items = {};
};

/// A window as declared: its controls and, for a wizard, its page titles.
struct WindowLayout {
  std::string name;
  std::string caption;
  int left, top, width, height;  ///< outer place and size
  std::vector<std::string> pageTitles;
  std::vector<ControlLayout> controls;
  /// The client height the controls need, when the declared outer height
  /// leaves less: the real window is then made that much taller. 0: none.
  int minimumClientHeight = 0;
};

/// A list-view column.
struct ListColumn {
  std::string title;
  int width;
};

class View : public MessageBoxes, public UiThread {
 public:
  ~View() override = default;

  // Every control property below names a control of the layout; naming one
  // that does not exist is a programming error.
  virtual void setVisible(const std::string& control, bool visible) = 0;
  virtual bool visible(const std::string& control) const = 0;
  virtual void setEnabled(const std::string& control, bool enabled) = 0;
  virtual bool enabled(const std::string& control) const = 0;
  virtual void setText(const std::string& control, const std::string& text) = 0;
  virtual std::string text(const std::string& control) const = 0;
  /// `control` may also be the window's own name (WindowLayout::name).
  virtual void setBackground(const std::string& control, unsigned colour) = 0;
  virtual void setChecked(const std::string& control, bool checked) = 0;
  virtual bool checked(const std::string& control) const = 0;
  virtual void setFocus(const std::string& control) = 0;
  virtual void repaint(const std::string& control) = 0;

  // List views.
  virtual void deleteAllColumns(const std::string& list) = 0;
  virtual void addColumn(const std::string& list, const ListColumn& column) = 0;
  virtual std::vector<ListColumn> columns(const std::string& list) const = 0;
  virtual void setColumnWidth(const std::string& list, int column, int width) = 0;
  virtual void deleteAllRows(const std::string& list) = 0;
  virtual int addRow(const std::string& list) = 0;  ///< the new row's index
  virtual int rowCount(const std::string& list) const = 0;
  virtual void setCell(const std::string& list, int row, int column, const std::string& text) = 0;
  virtual std::string cell(const std::string& list, int row, int column) const = 0;
  virtual void setRowChecked(const std::string& list, int row, bool checked) = 0;
  virtual bool rowChecked(const std::string& list, int row) const = 0;
  virtual void setRowData(const std::string& list, int row, long long data) = 0;
  virtual long long rowData(const std::string& list, int row) const = 0;
  virtual void setCurrentRow(const std::string& list, int row) = 0;
  virtual int currentRow(const std::string& list) const = 0;  ///< -1 when none
  /// The row under a point of the list's client area, or -1 (header, empty
  /// space below the last row).
  virtual int rowAtPoint(const std::string& list, int x, int y) const = 0;

  // Item lists: combo boxes, list boxes and check lists.
  virtual void deleteAllItems(const std::string& control) = 0;
  virtual int addItem(const std::string& control, const std::string& text) = 0;  ///< its index
  virtual int itemCount(const std::string& control) const = 0;
  virtual std::string itemText(const std::string& control, int item) const = 0;
  virtual void setItemChecked(const std::string& control, int item, bool checked) = 0;
  virtual bool itemChecked(const std::string& control, int item) const = 0;
  /// Makes `item` the chosen one (-1: none) without raising the selection
  /// event, as a program's own choice does not.
  virtual void setCurrentItem(const std::string& control, int item) = 0;
  virtual int currentItem(const std::string& control) const = 0;  ///< -1 when none

  // Trees. Nodes are numbered 0, 1, 2... in the order they were added;
  // deleteAllNodes starts again from 0.
  virtual void deleteAllNodes(const std::string& tree) = 0;
  /// Adds a node as the last child of `parent` (-1: at the top); its index.
  virtual int addNode(const std::string& tree, int parent, const std::string& text,
                      long long data) = 0;
  virtual int nodeCount(const std::string& tree) const = 0;
  virtual std::string nodeText(const std::string& tree, int node) const = 0;
  virtual long long nodeData(const std::string& tree, int node) const = 0;
  virtual int nodeParent(const std::string& tree, int node) const = 0;  ///< -1 at the top
  virtual void expandNode(const std::string& tree, int node) = 0;
  /// Selects a node (-1: none) without raising the selection event.
  virtual void selectNode(const std::string& tree, int node) = 0;
  virtual int selectedNode(const std::string& tree) const = 0;  ///< -1 when none

  // Progress bars.
  virtual void setProgress(const std::string& bar, int position, int maximum) = 0;
  virtual int progress(const std::string& bar) const = 0;

  // Places and the pointer.
  virtual void setPlace(const std::string& control, const Place& place) = 0;
  virtual Place place(const std::string& control) const = 0;
  virtual void setPointer(PointerShape shape) = 0;
  /// The window's outer place and size (frame and caption included).
  virtual Place windowPlace() const = 0;
  /// The window's client area, inside its frame and caption: left and top
  /// are 0, width and height its size. The frame's share, windowPlace()'s
  /// size less this one, stays the same whatever the window's size.
  virtual Place clientPlace() const = 0;
  /// Gives the window a new outer size; its position stays. The window's
  /// size event is raised as when the user resizes it.
  virtual void setWindowSize(int width, int height) = 0;

  // Timers: a started timer raises its tick event every `intervalMs` on the
  // user-interface thread until stopped.
  virtual void startTimer(const std::string& timer, int intervalMs) = 0;
  virtual void stopTimer(const std::string& timer) = 0;

  // The window.
  virtual void setCaption(const std::string& caption) = 0;
  virtual std::string caption() const = 0;
  virtual void setStatus(int part, const std::string& text) = 0;
  virtual std::string status(int part) const = 0;
  virtual void setPage(int page) = 0;
  virtual int page() const = 0;
  virtual void showWindow(bool shown) = 0;
  /// Gives the window the outline of its background picture, `transparent`
  /// the colour left out.
  virtual void shapeToBackground(unsigned transparent) = 0;

  // Dialogs.
  /// The folder the user chose, without a trailing "\", or "" when cancelled.
  virtual std::string chooseFolder(const std::string& prompt) = 0;

  // Threads: post, invoke and the pumps come from UiThread.

  // Events: the handler of a control's click or of a list's current-row change.
  virtual void onClick(const std::string& control, std::function<void()> handler) = 0;
  virtual void onCurrentRowChanged(const std::string& list, std::function<void()> handler) = 0;
  /// A tree's selected node changed, or the user chose an item of a combo.
  virtual void onSelectionChanged(const std::string& control, std::function<void()> handler) = 0;
  /// A mouse press on a control, before the control handles it.
  virtual void onMousePress(const std::string& control,
                            std::function<EventResult(const MousePress&)> handler) = 0;
  /// A key pressed or released in a control (virtual-key code; 32 is Space),
  /// before the control handles it.
  virtual void onKey(const std::string& control, std::function<EventResult(int key)> handler) = 0;
  /// A timer's tick.
  virtual void onTick(const std::string& timer, std::function<void()> handler) = 0;
  /// The mouse moved over the main window itself (window coordinates).
  virtual void onMouseMove(std::function<void(int x, int y)> handler) = 0;
  /// The main window's size changed.
  virtual void onResized(std::function<void()> handler) = 0;
};

}  // namespace norra::platform
