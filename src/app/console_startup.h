#pragma once
// The updater run unattended on the console: the in-memory view takes the
// place of the window, the user's answers come from the command line, and
// what a user would have seen (statuses, message boxes, lists) is printed.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/dry_run.h"
#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "shell/startup.h"

namespace norra::app {

struct ConsoleStartupOptions {
  std::string runDir;                ///< local path of the program folder
  std::string serverRoot;            ///< scheme and host of the update server
  std::vector<std::string> folders;  ///< answers to folder dialogs, in order
  bool answerYes = false;            ///< the answer to every question
  /// Answers to particular questions: the first entry whose text (GBK) the
  /// question holds decides, before answerYes.
  std::vector<std::pair<std::string, bool>> answers;
  /// Whether a newer updater on the server is downloaded and replaces this
  /// program (the run then ends), or only noted.
  bool selfUpdate = true;
  /// The running program's full path (local GBK), checked against the
  /// required file name as the Windows program checks it; "" for the console
  /// front end, which is another program (a name in runDir stands for it).
  std::string executablePath;
  /// Change nothing: no file, profile or registry value is written (the
  /// update check). Reads see the real ones.
  bool changeNothing = false;
  /// The caller holds the lock on the program folder already (taken before
  /// anything else, so that a second run ends at once); the start-up then
  /// takes it as held.
  bool runFolderLockHeld = false;
};

/// The button a console run presses in a box: OK for a plain message; for a
/// question Yes or No, OK or Cancel, as the options say.
int consoleAnswer(const ConsoleStartupOptions& options, const std::string& text, int style);

/// The system services and the in-memory main window of one console run.
class ConsoleHost {
 public:
  /// `out` (borrowed, must outlive the host) receives what the
  /// download-manager window shows.
  ConsoleHost(const ConsoleStartupOptions& options, std::ostream& out);
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  platform::MemoryView& view() { return view_; }
  const shell::ShellServices& services() const { return *services_; }

  /// True when the start-up ended because another run holds the program
  /// folder or the single-instance name.
  bool anotherInstanceRuns() const { return anotherInstance_; }
  /// The writes held back when nothing may change.
  const HeldBackWrites& heldBack() const { return heldBack_; }

  /// Prints the statuses and message boxes shown since the last call.
  void printShown(std::ostream& out);
  /// Prints the start-up's outcome: the installation directory and the sites.
  void printStartup(const shell::StartupState& state, shell::Outcome outcome, std::ostream& out);

 private:
  /// The download-manager mode of the self-update on an in-memory window;
  /// prints what it showed.
  void openDownloadManager(const shell::StartupState& state, std::ostream& out);

  platform::MemoryView view_;
  std::ostream& out_;
  std::unique_ptr<platform::FileSystem> systemFiles_;
  std::unique_ptr<platform::PrivateProfile> systemProfile_;
  std::unique_ptr<platform::UserRegistry> systemRegistry_;
  HeldBackWrites heldBack_;
  /// The services the run uses: the system's, or read-through wrappers of
  /// them when nothing may change.
  std::unique_ptr<platform::FileSystem> files_;
  std::unique_ptr<platform::PrivateProfile> profile_;
  std::unique_ptr<platform::UserRegistry> registry_;
  std::unique_ptr<platform::HttpFetcher> fetcher_;
  std::unique_ptr<platform::ShellOpener> opener_;
  platform::InstanceClaim claim_;
  bool anotherInstance_ = false;
  std::unique_ptr<shell::ShellServices> services_;
  ConsoleStartupOptions options_;
  std::size_t statusesPrinted_ = 0;
  std::size_t messagesPrinted_ = 0;
};

/// Runs the start-up; kExitDone when it reached the first page, kExitLocked
/// when another run holds the program, kExitStopped when the run ended (the
/// reason printed).
int runConsoleStartup(const ConsoleStartupOptions& options, std::ostream& out);

/// GBK (our texts) to UTF-8 (the terminal).
std::string utf8(const std::string& gbk);

}  // namespace norra::app
