#pragma once
// One run of the updater on a view: the start-up, then the wizard wired to
// the main window's controls, with the shell's own handlers (the exit
// button, the installation-directory button). The Windows program and the
// console front end both run the updater through this one type.
#include <functional>
#include <memory>

#include "platform/processes.h"
#include "shell/startup.h"
#include "transfer/transfer.h"
#include "wizard/download_page.h"
#include "wizard/move_page.h"
#include "wizard/wizard_pages.h"

namespace norra::shell {

/// What the run adds to the start-up's services.
struct RunServices {
  /// The choice window of the custom flow (see WizardServices::chooseMode);
  /// empty: the window counts as cancelled.
  std::function<bool(wizard::ApplyMode& mode)> chooseMode;
  /// Ends the program: the console stops its walk, the Windows program closes
  /// its window. May be empty.
  std::function<void()> endProgram;
  /// The running processes (closing kodo.exe); null: the system's. Borrowed.
  platform::Processes* processes = nullptr;
  /// The clock of the backup folder's date; null: the system's. Borrowed.
  transfer::Clock* clock = nullptr;
  /// The transfer engine's constants (tests shorten its waits).
  transfer::EngineSettings engine = {};
};

class UpdaterRun {
 public:
  /// `services` is borrowed and must outlive the run.
  UpdaterRun(const ShellServices& services, RunServices run);

  /// Runs the start-up; on Continue the wizard is wired and waits on the sites page.
  Outcome start();

  StartupState& state() { return state_; }
  wizard::WizardState& wizardState() { return wizardState_; }
  wizard::Wizard& wizard() { return *wizard_; }
  /// The context the wizard's operations run with (valid after start()).
  const wizard::WizardContext& context() const { return *context_; }
  /// True once the program was asked to end (Finish, a confirmed exit, a
  /// chosen installation directory).
  bool ended() const { return ended_; }
  /// The download page's controller (valid after start()).
  wizard::DownloadPage& downloads() { return *downloadPage_; }

 private:
  void end();
  std::string downloadProxy();

  const ShellServices& services_;
  RunServices run_;
  StartupState state_;
  wizard::WizardState wizardState_;
  std::unique_ptr<wizard::WizardContext> context_;
  std::unique_ptr<wizard::Wizard> wizard_;
  std::unique_ptr<platform::Processes> ownProcesses_;
  std::unique_ptr<wizard::DownloadPage> downloadPage_;
  std::unique_ptr<wizard::MovePage> movePage_;
  bool ended_ = false;
};

}  // namespace norra::shell
