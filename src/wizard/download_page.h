#pragma once
// The download page's controller: the only code that turns the download
// batch's events into the page's controls (the rows' states, both progress
// bars, the status line, the count label, the report list, the speed every
// two seconds, the pause button), and that starts, pauses and continues a
// batch from the page's buttons.
//
// Threads: every member runs on the user-interface thread; the batch raises
// its events there too (see install::DownloadBatch).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install/download_batch.h"
#include "install/installation.h"
#include "platform/processes.h"
#include "transfer/transfer.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

/// What the page needs beyond the wizard's context.
struct DownloadPageServices {
  /// The running processes (closing kodo.exe). Borrowed; must outlive the page.
  platform::Processes& processes;
  /// Waits after kodo.exe was closed. Borrowed; must outlive the page.
  transfer::Clock& clock;
  /// The transfer engine's constants (tests shorten its waits).
  transfer::EngineSettings engine = {};
  /// "server:port" of the HTTP proxy for downloads, "" for none; asked at
  /// every start, as the proxy window may change it. May be empty.
  std::function<std::string()> proxy;
};

class DownloadPage final : private install::BatchEvents {
 public:
  /// `context` is copied; what it references must outlive the page.
  DownloadPage(const WizardContext& context, DownloadPageServices services);
  ~DownloadPage() override;

  /// Registers the handlers of 超级按钮_开始下载, 超级按钮_暂停 and 时钟1.
  void wire();

  /// The start button: in update-in-place mode the running-environment check
  /// first (Cancel: nothing happens); then every ticked download row waits,
  /// every unticked one is cancelled, and the first file starts. No ticked
  /// row: "请在要下载文件的前面打勾。".
  void startDownloads();
  /// Pause, or continue the stopped file from its first byte.
  void togglePause();
  /// The tick of 时钟1: the bytes received since the last tick over 2000 ms,
  /// "  目前下载速度为： " + two decimals + "KB/S" behind the kept status line.
  void showSpeed();

  /// True from the start of a batch until its downloads and copies are done.
  bool busy() const { return batch_->busy(); }
  /// True once a batch was started (the user did not keep kodo.exe running).
  bool started() const { return started_; }

  /// The files the move installs, in order: the ticked copy rows, then the
  /// files of the last batch started in update-in-place mode. Each carries
  /// the published file of its row.
  std::vector<install::MoveEntry> moveEntries() const;

 private:
  void jobReached(std::size_t job) override;
  void jobPresent(std::size_t job) override;
  void jobStarted(std::size_t job) override;
  void jobProgress(std::size_t job, long long bytes) override;
  void jobFailed(std::size_t job, install::DownloadFailure why) override;
  void jobEnded(std::size_t job) override;
  void jobVerified(std::size_t job) override;
  void jobDone(std::size_t job) override;
  void jobStopped(std::size_t job) override;
  void jobRetrying(std::size_t job) override;
  void siteUnreachable() override;
  void digesting(bool running) override;
  void ranOut() override;
  void lastDownloadEnded() override;
  void waitingForCopies(int dots) override;
  void finished() override;

  bool environmentMayRun();
  int rowOf(std::size_t job) const { return jobRows_[job]; }
  void setStatus(const std::string& text);
  void addReport(const std::string& line);
  void stepOverall();
  void fillBars();

  WizardContext context_;
  DownloadPageServices services_;
  std::unique_ptr<install::DownloadBatch> batch_;
  /// The download-list row of each job of the current batch.
  std::vector<int> jobRows_;
  /// The batch's jobs are installed by the move (update-in-place mode).
  bool jobsToInstall_ = false;
  bool started_ = false;
  std::string statusLine_;
  int overall_ = 0;
  int overallMaximum_ = 0;
  int currentMaximum_ = 0;
  /// Whether Pause was enabled when a digest began; restored after it.
  bool pauseEnabledBeforeDigest_ = false;
};

}  // namespace norra::wizard
