#pragma once
// The updater's own version and the names it insists on.
#include <string>

namespace norra::shell {

/// The updater's version text; its leading number (1.51) is what the
/// self-update check compares with the server's.
inline const std::string kProgramVersion = "1.51测试版";

/// The only file name under which the Windows program agrees to run.
inline const std::string kRequiredExeName = "Norra在线升级.exe";

/// "Norra在线升级(" + version + ")", the main window's caption once started.
inline std::string MainWindowCaption() { return "Norra在线升级(" + kProgramVersion + ")"; }

}  // namespace norra::shell
