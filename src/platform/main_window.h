#pragma once
// The main window of the Windows program, until the view is built from the
// window layouts: a window with a caption that lives until the user closes it.
#include <string>

namespace norra::platform {

/// The window class of the updater's main window, by which tools and tests
/// find it.
inline constexpr const char* kMainWindowClass = "NorraUpdaterMainWindow";

/// Shows the main window with the given GBK caption and processes window
/// events until it is closed. Returns the process exit code: 0 after a normal
/// close, 1 when the window could not be created.
int runMainWindow(const std::string& caption);

}  // namespace norra::platform
