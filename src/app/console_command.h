#pragma once
// The command line of an unattended run, shared by the console front end and
// the Windows program given arguments: the same options, the same runs on
// the in-memory view, the same exit codes (console_exit.h).
#include <string>
#include <vector>

#include "app/run_output.h"

namespace norra::app {

/// What tells the two programs apart.
struct FrontEnd {
  /// The program's name in the usage and in messages (UTF-8).
  std::string programName;
  /// The Windows program's full path (local GBK). Its folder is the program
  /// folder (--run-dir is refused) and the start-up checks its file name.
  /// "" for the console front end, whose program folder is --run-dir or
  /// the current folder.
  std::string executablePath;
  /// The update server when --server is not given; "" makes --server
  /// necessary for every run that asks a server.
  std::string defaultServer;
  /// Whether a newer updater on the server replaces the program when the
  /// command line does not say (--self-update).
  bool selfUpdateByDefault = true;
};

/// The arguments as one line for a log (UTF-8, separated by spaces), the
/// proxy password of --set-proxy shown as "***": a log is read by more
/// people than VOV.ini, where the password is stored scrambled.
std::string argumentsForLog(const std::vector<std::string>& arguments);

/// Runs the command line `arguments` (UTF-8, the program's name not
/// included) and returns its ExitCode. A wrong command line prints what was
/// wrong and the usage to output.problems() and returns kExitUsage. A run of
/// the start-up (--start, --walk, --update, --check) first takes the lock on
/// the program folder; when another run holds it, it says so and returns
/// kExitLocked at once, before any request and any write.
int runCommandLine(const std::vector<std::string>& arguments, const FrontEnd& frontEnd,
                   RunOutput& output);

}  // namespace norra::app
