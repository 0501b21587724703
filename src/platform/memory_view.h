#pragma once
// The in-memory view: every control of a layout with its state, no window.
// The console front end runs the updater with it, and tests drive it like a
// user: they read what is shown, click, pick rows, and script the answers
// to message boxes and folder dialogs.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/view.h"

namespace norra::platform {

class MemoryView final : public View {
 public:
  /// One message box as the user saw it.
  struct ShownMessage {
    std::string text;
    int style;
    std::string caption;
  };

  explicit MemoryView(const WindowLayout& layout);

  // View.
  void setVisible(const std::string& control, bool visible) override;
  bool visible(const std::string& control) const override;
  void setEnabled(const std::string& control, bool enabled) override;
  bool enabled(const std::string& control) const override;
  void setText(const std::string& control, const std::string& text) override;
  std::string text(const std::string& control) const override;
  void setBackground(const std::string& control, unsigned colour) override;
  void setChecked(const std::string& control, bool checked) override;
  bool checked(const std::string& control) const override;
  void setFocus(const std::string& control) override;
  void repaint(const std::string& control) override;
  void deleteAllColumns(const std::string& list) override;
  void addColumn(const std::string& list, const ListColumn& column) override;
  std::vector<ListColumn> columns(const std::string& list) const override;
  void setColumnWidth(const std::string& list, int column, int width) override;
  void deleteAllRows(const std::string& list) override;
  int addRow(const std::string& list) override;
  int rowCount(const std::string& list) const override;
  void setCell(const std::string& list, int row, int column, const std::string& text) override;
  std::string cell(const std::string& list, int row, int column) const override;
  void setRowChecked(const std::string& list, int row, bool checked) override;
  bool rowChecked(const std::string& list, int row) const override;
  void setRowData(const std::string& list, int row, long long data) override;
  long long rowData(const std::string& list, int row) const override;
  void setCurrentRow(const std::string& list, int row) override;
  int currentRow(const std::string& list) const override;
  int rowAtPoint(const std::string& list, int x, int y) const override;
  void deleteAllItems(const std::string& control) override;
  int addItem(const std::string& control, const std::string& text) override;
  int itemCount(const std::string& control) const override;
  std::string itemText(const std::string& control, int item) const override;
  void setItemChecked(const std::string& control, int item, bool checked) override;
  bool itemChecked(const std::string& control, int item) const override;
  void setCurrentItem(const std::string& control, int item) override;
  int currentItem(const std::string& control) const override;
  void deleteAllNodes(const std::string& tree) override;
  int addNode(const std::string& tree, int parent, const std::string& text,
              long long data) override;
  int nodeCount(const std::string& tree) const override;
  std::string nodeText(const std::string& tree, int node) const override;
  long long nodeData(const std::string& tree, int node) const override;
  int nodeParent(const std::string& tree, int node) const override;
  void expandNode(const std::string& tree, int node) override;
  void selectNode(const std::string& tree, int node) override;
  int selectedNode(const std::string& tree) const override;
  void setProgress(const std::string& bar, int position, int maximum) override;
  int progress(const std::string& bar) const override;
  int progressMaximum(const std::string& bar) const;
  void setPlace(const std::string& control, const Place& place) override;
  Place place(const std::string& control) const override;
  void setPointer(PointerShape shape) override;
  Place windowPlace() const override;
  Place clientPlace() const override;
  void setWindowSize(int width, int height) override;
  void startTimer(const std::string& timer, int intervalMs) override;
  void stopTimer(const std::string& timer) override;
  void setCaption(const std::string& caption) override;
  std::string caption() const override;
  void setStatus(int part, const std::string& text) override;
  std::string status(int part) const override;
  void setPage(int page) override;
  int page() const override;
  void showWindow(bool shown) override;
  void shapeToBackground(unsigned transparent) override;
  std::string chooseFolder(const std::string& prompt) override;
  int showMessage(const std::string& text, int style, const std::string& caption) override;
  void post(std::function<void()> work) override;
  void invoke(std::function<void()> work) override;
  void pumpEvents() override;
  void pumpPendingEvents() override;
  void onClick(const std::string& control, std::function<void()> handler) override;
  void onCurrentRowChanged(const std::string& list, std::function<void()> handler) override;
  void onSelectionChanged(const std::string& control, std::function<void()> handler) override;
  void onMousePress(const std::string& control,
                    std::function<EventResult(const MousePress&)> handler) override;
  void onKey(const std::string& control, std::function<EventResult(int key)> handler) override;
  void onTick(const std::string& timer, std::function<void()> handler) override;
  void onMouseMove(std::function<void(int x, int y)> handler) override;
  void onResized(std::function<void()> handler) override;

  /// The in-memory list geometry that rowAtPoint answers by: a header of
  /// kHeaderHeight pixels, then rows of kRowHeight pixels each.
  static constexpr int kHeaderHeight = 20;
  static constexpr int kRowHeight = 18;
  /// The in-memory window frame: borders of kFrameBorder pixels on every
  /// side and a caption of kCaptionHeight pixels, as a window of fixed size
  /// with a caption has on Windows' classic look.
  static constexpr int kFrameBorder = 3;
  static constexpr int kCaptionHeight = 19;

  // What a user would do.
  /// Clicks a control: runs its click handler when it is visible and enabled
  /// (and so is the panel it lies in). A check box turns over and a radio
  /// button selects itself first, as the real controls do.
  void click(const std::string& control);
  /// Makes `row` the current row of a list, as a mouse press would, and runs
  /// the list's handler.
  void pickRow(const std::string& list, int row);
  /// Presses a mouse button at (x, y) of a control. The control's press
  /// handler runs first; unless it swallows the press, a list view then does
  /// what a list view does: a left press or double click on a row makes it
  /// current (raising the row-change handler), and one inside the check-box
  /// strip (x 3 to 20) toggles the row's box. Returns what the handler said.
  EventResult press(const std::string& control, MouseButton button, int x, int y);
  /// press() at x of the middle of `row`.
  EventResult pressRow(const std::string& list, int row, int x,
                       MouseButton button = MouseButton::Left);
  /// A key going down in a control: the key handler runs, then, unless it
  /// swallowed it, Space toggles the current row's box of a list view.
  EventResult pressKey(const std::string& control, int key);
  /// Chooses an item of a combo as a user does: it becomes current and the
  /// selection handler runs. Ignored when the combo is hidden or disabled.
  void chooseItem(const std::string& control, int item);
  /// Selects a tree node as a user does: it becomes selected and the
  /// selection handler runs.
  void pickNode(const std::string& tree, int node);
  /// Moves the mouse over the main window.
  void moveMouse(int x, int y);
  /// Resizes the main window and raises its size event.
  void resize(int width, int height);
  /// Runs a timer's tick handler once, as its interval passing would; false
  /// when the timer is not running. (pumpEvents also runs the handlers of
  /// running timers whose interval has passed, so unattended runs tick.)
  bool tick(const std::string& timer);

  // The script of the user's answers, consumed in order.
  /// Answers for the next message boxes (6 Yes, 7 No); unscripted boxes get No.
  void answerMessages(std::vector<int> results);
  /// How boxes are answered once the scripted answers are used up (without
  /// it: No, the default button of a question).
  void answerWith(std::function<int(const ShownMessage&)> answerer);
  /// Folders for the next folder dialogs ("" cancels); unscripted ones cancel.
  void chooseFolders(std::vector<std::string> folders);
  /// A hook run on the user-interface thread whenever a message box shows,
  /// before it returns (a test uses it to act "while the box is up").
  void onMessageShown(std::function<void(const ShownMessage&)> hook);

  // What the user saw.
  const std::vector<ShownMessage>& messages() const { return messages_; }
  const std::vector<std::string>& statusHistory() const { return statusHistory_; }
  const std::vector<std::string>& folderPrompts() const { return folderPrompts_; }
  std::vector<int> pageHistory() const { return pageHistory_; }
  bool windowShown() const { return windowShown_; }
  bool shaped() const { return shaped_; }
  PointerShape pointer() const { return pointer_; }
  std::vector<PointerShape> pointerHistory() const { return pointerHistory_; }
  bool expanded(const std::string& tree, int node) const;
  bool timerRunning(const std::string& timer) const;
  int timerInterval(const std::string& timer) const;
  unsigned background(const std::string& control) const;
  std::string focused() const { return focus_; }

 private:
  // Runs what is pending; when there was nothing, waits up to `idleWait`.
  void pump(std::chrono::milliseconds idleWait);
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
    long long data = 0;
  };
  struct Item {
    std::string text;
    bool checked = false;
  };
  struct Node {
    std::string text;
    long long data = 0;
    int parent = -1;
    bool expanded = false;
  };
  struct Control {
    ControlLayout declared;
    Place place;
    std::vector<Item> items;
    int currentItem = -1;
    std::vector<Node> nodes;
    int selectedNode = -1;
    int progress = 0;
    int progressMaximum = 100;
    int timerInterval = 0;  // 0: stopped
    std::chrono::steady_clock::time_point timerDue;
    std::function<void()> onSelectionChanged;
    std::function<EventResult(const MousePress&)> onMousePress;
    std::function<EventResult(int)> onKey;
    std::function<void()> onTick;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    std::string text;
    unsigned background = 0;
    std::vector<ListColumn> columns;
    std::vector<Row> rows;
    int currentRow = -1;
    std::function<void()> onClick;
    std::function<void()> onCurrentRowChanged;
  };

  /// Visible and enabled, and so is every panel it lies in.
  bool usable(const std::string& control) const;
  Control& at(const std::string& name);
  const Control& at(const std::string& name) const;
  Row& rowAt(const std::string& list, int row);
  const Row& rowAt(const std::string& list, int row) const;

  std::map<std::string, Control> controls_;
  std::string windowName_;
  unsigned windowBackground_ = 0;
  std::string caption_;
  std::vector<std::string> statusParts_ = {"", ""};
  int page_ = 0;
  bool windowShown_ = true;
  bool shaped_ = false;
  std::string focus_;
  Place windowPlace_;
  PointerShape pointer_ = PointerShape::Default;
  std::vector<PointerShape> pointerHistory_;
  std::function<void(int, int)> onMouseMove_;
  std::function<void()> onResized_;

  std::deque<int> messageAnswers_;
  std::deque<std::string> folderAnswers_;
  std::function<void(const ShownMessage&)> messageHook_;
  std::function<int(const ShownMessage&)> answerer_;
  std::vector<ShownMessage> messages_;
  std::vector<std::string> statusHistory_;
  std::vector<std::string> folderPrompts_;
  std::vector<int> pageHistory_;

  std::thread::id uiThread_;  // the thread that made the view owns it
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace norra::platform
