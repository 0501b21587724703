// The list view: report style, full-row selection, check boxes when
// declared. Presses on rows are handled here rather than by the control, so
// that the press handler can swallow them and the box toggles in the same
// strip on every system (the system's own box reacts only at x 0..14 under
// some realisations, and not at all in the rest of the strip).
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/list_view_items.h"
#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {
namespace {

// The check-box strip at the left end of a row, where a press toggles the
// box (the in-memory view uses the same strip).
constexpr int kCheckStripLeft = 3;
constexpr int kCheckStripRight = 20;

}  // namespace

CreateArgs ListViewControl::createArgs() const {
  return {WC_LISTVIEWW, WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
          WS_EX_CLIENTEDGE};
}

void ListViewControl::afterCreate() {
  DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
  if (hasBoxes()) extended |= LVS_EX_CHECKBOXES;
  SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, extended);
}

void ListViewControl::deleteAllColumns() {
  while (SendMessageW(window_, LVM_DELETECOLUMN, 0, 0)) {
  }
}

void ListViewControl::addColumn(const ListColumn& column) {
  std::wstring title = wide(column.title);
  LVCOLUMNW entry{};
  entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  entry.pszText = title.data();
  entry.cx = column.width;
  int index = static_cast<int>(columns().size());
  entry.iSubItem = index;
  SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&entry));
}

std::vector<ListColumn> ListViewControl::columns() const {
  std::vector<ListColumn> result;
  for (int index = 0;; ++index) {
    wchar_t title[256] = {};
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH;
    entry.pszText = title;
    entry.cchTextMax = 256;
    if (!SendMessageW(window_, LVM_GETCOLUMNW, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(&entry))) {
      break;
    }
    result.push_back({narrow(title), entry.cx});
  }
  return result;
}

void ListViewControl::setColumnWidth(int column, int width) {
  SendMessageW(window_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

void ListViewControl::deleteAllRows() {
  programmatic_ = true;
  SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
  programmatic_ = false;
  data_.clear();
  checks_.clear();
}

int ListViewControl::addRow() {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = rowCount();
  item.pszText = const_cast<wchar_t*>(L"");
  programmatic_ = true;
  auto index =
      static_cast<int>(SendMessageW(window_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  programmatic_ = false;
  if (index >= 0) {
    data_.push_back(0);
    checks_.push_back(false);
  }
  return index;
}

int ListViewControl::rowCount() const {
  return static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0));
}

void ListViewControl::checkRow(int row) const {
  // As in the in-memory view, a row that does not exist is the caller's bug.
  if (row < 0 || row >= static_cast<int>(data_.size())) {
    std::fprintf(stderr, "view: %s has no row %d\n", declared_.name.c_str(), row);
    std::abort();
  }
}

void ListViewControl::setCell(int row, int column, const std::string& text) {
  checkRow(row);
  if (column < 0) return;
  std::wstring wideText = wide(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wideText.data();
  SendMessageW(window_, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
}

std::string ListViewControl::cell(int row, int column) const {
  checkRow(row);
  if (column < 0) return {};
  return listViewText(window_, row, column);
}

void ListViewControl::setRowChecked(int row, bool checked) {
  checkRow(row);
  checks_[row] = checked;
  if (!hasBoxes()) return;
  programmatic_ = true;
  setListViewChecked(window_, row, checked);
  programmatic_ = false;
}

bool ListViewControl::rowChecked(int row) const {
  checkRow(row);
  if (!hasBoxes()) return checks_[row];
  // The box is the truth: a user (or a tool) may have toggled it.
  return listViewChecked(window_, row);
}

void ListViewControl::setRowData(int row, long long data) {
  checkRow(row);
  data_[row] = data;
}

long long ListViewControl::rowData(int row) const {
  checkRow(row);
  return data_[row];
}

void ListViewControl::setCurrentRow(int row) {
  if (row < 0 || row >= rowCount()) row = -1;
  programmatic_ = true;
  selectListViewItem(window_, row);
  if (row >= 0) SendMessageW(window_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  programmatic_ = false;
}

int ListViewControl::currentRow() const {
  return static_cast<int>(
      SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int ListViewControl::rowAtPoint(int x, int y) const {
  RECT client{};
  GetClientRect(window_, &client);
  if (x < 0 || x >= client.right || y < 0 || y >= client.bottom) return -1;
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  auto row = static_cast<int>(
      SendMessageW(window_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0 || !(hit.flags & LVHT_ONITEM)) return -1;
  // The header lies over the first rows' area when the list is scrolled.
  HWND header = reinterpret_cast<HWND>(SendMessageW(window_, LVM_GETHEADER, 0, 0));
  if (header && IsWindowVisible(header)) {
    RECT headerRect{};
    GetWindowRect(header, &headerRect);
    if (y < headerRect.bottom - headerRect.top) return -1;
  }
  return row;
}

void ListViewControl::userPress(int row, int x) {
  SetFocus(window_);
  if (hasBoxes() && x >= kCheckStripLeft && x <= kCheckStripRight) {
    // The toggle is the user's: set the box without the programmatic guard
    // (no event hangs on it) and keep the parallel check in step.
    setRowChecked(row, !rowChecked(row));
  }
  if (currentRow() != row) {
    setCurrentRow(row);
    if (onCurrentRowChanged) onCurrentRowChanged();
  }
}

bool ListViewControl::beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      MouseButton button = message == WM_LBUTTONDOWN ? MouseButton::Left : MouseButton::LeftDouble;
      if (raisePress(button, lParam) == EventResult::Swallow) return true;
      int x = GET_X_LPARAM(lParam);
      int row = rowAtPoint(x, GET_Y_LPARAM(lParam));
      if (row < 0) return false;  // header, empty space: the control's own
      userPress(row, x);
      return true;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      if (raisePress(MouseButton::Right, lParam) == EventResult::Swallow) return true;
      // A right press on a row changes nothing (the updater has no context
      // menus), as in the in-memory view; the control would select the row.
      return rowAtPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) >= 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      if (onKey && onKey(static_cast<int>(wParam)) == EventResult::Swallow) {
        if (wParam == VK_SPACE && message == WM_KEYDOWN) swallowChar_ = true;
        return true;
      }
      if (wParam != VK_SPACE || !hasBoxes()) return false;
      // Space toggles the current row's box here, on the key going down, and
      // the control never sees the key (it would toggle once more).
      if (message == WM_KEYDOWN) {
        int current = currentRow();
        if (current >= 0) setRowChecked(current, !rowChecked(current));
        swallowChar_ = true;
      }
      return true;
    }
    case WM_CHAR:
      if (wParam == L' ' && swallowChar_) {
        swallowChar_ = false;
        return true;
      }
      return false;
    default:
      return NativeControl::beforeMessage(message, wParam, lParam, result);
  }
}

LRESULT ListViewControl::onNotify(NMHDR* header) {
  if (header->code != LVN_ITEMCHANGED || programmatic_) return 0;
  // A row became current by the keyboard (presses are handled above).
  auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  bool nowSelected = (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED);
  if (nowSelected && onCurrentRowChanged) onCurrentRowChanged();
  return 0;
}

}  // namespace norra::platform::win32
