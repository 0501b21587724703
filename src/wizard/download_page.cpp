#include "wizard/download_page.h"

#include <algorithm>
#include <cstdio>

#include "install/running_environment.h"
#include "platform/message_box.h"
#include "wizard/file_list_model.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

// The place a report line names: the stored file. The folder alone, as
// these lines once had it, read the same for every file of one version, so
// the user could not tell which file had failed.
std::string reportPlace(const install::DownloadJob& job) {
  return job.localFile.empty() ? job.folder : job.localFile;
}

constexpr int kSpeedIntervalMs = 2000;

// The warning before running copies of kodo.exe are ended: OK and Cancel
// with the warning icon (0x31); OK answers 1.
constexpr int kOkCancelWarning = 0x31;
constexpr int kResultOk = 1;
const std::string kCloseEnvironmentWarning =
    "程序即将升级更新Norra，为了保证升级成功，程序需要关闭已运行的Norra环境，请确认您的程序已"
    "经保存，点击确定按钮，程序将强制关闭所有Norra运行环境[慎用]，点击取消按钮，将暂时放弃更"
    "新，等待您自行关闭所有Norra运行环境后再更新。";

// The text after the last "/" (the whole text when it has none).
std::string afterLastSlash(const std::string& text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

int clampToInt(long long value) {
  return static_cast<int>(std::clamp<long long>(value, 0, 0x7FFFFFFF));
}

}  // namespace

DownloadPage::DownloadPage(const WizardContext& context, DownloadPageServices services)
    : context_(context),
      services_(std::move(services)),
      batch_(std::make_unique<install::DownloadBatch>(context_.view, context_.files,
                                                      static_cast<install::BatchEvents&>(*this),
                                                      context_.digest, services_.engine)) {}

DownloadPage::~DownloadPage() = default;

void DownloadPage::wire() {
  platform::View& view = context_.view;
  view.onClick(controls::kStart, [this] { startDownloads(); });
  view.onClick(controls::kPause, [this] { togglePause(); });
  view.onTick(controls::kSpeedTimer, [this] { showSpeed(); });
}

bool DownloadPage::environmentMayRun() {
  std::vector<std::string> chosen;
  const std::vector<DownloadRow>& rows = context_.state.downloadRows;
  for (int row = 0, count = context_.view.rowCount(controls::kDownloadList); row < count; ++row) {
    if (static_cast<std::size_t>(row) < rows.size() &&
        context_.view.rowChecked(controls::kDownloadList, row)) {
      chosen.push_back(rows[static_cast<std::size_t>(row)].file.name);
    }
  }
  return install::checkRunningEnvironment(chosen, services_.processes, services_.clock, [this] {
    return context_.view.showMessage(kCloseEnvironmentWarning, kOkCancelWarning, "警告") ==
           kResultOk;
  });
}

void DownloadPage::startDownloads() {
  platform::View& view = context_.view;
  WizardState& state = context_.state;
  const std::string& list = controls::kDownloadList;
  const bool install = state.applyMode == ApplyMode::UpdateInPlace;
  if (install && !environmentMayRun()) return;

  started_ = true;
  view.setText(controls::kPause, "暂停");
  std::vector<int> batchRows;
  for (int row = 0; row < view.rowCount(list); ++row) {
    const std::size_t index = static_cast<std::size_t>(row);
    if (index >= state.downloadRows.size() || state.downloadRows[index].isCopy()) continue;
    if (view.rowChecked(list, row)) {
      setRowState(context_, row, FileState::WaitDownload);
      batchRows.push_back(row);
    } else {
      setRowState(context_, row, FileState::CancelDownload);
    }
  }
  if (batchRows.empty()) {
    view.showMessage("请在要下载文件的前面打勾。", platform::message_style::kWarning, "警告");
  } else {
    install::BatchPlan plan;
    plan.storeFolder = context_.storeFolder;
    if (services_.proxy) plan.proxy = services_.proxy();
    for (int row : batchRows) {
      const protocol::PublishedFile& file = state.downloadRows[static_cast<std::size_t>(row)].file;
      // An address that maps to no safe place (a device name, a part that
      // climbs out) is never downloaded.
      if (file.storeFolder.empty() || file.storeName.empty()) {
        view.showMessage("传输文件格式错误！", platform::message_style::kError, "错误");
      }
      plan.jobs.push_back(install::jobFor(file, context_.storeFolder));
    }
    // The kept copies of up-to-date files: a download-only batch leaves the
    // whole chosen set in the storage folder. Copy rows of the latest list
    // need none: the move installs them straight from the storage folder.
    if (!install) {
      for (const KeepEntry& keep : state.keepList) {
        plan.localCopies.push_back({keep.installed, keep.libUpdataPath});
      }
    }
    jobRows_ = std::move(batchRows);
    jobsToInstall_ = install;

    overallMaximum_ = static_cast<int>(plan.jobs.size());
    overall_ = 0;
    view.setProgress(controls::kOverallBar, 0, overallMaximum_);
    view.setProgress(controls::kCurrentBar, 0, currentMaximum_);
    view.setEnabled(controls::kPause, true);
    for (const std::string* control : {&controls::kBack, &controls::kNext, &controls::kStart,
                                       &controls::kChangeStore, &controls::kDownloadCombo}) {
      view.setEnabled(*control, false);
    }
    view.deleteAllItems(controls::kReportList);
    batch_->start(std::move(plan));
  }

  // The wizard learns that downloads were started and what was chosen then.
  state.downloadsStarted = true;
  state.copyCount = 0;
  state.downloadCount = 0;
  for (int row = 0; row < view.rowCount(list); ++row) {
    const std::size_t index = static_cast<std::size_t>(row);
    if (index >= state.downloadRows.size() || !view.rowChecked(list, row)) continue;
    if (state.downloadRows[index].isCopy()) {
      ++state.copyCount;
    } else {
      ++state.downloadCount;
    }
  }
}

void DownloadPage::togglePause() {
  batch_->togglePause();
  context_.view.setText(controls::kPause, batch_->paused() ? "继续" : "暂停");
}

void DownloadPage::showSpeed() {
  int bytes = batch_->takeReceivedSinceLastQuery();
  if (bytes < 0) return;  // no file was started yet
  // Bytes per millisecond are thousands of bytes per second.
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.2f", bytes / static_cast<double>(kSpeedIntervalMs));
  setStatus(statusLine_ + "  目前下载速度为： " + speed + "KB/S");
}

std::vector<install::MoveEntry> DownloadPage::moveEntries() const {
  const WizardState& state = context_.state;
  std::vector<install::MoveEntry> entries;
  for (std::size_t row = 0; row < state.downloadRows.size(); ++row) {
    const DownloadRow& model = state.downloadRows[row];
    if (!model.isCopy() ||
        !context_.view.rowChecked(controls::kDownloadList, static_cast<int>(row)))
      continue;
    entries.push_back({model.file.storedPath(context_.storeFolder), model.file, true});
  }
  if (jobsToInstall_) {
    for (const install::DownloadJob& job : batch_->jobs())
      entries.push_back({job.localFile, job.file});
  }
  return entries;
}

void DownloadPage::setStatus(const std::string& text) {
  context_.view.setStatus(kStatusPart, text);
}

void DownloadPage::addReport(const std::string& line) {
  context_.view.addItem(controls::kReportList, line);
}

void DownloadPage::stepOverall() {
  if (overall_ < overallMaximum_) ++overall_;
  context_.view.setProgress(controls::kOverallBar, overall_, overallMaximum_);
}

void DownloadPage::fillBars() {
  overall_ = overallMaximum_;
  context_.view.setProgress(controls::kCurrentBar, currentMaximum_, currentMaximum_);
  context_.view.setProgress(controls::kOverallBar, overall_, overallMaximum_);
}

void DownloadPage::jobReached(std::size_t job) {
  context_.view.setCurrentRow(controls::kDownloadList, rowOf(job));
  context_.view.setFocus(controls::kDownloadList);
}

void DownloadPage::jobPresent(std::size_t job) {
  context_.view.setProgress(controls::kCurrentBar, currentMaximum_, currentMaximum_);
  setRowState(context_, rowOf(job), FileState::Present);
  addReport(reportPlace(batch_->jobs()[job]) + "    已下载");
}

void DownloadPage::jobStarted(std::size_t job) {
  platform::View& view = context_.view;
  const install::DownloadJob& download = batch_->jobs()[job];
  view.startTimer(controls::kSpeedTimer, kSpeedIntervalMs);
  setRowState(context_, rowOf(job), FileState::Started);
  currentMaximum_ = clampToInt(download.file.size);
  view.setProgress(controls::kCurrentBar, 0, currentMaximum_);
  view.setCurrentRow(controls::kDownloadList, rowOf(job));
  view.setFocus(controls::kDownloadList);
  statusLine_ = "正在下载文件“" + afterLastSlash(download.requestUrl) + "”......";
  setStatus(statusLine_);
}

void DownloadPage::jobProgress(std::size_t, long long bytes) {
  context_.view.setProgress(controls::kCurrentBar, clampToInt(bytes), currentMaximum_);
}

void DownloadPage::jobFailed(std::size_t job, install::DownloadFailure why) {
  setRowState(context_, rowOf(job), FileState::Failed);
  std::string line = reportPlace(batch_->jobs()[job]) + "    下载失败";
  // A link in the storage folder is the user's to remove: the report says
  // where the file would have gone and why it did not.
  if (why == install::DownloadFailure::ThroughLink) {
    line += "（存储文件夹中的链接指向别处，为安全起见不写入）";
  }
  addReport(line);
}

void DownloadPage::jobEnded(std::size_t) {
  context_.view.stopTimer(controls::kSpeedTimer);
  context_.view.setText(controls::kCountLabel,
                        "目前选定下载的文件数为" + std::to_string(batch_->jobs().size()) +
                            "个，目前已下载 " + std::to_string(batch_->current()) + " 个");
}

void DownloadPage::jobVerified(std::size_t job) {
  const install::DownloadJob& download = batch_->jobs()[job];
  const std::string name = afterLastSlash(download.file.url);
  setRowState(context_, rowOf(job), FileState::Succeeded);
  setStatus("文件“" + name + "”下载结束");
  addReport(download.folder + name + "    下载成功");
}

void DownloadPage::jobDone(std::size_t) { stepOverall(); }

void DownloadPage::jobRetrying(std::size_t) {
  // Said instead of a speed of 0 while the site does not answer; the speed
  // timer's next tick shows the speed again once bytes arrive.
  setStatus("升级服务器没有响应，正在重试……");
}

void DownloadPage::siteUnreachable() {
  context_.view.showMessage("无法连接升级服务器，其余的文件不再下载，请稍后再试。",
                            platform::message_style::kError, "错误");
}

void DownloadPage::jobStopped(std::size_t job) {
  context_.view.stopTimer(controls::kSpeedTimer);
  setRowState(context_, rowOf(job), FileState::WaitDownload);
  context_.view.setFocus(controls::kDownloadList);
}

void DownloadPage::digesting(bool running) {
  // Pause stays off while a digest is read: a continue would start the file
  // anew under the reader's feet.
  platform::View& view = context_.view;
  if (running) {
    pauseEnabledBeforeDigest_ = view.enabled(controls::kPause);
    view.setEnabled(controls::kPause, false);
  } else {
    view.setEnabled(controls::kPause, pauseEnabledBeforeDigest_);
  }
}

void DownloadPage::ranOut() {
  platform::View& view = context_.view;
  view.setEnabled(controls::kPause, false);
  fillBars();
  for (const std::string* control :
       {&controls::kBack, &controls::kNext, &controls::kStart, &controls::kDownloadCombo}) {
    view.setEnabled(*control, true);
  }
  setStatus("下载已完成");
}

void DownloadPage::lastDownloadEnded() {
  platform::View& view = context_.view;
  fillBars();
  view.setEnabled(controls::kStart, false);
  setStatus("已完成下载，请点击下一步");
  view.setEnabled(controls::kPause, false);
  int succeeded = 0;
  int failed = 0;
  for (const DownloadRow& row : context_.state.downloadRows) {
    if (row.state == FileState::Succeeded) ++succeeded;
    if (row.state == FileState::Failed) ++failed;
  }
  view.setText(controls::kCountLabel, "下载成功：" + std::to_string(succeeded) + "个，下载失败：" +
                                          std::to_string(failed) + "个。");
}

void DownloadPage::waitingForCopies(int dots) {
  context_.view.setVisible(controls::kBusyPicture, true);
  setStatus("正在复制文件" + std::string(static_cast<std::size_t>(dots), '.'));
}

void DownloadPage::finished() {
  platform::View& view = context_.view;
  setStatus("");
  for (const std::string* control :
       {&controls::kNext, &controls::kStart, &controls::kChangeStore, &controls::kDownloadCombo}) {
    view.setEnabled(*control, true);
  }
  view.setVisible(controls::kBusyPicture, false);
}

}  // namespace norra::wizard
