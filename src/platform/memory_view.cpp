#include "platform/memory_view.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace norra::platform {
namespace {

[[noreturn]] void noSuchControl(const std::string& name) {
  // A name missing from the layout is a bug in the caller, never input.
  std::fprintf(stderr, "view: no control named %s\n", name.c_str());
  std::abort();
}

}  // namespace

MemoryView::MemoryView(const WindowLayout& layout)
    : caption_(layout.caption), uiThread_(std::this_thread::get_id()) {
  for (const ControlSpec& declared : layout.controls) {
    Control control;
    control.declared = declared;
    control.visible = declared.visible;
    control.enabled = declared.enabled;
    control.text = declared.caption;
    controls_[declared.name] = std::move(control);
  }
}

MemoryView::Control& MemoryView::at(const std::string& name) {
  auto it = controls_.find(name);
  if (it == controls_.end()) noSuchControl(name);
  return it->second;
}

const MemoryView::Control& MemoryView::at(const std::string& name) const {
  auto it = controls_.find(name);
  if (it == controls_.end()) noSuchControl(name);
  return it->second;
}

MemoryView::Row& MemoryView::rowAt(const std::string& list, int row) {
  Control& control = at(list);
  if (row < 0 || row >= static_cast<int>(control.rows.size())) {
    std::fprintf(stderr, "view: %s has no row %d\n", list.c_str(), row);
    std::abort();
  }
  return control.rows[static_cast<std::size_t>(row)];
}

const MemoryView::Row& MemoryView::rowAt(const std::string& list, int row) const {
  return const_cast<MemoryView*>(this)->rowAt(list, row);
}

void MemoryView::setVisible(const std::string& control, bool visible) {
  at(control).visible = visible;
}
bool MemoryView::visible(const std::string& control) const { return at(control).visible; }
void MemoryView::setEnabled(const std::string& control, bool enabled) {
  at(control).enabled = enabled;
}
bool MemoryView::enabled(const std::string& control) const { return at(control).enabled; }
void MemoryView::setText(const std::string& control, const std::string& text) {
  at(control).text = text;
}
std::string MemoryView::text(const std::string& control) const { return at(control).text; }
void MemoryView::setBackground(const std::string& control, unsigned colour) {
  at(control).background = colour;
}
unsigned MemoryView::background(const std::string& control) const { return at(control).background; }
void MemoryView::setChecked(const std::string& control, bool checked) {
  at(control).checked = checked;
}
bool MemoryView::checked(const std::string& control) const { return at(control).checked; }
void MemoryView::setFocus(const std::string& control) {
  at(control);
  focus_ = control;
}
void MemoryView::repaint(const std::string& control) { at(control); }

void MemoryView::deleteAllColumns(const std::string& list) { at(list).columns.clear(); }
void MemoryView::addColumn(const std::string& list, const ListColumn& column) {
  at(list).columns.push_back(column);
}
std::vector<ListColumn> MemoryView::columns(const std::string& list) const {
  return at(list).columns;
}
void MemoryView::setColumnWidth(const std::string& list, int column, int width) {
  Control& control = at(list);
  if (column >= 0 && column < static_cast<int>(control.columns.size())) {
    control.columns[static_cast<std::size_t>(column)].width = width;
  }
}
void MemoryView::deleteAllRows(const std::string& list) {
  Control& control = at(list);
  control.rows.clear();
  control.currentRow = -1;
}
int MemoryView::addRow(const std::string& list) {
  Control& control = at(list);
  control.rows.emplace_back();
  return static_cast<int>(control.rows.size()) - 1;
}
int MemoryView::rowCount(const std::string& list) const {
  return static_cast<int>(at(list).rows.size());
}
void MemoryView::setCell(const std::string& list, int row, int column, const std::string& text) {
  Row& target = rowAt(list, row);
  if (column < 0) return;
  if (static_cast<std::size_t>(column) >= target.cells.size()) target.cells.resize(column + 1);
  target.cells[static_cast<std::size_t>(column)] = text;
}
std::string MemoryView::cell(const std::string& list, int row, int column) const {
  const Row& target = rowAt(list, row);
  return column >= 0 && static_cast<std::size_t>(column) < target.cells.size()
             ? target.cells[static_cast<std::size_t>(column)]
             : std::string();
}
void MemoryView::setRowChecked(const std::string& list, int row, bool checked) {
  rowAt(list, row).checked = checked;
}
bool MemoryView::rowChecked(const std::string& list, int row) const {
  return rowAt(list, row).checked;
}
void MemoryView::setRowData(const std::string& list, int row, long long data) {
  rowAt(list, row).data = data;
}
long long MemoryView::rowData(const std::string& list, int row) const {
  return rowAt(list, row).data;
}
void MemoryView::setCurrentRow(const std::string& list, int row) {
  Control& control = at(list);
  control.currentRow = row >= 0 && row < static_cast<int>(control.rows.size()) ? row : -1;
}
int MemoryView::currentRow(const std::string& list) const { return at(list).currentRow; }

void MemoryView::setCaption(const std::string& caption) { caption_ = caption; }
std::string MemoryView::caption() const { return caption_; }
void MemoryView::setStatus(int part, const std::string& text) {
  if (part < 0 || part >= static_cast<int>(statusParts_.size())) return;
  statusParts_[static_cast<std::size_t>(part)] = text;
  statusHistory_.push_back(text);
}
std::string MemoryView::status(int part) const {
  return part >= 0 && part < static_cast<int>(statusParts_.size())
             ? statusParts_[static_cast<std::size_t>(part)]
             : std::string();
}
void MemoryView::setPage(int page) {
  page_ = page;
  pageHistory_.push_back(page);
}
int MemoryView::page() const { return page_; }
void MemoryView::showWindow(bool shown) { windowShown_ = shown; }
void MemoryView::shapeToBackground(unsigned) { shaped_ = true; }

std::string MemoryView::chooseFolder(const std::string& prompt) {
  folderPrompts_.push_back(prompt);
  if (folderAnswers_.empty()) return {};
  std::string folder = folderAnswers_.front();
  folderAnswers_.pop_front();
  return folder;
}

int MemoryView::showMessage(const std::string& text, int style, const std::string& caption) {
  messages_.push_back({text, style, caption});
  if (messageHook_) messageHook_(messages_.back());
  if (messageAnswers_.empty()) return 7;  // No, the default button of a question
  int result = messageAnswers_.front();
  messageAnswers_.pop_front();
  return result;
}

void MemoryView::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(work));
  }
  queueChanged_.notify_all();
}

void MemoryView::invoke(std::function<void()> work) {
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

void MemoryView::pumpEvents() {
  std::deque<std::function<void()>> pending;
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (queue_.empty()) {
      // Nothing to do: block briefly rather than spin, waking for new work.
      queueChanged_.wait_for(lock, std::chrono::milliseconds(2));
    }
    pending.swap(queue_);
  }
  for (auto& work : pending) work();
}

void MemoryView::onClick(const std::string& control, std::function<void()> handler) {
  at(control).onClick = std::move(handler);
}
void MemoryView::onCurrentRowChanged(const std::string& list, std::function<void()> handler) {
  at(list).onCurrentRowChanged = std::move(handler);
}

void MemoryView::click(const std::string& control) {
  Control& target = at(control);
  if (target.visible && target.enabled && target.onClick) target.onClick();
}

void MemoryView::pickRow(const std::string& list, int row) {
  Control& target = at(list);
  if (!target.visible || !target.enabled) return;
  setCurrentRow(list, row);
  if (target.onCurrentRowChanged) target.onCurrentRowChanged();
}

void MemoryView::answerMessages(std::vector<int> results) {
  messageAnswers_.insert(messageAnswers_.end(), results.begin(), results.end());
}
void MemoryView::chooseFolders(std::vector<std::string> folders) {
  folderAnswers_.insert(folderAnswers_.end(), folders.begin(), folders.end());
}
void MemoryView::onMessageShown(std::function<void(const ShownMessage&)> hook) {
  messageHook_ = std::move(hook);
}

}  // namespace norra::platform
