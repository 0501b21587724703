// The part every control kind shares: making the window, the subclass
// procedure that runs press and key handlers first, texts and backgrounds.
#include <windows.h>
#include <windowsx.h>
#include <commctrl.h>

#include "platform/win32/controls.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {
namespace {

// Controls are subclassed the classic way (replacing the window procedure,
// the control in the window's user data) rather than with SetWindowSubclass,
// which older common-control libraries export by ordinal only.
LRESULT CALLBACK controlProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<NativeControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!control) return DefWindowProcW(window, message, wParam, lParam);
  return control->dispatch(message, wParam, lParam);
}

}  // namespace

std::string windowText(HWND window) {
  if (!window) return {};
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return narrow(text);
}

NativeControl::NativeControl(const ControlLayout& entry, int id)
    : visibleFlag(entry.visible),
      place{entry.left, entry.top, entry.width, entry.height},
      declared_(entry),
      id_(id) {}

NativeControl::~NativeControl() {
  if (window_) DestroyWindow(window_);
}

bool NativeControl::create(HWND parent, HFONT font, const Place& at) {
  CreateArgs args = createArgs();
  extraHeight_ = args.extraHeight;
  // Siblings overlap (pages over the page control, panels over pages): each
  // clips the others so that the z-order the view sets decides what shows.
  window_ = CreateWindowExW(args.exStyle, args.className, wide(declared_.caption).c_str(),
                            WS_CHILD | WS_CLIPSIBLINGS | args.style, at.left, at.top, at.width,
                            at.height + args.extraHeight, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)),
                            GetModuleHandleW(nullptr), nullptr);
  if (!window_) return false;
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  systemProcedure_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(controlProcedure)));
  if (!declared_.enabled) EnableWindow(window_, FALSE);
  afterCreate();
  return true;
}

LRESULT NativeControl::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (beforeMessage(message, wParam, lParam, result)) return result;
  HWND window = window_;
  WNDPROC system = systemProcedure_;
  if (message == WM_NCDESTROY) {
    // The window is going: the control must not be reached through it.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
    window_ = nullptr;
  }
  return CallWindowProcW(system, window, message, wParam, lParam);
}

EventResult NativeControl::raisePress(MouseButton button, LPARAM lParam) {
  if (!onPress) return EventResult::Pass;
  return onPress({button, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

bool NativeControl::beforeMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (message) {
    case WM_LBUTTONDOWN:
      return raisePress(MouseButton::Left, lParam) == EventResult::Swallow;
    case WM_LBUTTONDBLCLK:
      return raisePress(MouseButton::LeftDouble, lParam) == EventResult::Swallow;
    case WM_RBUTTONDOWN:
      return raisePress(MouseButton::Right, lParam) == EventResult::Swallow;
    case WM_KEYDOWN:
    case WM_KEYUP:
      return onKey && onKey(static_cast<int>(wParam)) == EventResult::Swallow;
    default:
      return false;
  }
}

void NativeControl::move(const Place& at) {
  if (window_) MoveWindow(window_, at.left, at.top, at.width, at.height + extraHeight_, TRUE);
}

void NativeControl::setText(const std::string& text) {
  if (window_) {
    SetWindowTextW(window_, wide(text).c_str());
  } else {
    declared_.caption = text;  // a timer keeps its text for the interface
  }
}

std::string NativeControl::text() const {
  return window_ ? windowText(window_) : declared_.caption;
}

void NativeControl::setChecked(bool checked) { checked_ = checked; }

void NativeControl::show(bool shown) {
  if (!window_) return;
  if ((IsWindowVisible(window_) != FALSE) == shown) return;
  ShowWindow(window_, shown ? SW_SHOWNA : SW_HIDE);
}

void NativeControl::setBackground(unsigned colour) {
  // Colours are Windows colour values: 0x00BBGGRR.
  background_.reset(CreateSolidBrush(static_cast<COLORREF>(colour)));
  backgroundColour_ = colour;
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

}  // namespace norra::platform::win32
