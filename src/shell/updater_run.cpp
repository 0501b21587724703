/*
 * Runs one session of the updater. start calls RunStartup and stops there if it ends the process.
 * Otherwise it builds the wizard context over the start-up state, creates the download page, move
 * page and wizard, and wires the exit, storage-folder and install-directory buttons. end marks the
 * run ended and calls the program-ending hook.
 */
#include "shell/updater_run.h"

#include "platform/md5.h"
#include "shell/install_dir.h"
#include "shell/settings.h"
#include "wizard/store_folder.h"

namespace norra::shell {

UpdaterRun::UpdaterRun(const ShellServices& services, RunServices run)
    : services_(services), run_(std::move(run)) {}

void UpdaterRun::end() {
  ended_ = true;
  if (run_.endProgram) run_.endProgram();
}

Outcome UpdaterRun::start() {
  if (RunStartup(state_, services_) == Outcome::EndProcess) {
    // ended_ is set, but endProgram is not called here; the returned outcome alone reports the
    // end.
    ended_ = true;
    return Outcome::EndProcess;
  }
  auto digest = [](const std::string& path) { return platform::fileMd5Hex(path); };
  context_ = std::make_unique<wizard::WizardContext>(wizard::WizardContext{
      services_.view, services_.files, *state_.requests, state_.sites, wizardState_, state_.runDir,
      state_.installDir, state_.storeFolder, state_.exitRequested, digest,
      state_.release ? &*state_.release : nullptr});

  // A process service given by the caller is used as is. Otherwise a system one is created here,
  // and ownProcesses_ keeps it alive while run_.processes points at it.
  if (!run_.processes) {
    ownProcesses_ = platform::makeSystemProcesses();
    run_.processes = ownProcesses_.get();
  }
  if (!run_.clock) run_.clock = &transfer::systemClock();
  // The page gets its proxy through downloadProxy each time it asks, so it sees VOV.ini as it is
  // then, not as it was at start-up.
  downloadPage_ = std::make_unique<wizard::DownloadPage>(
      *context_, wizard::DownloadPageServices{*run_.processes, *run_.clock, run_.engine,
                                              [this] { return downloadProxy(); }});
  movePage_ = std::make_unique<wizard::MovePage>(*context_, *run_.clock);

  wizard::WizardServices wizardServices;
  wizardServices.chooseMode = run_.chooseMode;
  wizardServices.moveFiles = [this] { movePage_->run(downloadPage_->moveEntries()); };
  wizardServices.writeLog = [this] { return movePage_->writeLog(); };
  wizardServices.endProgram = [this] { end(); };
  wizardServices.exploreFolder = [this](const std::string& folder) {
    services_.opener.openAddress(folder);
  };
  wizardServices.fetcher = &services_.fetcher;
  wizard_ = std::make_unique<wizard::Wizard>(*context_, std::move(wizardServices));
  wizard_->wire();
  downloadPage_->wire();

  platform::View& view = services_.view;
  view.onClick(wizard::controls::kExit, [this] {
    if (ConfirmExit(state_, services_.view)) end();
  });
  view.onClick(wizard::controls::kChangeStore,
               [this] { wizard::changeStoreFolder(*context_, state_.storeFolder); });
  view.onClick(wizard::controls::kChooseInstallDir, [this] {
    if (ChooseInstallDir(state_, services_) == Outcome::EndProcess) end();
  });
  return Outcome::Continue;
}

std::string UpdaterRun::downloadProxy() {
  SettingsPlace place{state_.runDir, services_.profile, services_.files, services_.view};
  Settings settings = ReadProxySettings(place);
  // The address is empty unless memory is on; the user name and password never leave this method.
  return settings.memory ? TransferProxyAddress(settings) : std::string();
}

}  // namespace norra::shell
