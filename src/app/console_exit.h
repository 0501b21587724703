#pragma once
// The console front end's exit codes, one per outcome, so that scripts can
// tell them apart (the README lists them).

namespace norra::app {

enum ExitCode : int {
  kExitDone = 0,            ///< the run did what was asked
  kExitFilesFailed = 1,     ///< a file failed to download or to install
  kExitUsage = 2,           ///< the command line was wrong
  kExitAlreadyCurrent = 3,  ///< the installation is the newest release already
  kExitStopped = 4,  ///< the run ended early: start-up, a list, a refused release, a question
};

}  // namespace norra::app
