#pragma once
// Item operations that the list view and the check list (a header-less list
// view) share: one cell's text, an item's check box, the selected item.
#include <windows.h>

#include <string>

namespace norra::platform::win32 {

/// The text of one cell (GBK), at most 4,096 characters.
std::string listViewText(HWND list, int item, int column);

/// Sets an item's check box (state image 2 checked, 1 clear).
void setListViewChecked(HWND list, int item, bool checked);
bool listViewChecked(HWND list, int item);

/// Makes `item` the selected and focused one (-1: none).
void selectListViewItem(HWND list, int item);

}  // namespace norra::platform::win32
