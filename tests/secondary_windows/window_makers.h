#pragma once
// The realisations a secondary window is tested on: the in-memory view
// everywhere, and a real Win32 window in the Windows build. A user's click
// goes through each realisation's own way of clicking.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view.h"

namespace norra::testing {

struct WindowMaker {
  std::string name;
  std::function<std::unique_ptr<platform::View>(const platform::WindowLayout&)> make;
  /// Clicks a control as a user does (a check box turns over first).
  std::function<void(platform::View&, const platform::WindowLayout&, const std::string& control)>
      click;
};

/// Every realisation the build has (window_makers_<platform>.cpp).
std::vector<WindowMaker> windowMakers();

/// The in-memory view, which every build has.
WindowMaker memoryWindowMaker();

}  // namespace norra::testing
