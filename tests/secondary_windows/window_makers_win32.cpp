/*
 * Adds a real Win32 realisation beside the in-memory one. make builds a WindowView and shows it.
 * click finds this process's own top-level window by its class, looks up the control's id from the
 * layout and sends the control BM_CLICK.
 */
#include <windows.h>

#include "platform/win32/wide.h"
#include "platform/window_view.h"
#include "secondary_windows/window_makers.h"

namespace norra::testing {
namespace {

// An EnumWindows callback. It stores the first window that belongs to this process and has class
// kMainWindowClass in the HWND that found points to. Returning FALSE stops the enumeration there.
BOOL CALLBACK findOwnWindow(HWND window, LPARAM found) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() &&
      platform::win32::narrow(className) == platform::kMainWindowClass) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::vector<WindowMaker> windowMakers() {
  return {memoryWindowMaker(),
          {"Window",
           [](const platform::WindowLayout& layout) -> std::unique_ptr<platform::View> {
             std::unique_ptr<platform::WindowView> view = platform::makeWindowView(layout);
             if (view) view->showWindow(true);
             return view;
           },
           // The real control gets BM_CLICK: a check box turns over and its
           // window tells ours, whose handler runs before SendMessage returns.
           [](platform::View&, const platform::WindowLayout& layout, const std::string& control) {
             HWND window = nullptr;
             // If no window matches, window stays null and the click does nothing.
             EnumWindows(&findOwnWindow, reinterpret_cast<LPARAM>(&window));
             HWND button =
                 window ? GetDlgItem(window, platform::controlId(layout, control)) : nullptr;
             // SendMessageW is synchronous, so the window's handler has finished by the time click
             // returns.
             if (button) SendMessageW(button, BM_CLICK, 0, 0);
           }}};
}

}  // namespace norra::testing
