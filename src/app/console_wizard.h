#pragma once
// The wizard walked on the console: the kind of update, the category, the
// rows chosen, each page's lists printed the way a user sees them.
#include <ostream>
#include <string>
#include <vector>

#include "app/console_startup.h"
#include "app/run_output.h"

namespace norra::app {

struct ConsoleWizardOptions {
  ConsoleStartupOptions startup;
  bool custom = false;   ///< the custom kind instead of the newest release
  std::string category;  ///< custom: the tree node's name (GBK); "" takes the first
  /// How rows are chosen on the list pages: "all", "none", or the file types
  /// to keep ticked.
  enum class Selection { All, None, Types } selection = Selection::All;
  std::vector<std::string> types;  ///< lower-case types, for Selection::Types
  /// The answer of the choice window: update in place, download only, or
  /// cancel it.
  enum class Mode { UpdateInPlace, DownloadOnly, Cancel } mode = Mode::UpdateInPlace;
  /// Go on past the download page: download, install, report, log.
  bool update = false;
  /// Custom: on the download page, press 更改本地存放路径 and choose this
  /// folder (local path; "" leaves the storage folder as it is).
  std::string storeFolder;
  /// The update check: the start-up and the latest list only, changing
  /// nothing; the outcome says whether an update is available.
  bool check = false;
};

/// Runs the start-up and walks the wizard to the download page, printing
/// every page reached to `output`; with `update`, downloads the chosen
/// files, installs them, prints the report and updata.log and finishes.
/// Returns an ExitCode: kExitDone when the download page was reached (and,
/// with `update`, every file was downloaded and installed); with `check`,
/// kExitUpdateAvailable when the latest list has rows and
/// kExitAlreadyCurrent when it is empty.
int runConsoleWizard(const ConsoleWizardOptions& options, RunOutput& output);

}  // namespace norra::app
