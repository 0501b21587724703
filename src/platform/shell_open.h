#pragma once
// Opening a web address or a folder the way the desktop does: the user's
// browser for an address, the file manager for a folder. An interface so that
// the logic's tests can record what would have been opened.
#include <memory>
#include <string>

namespace norra::platform {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;

  /// Hands `address` (GBK) to the desktop's handler and returns at once,
  /// without waiting for the handler or the program it starts. A text that
  /// begins with a scheme of two or more letters ("http:", "https:",
  /// "mailto:") is an address; anything else is a local path ("\"-separated
  /// folder or file). True when the handler was started; false when it could
  /// not be (no handler installed: on Linux `xdg-open` missing from PATH;
  /// on Windows ShellExecute refused). Whether the handler then succeeds is
  /// not known here. An empty text opens nothing and gives false.
  virtual bool openAddress(const std::string& address) = 0;
};

/// Windows: ShellExecuteW with the "open" verb. Linux: `xdg-open`, started
/// detached (in its own session, not our child) so that it never becomes a
/// zombie and never holds up the program.
std::unique_ptr<ShellOpener> makeSystemShellOpener();

}  // namespace norra::platform
