// The item lists: a drop-down combo, a plain list box and a check list.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/list_view_items.h"
#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {
namespace {

// For a count of 0 every index is out of range.
bool validIndex(int index, int count) { return index >= 0 && index < count; }

// Asks for the length first, then sizes a buffer one longer for the terminating null. A negative
// length (the controls' error value) gives an empty string, and the resize keeps only the
// characters the control reports copying.
std::string itemTextOf(HWND window, UINT lengthMessage, UINT textMessage, int item) {
  LRESULT length = SendMessageW(window, lengthMessage, static_cast<WPARAM>(item), 0);
  if (length < 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT got = SendMessageW(window, textMessage, static_cast<WPARAM>(item),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return narrow(text);
}

}  // namespace

// The combo box. ---------------------------------------------------------------

CreateArgs ComboControl::createArgs() const {
  // The window's height includes the drop list; the closed box keeps the
  // declared height (afterCreate).
  return {L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 160};
}

// Example: a declared height of 24 sets the field to 18. A height of 6 or less leaves the field as
// it was.
void ComboControl::setClosedHeight(int height) {
  // The closed box is its selection field plus 3 pixels of frame above and
  // below. A resize makes the system work the field's height out again, so
  // every move sets it anew.
  if (height > 6) SendMessageW(window_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - 6);
}

void ComboControl::move(const Place& place) {
  NativeControl::move(place);
  setClosedHeight(place.height);
}

// Items are added before setText, because setText finds the caption among the items.
void ComboControl::afterCreate() {
  setClosedHeight(declared_.height);
  for (const std::string& item : declared_.items) addItem(item);
  // A drop-down list shows only items: the declared caption shows by making
  // its item the chosen one.
  setText(declared_.caption);
}

void ComboControl::onCommand(int code) {
  // The system sends CBN_SELCHANGE for a user's choice only, never for
  // CB_SETCURSEL.
  if (code == CBN_SELCHANGE && onSelectionChanged) onSelectionChanged();
}

// text_ is kept even when no item matches. text() falls back to it only while no item is chosen,
// so a caption with no such item still reads back until the user picks one.
void ComboControl::setText(const std::string& text) {
  text_ = text;
  LRESULT found = SendMessageW(window_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(wide(text).c_str()));
  if (found != CB_ERR) SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
}

std::string ComboControl::text() const {
  int current = currentItem();
  return current >= 0 ? itemText(current) : text_;
}

// checks_ runs in parallel with the items; both are cleared together so that indexes stay aligned.
void ComboControl::deleteAllItems() {
  SendMessageW(window_, CB_RESETCONTENT, 0, 0);
  checks_.clear();
}

// The combo has no boxes, so checks are kept only in checks_. A new item starts unchecked. The box
// is not sorted, so the item lands at the end, at the same index as its check.
int ComboControl::addItem(const std::string& text) {
  checks_.push_back(false);
  return static_cast<int>(
      SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text).c_str())));
}

int ComboControl::itemCount() const {
  return static_cast<int>(SendMessageW(window_, CB_GETCOUNT, 0, 0));
}

std::string ComboControl::itemText(int item) const {
  if (!validIndex(item, itemCount())) return {};
  return itemTextOf(window_, CB_GETLBTEXTLEN, CB_GETLBTEXT, item);
}

// The bound here is the size of checks_, not the control's item count.
void ComboControl::setItemChecked(int item, bool checked) {
  if (validIndex(item, static_cast<int>(checks_.size()))) checks_[item] = checked;
}

bool ComboControl::itemChecked(int item) const {
  return validIndex(item, static_cast<int>(checks_.size())) && checks_[item];
}

// An index out of range becomes -1, which clears the choice.
void ComboControl::setCurrentItem(int item) {
  if (!validIndex(item, itemCount())) item = -1;
  SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

int ComboControl::currentItem() const {
  LRESULT current = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  return current == CB_ERR ? -1 : static_cast<int>(current);
}

// The list box. --------------------------------------------------------------------

CreateArgs ListBoxControl::createArgs() const {
  // Not sorted: items keep the order they were added in.
  return {L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
          WS_EX_CLIENTEDGE};
}

void ListBoxControl::onCommand(int code) {
  // LBN_SELCHANGE comes for a user's change only, never for LB_SETCURSEL.
  if (code == LBN_SELCHANGE && onSelectionChanged) onSelectionChanged();
}

void ListBoxControl::deleteAllItems() {
  SendMessageW(window_, LB_RESETCONTENT, 0, 0);
  checks_.clear();
}

// As with the combo, checks live only in checks_, and each new item starts unchecked at the end.
int ListBoxControl::addItem(const std::string& text) {
  checks_.push_back(false);
  return static_cast<int>(
      SendMessageW(window_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text).c_str())));
}

int ListBoxControl::itemCount() const {
  return static_cast<int>(SendMessageW(window_, LB_GETCOUNT, 0, 0));
}

std::string ListBoxControl::itemText(int item) const {
  if (!validIndex(item, itemCount())) return {};
  return itemTextOf(window_, LB_GETTEXTLEN, LB_GETTEXT, item);
}

void ListBoxControl::setItemChecked(int item, bool checked) {
  if (validIndex(item, static_cast<int>(checks_.size()))) checks_[item] = checked;
}

bool ListBoxControl::itemChecked(int item) const {
  return validIndex(item, static_cast<int>(checks_.size())) && checks_[item];
}

void ListBoxControl::setCurrentItem(int item) {
  if (!validIndex(item, itemCount())) item = -1;
  SendMessageW(window_, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

int ListBoxControl::currentItem() const {
  LRESULT current = SendMessageW(window_, LB_GETCURSEL, 0, 0);
  return current == LB_ERR ? -1 : static_cast<int>(current);
}

// The check list. --------------------------------------------------------------------

CreateArgs CheckListControl::createArgs() const {
  // Report view with no header and a single selection: it looks like a list box, with a check box
  // on each row.
  return {WC_LISTVIEWW,
          WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
          WS_EX_CLIENTEDGE};
}

void CheckListControl::afterCreate() {
  SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // One column as wide as the list less a vertical scroll bar.
  RECT client{};
  GetClientRect(window_, &client);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  // Leaving room for a vertical scroll bar keeps the column from forcing a horizontal scroll bar
  // once the list grows long.
  column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
  SendMessageW(window_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (const std::string& item : declared_.items) addItem(item);
}

// LVN_ITEMCHANGED also comes for check toggles and for a row losing selection; only a row newly
// gaining selection raises the event. programmatic_ silences the notices caused by this class's
// own calls.
LRESULT CheckListControl::onNotify(NMHDR* header) {
  if (header->code != LVN_ITEMCHANGED || programmatic_) return 0;
  auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  bool nowSelected = (change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED);
  if (nowSelected && onSelectionChanged) onSelectionChanged();
  return 0;
}

void CheckListControl::deleteAllItems() {
  // The control sends its notices during the call itself, so the flag is reset only after the call
  // returns.
  programmatic_ = true;
  SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
  programmatic_ = false;
}

int CheckListControl::addItem(const std::string& text) {
  std::wstring wideText = wide(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  // Inserting at the current count appends the item.
  item.iItem = itemCount();
  item.pszText = wideText.data();
  programmatic_ = true;
  auto index =
      static_cast<int>(SendMessageW(window_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  programmatic_ = false;
  return index;
}

int CheckListControl::itemCount() const {
  return static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0));
}

std::string CheckListControl::itemText(int item) const {
  if (!validIndex(item, itemCount())) return {};
  return listViewText(window_, item, 0);
}

// Unlike the combo and list box, the check list keeps its checks in the control's own boxes, so a
// toggle by the user is seen here.
void CheckListControl::setItemChecked(int item, bool checked) {
  if (!validIndex(item, itemCount())) return;
  programmatic_ = true;
  setListViewChecked(window_, item, checked);
  programmatic_ = false;
}

bool CheckListControl::itemChecked(int item) const {
  if (!validIndex(item, itemCount())) return false;
  return listViewChecked(window_, item);
}

void CheckListControl::setCurrentItem(int item) {
  if (!validIndex(item, itemCount())) item = -1;
  programmatic_ = true;
  selectListViewItem(window_, item);
  programmatic_ = false;
}

// Searching from -1 for LVNI_SELECTED returns the first selected row, or -1 when none is selected.
int CheckListControl::currentItem() const {
  return static_cast<int>(
      SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

}  // namespace norra::platform::win32
