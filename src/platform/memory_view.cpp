/*
 * Keeps every control of a window layout as plain state in a map keyed by control name, so View
 * calls read and write fields instead of a window. An unknown control name aborts the process with
 * a message on stderr, and so does an out-of-range index given to the per-row, per-item and
 * per-node accessors; choosing a current row, item or node out of range clears the choice instead.
 * User actions such as click, press, pressKey, chooseItem, pickRow and pickNode first check
 * usable(), then apply the built-in behaviour of the control kind and then run the registered
 * handler. post() queues work from any thread, and it runs when pumpEvents or pumpPendingEvents is
 * called, which also fires due timers. Message boxes and folder dialogs take their answers from
 * scripted queues and record what was asked.
 */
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

// Works like noSuchControl for an index outside a control's items or nodes; `what` names the kind
// of entry in the message.
[[noreturn]] void noSuchEntry(const std::string& name, const char* what, int index) {
  std::fprintf(stderr, "view: %s has no %s %d\n", name.c_str(), what, index);
  std::abort();
}

// Bounds-checks and then returns a reference into `entries`. Because Entries is deduced, a const
// vector from the const at() gives a const reference, so getters and setters share this one check.
template <typename Entries>
auto& entryAt(Entries& entries, const std::string& name, const char* what, int index) {
  if (index < 0 || index >= static_cast<int>(entries.size())) noSuchEntry(name, what, index);
  return entries[static_cast<std::size_t>(index)];
}

// The check-box strip at the left end of a row, where a press toggles the box.
constexpr int kCheckStripLeft = 3;
constexpr int kCheckStripRight = 20;
// The key value that pressKey treats as Space when it toggles a list row's box.
constexpr int kSpaceKey = 32;

}  // namespace

// The window itself is not entered in controls_; only its name is kept, so setBackground and
// background can tell it apart.
MemoryView::MemoryView(const WindowLayout& layout)
    : windowName_(layout.name),
      caption_(layout.caption),
      windowPlace_{layout.left, layout.top, layout.width, layout.height},
      uiThread_(std::this_thread::get_id()) {
  for (const ControlLayout& declared : layout.controls) {
    Control control;
    control.declared = declared;
    control.place = {declared.left, declared.top, declared.width, declared.height};
    control.visible = declared.visible;
    control.enabled = declared.enabled;
    control.text = declared.caption;
    // Every declared item starts unchecked.
    for (const std::string& item : declared.items) control.items.push_back({item, false});
    // A combo shows its declared caption by having that item chosen, as a
    // drop-down list can show nothing else.
    for (std::size_t i = 0; i < declared.items.size(); ++i) {
      if (declared.kind == ControlKind::Combo && declared.items[i] == declared.caption) {
        control.currentItem = static_cast<int>(i);
        // Only the first matching item is chosen. With items {"A", "B"} and caption "B",
        // currentItem is 1; with no match it stays -1 while text still holds the caption.
        break;
      }
    }
    // A later control declared with the same name replaces the earlier one.
    controls_[declared.name] = std::move(control);
  }
}

// find is used rather than operator[], which would quietly insert a default control for an unknown
// name instead of aborting.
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
  // The const_cast only reuses the non-const lookup and its abort; rowAt changes nothing.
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
  // The window's name is not a key in controls_, so it is checked first; at() would abort on it.
  if (control == windowName_) {
    windowBackground_ = colour;
    return;
  }
  at(control).background = colour;
}
unsigned MemoryView::background(const std::string& control) const {
  return control == windowName_ ? windowBackground_ : at(control).background;
}
void MemoryView::setChecked(const std::string& control, bool checked) {
  at(control).checked = checked;
}
bool MemoryView::checked(const std::string& control) const { return at(control).checked; }
void MemoryView::setFocus(const std::string& control) {
  // This call only checks the name and aborts for an unknown one; focus is kept as a name, not as
  // a control reference.
  at(control);
  focus_ = control;
}
// There is nothing to draw, so only the name is checked.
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
  // An out-of-range column is ignored here, whereas a bad row index aborts in rowAt.
  if (column >= 0 && column < static_cast<int>(control.columns.size())) {
    control.columns[static_cast<std::size_t>(column)].width = width;
  }
}
void MemoryView::deleteAllRows(const std::string& list) {
  Control& control = at(list);
  control.rows.clear();
  // The current row is cleared with the rows, so it never points past the end.
  control.currentRow = -1;
}
int MemoryView::addRow(const std::string& list) {
  Control& control = at(list);
  // A new row has no cells, is unchecked and has data 0. The returned index is its position.
  control.rows.emplace_back();
  return static_cast<int>(control.rows.size()) - 1;
}
int MemoryView::rowCount(const std::string& list) const {
  return static_cast<int>(at(list).rows.size());
}
void MemoryView::setCell(const std::string& list, int row, int column, const std::string& text) {
  Row& target = rowAt(list, row);
  // A bad row aborts, but a negative column is silently ignored.
  if (column < 0) return;
  // Cells grow on demand: setCell(list, 0, 3, "x") on an empty row leaves four cells, the first
  // three empty.
  if (static_cast<std::size_t>(column) >= target.cells.size()) target.cells.resize(column + 1);
  target.cells[static_cast<std::size_t>(column)] = text;
}
std::string MemoryView::cell(const std::string& list, int row, int column) const {
  const Row& target = rowAt(list, row);
  // A cell never set, or a negative column, reads as "".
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
  // An out-of-range row clears the choice to -1. No handler runs here; pickRow and press raise
  // onCurrentRowChanged.
  control.currentRow = row >= 0 && row < static_cast<int>(control.rows.size()) ? row : -1;
}
int MemoryView::currentRow(const std::string& list) const { return at(list).currentRow; }

int MemoryView::rowAtPoint(const std::string& list, int x, int y) const {
  const Control& control = at(list);
  // x and y are relative to the control. Only x is checked against the control's width, and the
  // height is never checked.
  if (x < 0 || x >= control.place.width || y < kHeaderHeight) return -1;
  // With header 20 and rows 18 high, y 20 to 37 is row 0 and y 56 gives (56 - 20) / 18 = 2. A row
  // past the last one gives -1.
  int row = (y - kHeaderHeight) / kRowHeight;
  return row < static_cast<int>(control.rows.size()) ? row : -1;
}

void MemoryView::deleteAllItems(const std::string& control) {
  Control& target = at(control);
  target.items.clear();
  // The current item is cleared with the items.
  target.currentItem = -1;
}
int MemoryView::addItem(const std::string& control, const std::string& text) {
  Control& target = at(control);
  target.items.push_back({text, false});
  return static_cast<int>(target.items.size()) - 1;
}
int MemoryView::itemCount(const std::string& control) const {
  return static_cast<int>(at(control).items.size());
}
std::string MemoryView::itemText(const std::string& control, int item) const {
  return entryAt(at(control).items, control, "item", item).text;
}
void MemoryView::setItemChecked(const std::string& control, int item, bool checked) {
  entryAt(at(control).items, control, "item", item).checked = checked;
}
bool MemoryView::itemChecked(const std::string& control, int item) const {
  return entryAt(at(control).items, control, "item", item).checked;
}
void MemoryView::setCurrentItem(const std::string& control, int item) {
  Control& target = at(control);
  // Out of range clears the choice to -1 and leaves a combo's text unchanged.
  target.currentItem = item >= 0 && item < static_cast<int>(target.items.size()) ? item : -1;
  // A combo shows its chosen item as its text.
  if (target.declared.kind == ControlKind::Combo && target.currentItem >= 0) {
    // Indexing by `item` is the same as by currentItem, since both are equal whenever currentItem
    // >= 0.
    target.text = target.items[static_cast<std::size_t>(item)].text;
  }
}
int MemoryView::currentItem(const std::string& control) const { return at(control).currentItem; }

void MemoryView::deleteAllNodes(const std::string& tree) {
  Control& target = at(tree);
  target.nodes.clear();
  target.selectedNode = -1;
}
int MemoryView::addNode(const std::string& tree, int parent, const std::string& text,
                        long long data) {
  Control& target = at(tree);
  // -1 makes a root. Any other parent must already exist or the process aborts, so a parent's
  // index is always below its children's.
  if (parent != -1) entryAt(target.nodes, tree, "node", parent);
  target.nodes.push_back({text, data, parent, false});
  return static_cast<int>(target.nodes.size()) - 1;
}
int MemoryView::nodeCount(const std::string& tree) const {
  return static_cast<int>(at(tree).nodes.size());
}
std::string MemoryView::nodeText(const std::string& tree, int node) const {
  return entryAt(at(tree).nodes, tree, "node", node).text;
}
long long MemoryView::nodeData(const std::string& tree, int node) const {
  return entryAt(at(tree).nodes, tree, "node", node).data;
}
int MemoryView::nodeParent(const std::string& tree, int node) const {
  return entryAt(at(tree).nodes, tree, "node", node).parent;
}
void MemoryView::expandNode(const std::string& tree, int node) {
  // Nodes are only ever expanded here; nothing in this view collapses one.
  entryAt(at(tree).nodes, tree, "node", node).expanded = true;
}
bool MemoryView::expanded(const std::string& tree, int node) const {
  return entryAt(at(tree).nodes, tree, "node", node).expanded;
}
void MemoryView::selectNode(const std::string& tree, int node) {
  Control& target = at(tree);
  // An out-of-range node clears the selection to -1 without aborting.
  target.selectedNode = node >= 0 && node < static_cast<int>(target.nodes.size()) ? node : -1;
}
int MemoryView::selectedNode(const std::string& tree) const { return at(tree).selectedNode; }

void MemoryView::setProgress(const std::string& bar, int position, int maximum) {
  Control& target = at(bar);
  // Both values are stored as given; the position is not clamped to 0..maximum.
  target.progress = position;
  target.progressMaximum = maximum;
}
int MemoryView::progress(const std::string& bar) const { return at(bar).progress; }
int MemoryView::progressMaximum(const std::string& bar) const { return at(bar).progressMaximum; }

void MemoryView::setPlace(const std::string& control, const Place& place) {
  at(control).place = place;
}
Place MemoryView::place(const std::string& control) const { return at(control).place; }
void MemoryView::setPointer(PointerShape shape) {
  // Only changes are recorded: setting the same shape twice adds one history entry.
  if (shape != pointer_) pointerHistory_.push_back(shape);
  pointer_ = shape;
}
Place MemoryView::windowPlace() const { return windowPlace_; }
Place MemoryView::clientPlace() const {
  // A 400 by 300 window gives a client area of 394 by 275 (300 - 6 - 19).
  return {0, 0, windowPlace_.width - 2 * kFrameBorder,
          windowPlace_.height - 2 * kFrameBorder - kCaptionHeight};
}
// Goes through resize, so the onResized handler runs for a size set by the logic too.
void MemoryView::setWindowSize(int width, int height) { resize(width, height); }

void MemoryView::startTimer(const std::string& timer, int intervalMs) {
  Control& target = at(timer);
  // A non-positive interval becomes 1 ms, so a started timer always counts as running. Restarting
  // moves the due time to one interval from now.
  target.timerInterval = intervalMs > 0 ? intervalMs : 1;
  target.timerDue =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(target.timerInterval);
}
// Stopping keeps the tick handler, so the timer can be restarted without registering it again.
void MemoryView::stopTimer(const std::string& timer) { at(timer).timerInterval = 0; }
bool MemoryView::timerRunning(const std::string& timer) const {
  return at(timer).timerInterval > 0;
}
int MemoryView::timerInterval(const std::string& timer) const { return at(timer).timerInterval; }

void MemoryView::setCaption(const std::string& caption) { caption_ = caption; }
std::string MemoryView::caption() const { return caption_; }
void MemoryView::setStatus(int part, const std::string& text) {
  // There are exactly two parts; any other part is dropped and is not recorded in the history.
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
  // Every call is recorded, even when the page does not change, unlike the pointer history.
  pageHistory_.push_back(page);
}
int MemoryView::page() const { return page_; }
void MemoryView::showWindow(bool shown) { windowShown_ = shown; }
// The colour is ignored; only the fact of shaping is recorded.
void MemoryView::shapeToBackground(unsigned) { shaped_ = true; }

std::string MemoryView::chooseFolder(const std::string& prompt) {
  // The prompt is recorded before any answer is taken. When the queue is empty the dialog gives
  // "", which counts as cancelled.
  folderPrompts_.push_back(prompt);
  if (folderAnswers_.empty()) return {};
  std::string folder = folderAnswers_.front();
  folderAnswers_.pop_front();
  return folder;
}

int MemoryView::showMessage(const std::string& text, int style, const std::string& caption) {
  messages_.push_back({text, style, caption});
  // The hook runs after recording but before the answer is chosen, so a test can act while the box
  // is up. Scripted answers come first, then the answerer, then 7.
  if (messageHook_) messageHook_(messages_.back());
  if (messageAnswers_.empty()) {
    return answerer_ ? answerer_(messages_.back()) : 7;  // No, the default button
  }
  int result = messageAnswers_.front();
  messageAnswers_.pop_front();
  return result;
}

void MemoryView::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(work));
  }
  // Notifying after the lock is released means a woken pump does not block again at once on the
  // mutex.
  queueChanged_.notify_all();
}

void MemoryView::invoke(std::function<void()> work) {
  // Called on the user-interface thread itself, waiting would never end.
  if (std::this_thread::get_id() == uiThread_) {
    work();
    return;
  }
  // std::function needs a copyable callable and std::promise can only be moved, so the promise is
  // shared. The caller returns only after some thread pumps the queue and runs the work.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post([work = std::move(work), done] {
    work();
    done->set_value();
  });
  finished.wait();
}

// Waits up to 2 ms when idle; pumpPendingEvents never waits.
void MemoryView::pumpEvents() { pump(std::chrono::milliseconds(2)); }

void MemoryView::pumpPendingEvents() { pump(std::chrono::milliseconds(0)); }

void MemoryView::pump(std::chrono::milliseconds idleWait) {
  std::deque<std::function<void()>> pending;
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    if (queue_.empty() && idleWait.count() > 0) {
      // Nothing to do: block briefly rather than spin, waking for new work.
      queueChanged_.wait_for(lock, idleWait);
    }
    // The whole queue is taken under the lock and run outside it, so work may post() more without
    // deadlock. Work posted during this pump waits for the next one.
    pending.swap(queue_);
  }
  for (auto& work : pending) work();
  // Timers whose interval has passed tick once each pump, as a window's
  // timer messages do (they never pile up).
  auto now = std::chrono::steady_clock::now();
  for (auto& [name, control] : controls_) {
    if (control.timerInterval <= 0 || now < control.timerDue) continue;
    // The next due time is counted from now, not from the old due time. A 100 ms timer pumped 350
    // ms late fires once and is next due 100 ms later.
    control.timerDue = now + std::chrono::milliseconds(control.timerInterval);
    if (control.onTick) control.onTick();
  }
}

// Each control has one handler per event; registering again replaces it. This holds for every on*
// method below.
void MemoryView::onClick(const std::string& control, std::function<void()> handler) {
  at(control).onClick = std::move(handler);
}
void MemoryView::onCurrentRowChanged(const std::string& list, std::function<void()> handler) {
  at(list).onCurrentRowChanged = std::move(handler);
}

void MemoryView::onSelectionChanged(const std::string& control, std::function<void()> handler) {
  at(control).onSelectionChanged = std::move(handler);
}
void MemoryView::onMousePress(const std::string& control,
                              std::function<EventResult(const MousePress&)> handler) {
  at(control).onMousePress = std::move(handler);
}
void MemoryView::onKey(const std::string& control, std::function<EventResult(int key)> handler) {
  at(control).onKey = std::move(handler);
}
void MemoryView::onTick(const std::string& timer, std::function<void()> handler) {
  at(timer).onTick = std::move(handler);
}
void MemoryView::onMouseMove(std::function<void(int x, int y)> handler) {
  onMouseMove_ = std::move(handler);
}
void MemoryView::onResized(std::function<void()> handler) { onResized_ = std::move(handler); }

EventResult MemoryView::press(const std::string& control, MouseButton button, int x, int y) {
  // at() runs before the usable check, so an unknown name aborts even for a press that would be
  // ignored.
  Control& target = at(control);
  if (!usable(control)) return EventResult::Pass;
  EventResult result = EventResult::Pass;
  if (target.onMousePress) result = target.onMousePress({button, x, y});
  // A right press, a swallowed press or a control that is not a list view gets only the handler.
  // Other buttons, double clicks included, go on to the list behaviour.
  if (result == EventResult::Swallow || target.declared.kind != ControlKind::ListView ||
      button == MouseButton::Right) {
    return result;
  }
  int row = rowAtPoint(control, x, y);
  if (row < 0) return result;
  // A press at x 10 on row 0 toggles its box and makes it current; a press at x 30 only makes it
  // current.
  if (x >= kCheckStripLeft && x <= kCheckStripRight) {
    Row& hit = target.rows[static_cast<std::size_t>(row)];
    hit.checked = !hit.checked;
  }
  // The row-change handler runs only when the current row actually changes.
  if (target.currentRow != row) {
    target.currentRow = row;
    if (target.onCurrentRowChanged) target.onCurrentRowChanged();
  }
  return result;
}

EventResult MemoryView::pressRow(const std::string& list, int row, int x, MouseButton button) {
  // y is the row's middle: row 2 gives 20 + 36 + 9 = 65, and rowAtPoint maps it back to (65 - 20)
  // / 18 = 2.
  return press(list, button, x, kHeaderHeight + row * kRowHeight + kRowHeight / 2);
}

EventResult MemoryView::pressKey(const std::string& control, int key) {
  Control& target = at(control);
  if (!usable(control)) return EventResult::Pass;
  EventResult result = target.onKey ? target.onKey(key) : EventResult::Pass;
  // The toggle needs all four conditions: the handler passed, the key is Space, the control is a
  // list view and there is a current row.
  if (result == EventResult::Pass && key == kSpaceKey &&
      target.declared.kind == ControlKind::ListView && target.currentRow >= 0) {
    Row& current = target.rows[static_cast<std::size_t>(target.currentRow)];
    current.checked = !current.checked;
  }
  return result;
}

void MemoryView::chooseItem(const std::string& control, int item) {
  Control& target = at(control);
  if (!usable(control)) return;
  // setCurrentItem clamps, so the selection handler still runs when an out-of-range item leaves
  // nothing chosen, and also when the item was already current.
  setCurrentItem(control, item);
  if (target.onSelectionChanged) target.onSelectionChanged();
}

void MemoryView::pickNode(const std::string& tree, int node) {
  Control& target = at(tree);
  if (!usable(tree)) return;
  // As with chooseItem, the handler runs even when the node is out of range or already selected.
  selectNode(tree, node);
  if (target.onSelectionChanged) target.onSelectionChanged();
}

void MemoryView::moveMouse(int x, int y) {
  // No control is involved here, so no usable check applies.
  if (onMouseMove_) onMouseMove_(x, y);
}

void MemoryView::resize(int width, int height) {
  windowPlace_.width = width;
  windowPlace_.height = height;
  if (onResized_) onResized_();
}

bool MemoryView::tick(const std::string& timer) {
  Control& target = at(timer);
  // The due time is left as it is, so a pump soon after may tick the same timer again.
  if (target.timerInterval <= 0) return false;
  if (target.onTick) target.onTick();
  return true;
}

bool MemoryView::usable(const std::string& control) const {
  const Control& target = at(control);
  if (!target.visible || !target.enabled) return false;
  // A control in a hidden panel is hidden with it.
  return target.declared.parent.empty() || usable(target.declared.parent);
}

void MemoryView::click(const std::string& control) {
  Control& target = at(control);
  if (!usable(control)) return;
  // A radio button selects itself and clears the others of its group (the
  // radio buttons of the same parent) before its handler runs.
  if (target.declared.kind == ControlKind::RadioButton) {
    // The clicked button is cleared along with the others of its group and then set, so its
    // handler runs even when it was already selected.
    for (auto& [name, other] : controls_) {
      if (other.declared.kind == ControlKind::RadioButton &&
          other.declared.parent == target.declared.parent) {
        other.checked = false;
      }
    }
    target.checked = true;
  }
  // The box turns over before the handler runs, so the handler reads the new state.
  if (target.declared.kind == ControlKind::CheckBox) target.checked = !target.checked;
  if (target.onClick) target.onClick();
}

void MemoryView::pickRow(const std::string& list, int row) {
  Control& target = at(list);
  if (!usable(list)) return;
  // Unlike press, the handler runs even when the row does not change or is out of range and clears
  // the choice.
  setCurrentRow(list, row);
  if (target.onCurrentRowChanged) target.onCurrentRowChanged();
}

void MemoryView::answerMessages(std::vector<int> results) {
  // Answers accumulate across calls and are used in order before the answerer.
  messageAnswers_.insert(messageAnswers_.end(), results.begin(), results.end());
}
void MemoryView::answerWith(std::function<int(const ShownMessage&)> answerer) {
  answerer_ = std::move(answerer);
}
void MemoryView::chooseFolders(std::vector<std::string> folders) {
  // Folders accumulate across calls; "" in the list cancels that dialog.
  folderAnswers_.insert(folderAnswers_.end(), folders.begin(), folders.end());
}
void MemoryView::onMessageShown(std::function<void(const ShownMessage&)> hook) {
  // There is one hook; a new one replaces the old.
  messageHook_ = std::move(hook);
}

}  // namespace norra::platform
