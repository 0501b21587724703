// Buttons, check boxes, radio buttons, group boxes, labels and edit boxes:
// the controls that are a system window class and a few style bits.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {

namespace {

// A framed button needs this height for a 12-pixel caption and its frame.
constexpr int kFramedButtonMinimumHeight = 20;
// A label of less than two 14-pixel lines does not wrap.
constexpr int kWrappingLabelMinimumHeight = 28;

// A click counts only on a control the user can reach: shown (with its
// window and panel) and enabled. A message sent by a program (BM_CLICK) may
// reach even a disabled button on some systems.
bool reachable(HWND window) { return IsWindowVisible(window) && IsWindowEnabled(window); }

}  // namespace

CreateArgs ButtonControl::createArgs() const {
  if (declared_.height < kFramedButtonMinimumHeight) return {L"BUTTON", WS_TABSTOP | BS_OWNERDRAW};
  bool isDefault = (declared_.style & control_style::kDefault) != 0;
  return {L"BUTTON",
          static_cast<DWORD>(WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON))};
}

void ButtonControl::drawItem(const DRAWITEMSTRUCT& item) {
  RECT area = item.rcItem;
  FillRect(item.hDC, &area,
           backgroundBrush() ? backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE));
  LOGFONTW look{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0)), sizeof look, &look);
  look.lfUnderline = TRUE;
  GdiObject<HFONT> underlined(CreateFontIndirectW(&look));
  HGDIOBJ previous = SelectObject(item.hDC, underlined.get());
  SetBkMode(item.hDC, TRANSPARENT);
  bool enabled = !(item.itemState & ODS_DISABLED);
  bool pressed = (item.itemState & ODS_SELECTED) != 0;
  SetTextColor(item.hDC, !enabled  ? GetSysColor(COLOR_GRAYTEXT)
                         : pressed ? RGB(160, 0, 0)
                                   : RGB(0, 0, 200));
  std::wstring caption = wide(text());
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &area,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &area);
  SelectObject(item.hDC, previous);
}

void ButtonControl::onCommand(int code) {
  if (code == BN_CLICKED && onClick && reachable(window_)) onClick();
}

CreateArgs CheckButtonControl::createArgs() const {
  DWORD kind = declared_.kind == ControlKind::RadioButton ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX;
  return {L"BUTTON", WS_TABSTOP | kind};
}

void CheckButtonControl::onCommand(int code) {
  if (code == BN_CLICKED && onClick && reachable(window_)) onClick();
}

void CheckButtonControl::setChecked(bool checked) {
  SendMessageW(window_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool CheckButtonControl::checked() const {
  return SendMessageW(window_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

CreateArgs GroupBoxControl::createArgs() const { return {L"BUTTON", BS_GROUPBOX}; }

bool GroupBoxControl::beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A group box draws only its frame and caption: its inside is filled
  // first (its own background, else the dialog colour), or it would show
  // whatever lay there.
  if (message == WM_ERASEBKGND) {
    RECT inside;
    GetClientRect(window_, &inside);
    FillRect(reinterpret_cast<HDC>(wParam), &inside,
             backgroundBrush() ? backgroundBrush() : GetSysColorBrush(COLOR_BTNFACE));
    result = 1;
    return true;
  }
  return NativeControl::beforeMessage(message, wParam, lParam, result);
}

CreateArgs LabelControl::createArgs() const {
  // A label of two lines or more (or declared multi-line) wraps at its
  // width; a one-line label is clipped at its right edge, so the tail after
  // a run of spaces stays hidden (wrapping would split even the words before
  // it). SS_NOPREFIX: "&" is text, not an accelerator.
  bool wraps = (declared_.style & control_style::kMultiLine) ||
               declared_.height >= kWrappingLabelMinimumHeight;
  return {L"STATIC",
          static_cast<DWORD>((wraps ? SS_LEFT : SS_LEFTNOWORDWRAP) | SS_NOPREFIX | SS_NOTIFY)};
}

void LabelControl::onCommand(int code) {
  if (code == STN_CLICKED && onClick && reachable(window_)) onClick();
}

CreateArgs EditControl::createArgs() const {
  DWORD style = WS_TABSTOP;
  if (declared_.style & control_style::kMultiLine) {
    style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
  } else {
    style |= ES_AUTOHSCROLL;
  }
  if (declared_.style & control_style::kReadOnly) style |= ES_READONLY;
  if (declared_.style & control_style::kPassword) style |= ES_PASSWORD;
  return {L"EDIT", style, WS_EX_CLIENTEDGE};
}

}  // namespace norra::platform::win32
