#pragma once
// The download-manager mode: a small modal window, "下载管理器", that
// downloads the new updater package named by SelfUpdateArgs with the transfer
// engine, shows its progress in one task row and an event log, and hands over
// to the self-replacement when the download has ended.
//
// Threads: every member runs on the user-interface thread that owns the
// window. The engine's events arrive on its task thread; the callback only
// posts them to the window (view.post) and answers at once, so the row and
// the log are touched on the user-interface thread alone.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/self_replace.h"
#include "platform/view.h"
#include "shell/self_replace.h"
#include "shell/startup_state.h"
#include "transfer/transfer.h"

namespace norra::shell {

/// The window's layout: the header row, the hidden row templates, the row
/// made from them (declared hidden, shown when the task row is created), the
/// event log and the status bar.
const platform::WindowLayout& downloadManagerLayout();

/// The controls of one task row, in the order name, size, progress bar,
/// status text, speed, separator line.
struct DownloadRow {
  std::string name, size, progress, status, speed, separator;
};

/// The event log, the only text box of the window.
inline const std::string kDownloadLog = "编辑框1";

/// What the mode needs; all borrowed references must outlive the manager.
struct DownloadManagerServices {
  platform::View& view;  ///< the download-manager window
  platform::FileSystem& files;
  std::string runDir;             ///< no trailing "\"
  std::vector<std::string> args;  ///< SelfUpdateArgs
  /// Keeps the window above all others; may be empty.
  std::function<void()> makeTopmost = {};
  /// Replaces the process-wide handler of run-time errors; may be empty.
  std::function<void(std::function<void(const std::string&)>)> registerFatalErrorHandler = {};
  /// Ends the mode: the window closes and the process ends after it.
  std::function<void()> endProcess = {};
  /// The hand-over when task `n` has downloaded: the self-replacement. The
  /// process ends after it, whatever it did.
  std::function<void(int n)> replaceSelf = {};
  /// Free space of the volume of a folder, in KiB; -1 when unknown.
  std::function<long long(const std::string& folder)> freeSpaceKb = platform::freeDiskSpaceKb;
  transfer::EngineSettings engine = {};
  /// How long the window settles before it checks its arguments (tests: 0).
  std::chrono::milliseconds settleTime{1000};
};

class DownloadManager {
 public:
  explicit DownloadManager(DownloadManagerServices services);
  /// Stops a running download and joins the engine's threads.
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  /// The created event: topmost, the silent error handler, a settling pause,
  /// the argument check ("程序调用参数错误！" and the end for fewer than 6
  /// items or an item 0 other than "peltouser_platform"), the task row and
  /// the download of task 1.
  void OnDownloadManagerCreated();
  /// Fills task `n`'s transfer parameters and starts its download into
  /// RunDir\update\temp<n>.zip (an old file of that name is deleted first).
  void StartDownloadTask(int n);
  /// One engine event of the download object at `object` (1-based), on the
  /// user-interface thread. False only when the disk check stopped the task.
  bool OnTransferEvent(int object, const transfer::EventArgs& event);
  /// The may-close event: stops the task; the window may always close.
  bool MayCloseDownloadManager();

  /// The task row, or null before it was made.
  const DownloadRow* row() const { return rows_.empty() ? nullptr : &rows_.front(); }
  /// True once the mode has ended (argument error or hand-over made).
  bool ended() const { return ended_; }
  /// True when the arguments were refused ("程序调用参数错误！").
  bool argumentsRefused() const { return argumentsRefused_; }

 private:
  /// One download task of the manager: the engine's request and the name
  /// the row shows for it.
  struct Task {
    transfer::TransferParams params;
    std::string displayName;
  };

  void log(const std::string& text);
  void end();

  DownloadManagerServices services_;
  std::vector<DownloadRow> rows_;
  std::vector<Task> tasks_;
  std::vector<std::unique_ptr<transfer::Transfer>> transfers_;
  /// Posted events find the manager through this; it is reset first when the
  /// manager goes, so late events do nothing.
  std::shared_ptr<DownloadManager*> self_;
  int eventCounter_ = 0;
  /// Set when the task was stopped (disk check, closing): its end event then
  /// hands nothing over, since the package is not whole.
  bool stopped_ = false;
  bool ended_ = false;
  bool argumentsRefused_ = false;
};

/// What a front end gives the download-manager mode: the window it made for
/// downloadManagerLayout() and how to run it.
struct DownloadManagerHost {
  platform::View& window;
  /// Shows the window modally and returns once it has closed.
  std::function<void()> runModal;
  /// Closes the window (called from its own handlers; the front end may
  /// hand it over to the message loop).
  std::function<void()> close;
  /// Sets the window's may-close handler; may be empty (no close box).
  std::function<void(std::function<bool()>)> onMayClose = {};
  std::function<void()> makeTopmost = {};
  std::function<void(std::function<void(const std::string&)>)> registerFatalErrorHandler = {};
  transfer::EngineSettings engine = {};
  std::chrono::milliseconds settleTime{1000};
  /// The replacement's system services (tests record instead of starting).
  ShortPathFunction shortPath = platform::shortPathName;
  platform::ScriptKind scriptKind = platform::replacementScriptKind();
  std::function<bool(const std::string& scriptPath)> startScript = platform::startHiddenScript;
};

/// OpenDownloadManager: runs the mode for state.selfUpdateArgs on the host's
/// window until it has closed (the download handed over to ReplaceSelf, the
/// arguments refused, or the user closed it), and records how it ended in
/// state.selfUpdateEnd: Replaced only when the replacement script runs;
/// Refused for refused arguments, a package the signed release does not
/// name, and a package ReplaceSelf did not apply; Closed otherwise. On the
/// user-interface thread.
void OpenDownloadManager(const StartupState& state, platform::FileSystem& files,
                         const DownloadManagerHost& host);

/// Formats a number rounded to 2 decimals without trailing zeros, as the
/// size and speed cells show it: 1536 -> "1536", 1.234 -> "1.23".
std::string twoDecimals(double value);

}  // namespace norra::shell
