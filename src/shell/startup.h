#pragma once
// The start-up of the updater, from the main window's creation to its first
// page, and the handlers that end a run: exit confirmation and fatal errors.
#include <string>

#include "shell/startup_state.h"

namespace norra::shell {

/// The only file name under which the program agrees to run, and the name
/// of its single-instance guard.
inline constexpr const char* kSingleInstanceName = "myappname";

/// The lock file in the program folder held for the whole run.
inline constexpr const char* kRunLockName = "norra-updater.lock";

/// The created event of the main window: checks the file name, locks the
/// program folder, prepares the addresses, checks for a newer updater,
/// claims the single instance, loads the proxy settings, prepares the
/// storage folder, finds the installation directory and loads the site list.
/// EndProcess when the run must end (a wrong file name, a second instance on
/// this user's session or on this program folder, no installation directory).
Outcome RunStartup(StartupState& state, const ShellServices& services);

/// The 退出 button: true when the user confirmed and the process should end.
/// Refused, with a message, while a server request runs.
bool ConfirmExit(const StartupState& state, platform::View& view);

/// The main window's may-close event: the same question; true lets it close.
bool MayCloseMainWindow(const StartupState& state, platform::View& view);

/// The main window's to-be-destroyed event: tells every long loop to stop.
void OnMainWindowDestroying(StartupState& state);

/// The process-wide handler of run-time errors: tells the user, opens the
/// help page for the problem. The caller then ends the process.
void OnFatalError(const std::string& errorText, platform::View& view,
                  platform::ShellOpener& opener);

/// The help page opened after a fatal error.
inline constexpr const char* kFatalErrorPage =
    "http://bbs.norra.example/dispbbs.asp?boardid=124&Id=167041";

}  // namespace norra::shell
