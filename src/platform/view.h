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
  Marker
};

/// One control as declared: where it is and how it starts.
struct ControlSpec {
  std::string name;  ///< "<kind>_<purpose>", such as 超级按钮_下一步
  ControlKind kind;
  int page;  ///< the page of the tab control it lies on, -1 for the window itself
  int left, top, width, height;
  std::string caption;
  bool visible = true;
  bool enabled = true;
};

/// A window as declared: its controls and, for a wizard, its page titles.
struct WindowLayout {
  std::string name;
  std::string caption;
  int left, top, width, height;
  std::vector<std::string> pageTitles;
  std::vector<ControlSpec> controls;
};

/// A list-view column.
struct ListColumn {
  std::string title;
  int width;
};

class View : public MessageBoxes {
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

  // Threads.
  /// Runs `work` on the user-interface thread later; callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  /// Runs `work` on the user-interface thread and waits until it has run;
  /// callable from any thread (on the user-interface thread it runs at once).
  virtual void invoke(std::function<void()> work) = 0;
  /// Runs what is pending (window events and handed-over work), then blocks
  /// briefly when there was nothing to do.
  virtual void pumpEvents() = 0;

  // Events: the handler of a control's click or of a list's current-row change.
  virtual void onClick(const std::string& control, std::function<void()> handler) = 0;
  virtual void onCurrentRowChanged(const std::string& list, std::function<void()> handler) = 0;
};

}  // namespace norra::platform
