#pragma once
// The updater's own version and the names it insists on.
#include <string>
#include <string_view>

namespace norra::shell {

/// The updater's version number, written once: the caption shows it and the
/// self-update check compares the server's with it.
inline constexpr std::string_view kProgramVersionNumber = "1.51";

/// The updater's version text as the caption shows it.
inline const std::string kProgramVersion = std::string(kProgramVersionNumber) + "测试版";

/// The only file name under which the Windows program agrees to run.
inline const std::string kRequiredExeName = "Norra在线升级.exe";

/// "Norra在线升级(" + version + ")", the main window's caption once started.
inline std::string MainWindowCaption() { return "Norra在线升级(" + kProgramVersion + ")"; }

}  // namespace norra::shell
