#include "shell/updater_run.h"

#include "install/installation.h"
#include "platform/md5.h"
#include "shell/install_dir.h"
#include "shell/settings.h"
#include "wizard/file_list_model.h"
#include "wizard/file_lists.h"
#include "wizard/store_folder.h"

namespace norra::shell {
namespace {

install::ApplyMode toInstall(wizard::ApplyMode mode) {
  return mode == wizard::ApplyMode::UpdateInPlace ? install::ApplyMode::UpdateInPlace
                                                  : install::ApplyMode::DownloadOnly;
}

}  // namespace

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
  auto digest = [](const std::string& path) { return platform::fileMd5Hex(path); };
  context_ = std::make_unique<wizard::WizardContext>(wizard::WizardContext{
      services_.view, services_.files, *state_.requests, state_.sites, wizardState_, state_.runDir,
      state_.installDir, state_.storeFolder, state_.exitRequested, digest});

  wizard::WizardServices wizardServices;
  wizardServices.chooseMode = run_.chooseMode;
  wizardServices.moveFiles = [this] { moveFiles(); };
  wizardServices.writeLog = [this] {
    install::writeUpdateLog(services_.view, services_.files, state_.runDir);
  };
  wizardServices.endProgram = [this] { end(); };
  wizardServices.exploreFolder = [this](const std::string& folder) {
    services_.opener.openAddress(folder);
  };
  wizardServices.fetcher = &services_.fetcher;
  wizard_ = std::make_unique<wizard::Wizard>(*context_, std::move(wizardServices));
  wizard_->wire();

  if (!run_.processes) {
    ownProcesses_ = platform::makeSystemProcesses();
    run_.processes = ownProcesses_.get();
  }
  if (!run_.clock) run_.clock = &transfer::systemClock();
  batch_ = std::make_unique<install::DownloadBatch>(services_.view, services_.files,
                                                    *run_.processes, digest, run_.engine);
  batch_->wire([this] { return batchInput(); });

  platform::View& view = services_.view;
  // The start button is the batch's, and the wizard learns that downloads
  // were started and what was chosen then.
  view.onClick("超级按钮_开始下载", [this] { startDownloads(); });
  view.onClick("超级按钮_退出", [this] {
    if (ConfirmExit(state_, services_.view)) end();
  });
  view.onClick(wizard::controls::kChangeStore,
               [this] { wizard::changeStoreFolder(*context_, state_.storeFolder); });
  view.onClick("超级按钮_选择安装目录", [this] {
    if (ChooseInstallDir(state_, services_) == Outcome::EndProcess) end();
  });
  return Outcome::Continue;
}

void UpdaterRun::startDownloads() {
  platform::View& view = services_.view;
  const std::string& list = wizard::controls::kDownloadList;
  // A second batch builds its move list afresh after the copy rows.
  if (wizardState_.updateKind == wizard::UpdateKind::Latest) {
    std::size_t copyRows = 0;
    for (int row = 0; row < view.rowCount(list); ++row) {
      if (view.rowData(list, row) == wizard::kCopyRow) ++copyRows;
    }
    copyRowEntries_ = std::min(copyRows, wizardState_.copyList.size());
    wizardState_.copyList.resize(copyRowEntries_);
  } else {
    copyRowEntries_ = 0;
    wizardState_.copyList.clear();
  }
  batch_->startBatch(batchInput());
  if (!batch_->started()) return;  // the user kept kodo.exe running
  wizardState_.downloadsStarted = true;
  wizardState_.copyCount = 0;
  wizardState_.downloadCount = 0;
  for (int row = 0; row < view.rowCount(list); ++row) {
    if (!view.rowChecked(list, row)) continue;
    if (view.rowData(list, row) == wizard::kCopyRow) {
      ++wizardState_.copyCount;
    } else {
      ++wizardState_.downloadCount;
    }
  }
}

install::BatchInput UpdaterRun::batchInput() {
  install::BatchInput input;
  input.applyMode = toInstall(wizardState_.applyMode);
  input.siteBase = state_.sites.siteBase;
  input.storeFolder = state_.storeFolder;
  input.runDir = state_.runDir;
  SettingsPlace place{state_.runDir, services_.profile, services_.files, services_.view};
  Settings settings = ReadProxySettings(place);
  if (settings.memory) input.proxy = TransferProxyAddress(settings);
  for (const wizard::RowEntry& row : wizardState_.downloadRows) {
    input.rows.push_back({row.url, row.md5});
  }
  // The local-copy worker keeps a copy of files found up to date in the
  // installation in the storage folder, so that a download-only batch leaves
  // the whole chosen set there. Copy rows of the latest list need no copy:
  // the move installs them straight from the storage folder. The kept path
  // is whole already (the program's storage folder, or the one chosen with
  // the storage-folder button).
  if (wizardState_.applyMode == wizard::ApplyMode::DownloadOnly) {
    for (const wizard::KeepEntry& keep : wizardState_.keepList) {
      input.localCopies.push_back({keep.installed, keep.libUpdataPath});
    }
  }
  input.buildMoveList = [this](const std::vector<std::string>& addresses) {
    wizard::buildMoveList(*context_, addresses);
  };
  return input;
}

std::vector<install::MoveEntry> UpdaterRun::moveEntries() const {
  platform::View& view = services_.view;
  const std::string& list = wizard::controls::kDownloadList;
  std::vector<install::MoveEntry> entries;
  // The copy rows come first, in row order, one copy-list entry each; only
  // the ticked ones are installed, each checked against its row's digest.
  std::size_t copyEntry = 0;
  for (int row = 0; row < view.rowCount(list) && copyEntry < copyRowEntries_; ++row) {
    if (view.rowData(list, row) != wizard::kCopyRow) continue;
    const wizard::CopyEntry& copy = wizardState_.copyList[copyEntry++];
    if (!view.rowChecked(list, row)) continue;
    std::string md5 = static_cast<std::size_t>(row) < wizardState_.downloadRows.size()
                          ? wizardState_.downloadRows[static_cast<std::size_t>(row)].md5
                          : std::string();
    entries.push_back({copy.source, copy.target, md5});
  }
  std::vector<install::MoveEntry> downloaded;
  for (std::size_t i = copyRowEntries_; i < wizardState_.copyList.size(); ++i) {
    downloaded.push_back({wizardState_.copyList[i].source, wizardState_.copyList[i].target});
  }
  std::vector<install::BatchRow> rows;
  for (const wizard::RowEntry& row : wizardState_.downloadRows) rows.push_back({row.url, row.md5});
  install::attachDigests(downloaded, rows, state_.sites.siteBase, state_.storeFolder);
  entries.insert(entries.end(), downloaded.begin(), downloaded.end());
  return entries;
}

void UpdaterRun::moveFiles() {
  install::InstallContext install{services_.view,
                                  services_.files,
                                  [](const std::string& path) { return platform::fileMd5Hex(path); },
                                  *run_.clock,
                                  state_.runDir,
                                  state_.installDir};
  install::moveFiles(install, moveEntries());
  wizardState_.moveFinished.store(true);
}

}  // namespace norra::shell
