#pragma once
// The exit codes of an unattended run (the console front end, and the
// Windows program given a command line), one per outcome, so that scripts can
// tell them apart (the README lists them).

namespace norra::app {

enum ExitCode : int {
  kExitDone = 0,            ///< the run did what was asked
  kExitFilesFailed = 1,     ///< a file failed to download or to install
  kExitUsage = 2,           ///< the command line was wrong
  kExitAlreadyCurrent = 3,  ///< the installation is the newest release already
  kExitStopped = 4,  ///< the run ended early: start-up, a list, a refused release, a question
  /// Another run holds the program folder (or the user's single-instance
  /// name); this one ended before doing anything.
  kExitLocked = 5,
  /// The update check: the newest release differs from the installation.
  kExitUpdateAvailable = kExitDone,
};

}  // namespace norra::app
