/*
 * Reads and changes one list view item by sending LVM messages straight to the control: cell text
 * through a fixed wide buffer, the check box through the state-image bits, and the selection by
 * clearing every item before marking one.
 */
#include "platform/win32/list_view_items.h"

#include <commctrl.h>

#include "platform/win32/wide.h"

namespace norra::platform::win32 {
namespace {

constexpr int kCellCapacity = 4096;

}  // namespace

std::string listViewText(HWND list, int item, int column) {
  std::wstring buffer(kCellCapacity, L'\0');
  LVITEMW request{};
  request.iSubItem = column;
  request.pszText = buffer.data();
  request.cchTextMax = kCellCapacity;
  auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                             reinterpret_cast<LPARAM>(&request));
  // The message returns the number of characters copied, which sets the string's length; longer
  // text is cut to the buffer, and zero or less gives an empty string.
  buffer.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return narrow(buffer);
}

void setListViewChecked(HWND list, int item, bool checked) {
  LVITEMW state{};
  state.stateMask = LVIS_STATEIMAGEMASK;
  state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

bool listViewChecked(HWND list, int item) {
  auto state = static_cast<UINT>(
      SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK));
  // LVIS_STATEIMAGEMASK keeps bits 12 to 15, so the shift gives the state image index: a checked
  // item's 0x2000 becomes 2, while 1 or 0 reads as unchecked.
  return (state >> 12) == 2;
}

void selectListViewItem(HWND list, int item) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = 0;
  // Index -1 applies the change to every item, so all selection and focus is dropped before the
  // one item is marked.
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
  if (item < 0) return;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

}  // namespace norra::platform::win32
