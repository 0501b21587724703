#pragma once
// The updater's start-up run unattended on the console: the in-memory view
// takes the place of the window, and what a user would have seen (statuses,
// message boxes, the site list) is printed.
#include <ostream>
#include <string>
#include <vector>

namespace norra::app {

struct ConsoleStartupOptions {
  std::string runDir;                ///< local path of the program folder
  std::string serverRoot;            ///< scheme and host of the update server
  std::vector<std::string> folders;  ///< answers to folder dialogs, in order
  bool answerYes = false;            ///< the answer to every question
};

/// Runs the start-up; returns 0 when it reached the first page, 1 when the
/// run ended (the reason printed).
int runConsoleStartup(const ConsoleStartupOptions& options, std::ostream& out);

}  // namespace norra::app
