#pragma once
// Reads a list view of another process: its messages that carry a pointer
// need the buffer in that process's memory.
#include <windows.h>

#include <string>

/// The title of `column` (row < 0) or the text of a cell of the list view
/// `list`; "" when there is none or the program's memory cannot be reached.
std::wstring listViewText(HWND list, int column, int row);
