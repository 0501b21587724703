// Progress bars, the status bar and the page control.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {

// Progress bars. --------------------------------------------------------------------

CreateArgs ProgressBarControl::createArgs() const { return {PROGRESS_CLASSW, PBS_SMOOTH}; }

void ProgressBarControl::setProgress(int position, int maximum) {
  position_ = position;
  // A bar needs a range of at least one step; a zero maximum shows empty.
  SendMessageW(window_, PBM_SETRANGE32, 0, maximum > 0 ? maximum : 1);
  SendMessageW(window_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

// The status bar. ---------------------------------------------------------------------

CreateArgs StatusBarControl::createArgs() const {
  // Not resizable by the user: no size grip.
  return {STATUSCLASSNAMEW, CCS_BOTTOM};
}

void StatusBarControl::afterCreate() {
  // Two parts, 200 and 450 pixels wide; the system takes their right edges.
  int edges[2] = {200, 650};
  SendMessageW(window_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
  SetWindowTextW(window_, L"");
}

void StatusBarControl::setStatus(int part, const std::string& text) {
  if (part < 0 || part > 1) return;
  SendMessageW(window_, SB_SETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(wide(text).c_str()));
}

std::string StatusBarControl::status(int part) const {
  if (part < 0 || part > 1) return {};
  auto length = LOWORD(SendMessageW(window_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(window_, SB_GETTEXTW, static_cast<WPARAM>(part),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return narrow(text);
}

void StatusBarControl::dock() { SendMessageW(window_, WM_SIZE, 0, 0); }

// The page control. -----------------------------------------------------------------------

TabsControl::TabsControl(const ControlLayout& entry, int id, std::vector<std::string> titles)
    : NativeControl(entry, id), titles_(std::move(titles)) {}

CreateArgs TabsControl::createArgs() const { return {WC_TABCONTROLW, 0}; }

void TabsControl::afterCreate() {
  // The titles are kept in the control (tools read them with TCM_GETITEM)
  // even though no strip shows them.
  for (std::size_t page = 0; page < titles_.size(); ++page) {
    std::wstring title = wide(titles_[page]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title.data();
    SendMessageW(window_, TCM_INSERTITEMW, page, reinterpret_cast<LPARAM>(&item));
  }
}

void TabsControl::setPage(int page) {
  // TCM_SETCURSEL raises no TCN_SELCHANGE: the program changes pages itself.
  SendMessageW(window_, TCM_SETCURSEL, static_cast<WPARAM>(page), 0);
  InvalidateRect(window_, nullptr, TRUE);
}

std::string TabsControl::pageTitle(int page) const {
  return page >= 0 && page < static_cast<int>(titles_.size()) ? titles_[page] : std::string();
}

LRESULT TabsControl::onNotify(NMHDR* header) {
  // Only the program changes pages: refuse a change the user asks for.
  return header->code == TCN_SELCHANGING ? TRUE : 0;
}

bool TabsControl::beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_NCHITTEST:
      // Presses fall through to whatever lies below; the page frame is not
      // something a user acts on.
      result = HTTRANSPARENT;
      return true;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      RECT client{};
      GetClientRect(window_, &client);
      FillRect(dc, &client,
               backgroundBrush() ? backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
      EndPaint(window_, &paint);
      result = 0;
      return true;
    }
    default:
      return NativeControl::beforeMessage(message, wParam, lParam, result);
  }
}

}  // namespace norra::platform::win32
