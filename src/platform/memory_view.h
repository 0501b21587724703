#pragma once
// The in-memory view: every control of a layout with its state, no window.
// The console front end runs the updater with it, and tests drive it like a
// user: they read what is shown, click, pick rows, and script the answers
// to message boxes and folder dialogs.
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
  void onClick(const std::string& control, std::function<void()> handler) override;
  void onCurrentRowChanged(const std::string& list, std::function<void()> handler) override;

  // What a user would do.
  /// Clicks a control: runs its click handler when it is visible and enabled.
  void click(const std::string& control);
  /// Makes `row` the current row of a list, as a mouse press would, and runs
  /// the list's handler.
  void pickRow(const std::string& list, int row);

  // The script of the user's answers, consumed in order.
  /// Answers for the next message boxes (6 Yes, 7 No); unscripted boxes get No.
  void answerMessages(std::vector<int> results);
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
  unsigned background(const std::string& control) const;
  std::string focused() const { return focus_; }

 private:
  struct Row {
    std::vector<std::string> cells;
    bool checked = false;
    long long data = 0;
  };
  struct Control {
    ControlSpec declared;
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

  Control& at(const std::string& name);
  const Control& at(const std::string& name) const;
  Row& rowAt(const std::string& list, int row);
  const Row& rowAt(const std::string& list, int row) const;

  std::map<std::string, Control> controls_;
  std::string caption_;
  std::vector<std::string> statusParts_ = {"", ""};
  int page_ = 0;
  bool windowShown_ = true;
  bool shaped_ = false;
  std::string focus_;

  std::deque<int> messageAnswers_;
  std::deque<std::string> folderAnswers_;
  std::function<void(const ShownMessage&)> messageHook_;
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
