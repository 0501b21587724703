#pragma once
// A view that shows real windows: the abstract view plus what a window on the
// screen needs (a message loop, closing, the close box's question). Only the
// Windows build realises it (platform/win32/window_view.cpp); the console and
// the tests of the logic use the in-memory view.
//
// Threads: as for every view, all methods but post() and invoke() are called
// on the thread that made the window, and that thread runs its messages
// (run(), runModal() or pumpEvents()).
#include <functional>
#include <memory>
#include <string>

#include "platform/view.h"

namespace norra::platform {

/// The window class of the updater's main window, by which tools and tests
/// find it. Secondary windows have the class kSecondaryWindowClass.
inline constexpr const char* kMainWindowClass = "NorraUpdaterMainWindow";
inline constexpr const char* kSecondaryWindowClass = "NorraUpdaterWindow";

/// The resource id of the program's icon. When the executable carries an
/// icon under this id, its windows show it; without one they take the
/// system's default.
inline constexpr int kProgramIconId = 1;

/// Controls get the id kFirstControlId + their index in the layout, so a
/// tool finds a control with GetDlgItem(window, controlId(layout, name)).
inline constexpr int kFirstControlId = 1000;

/// The id of the named control of `layout`, or -1 when it has none.
int controlId(const WindowLayout& layout, const std::string& name);

class WindowView : public View {
 public:
  ~WindowView() override = default;

  /// Shows the window unless it was shown before, then runs the window's
  /// messages until the main window is destroyed; returns the exit code (0
  /// after a normal close). Called once, on the UI thread. Work posted
  /// before run() runs as soon as the loop starts: that is how the program
  /// starts its start-up once the window exists (no separate created event).
  virtual int run() = 0;
  /// Shows a secondary window over its owner, which is disabled meanwhile,
  /// and runs messages until this window is closed. Returns 0.
  virtual int runModal() = 0;
  /// Destroys the window at once, without asking the may-close handler: the
  /// program's own decision to end (the close box asks first).
  virtual void close() = 0;
  /// The close box (or WM_CLOSE) asks this handler; false keeps the window.
  /// Without a handler the window closes.
  virtual void onMayClose(std::function<bool()> handler) = 0;
  /// Runs while the window is being destroyed, before its controls go.
  virtual void onDestroying(std::function<void()> handler) = 0;
  /// True once the window has been destroyed.
  virtual bool destroyed() const = 0;
  /// Adds `text` to the window's system menu (the menu of its title bar and
  /// of Alt+Space), below a separator; choosing it runs `handler` on the
  /// user-interface thread. `command` is the item's WM_SYSCOMMAND code, by
  /// which tools choose it too: a multiple of 16 from 0x0100 to 0xEFF0.
  virtual void addSystemMenuItem(int command, const std::string& text,
                                 std::function<void()> handler) = 0;
  /// Keeps the window above all others, without activating it and keeping
  /// its place and size.
  virtual void setTopmost() = 0;
};

/// Builds the main window from its layout, with every control (Windows build
/// only). It stays hidden until showWindow(true) or run(), so the program can
/// set its caption and content first. Null when the window cannot be made.
std::unique_ptr<WindowView> makeWindowView(const WindowLayout& layout);

/// Builds a secondary window owned by `owner`, hidden until runModal()
/// (Windows build only). Null when the window cannot be created.
std::unique_ptr<WindowView> makeOwnedWindowView(const WindowLayout& layout, WindowView& owner);

}  // namespace norra::platform
