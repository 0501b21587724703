#include "install/download_batch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "protocol/gbk_split.h"
#include "protocol/path_mapping.h"
#include "transfer/http.h"

namespace norra::install {
namespace {

using namespace batch_controls;

constexpr int kStateColumn = 0;
constexpr int kSizeColumn = 2;
constexpr int kLocalColumn = 4;
constexpr int kSpeedIntervalMs = 2000;
constexpr int kConnections = 5;

// The text after the last "/" (the whole text when it has none).
std::string afterLastSlash(const std::string& text) {
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

int sizeOf(const std::string& text) {
  // The size column holds digits; anything else reads as far as it goes.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value < 0) return 0;
  return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value);
}

// Message boxes that only remember the last text, for the path mappings:
// the batch shows a refused address itself, once per file.
class QuietMessages final : public platform::MessageBoxes {
 public:
  int showMessage(const std::string& text, int, const std::string&) override {
    last = text;
    return 0;
  }
  std::string last;
};

std::string storedPlace(const std::string& url, const std::string& siteBase,
                        const std::string& storeFolder) {
  std::string relative = protocol::removeAllIgnoringCase(url, siteBase);
  relative = protocol::removeAllIgnoringCase(relative, "file/lib/");
  relative = protocol::replaceAllGbk(relative, "/", "\\");
  relative = protocol::replaceAllGbk(relative, "%2B", "+");
  relative = protocol::replaceAllGbk(relative, "＋", "+");
  return storeFolder + relative;
}

}  // namespace

DownloadBatch::DownloadBatch(platform::View& view, platform::FileSystem& files,
                             platform::Processes& processes, FileDigest digest,
                             transfer::EngineSettings engine)
    : view_(view),
      files_(files),
      processes_(processes),
      digest_(std::move(digest)),
      engine_(engine),
      self_(std::make_shared<DownloadBatch*>(this)) {}

DownloadBatch::~DownloadBatch() {
  self_.reset();
  // Each Transfer stops its task and joins its threads as it goes.
  transfers_.clear();
  if (copier_.joinable()) copier_.join();
}

void DownloadBatch::wire(std::function<BatchInput()> input) {
  view_.onClick(kStart, [this, input = std::move(input)] { startBatch(input()); });
  view_.onClick(kPause, [this] { togglePause(); });
  view_.onTick(kSpeedTimer, [this] { showSpeed(); });
}

void DownloadBatch::setRowState(int row, const std::string& state) {
  view_.setCell(controls::kDownloadList, row, kStateColumn, state);
}

std::string DownloadBatch::rowState(int row) const {
  return view_.cell(controls::kDownloadList, row, kStateColumn);
}

void DownloadBatch::setStatus(const std::string& text) { view_.setStatus(kStatusPart, text); }

void DownloadBatch::addReport(const std::string& line) { view_.addItem(kReportList, line); }

void DownloadBatch::stepOverall() {
  if (overall_ < overallMaximum_) ++overall_;
  view_.setProgress(kOverallBar, overall_, overallMaximum_);
}

void DownloadBatch::fillBars() {
  overall_ = overallMaximum_;
  view_.setProgress(kCurrentBar, currentMaximum_, currentMaximum_);
  view_.setProgress(kOverallBar, overall_, overallMaximum_);
}

void DownloadBatch::startBatch(const BatchInput& input) {
  const std::string& list = controls::kDownloadList;
  if (input.applyMode == ApplyMode::UpdateInPlace && !checkRunningEnvironment(view_, processes_)) {
    return;
  }
  // A previous batch's worker and objects go before the new batch begins.
  if (copier_.joinable()) copier_.join();
  transfers_.clear();

  started_ = true;
  busy_ = true;
  paused_ = false;
  view_.setText(kPause, "暂停");
  chosen_ = 0;

  std::vector<int> batchRows;
  for (int row = 0; row < view_.rowCount(list); ++row) {
    if (view_.rowData(list, row) == kCopyRowData) continue;  // copy rows are left alone
    if (view_.rowChecked(list, row)) {
      setRowState(row, batch_state::kWaitDownload);
      batchRows.push_back(row);
    } else {
      setRowState(row, batch_state::kCancelDownload);
    }
  }
  if (batchRows.empty()) {
    view_.showMessage("请在要下载文件的前面打勾。", platform::message_style::kWarning, "警告");
    busy_ = false;
    return;
  }

  jobs_.clear();
  QuietMessages quiet;
  protocol::PathMappingContext paths{input.siteBase, input.storeFolder, input.runDir, files_,
                                     quiet};
  for (int row : batchRows) {
    DownloadJob job;
    job.row = row;
    const std::size_t index = static_cast<std::size_t>(row);
    job.address = index < input.rows.size() ? input.rows[index].url : std::string();
    job.md5 = index < input.rows.size() ? input.rows[index].md5 : std::string();
    job.size = sizeOf(view_.cell(list, row, kSizeColumn));
    job.name = afterLastSlash(job.address);

    transfer::TransferParams& params = job.params;
    params.url = protocol::replaceAllGbk(job.address, "+", "%2B");
    params.threadCount = kConnections;
    params.proxy = input.proxy;
    std::string folder = protocol::replaceAllGbk(view_.cell(list, row, kLocalColumn), "＋", "+");
    job.folder = folder;

    // The file's place in the storage folder goes first, so that no stale
    // copy is taken for a new one. An address that maps to no safe place
    // (a device name, a part that climbs out) is never downloaded.
    std::string stored = protocol::storeRelativePath(paths, job.address);
    std::optional<std::string> fileName =
        transfer::safeFileName(transfer::decodedFileName(afterLastSlash(params.url)));
    if (stored.empty() || !fileName || folder.empty() || folder.back() != '\\') {
      job.refused = true;
      view_.showMessage("传输文件格式错误！", platform::message_style::kError, "错误");
    } else {
      files_.deleteFile(input.storeFolder + stored);
      // The whole path, not the folder: the file lands where the batch
      // looks for it whatever name the server suggests.
      job.localFile = folder + *fileName;
      params.localPath = job.localFile;
    }
    jobs_.push_back(std::move(job));
  }
  chosen_ = static_cast<int>(jobs_.size());

  files_.createDirectoryPath(input.storeFolder);

  overallMaximum_ = chosen_;
  overall_ = 0;
  view_.setProgress(kOverallBar, 0, overallMaximum_);
  view_.setProgress(kCurrentBar, 0, currentMaximum_);
  view_.setEnabled(kPause, true);
  for (const std::string& control : {kBack, kNext, kStart, kChangeStore, kCombo}) {
    view_.setEnabled(control, false);
  }
  view_.deleteAllItems(kReportList);

  // The worker starts before the first file: a file that ends during the
  // pump below already waits for it.
  copiesFinished_ = false;
  copier_ = std::thread([this, copies = input.localCopies] { runLocalCopies(copies); });

  startNextFile(1);
  view_.pumpEvents();

  if (input.applyMode == ApplyMode::UpdateInPlace && input.buildMoveList) {
    std::vector<std::string> addresses;
    for (const DownloadJob& job : jobs_) addresses.push_back(job.address);
    input.buildMoveList(addresses);
  }
}

void DownloadBatch::runLocalCopies(std::vector<LocalCopy> copies) {
  for (const LocalCopy& copy : copies) {
    files_.createDirectoryPath(parentFolder(copy.destination));
    files_.copyFile(copy.source, copy.destination);
  }
  copiesFinished_ = true;
}

void DownloadBatch::failJob(DownloadJob& job) {
  setRowState(job.row, batch_state::kFailed);
  addReport(job.folder + "    下载失败");
  stepOverall();
}

void DownloadBatch::startNextFile(int from) {
  const std::string& list = controls::kDownloadList;
  for (int number = from; number <= static_cast<int>(jobs_.size()); ++number) {
    DownloadJob& job = jobs_[static_cast<std::size_t>(number - 1)];
    current_ = number;
    view_.setCurrentRow(list, job.row);
    view_.setFocus(list);

    if (job.refused) {
      failJob(job);
      continue;
    }
    if (files_.exists(job.localFile)) {
      if (!job.md5.empty() && digestResponsively(job.localFile) == job.md5) {
        view_.setProgress(kCurrentBar, currentMaximum_, currentMaximum_);
        stepOverall();
        setRowState(job.row, batch_state::kPresent);
        addReport(job.folder + "    已下载");
        continue;
      }
      if (!files_.deleteFile(job.localFile)) {
        failJob(job);
        continue;
      }
    }

    // The list made this folder when it was built; a storage folder that
    // was removed or changed since would otherwise fail every file.
    files_.createDirectoryPath(job.folder);
    transfers_.push_back(std::make_unique<transfer::Transfer>(engine_));
    const std::uint64_t object = ++serial_;
    currentSerial_ = object;
    transfer::TransferParams params = job.params;
    std::weak_ptr<DownloadBatch*> alive = self_;
    platform::View& view = view_;
    const std::atomic<bool>& paused = paused_;
    // Shared by the engine's task thread, which sets it, and the window
    // thread, which clears it; either may outlive the other.
    auto progressPending = std::make_shared<std::atomic<bool>>(false);
    // Runs on the engine's task thread: hand the event over, answer at once.
    params.eventCallback = [alive, &view, &paused, object,
                            progressPending](transfer::EventArgs& event) -> transfer::EventAnswer {
      using transfer::TransferEvent;
      if (event.code == TransferEvent::kSameName) {
        return transfer::EventAnswer::kGiveUp;  // the batch cleared the place before
      }
      const transfer::EventAnswer answer = transfer::EventAnswer::kContinue;
      // Received-data events come by the thousand a second and only move the
      // bar to the object's count at the time the window thread handles one:
      // one of them waiting there stands for all that follow until it runs.
      // (A pause is seen by that one too.)
      if (event.code == TransferEvent::kDataReceived && progressPending->exchange(true)) {
        return answer;
      }
      view.post([alive, object, event, progressPending] {
        if (event.code == TransferEvent::kDataReceived) progressPending->store(false);
        if (auto self = alive.lock()) (*self)->handleEvent(object, event);
      });
      return answer;
    };
    params.statusCallback = [](int, const std::string&, const std::string&, transfer::StatusLevel,
                               int) {};
    if (!transfers_.back()->start(params)) {
      // An address the engine cannot use: the file fails, the batch goes on.
      failJob(job);
      continue;
    }
    return;
  }
  // Nothing left to start.
  current_ = static_cast<int>(jobs_.size());
  view_.setEnabled(kPause, false);
  fillBars();
  for (const std::string& control : {kBack, kNext, kStart, kCombo}) {
    view_.setEnabled(control, true);
  }
  busy_ = false;
  setStatus("下载已完成");
}

void DownloadBatch::togglePause() {
  if (!paused_) {
    paused_ = true;
    view_.setText(kPause, "继续");
    return;
  }
  paused_ = false;
  view_.setText(kPause, "暂停");
  if (jobs_.empty() || current_ < 1) return;
  // Continued before the running download saw the pause: stop it here, or
  // it would go on writing beside the new one.
  if (!transfers_.empty() && transfers_.back()->taskHandle() != -1) stopCurrent();
  startNextFile(current_);
}

void DownloadBatch::stopCurrent() {
  if (transfers_.empty()) return;
  transfer::Transfer& object = *transfers_.back();
  object.stopAndSnapshot();  // the snapshot is not kept: a continue starts over
  // The task closes its file mapping as it ends; only then can the partial
  // file be deleted on every system.
  object.wait();
  view_.stopTimer(kSpeedTimer);
  const DownloadJob& job = jobs_[static_cast<std::size_t>(current_ - 1)];
  files_.deleteFile(job.localFile);
  setRowState(job.row, batch_state::kWaitDownload);
  view_.setFocus(controls::kDownloadList);
}

void DownloadBatch::handleEvent(std::uint64_t object, const transfer::EventArgs& event) {
  // A stopped object's late events (its end after a pause) are not the
  // current file's.
  if (transfers_.empty() || object != currentSerial_) return;
  onTransferEvent(event);
}

int DownloadBatch::onTransferEvent(const transfer::EventArgs& event) {
  if (current_ < 1 || current_ > static_cast<int>(jobs_.size())) return 1;
  const std::string& list = controls::kDownloadList;
  DownloadJob& job = jobs_[static_cast<std::size_t>(current_ - 1)];

  if (paused_) {
    stopCurrent();
    return 0;
  }

  switch (event.code) {
    case transfer::TransferEvent::kStart: {
      view_.startTimer(kSpeedTimer, kSpeedIntervalMs);
      setRowState(job.row, batch_state::kStarted);
      currentMaximum_ = job.size;
      view_.setProgress(kCurrentBar, 0, currentMaximum_);
      view_.setCurrentRow(list, job.row);
      view_.setFocus(list);
      statusLine_ = "正在下载文件“" + afterLastSlash(job.params.url) + "”......";
      setStatus(statusLine_);
      break;
    }
    case transfer::TransferEvent::kDataReceived:
      if (!transfers_.empty()) {
        view_.setProgress(kCurrentBar, transfers_.back()->downloadedBytes(), currentMaximum_);
      }
      break;
    case transfer::TransferEvent::kConnectionFailed:
      // Several connections may fail; the file is reported once.
      if (rowState(job.row) != batch_state::kFailed) {
        setRowState(job.row, batch_state::kFailed);
        addReport(job.folder + "    下载失败");
      }
      break;
    case transfer::TransferEvent::kEnd: {
      view_.stopTimer(kSpeedTimer);
      if (!transfers_.empty()) transfers_.back()->wait();  // its file is closed
      view_.setText(kCountLabel, "目前选定下载的文件数为" + std::to_string(jobs_.size()) +
                                     "个，目前已下载 " + std::to_string(current_) + " 个");
      if (rowState(job.row) != batch_state::kFailed) {
        // Only a file with the published digest counts as downloaded: a
        // corrupt mirror, a rewriting proxy or a short answer fails here.
        if (!job.md5.empty() && digestResponsively(job.localFile) == job.md5) {
          setRowState(job.row, batch_state::kSucceeded);
          setStatus("文件“" + job.name + "”下载结束");
          addReport(job.folder + job.name + "    下载成功");
        } else {
          setRowState(job.row, batch_state::kFailed);
          addReport(job.folder + "    下载失败");
        }
      }
      // A failed file's bytes are incomplete or wrong; they must never be
      // taken for the file later (installed, or counted as already there).
      if (rowState(job.row) == batch_state::kFailed) files_.deleteFile(job.localFile);
      stepOverall();
      if (current_ == static_cast<int>(jobs_.size())) {
        finishJobs();
      } else {
        startNextFile(current_ + 1);
      }
      break;
    }
    default:
      break;
  }
  return 1;
}

void DownloadBatch::finishJobs() {
  const std::string& list = controls::kDownloadList;
  fillBars();
  view_.setEnabled(kStart, false);
  setStatus("已完成下载，请点击下一步");
  view_.setEnabled(kPause, false);
  int succeeded = 0;
  int failed = 0;
  for (int row = 0; row < view_.rowCount(list); ++row) {
    std::string state = rowState(row);
    if (state == batch_state::kSucceeded) ++succeeded;
    if (state == batch_state::kFailed) ++failed;
  }
  view_.setText(kCountLabel, "下载成功：" + std::to_string(succeeded) + "个，下载失败：" +
                                 std::to_string(failed) + "个。");
  waitForCopies();
  setStatus("");
  for (const std::string& control : {kNext, kStart, kChangeStore, kCombo}) {
    view_.setEnabled(control, true);
  }
  busy_ = false;
  view_.setVisible(kBusyPicture, false);
}

void DownloadBatch::waitForCopies() {
  // Every 500 ms one more dot, one to six, while window events run.
  int dots = 0;
  while (!copiesFinished_) {
    view_.setVisible(kBusyPicture, true);
    dots = dots % 6 + 1;
    setStatus("正在复制文件" + std::string(static_cast<std::size_t>(dots), '.'));
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!copiesFinished_ && std::chrono::steady_clock::now() < due) view_.pumpEvents();
  }
  if (copier_.joinable()) copier_.join();
}

std::string DownloadBatch::digestResponsively(const std::string& localPath) {
  // A 100 MiB file takes the better part of a second to read; on this
  // thread the window would neither repaint nor answer meanwhile. Pause
  // stays off while it runs: a continue would start the file anew under the
  // reader's feet.
  const bool pauseEnabled = view_.enabled(kPause);
  view_.setEnabled(kPause, false);
  std::future<std::string> digest = std::async(std::launch::async, digest_, localPath);
  while (digest.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    view_.pumpEvents();  // blocks briefly when there is nothing to do
  }
  view_.setEnabled(kPause, pauseEnabled);
  return digest.get();
}

void DownloadBatch::showSpeed() {
  if (transfers_.empty()) return;
  int bytes = transfers_.back()->takeReceivedSinceLastQuery();
  // Bytes per millisecond are thousands of bytes per second.
  char speed[32];
  std::snprintf(speed, sizeof speed, "%.2f", bytes / static_cast<double>(kSpeedIntervalMs));
  setStatus(statusLine_ + "  目前下载速度为： " + speed + "KB/S");
}

void attachDigests(std::vector<MoveEntry>& entries, const std::vector<BatchRow>& rows,
                   const std::string& siteBase, const std::string& storeFolder) {
  for (MoveEntry& entry : entries) {
    if (!entry.md5.empty()) continue;
    for (const BatchRow& row : rows) {
      if (storedPlace(row.url, siteBase, storeFolder) == entry.source) {
        entry.md5 = row.md5;
        break;
      }
    }
  }
}

}  // namespace norra::install
