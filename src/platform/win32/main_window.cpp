/*
 * Registers a window class, creates one fixed-size top-level window and runs its message loop
 * until that window is destroyed. It returns the quit code, or 1 when registration or creation
 * fails.
 */
#include "platform/main_window.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Posting WM_QUIT is what ends the loop in runMainWindow; without it, closing the window would
    // leave GetMessageW waiting.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int runMainWindow(const std::string& caption) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring className = win32::wide(kMainWindowClass);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = mainWindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className.c_str();
  if (!RegisterClassExW(&windowClass)) return 1;

  // The wizard's window: 640 x 480 at (50, 50), not resizable.
  HWND window = CreateWindowExW(0, className.c_str(), win32::wide(caption).c_str(),
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 50, 50,
                                640, 480, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, and either ends the loop. After WM_QUIT,
  // message.wParam holds the 0 passed to PostQuitMessage.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace norra::platform
