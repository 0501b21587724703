#pragma once
// The native controls of the Win32 view: one small type per control kind,
// each made from its layout entry. Every control is a direct child of its
// window (so GetDlgItem finds it by id); the window's procedure hands each
// WM_COMMAND and WM_NOTIFY back to the control that sent it, and every
// control's own window is subclassed so that press and key handlers run
// before the control reacts.
//
// Threads: controls live on the user-interface thread, like their window.
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/gdi_object.h"
#include "platform/view.h"

namespace norra::platform::win32 {

/// What a control's window is made of.
struct CreateArgs {
  const wchar_t* className = L"STATIC";
  DWORD style = 0;
  DWORD exStyle = 0;
  /// Extra height of the window beyond the declared one (a combo's drop list).
  int extraHeight = 0;
};

/// The state and behaviour every control kind shares.
class NativeControl {
 public:
  NativeControl(const ControlLayout& entry, int id);
  virtual ~NativeControl();
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  /// Makes the control's window, hidden, at `place` of the parent's client
  /// area. False when the window could not be made.
  bool create(HWND parent, HFONT font, const Place& place);

  const ControlLayout& declared() const { return declared_; }
  int id() const { return id_; }
  HWND window() const { return window_; }
  /// Moves the window to `place` of the parent's client area.
  virtual void move(const Place& place);

  /// Every message to the control's own window comes here first (the
  /// window is subclassed): beforeMessage, then the system's procedure.
  LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  /// The window procedure's hand-overs: a WM_COMMAND notification code, a
  /// WM_NOTIFY header (the result goes back to the sender).
  virtual void onCommand(int /*code*/) {}
  virtual LRESULT onNotify(NMHDR* /*header*/) { return 0; }
  /// WM_DRAWITEM for an owner-drawn control.
  virtual void drawItem(const DRAWITEMSTRUCT& /*item*/) {}
  /// A message to the control's own window before the control sees it;
  /// true when handled (then `result` is returned and the control never
  /// sees it). The base runs the press and key handlers.
  virtual bool beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Properties; kinds that keep them differently override.
  virtual void setText(const std::string& text);
  virtual std::string text() const;
  virtual void setChecked(bool checked);
  virtual bool checked() const { return checked_; }
  /// Shows or hides the window itself (the view decides from flags).
  virtual void show(bool shown);
  void setBackground(unsigned colour);
  /// The brush for WM_CTLCOLOR*, or null for the system's colours.
  HBRUSH backgroundBrush() const { return background_.get(); }
  unsigned backgroundColour() const { return backgroundColour_; }

  // The view's own flags: declared visibility and the current place
  // (relative to the control's page or panel, as declared).
  bool visibleFlag = true;
  Place place;

  // Handlers, held as function objects; empty ones do nothing.
  std::function<void()> onClick;
  std::function<void()> onSelectionChanged;
  std::function<void()> onCurrentRowChanged;
  std::function<EventResult(const MousePress&)> onPress;
  std::function<EventResult(int)> onKey;
  std::function<void()> onTick;

 protected:
  virtual CreateArgs createArgs() const = 0;
  /// Runs once the window exists (columns, items, styles).
  virtual void afterCreate() {}
  /// Raises the press handler; Pass without one.
  EventResult raisePress(MouseButton button, LPARAM lParam);

  ControlLayout declared_;
  int id_;
  HWND window_ = nullptr;
  WNDPROC systemProcedure_ = nullptr;
  int extraHeight_ = 0;  // from CreateArgs, kept for moves
  bool checked_ = false;
  GdiObject<HBRUSH> background_;
  unsigned backgroundColour_ = 0;
};

/// The text of a window, GBK.
std::string windowText(HWND window);

// Buttons and their relatives. -------------------------------------------
/// A push button; one too low for a framed button's caption (below 20
/// pixels) is drawn as a link: its caption, underlined, without a frame.
class ButtonControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void onCommand(int code) override;
  void drawItem(const DRAWITEMSTRUCT& item) override;

 protected:
  CreateArgs createArgs() const override;
};

/// A check box or a radio button: the system keeps the check.
class CheckButtonControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void onCommand(int code) override;
  void setChecked(bool checked) override;
  bool checked() const override;

 protected:
  CreateArgs createArgs() const override;
};

class GroupBoxControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  bool beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  CreateArgs createArgs() const override;
};

// Texts. -------------------------------------------------------------------
class LabelControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void onCommand(int code) override;

 protected:
  CreateArgs createArgs() const override;
};

class EditControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;

 protected:
  CreateArgs createArgs() const override;
};

// Item lists: combo boxes, list boxes, check lists. ------------------------
class ItemListControl : public NativeControl {
 public:
  using NativeControl::NativeControl;
  virtual void deleteAllItems() = 0;
  virtual int addItem(const std::string& text) = 0;
  virtual int itemCount() const = 0;
  virtual std::string itemText(int item) const = 0;
  virtual void setItemChecked(int item, bool checked) = 0;
  virtual bool itemChecked(int item) const = 0;
  /// Without raising the selection event.
  virtual void setCurrentItem(int item) = 0;
  virtual int currentItem() const = 0;
};

/// A drop-down list with the declared items; its text is the chosen item.
class ComboControl final : public ItemListControl {
 public:
  using ItemListControl::ItemListControl;
  void onCommand(int code) override;
  void setText(const std::string& text) override;
  std::string text() const override;
  void move(const Place& place) override;
  void deleteAllItems() override;
  int addItem(const std::string& text) override;
  int itemCount() const override;
  std::string itemText(int item) const override;
  void setItemChecked(int item, bool checked) override;
  bool itemChecked(int item) const override;
  void setCurrentItem(int item) override;
  int currentItem() const override;

 protected:
  CreateArgs createArgs() const override;
  void afterCreate() override;

 private:
  /// Makes the closed box `height` pixels high.
  void setClosedHeight(int height);
  std::vector<bool> checks_;  // a combo has no boxes; kept for the interface
  std::string text_;          // the text shown while no item is chosen
};

class ListBoxControl final : public ItemListControl {
 public:
  using ItemListControl::ItemListControl;
  void onCommand(int code) override;
  void deleteAllItems() override;
  int addItem(const std::string& text) override;
  int itemCount() const override;
  std::string itemText(int item) const override;
  void setItemChecked(int item, bool checked) override;
  bool itemChecked(int item) const override;
  void setCurrentItem(int item) override;
  int currentItem() const override;

 protected:
  CreateArgs createArgs() const override;

 private:
  std::vector<bool> checks_;  // a plain list box shows no boxes
};

/// A list whose items have check boxes: a one-column list view with check
/// boxes and no header (the system draws and toggles the boxes, which an
/// owner-drawn list box would have to do by hand).
class CheckListControl final : public ItemListControl {
 public:
  using ItemListControl::ItemListControl;
  LRESULT onNotify(NMHDR* header) override;
  void deleteAllItems() override;
  int addItem(const std::string& text) override;
  int itemCount() const override;
  std::string itemText(int item) const override;
  void setItemChecked(int item, bool checked) override;
  bool itemChecked(int item) const override;
  void setCurrentItem(int item) override;
  int currentItem() const override;

 protected:
  CreateArgs createArgs() const override;
  void afterCreate() override;

 private:
  bool programmatic_ = false;  // set while the program changes the list
};

// The list view. -------------------------------------------------------------
class ListViewControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  LRESULT onNotify(NMHDR* header) override;
  bool beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  void deleteAllColumns();
  void addColumn(const ListColumn& column);
  std::vector<ListColumn> columns() const;
  void setColumnWidth(int column, int width);
  void deleteAllRows();
  int addRow();
  int rowCount() const;
  void setCell(int row, int column, const std::string& text);
  std::string cell(int row, int column) const;
  void setRowChecked(int row, bool checked);
  bool rowChecked(int row) const;
  void setRowData(int row, long long data);
  long long rowData(int row) const;
  /// Without raising the row-change event.
  void setCurrentRow(int row);
  int currentRow() const;
  int rowAtPoint(int x, int y) const;

 protected:
  CreateArgs createArgs() const override;
  void afterCreate() override;

 private:
  bool hasBoxes() const { return (declared_.style & control_style::kCheckBoxes) != 0; }
  void checkRow(int row) const;
  /// A user's left press on `row` at x: toggles the box in the strip, makes
  /// the row current and raises the event when it changed.
  void userPress(int row, int x);

  // Row data is 64 bits but an item's lParam only 32 in this build, so the
  // data (and the check of a list without boxes) lives here, parallel to the
  // rows; the user cannot reorder rows.
  std::vector<long long> data_;
  std::vector<bool> checks_;
  bool programmatic_ = false;
  bool swallowChar_ = false;  // the Space key-down was handled here
};

// The tree. ------------------------------------------------------------------
class TreeControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  LRESULT onNotify(NMHDR* header) override;

  void deleteAllNodes();
  int addNode(int parent, const std::string& text, long long data);
  int nodeCount() const { return static_cast<int>(nodes_.size()); }
  std::string nodeText(int node) const;
  long long nodeData(int node) const;
  int nodeParent(int node) const;
  void expandNode(int node);
  /// Without raising the selection event.
  void selectNode(int node);
  int selectedNode() const;

 protected:
  CreateArgs createArgs() const override;

 private:
  struct Node {
    HTREEITEM item;
    long long data;
    int parent;
  };
  const Node& nodeAt(int node) const;
  std::vector<Node> nodes_;  // in the order they were added
  bool programmatic_ = false;
};

// Bars and pages. --------------------------------------------------------------
class ProgressBarControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void setProgress(int position, int maximum);
  int progress() const { return position_; }

 protected:
  CreateArgs createArgs() const override;

 private:
  int position_ = 0;  // as set, even beyond the bar's range
};

/// The status bar: two parts, docked at the bottom of the window.
class StatusBarControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;
  void setStatus(int part, const std::string& text);
  std::string status(int part) const;
  /// Docks the bar again after the window's size changed.
  void dock();

 protected:
  CreateArgs createArgs() const override;
  void afterCreate() override;
};

/// The page control. Its pages are changed by the program only, and the
/// declared places of page controls start at its top edge, so no tab strip
/// is drawn (it would cover the first row of every page): the control draws
/// a page frame and lets presses through.
class TabsControl final : public NativeControl {
 public:
  TabsControl(const ControlLayout& entry, int id, std::vector<std::string> titles);
  LRESULT onNotify(NMHDR* header) override;
  bool beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void setPage(int page);
  std::string pageTitle(int page) const;

 protected:
  CreateArgs createArgs() const override;
  void afterCreate() override;

 private:
  std::vector<std::string> titles_;
};

// Drawn controls: panels, lines, pictures, markers. ------------------------------
/// A control of our own window class that paints itself with GDI.
class DrawnControl : public NativeControl {
 public:
  using NativeControl::NativeControl;
  virtual void paint(HDC dc, const RECT& client) = 0;
  void setText(const std::string& text) override;

 protected:
  CreateArgs createArgs() const override;
  bool beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  /// Called on every tick of the control's own animation timer; true to
  /// repaint.
  virtual bool animate() { return false; }
  HFONT font_ = nullptr;  // the view's font, handed over by WM_SETFONT
};

class PanelControl final : public DrawnControl {
 public:
  using DrawnControl::DrawnControl;
  void paint(HDC dc, const RECT& client) override;
};

class LineControl final : public DrawnControl {
 public:
  using DrawnControl::DrawnControl;
  void paint(HDC dc, const RECT& client) override;
};

/// A picture: a banner (a gradient with a title, by default the window's
/// caption and the current page's title) or, when too low for text, the busy
/// indicator (a block running along a bar). Our own artwork, drawn with GDI.
class PictureControl final : public DrawnControl {
 public:
  using DrawnControl::DrawnControl;
  void paint(HDC dc, const RECT& client) override;
  /// The lines a banner shows while its own caption is empty.
  void setBannerLines(std::string title, std::string subtitle);

 protected:
  void afterCreate() override;
  bool animate() override;

 private:
  bool busyIndicator() const;
  std::string title_, subtitle_;
  int phase_ = 0;
};

/// A marker picture: a round mark, ticked while checked.
class MarkerControl final : public DrawnControl {
 public:
  using DrawnControl::DrawnControl;
  void paint(HDC dc, const RECT& client) override;
  void setChecked(bool checked) override;
};

/// A timer has no window: the view runs it with SetTimer on its window and
/// raises onTick.
class TimerControl final : public NativeControl {
 public:
  using NativeControl::NativeControl;

 protected:
  CreateArgs createArgs() const override { return {}; }
};

/// The window class of drawn controls, registered once per process.
const wchar_t* drawnControlClass();

}  // namespace norra::platform::win32
