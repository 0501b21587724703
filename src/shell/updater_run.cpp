#include "shell/updater_run.h"

#include "platform/md5.h"
#include "shell/install_dir.h"

namespace norra::shell {

UpdaterRun::UpdaterRun(const ShellServices& services, RunServices run)
    : services_(services), run_(std::move(run)) {}

void UpdaterRun::end() {
  ended_ = true;
  if (run_.endProgram) run_.endProgram();
}

Outcome UpdaterRun::start() {
  if (RunStartup(state_, services_) == Outcome::EndProcess) {
    ended_ = true;
    return Outcome::EndProcess;
  }
  context_ = std::make_unique<wizard::WizardContext>(wizard::WizardContext{
      services_.view, services_.files, *state_.requests, state_.sites, wizardState_, state_.runDir,
      state_.installDir, state_.storeFolder, state_.exitRequested,
      [](const std::string& path) { return platform::fileMd5Hex(path); }});

  wizard::WizardServices wizardServices;
  wizardServices.chooseMode = run_.chooseMode;
  wizardServices.moveFiles = run_.moveFiles;
  wizardServices.writeLog = run_.writeLog;
  wizardServices.endProgram = [this] { end(); };
  wizardServices.exploreFolder = [this](const std::string& folder) {
    services_.opener.openAddress(folder);
  };
  wizardServices.fetcher = &services_.fetcher;
  wizard_ = std::make_unique<wizard::Wizard>(*context_, std::move(wizardServices));
  wizard_->wire();

  platform::View& view = services_.view;
  view.onClick("超级按钮_退出", [this] {
    if (ConfirmExit(state_, services_.view)) end();
  });
  view.onClick("超级按钮_选择安装目录", [this] {
    if (ChooseInstallDir(state_, services_) == Outcome::EndProcess) end();
  });
  return Outcome::Continue;
}

}  // namespace norra::shell
