#include "clipped_texts.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "list_view_text.h"
#include "utf8_text.h"

namespace {

using norra::testing::toUtf8;

// SimSun at 9 pt (-12 px).
constexpr int kPixelsPerByte = 6;
constexpr int kLineHeight = 12;
// The margins the system's controls draw around a text: a header or list
// cell keeps 6 on each side, a push button its frame and inset, a check box
// or radio button its 13-pixel box and a gap, a group box room on each side
// of its title, a list's first column the row's check box. The program's
// owner-drawn link buttons have no frame.
constexpr int kCellMargins = 12;
constexpr int kButtonMargins = 8;
constexpr int kCheckBoxRoom = 17;
constexpr int kGroupMargins = 16;
constexpr int kRowCheckBoxRoom = 16;
// List rows looked at: about the ones on screen in the program's lists.
constexpr int kRowsLooked = 20;
constexpr int kTextChars = 1024;

// The width of one line of text in SimSun 9 pt: 6 pixels per byte of its
// GBK form.
int widthOf(const std::wstring& line) {
  return kPixelsPerByte * WideCharToMultiByte(936, 0, line.c_str(), static_cast<int>(line.size()),
                                              nullptr, 0, nullptr, nullptr);
}

std::vector<std::wstring> linesOf(const std::wstring& text) {
  std::vector<std::wstring> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') continue;
    if (text[i] == L'\n') {
      lines.emplace_back();
      continue;
    }
    lines.back().push_back(text[i]);
  }
  return lines;
}

// The size a label's text takes when it wraps at `width`: a line too wide
// for it takes as many lines as it needs (Chinese text breaks anywhere).
SIZE wrappedSize(const std::wstring& text, int width) {
  int lines = 0;
  int widest = 0;
  for (const std::wstring& line : linesOf(text)) {
    int lineWidth = widthOf(line);
    int taken = width > 0 ? std::max(1, (lineWidth + width - 1) / width) : 1;
    lines += taken;
    widest = std::max(widest, std::min(lineWidth, width > 0 ? width : lineWidth));
  }
  return {widest, lines * kLineHeight};
}

std::wstring textOf(HWND window) {
  wchar_t text[kTextChars] = {};
  SendMessageW(window, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(text));
  return text;
}

bool isClass(HWND window, const wchar_t* name) {
  wchar_t actual[64] = {};
  GetClassNameW(window, actual, 64);
  return lstrcmpiW(actual, name) == 0;
}

struct Report {
  int lines = 0;
  static std::string shown(const std::wstring& text) {
    std::string out;
    for (char c : toUtf8(text)) {
      if (c == '\r') continue;
      out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
  }
  void clipped(const std::wstring& text, int needs, int has) {
    std::printf("clipped: \"%s\" needs %d px, has %d px\n", shown(text).c_str(), needs, has);
    ++lines;
  }
  void crossed(const std::wstring& text, const char* by) {
    std::printf("crossed: \"%s\" by %s\n", shown(text).c_str(), by);
    ++lines;
  }
};

void checkList(HWND list, Report& report) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  bool boxes = (SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
  for (int column = 0; column < columns; ++column) {
    int has = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    if (has <= 0) continue;  // a column kept hidden
    std::wstring title = listViewText(list, column, -1);
    int needs = widthOf(title) + kCellMargins;
    if (!title.empty() && needs > has) report.clipped(title, needs, has);
    int room = column == 0 && boxes ? kRowCheckBoxRoom : 0;
    for (int row = 0; row < rows && row < kRowsLooked; ++row) {
      std::wstring cell = listViewText(list, column, row);
      int cellNeeds = widthOf(cell) + kCellMargins + room;
      if (!cell.empty() && cellNeeds > has) report.clipped(cell, cellNeeds, has);
    }
  }
}

void checkControl(HWND window, Report& report) {
  if (isClass(window, WC_LISTVIEWW)) {
    checkList(window, report);
    return;
  }
  std::wstring text = textOf(window);
  if (text.empty()) return;
  RECT client{};
  GetClientRect(window, &client);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  if (isClass(window, L"Static")) {
    if ((style & SS_TYPEMASK) > SS_RIGHT) return;  // not a text label
    SIZE needs = wrappedSize(text, client.right);
    if (needs.cy > client.bottom) report.clipped(text, needs.cy, client.bottom);
    return;
  }
  if (isClass(window, L"Button")) {
    LONG type = style & BS_TYPEMASK;
    int margins = kButtonMargins;
    if (type == BS_OWNERDRAW) {
      margins = 0;  // the program's own frameless link button
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
        type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
      margins = kCheckBoxRoom;
    } else if (type == BS_GROUPBOX) {
      margins = kGroupMargins;
    }
    int needs = widthOf(text) + margins;
    if (needs > client.right) report.clipped(text, needs, client.right);
  }
}

bool isSeparator(HWND window) {
  RECT area{};
  GetWindowRect(window, &area);
  bool thin = area.bottom - area.top <= 2 || area.right - area.left <= 2;
  return thin && textOf(window).empty();
}

// A label's text where a separator line or the status bar lies over it.
void checkCrossings(const std::vector<HWND>& shown, Report& report) {
  for (HWND label : shown) {
    if (!isClass(label, L"Static")) continue;
    std::wstring text = textOf(label);
    if (text.empty()) continue;
    RECT area{};
    GetWindowRect(label, &area);
    SIZE inked = wrappedSize(text, area.right - area.left);
    RECT ink{area.left, area.top, area.left + inked.cx, area.top + std::min<LONG>(inked.cy, area.bottom - area.top)};
    for (HWND other : shown) {
      if (other == label) continue;
      bool statusBar = isClass(other, STATUSCLASSNAMEW);
      if (!statusBar && !isSeparator(other)) continue;
      RECT line{}, common{};
      GetWindowRect(other, &line);
      if (IntersectRect(&common, &ink, &line)) {
        report.crossed(text, statusBar ? "the status bar" : "a separator");
      }
    }
  }
}

BOOL CALLBACK collectShown(HWND child, LPARAM data) {
  if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
  return TRUE;
}

}  // namespace

int reportClippedTexts(HWND window) {
  Report report;
  std::vector<HWND> shown;
  EnumChildWindows(window, collectShown, reinterpret_cast<LPARAM>(&shown));
  for (HWND child : shown) checkControl(child, report);
  checkCrossings(shown, report);
  return report.lines;
}
