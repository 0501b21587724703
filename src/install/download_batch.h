#pragma once
// The download batch: the ticked rows of 超级列表框_开始下载 downloaded one
// file at a time through the transfer engine, five connections each, with
// the row states, both progress bars, the status line, the count label, the
// report list, the speed every two seconds, pause and continue, and a
// worker that copies files already present into the storage folder.
//
// Threading contract:
// - Every member is called on the user-interface thread (the view's owner),
//   and the batch touches the view only there.
// - The engine raises its events on its task thread. The batch's engine
//   callback only hands them to the user-interface thread with view.post()
//   and answers at once; it holds no lock and touches no control. Events of
//   a transfer object that is no longer the current one are dropped there.
// - A downloaded file's digest is computed on a thread of its own while the
//   user-interface thread pumps the view's events and waits for it.
// - The local-copy worker runs on a thread of its own, uses only the file
//   system, and sets an atomic flag when done; the batch joins it when the
//   downloads end, on the next start, or in its destructor.
// - The destructor stops a running transfer and joins every thread; work
//   already handed to the view then finds the batch gone and does nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "install/installation.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/view.h"
#include "transfer/transfer.h"

namespace norra::install {

/// Control names of the batch.
namespace batch_controls {
inline const std::string kStart = "超级按钮_开始下载";
inline const std::string kPause = "超级按钮_暂停";
inline const std::string kBack = "超级按钮_上一步";
inline const std::string kNext = "超级按钮_下一步";
inline const std::string kChangeStore = "超级按钮_更改本地路径";
inline const std::string kCombo = "组合框2";
inline const std::string kCurrentBar = "多功能条_当前进度";
inline const std::string kOverallBar = "多功能条_整体进度";
inline const std::string kCountLabel = "标签4";
inline const std::string kReportList = "列表框_升级报告";
inline const std::string kSpeedTimer = "时钟1";
inline const std::string kBusyPicture = "图片框2";
}  // namespace batch_controls

/// The state texts the batch writes into the first column.
namespace batch_state {
inline const std::string kWaitDownload = "等待下载";
inline const std::string kCancelDownload = "取消下载";
inline const std::string kStarted = "开始下载";
inline const std::string kSucceeded = "下载成功";
inline const std::string kFailed = "下载失败";
inline const std::string kPresent = "已下载";
}  // namespace batch_state

/// The item data of a copy row (a file already in the storage folder).
inline constexpr long long kCopyRowData = -1;

/// What the wizard keeps beside one row of 超级列表框_开始下载.
struct BatchRow {
  std::string url;  ///< the full download address
  std::string md5;  ///< the published digest, 32 lowercase hex digits
};

/// A file the local-copy worker copies: both full local paths.
struct LocalCopy {
  std::string source;
  std::string destination;
};

/// The values of one batch, taken when 开始下载 is pressed.
struct BatchInput {
  ApplyMode applyMode = ApplyMode::DownloadOnly;
  std::string siteBase;     ///< the chosen site's address, ending in "/"
  std::string storeFolder;  ///< ending in "\"
  std::string runDir;       ///< no trailing "\"
  /// "server:port" of the HTTP proxy, "" for none.
  std::string proxy;
  /// Beside the rows of 超级列表框_开始下载, entry k for row k.
  std::vector<BatchRow> rows;
  /// Files already present, copied by the worker.
  std::vector<LocalCopy> localCopies;
  /// In update-in-place mode: called with the download addresses of the
  /// batch, in order, to build the move list.
  std::function<void(const std::vector<std::string>& addresses)> buildMoveList;
};

/// One file of the batch.
struct DownloadJob {
  transfer::TransferParams params;
  int size = 0;           ///< bytes, from the row's 尺寸(字节)
  std::string md5;        ///< the digest the file must have
  int row = 0;            ///< its row in 超级列表框_开始下载
  std::string address;    ///< the download address as listed ("+" not yet "%2B")
  std::string name;       ///< the file name: the address after its last "/"
  std::string folder;     ///< the row's 本地路径, ending in "\"
  std::string localFile;  ///< where it is written: folder + its decoded name
  /// The address could not be mapped to a safe local place; the job fails
  /// without a download.
  bool refused = false;
};

class DownloadBatch {
 public:
  /// `view`, `files` and `processes` are borrowed and must outlive the batch.
  DownloadBatch(platform::View& view, platform::FileSystem& files, platform::Processes& processes,
                FileDigest digest, transfer::EngineSettings engine = {});
  ~DownloadBatch();
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  /// Registers the click handlers of 超级按钮_开始下载 (startBatch with the
  /// values `input` gives at that moment) and 超级按钮_暂停, and the tick of
  /// 时钟1.
  void wire(std::function<BatchInput()> input);

  /// The start: in update-in-place mode the running-environment check first
  /// (Cancel: nothing happens); then every ticked download row waits, every
  /// unticked one is cancelled, and the first file starts. No ticked row:
  /// "请在要下载文件的前面打勾。".
  void startBatch(const BatchInput& input);

  /// Starts the first job from `job` (counted from 1) that needs a download;
  /// files already present and verified count as "已下载". With none left,
  /// finishes the batch.
  void startNextFile(int job);

  /// Pause: the next event of the running download stops it, deletes its
  /// partial file and sets its row back to "等待下载". Continue: downloads
  /// that file again from its first byte.
  void togglePause();

  /// One engine event of the current job, on the user-interface thread.
  /// Returns 0 when the batch is paused (the download is stopped), else 1.
  int onTransferEvent(const transfer::EventArgs& event);

  /// The tick of 时钟1: the bytes received since the last tick over 2000 ms,
  /// "  目前下载速度为： " + two decimals + "KB/S" behind the kept status line.
  void showSpeed();

  /// True from the start of a batch until its downloads and copies are done.
  bool busy() const { return busy_; }
  bool started() const { return started_; }
  bool paused() const { return paused_; }
  const std::vector<DownloadJob>& jobs() const { return jobs_; }

 private:
  void handleEvent(std::uint64_t object, const transfer::EventArgs& event);
  void stopCurrent();
  void failJob(DownloadJob& job);
  void finishJobs();
  void waitForCopies();
  /// The digest of a downloaded file, read on another thread while window
  /// events go on (Pause is off meanwhile).
  std::string digestResponsively(const std::string& localPath);
  void setRowState(int row, const std::string& state);
  std::string rowState(int row) const;
  void setStatus(const std::string& text);
  void addReport(const std::string& line);
  void stepOverall();
  void fillBars();
  void runLocalCopies(std::vector<LocalCopy> copies);

  platform::View& view_;
  platform::FileSystem& files_;
  platform::Processes& processes_;
  FileDigest digest_;
  transfer::EngineSettings engine_;

  std::vector<DownloadJob> jobs_;
  /// One per file started; the current file's object is the last.
  std::vector<std::unique_ptr<transfer::Transfer>> transfers_;
  /// Every object started gets the next serial number, never reused; its
  /// events carry it, and only those of the current object are handled.
  std::uint64_t serial_ = 0;
  std::uint64_t currentSerial_ = 0;
  int current_ = 0;  ///< the current job number, from 1
  bool busy_ = false;
  bool started_ = false;
  /// Read by the engine callback on the task thread to answer 0 when paused.
  std::atomic<bool> paused_{false};
  int chosen_ = 0;
  std::string statusLine_;
  int overall_ = 0;
  int overallMaximum_ = 0;
  int currentMaximum_ = 0;

  std::thread copier_;
  std::atomic<bool> copiesFinished_{true};

  /// Work handed to the view holds a weak reference: after the batch is
  /// gone it finds nothing and does nothing.
  std::shared_ptr<DownloadBatch*> self_;
};

/// The expected digests of move entries: an entry whose source is the
/// stored place of a row's address (storeFolder + the address's path below
/// the edition's "file/lib/", "%2B" as "+") gets that row's md5.
void attachDigests(std::vector<MoveEntry>& entries, const std::vector<BatchRow>& rows,
                   const std::string& siteBase, const std::string& storeFolder);

}  // namespace norra::install
