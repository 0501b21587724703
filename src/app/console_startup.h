#pragma once
// The updater run unattended on the console: the in-memory view takes the
// place of the window, the user's answers come from the command line, and
// what a user would have seen (statuses, message boxes, lists) is printed.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
};

/// The button a console run presses in a box: OK for a plain message; for a
/// question Yes or No, OK or Cancel, as the options say.
int consoleAnswer(const ConsoleStartupOptions& options, const std::string& text, int style);

/// The system services and the in-memory main window of one console run.
class ConsoleHost {
 public:
  explicit ConsoleHost(const ConsoleStartupOptions& options);
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  platform::MemoryView& view() { return view_; }
  const shell::ShellServices& services() const { return *services_; }

  /// Prints the statuses and message boxes shown since the last call.
  void printShown(std::ostream& out);
  /// Prints the start-up's outcome: the installation directory and the sites.
  void printStartup(const shell::StartupState& state, shell::Outcome outcome, std::ostream& out);

 private:
  /// The download-manager mode of the self-update on an in-memory window;
  /// prints what it showed.
  void openDownloadManager(const shell::StartupState& state, std::ostream& out);

  platform::MemoryView view_;
  std::unique_ptr<platform::FileSystem> files_;
  std::unique_ptr<platform::PrivateProfile> profile_;
  std::unique_ptr<platform::UserRegistry> registry_;
  std::unique_ptr<platform::HttpFetcher> fetcher_;
  std::unique_ptr<platform::ShellOpener> opener_;
  platform::InstanceClaim claim_;
  std::unique_ptr<shell::ShellServices> services_;
  ConsoleStartupOptions options_;
  std::size_t statusesPrinted_ = 0;
  std::size_t messagesPrinted_ = 0;
};

/// Runs the start-up; returns 0 when it reached the first page, 1 when the
/// run ended (the reason printed).
int runConsoleStartup(const ConsoleStartupOptions& options, std::ostream& out);

/// GBK (our texts) to UTF-8 (the terminal).
std::string utf8(const std::string& gbk);

}  // namespace norra::app
