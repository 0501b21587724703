#pragma once
// Where the Norra environment is installed. The environment keeps the path
// of its lib\ folder (with a trailing "\") in the per-user registry value
// Software\Quillon\Kodo\Install, Path; the updater reads it, checks it, lets
// the user choose when it is missing or irregular, and writes a chosen
// folder back in the same form.
#include "shell/startup_state.h"

namespace norra::shell {

inline constexpr const char* kInstallKey = "Software\\Quillon\\Kodo\\Install";
inline constexpr const char* kInstallValue = "Path";

/// "\" appended unless the text already ends with one (the empty text too).
std::string withTrailingBackslash(std::string text);

/// The start-up form: finds InstallDir, shows it in 编辑框_安装目录, then loads
/// the site list. EndProcess when no folder exists and the user chose none.
Outcome DiscoverInstallDir(StartupState& state, const ShellServices& services);

/// The "..." button: a chosen folder is written to the registry and the
/// program must restart (EndProcess); cancelling restores InstallDir from the
/// edit box.
Outcome ChooseInstallDir(StartupState& state, const ShellServices& services);

}  // namespace norra::shell
