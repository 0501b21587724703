// Buttons, check boxes, radio buttons, group boxes, labels and edit boxes:
// the controls that are a system window class and a few style bits.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/controls.h"

namespace norra::platform::win32 {

CreateArgs ButtonControl::createArgs() const {
  bool isDefault = (spec_.style & control_style::kDefault) != 0;
  return {L"BUTTON",
          static_cast<DWORD>(WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON))};
}

namespace {

// A click counts only on a control the user can reach: shown (with its
// window and panel) and enabled. A message sent by a program (BM_CLICK) may
// reach even a disabled button on some systems.
bool reachable(HWND window) { return IsWindowVisible(window) && IsWindowEnabled(window); }

}  // namespace

void ButtonControl::onCommand(int code) {
  if (code == BN_CLICKED && onClick && reachable(window_)) onClick();
}

CreateArgs CheckButtonControl::createArgs() const {
  DWORD kind = spec_.kind == ControlKind::RadioButton ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX;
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

CreateArgs LabelControl::createArgs() const {
  // Labels wrap at their width and clip at their height: a long note takes
  // two lines, and the tail after a run of spaces falls below a one-line
  // label and stays hidden. SS_NOPREFIX: "&" is text, not an accelerator.
  return {L"STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY};
}

void LabelControl::onCommand(int code) {
  if (code == STN_CLICKED && onClick && reachable(window_)) onClick();
}

CreateArgs EditControl::createArgs() const {
  DWORD style = WS_TABSTOP;
  if (spec_.style & control_style::kMultiLine) {
    style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
  } else {
    style |= ES_AUTOHSCROLL;
  }
  if (spec_.style & control_style::kReadOnly) style |= ES_READONLY;
  return {L"EDIT", style, WS_EX_CLIENTEDGE};
}

}  // namespace norra::platform::win32
