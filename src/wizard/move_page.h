#pragma once
// The move page's controller: runs the installation of the downloaded files
// and turns its events into the move list (超级列表框_文件移动), the move's
// progress bar and the backup question; keeps the report rows for updata.log.
//
// Threads: runs on the user-interface thread (the wizard hands the move over
// to it), as the installation does.
#include <vector>

#include "install/installation.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

class MovePage final : private install::MoveEvents {
 public:
  /// `context` is copied and `clock` borrowed; both must outlive the page.
  MovePage(const WizardContext& context, transfer::Clock& clock);

  /// Installs `entries` into the installation, shows a row per file, keeps
  /// the rows in WizardState::reportRows and sets WizardState::moveFinished.
  void run(const std::vector<install::MoveEntry>& entries);

  /// Writes updata.log from the kept report rows.
  bool writeLog();

 private:
  void moveStarted(int total) override;
  void fileMoved(int done, const install::ReportRow& row) override;
  bool deleteBackups() override;

  WizardContext context_;
  transfer::Clock& clock_;
  /// The entries of the move in progress; null outside run().
  const std::vector<install::MoveEntry>* entries_ = nullptr;
  int total_ = 0;
};

}  // namespace norra::wizard
