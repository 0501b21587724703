#pragma once
// The transfer engine: downloads one file over HTTP with several connections,
// each fetching its own byte range into one memory-mapped local file.
//
// Threading contract:
// - The caller's thread calls every member of Transfer (start, stop, the
//   queries). Transfer is not meant to be shared between caller threads.
// - Each running task has one task thread. It runs the message loop and makes
//   every eventCallback and statusCallback call, except kSameName, which the
//   first connection's thread calls because it needs the answer at once.
//   Callbacks must not call back into the Transfer object, except the
//   read-only queries (downloadedBytes, takeReceivedSinceLastQuery).
// - Each connection has one thread. The task thread starts them and joins
//   every one of them before the task ends; a connection that does not leave
//   after a stop has its socket shut down and is then joined.
// - stop() and stopAndSnapshot() wait on the caller's thread, up to
//   stopWait ms on the engine's clock, for the connections to leave.
// - The Transfer joins its task thread on the next start(), on wait() and in
//   its destructor (which stops a running task first). No thread deletes
//   itself.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/http.h"

namespace norra::transfer {

class ConnectionPool;

/// Event codes (the constant group 传送常量).
enum class TransferEvent : int {
  kStart = 3,  ///< 下载上传开始: a = task, b = file size, text = local path.
  kEnd = 4,    ///< 下载上传结束: a = task, b = file size (bytes written when stopped).
  kConnectionStarted = 5,  ///< a connection thread started: a = connection.
  kDataRange = 6,          ///< 下载数据范围: a = connection, b = from, c = to.
  kNextRange = 7,          ///< 下载线程继续下载: a = connection, b = from, c = to.
  kConnectionEnded = 8,    ///< 线程正常结束: a = connection, b = position reached.
  kConnectionFailed = 9,   ///< 线程异常结束: a = connection, b = position reached.
  kDataReceived = 16,      ///< 收到数据: a = connection, b = bytes just received.
  kSameName = 18,          ///< 存在同名文件: a = existing size, b = new size.
};

struct EventArgs {
  TransferEvent code = TransferEvent::kStart;
  int a = 0;
  int b = 0;
  int c = 0;
  /// The local path for kStart and kSameName; empty otherwise.
  std::string text;
  /// The task's identity (taskHandle()).
  int task = 0;
};

/// The event callback's answer. The engine reads it for kSameName only.
enum class EventAnswer {
  /// Every event but kSameName: nothing to decide. To kSameName it counts
  /// as kRenameAutomatically, the same as having no callback.
  kContinue,
  /// kSameName: the engine picks the next free name ("a(1).b.zip").
  kRenameAutomatically,
  /// kSameName: the download is given up; the existing file stays as it is.
  kGiveUp,
  /// kSameName: the callback has written the path it chose into `text`.
  kCallerRenamed,
};

/// Receives every event; its answer matters only for kSameName. For
/// kSameName `text` holds the local path; a callback answering
/// kCallerRenamed writes the path it chose into `text`.
using EventCallback = std::function<EventAnswer(EventArgs&)>;
/// Receives status messages: the connection (0 for the task itself), the
/// time text, the message text, its level, the task.
using StatusCallback = std::function<void(int connection, const std::string& timeText,
                                          const std::string& text, StatusLevel level, int task)>;

/// What the caller fills before start(): one download request. 32-bit
/// sizes and times as the engine has always had them.
struct TransferParams {
  std::string url;             ///< The download address.
  std::string localPath;       ///< A file path, or a folder ending in "\" (name from the server).
  int threadCount = 1;         ///< Connections of the first cut.
  int speedLimit = 0;          ///< Bytes per second for the whole task; 0 = unlimited.
  int connectTimeout = 20000;  ///< Milliseconds.
  int sendTimeout = 20000;     ///< Milliseconds; 0 waits without limit, -1 does not wait.
  int receiveTimeout = 20000;  ///< Milliseconds.
  int stopWait = 1000;         ///< Milliseconds a stop waits for connections (engine's clock).
  int readSize = 20480;        ///< Most bytes asked for in one receive.
  StatusCallback statusCallback;
  EventCallback eventCallback;
  std::string proxy;                   ///< "host" or "host:port" of an HTTP proxy; empty = direct.
  std::optional<std::string> referer;  ///< Absent: the address up to its last "/".
};

/// Time as the engine sees it: the retry wait, the speed limit and the
/// wait of a stop for its connections sleep through it, status messages
/// take their time text from it. Tests pass a fake so that a 5,000 ms retry
/// wait costs nothing.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds on a steady scale.
  virtual std::int64_t nowMs() = 0;
  virtual void sleepMs(int milliseconds) = 0;
  /// The local calendar time for status messages.
  virtual std::tm localTime() = 0;
};

/// The real clock.
Clock& systemClock();

/// Engine-wide constants, replaceable for tests.
struct EngineSettings {
  /// Retries per connection.
  int retriesPerConnection = 999;
  /// Wait before a retry, in milliseconds (waited in 10 ms steps).
  int retryWaitMs = 5000;
  /// Must outlive every Transfer using these settings.
  Clock* clock = &systemClock();
  /// A connection gives up after this many attempts in a row that wrote no
  /// byte, whatever budget is left. The budget and the wait are for failures
  /// that heal (a refused connect, a reset, a time-out); a server that
  /// stalls after every header or a host that stays down does not. 20
  /// attempts ride out about 100 s of refused connects (20 waits of 5 s),
  /// enough for a server restart or a short network loss, and cap a server
  /// that stalls after its headers at about 8 minutes (20 x (20 s time-out
  /// + 5 s wait)) instead of 7 hours. Any byte written starts the count
  /// afresh.
  int attemptsWithoutProgress = 20;
  /// Connections kept open between requests (HTTP/1.1 keep-alive), shared
  /// by every Transfer using these settings: the files of a batch reuse the
  /// connections of the files before them. Null: every request has a
  /// connection of its own, closed after the answer ("Connection: close").
  /// Must outlive every Transfer using these settings.
  ConnectionPool* pool = nullptr;
};

class Task;

/// One transfer object: runs at most one task at a time.
class Transfer {
 public:
  explicit Transfer(EngineSettings settings = {});
  /// Stops a running task (as stop()) and joins its threads.
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// Starts a download. False when a task still runs (nothing changes), when
  /// the address is not a valid HTTP address with a host, or the task thread
  /// cannot be made. Returns at once.
  bool start(const TransferParams& params);

  /// Resumes the download a snapshot describes, into the existing file at
  /// params.localPath (params.url and the time-outs, limits, callbacks and
  /// proxy are taken from params). False as start(), and for a snapshot whose
  /// checksum or ranges are not sound.
  bool resume(const TransferParams& params, const std::string& snapshot);

  /// Stops the running task and returns its snapshot; empty when none runs.
  /// Waits up to params.stopWait ms (on the engine's clock) for the
  /// connections to leave first, so the snapshot counts the bytes they held;
  /// a connection still running after that is ended by the task thread, and
  /// the snapshot then counts fewer bytes than the file holds (a resume
  /// fetches them again).
  std::string stopAndSnapshot();
  /// The same stop, without a result.
  void stop();

  /// Bytes received since the previous call; resets the count.
  int takeReceivedSinceLastQuery();
  /// Bytes received so far by the running task (0 when none runs).
  int downloadedBytes();
  /// The snapshot of the running task without stopping it; empty when none.
  std::string snapshot();
  /// The running task's identity, -1 when none runs.
  int taskHandle();
  /// The snapshot of the last task as it ended (every connection gone, so
  /// it counts every byte the file holds), available from its end event on
  /// until the next start; empty before, and for a task that never learnt
  /// its file's size.
  std::string finalSnapshot();

  /// Waits until the current task has ended (its end event delivered) and
  /// joins its thread. True at once when no task was started.
  void wait();

 private:
  bool launch(std::unique_ptr<Task> task);
  void reap();

  EngineSettings settings_;
  std::unique_ptr<Task> task_;
};

/// What a snapshot says about its download.
struct SnapshotSummary {
  struct Range {
    std::int64_t start = 0;
    std::int64_t length = 0;
    /// Bytes of the range written to the file.
    std::int64_t done = 0;
  };
  std::int64_t fileSize = 0;
  /// The sum of every range's done bytes.
  std::int64_t bytesWritten = 0;
  /// In the snapshot's table order (split ranges come after the first cut).
  std::vector<Range> ranges;
};

/// Reads a snapshot. Nothing for an empty snapshot and for one whose
/// checksum or layout is wrong or whose ranges do not cover the file exactly
/// once.
std::optional<SnapshotSummary> readSnapshot(const std::string& snapshot);

/// CRC-16/ARC (reflected polynomial 0xA001, initial value 0).
std::uint16_t crc16Arc(std::string_view bytes);

/// The time text of status messages: "%d年%d月%d日" then "%d时%d分%d秒",
/// "%d时%d分" or "%d时" depending on which of seconds, minutes, hour is the
/// last non-zero one; only the date when all three are zero.
std::string statusTimeText(const std::tm& time);

/// The automatic new name for an existing file: "a.b.zip" -> "a(1).b.zip",
/// "a(1).b.zip" -> "a(2).b.zip" (the number 1 to 98 is raised), repeated until
/// `exists` says the name is free, at most 99 times; the full path must stay
/// under 260 bytes. Nothing when no free name was found.
std::optional<std::string> automaticNewName(const std::string& path,
                                            const std::function<bool(const std::string&)>& exists);

}  // namespace norra::transfer
