#pragma once
// The engine's own header, not public API: one running download (a task).
// It owns the range table, the mapped file and the connections, and runs
// the message loop on its own thread, which makes the caller's callbacks.
//
// Threading contract:
// - The Transfer (on the caller's thread) makes the task, prepares it,
//   launches its thread, calls stop(), snapshot() and the counts, and joins
//   the thread. It deletes the task only after the join.
// - The task thread runs threadMain(): the message loop, which starts every
//   connection and delivers every queued event and status message, then
//   the end event. Before it leaves, every connection has been joined.
// - Connection threads call the members under "For connections"; those take
//   the task's locks briefly and never call back into a connection.
// - Locks, each guarding one member group (see the members): targetMutex_,
//   rangesMutex_, connectionsMutex_, queueMutex_, endMutex_. Only one pair
//   nests: a new connection's range is assigned (rangesMutex_) while
//   connectionsMutex_ is held, never the other way round. No lock is held
//   while a callback runs or a socket is waited on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mapped_file.h"
#include "transfer/http.h"
#include "transfer/range_table.h"
#include "transfer/token_bucket.h"
#include "transfer/transfer.h"

namespace norra::transfer {

class Connection;

/// Event arguments and the front's counts are 32-bit: larger values are
/// clamped to the int range.
int clampToInt(std::int64_t value);

/// The first byte a range still needs and the byte after its end, as file
/// offsets.
struct RangeSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
};

class Task {
 public:
  /// `settings.clock` must outlive the task.
  Task(const EngineSettings& settings, const TransferParams& params);
  /// Ends and joins every connection and the task thread.
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // --- For the Transfer, on the caller's thread.

  /// Reads the address. False when it is not an HTTP address with a host.
  bool prepare();
  /// prepare(), then takes the ranges, size and target of a snapshot. False
  /// for an unusable address or an unsound snapshot.
  bool prepareResume(const std::string& snapshot);
  /// Starts the task thread. False when the thread cannot be made.
  bool launch();
  void join();
  /// Asks every connection to leave, waits up to params.stopWait ms on the
  /// engine's clock for them (so that they write what they hold first), then
  /// tells the task thread to end the task.
  void stop();
  /// The snapshot of the range table, the size and the target as they are.
  std::string snapshot();
  bool ended() const { return ended_; }
  int id() const { return id_; }
  std::int64_t received() const { return statistics_.received; }
  std::int64_t takeSinceQuery() { return statistics_.sinceQuery.exchange(0); }
  /// Blocks until the end event has been delivered.
  void waitEnded();
  /// The snapshot taken as the task ended, before its end event; empty
  /// before that.
  std::string finalSnapshot() {
    std::lock_guard<std::mutex> guard(endMutex_);
    return finalSnapshot_;
  }

  // --- For connections, on their threads.

  void queueEvent(TransferEvent code, int a, int b, int c = 0, std::string text = {});
  void queueStatus(int connection, const std::string& text, StatusLevel level);
  /// Asks the task thread to start one more ranged connection.
  void queueConnectionStart();
  /// Tells the task thread to see whether the task has ended.
  void queueFinished();
  bool stopRequested() const { return stopRequested_; }
  const EngineSettings& settings() const { return settings_; }
  Clock& clock() { return clock_; }
  const TransferParams& params() const { return params_; }
  /// The speed limit's bucket; null when the task is not limited.
  TokenBucket* bucket() { return bucket_.get(); }
  void addReceived(std::int64_t bytes) {
    statistics_.received += bytes;
    statistics_.sinceQuery += bytes;
  }
  HttpTarget target();
  void setTarget(const HttpTarget& target);
  std::string localPath();
  void setLocalPath(const std::string& path);
  /// -1 until the first answer gave the size.
  std::int64_t fileSize() const { return fileSize_; }

  /// Sets the file size and cuts it into `count` ranges; range 0 goes to
  /// `connection`.
  void firstCut(std::int64_t size, int count, int connection);
  void setFile(std::unique_ptr<platform::MappedFile> file);
  /// The next write position of range `index` and its end.
  RangeSpan rangeSpan(int index);
  /// Bytes of the range neither written nor buffered.
  std::int64_t rangeLeft(int index, std::int64_t buffered);
  /// Writes the buffered bytes at the range's write position; the bytes
  /// written.
  std::int64_t writeRange(int index, const char* data, std::int64_t size);
  /// Where range `index`'s next byte goes in the mapped file, and how many
  /// it still needs. `at` is null without a mapping.
  struct WriteSlot {
    char* at = nullptr;
    std::int64_t left = 0;
  };
  WriteSlot writeSlot(int index);
  /// Counts `size` bytes received straight at the range's write position as
  /// written (at most what the range still needs); the bytes counted.
  std::int64_t commitRange(int index, std::int64_t size);
  /// Writes bytes that a whole-file stream brought from `offset` into every
  /// range whose write position they cover; the bytes written.
  std::int64_t writeStream(std::int64_t offset, const char* data, std::int64_t size);
  /// True when every range is complete.
  bool allComplete();
  /// Notes that the server ignores ranges; true the first time.
  bool noteRangesIgnored() { return !rangesIgnored_.exchange(true); }
  /// The lowest free, incomplete range, now owned by `connection`; -1.
  int takeFreeRange(int connection);
  /// The free, untouched range starting at `position` and at most
  /// `mostBytes` long, now owned by `connection`; -1.
  int takeRangeAt(std::int64_t position, std::int64_t mostBytes, int connection);
  void releaseRange(int index);
  /// Counts a connection out; true when it was the last one running.
  bool connectionLeft();
  /// Queues the start event, once per task.
  void announceStart();

 private:
  // Kinds of task message.
  enum class MessageKind { kEndLoop, kCloseDown, kStartConnection, kStatus, kFinished, kEvent };

  struct Message {
    MessageKind kind = MessageKind::kEndLoop;
    /// kStartConnection: the connections wanted (kStreamConnection: the
    /// whole-file stream).
    int count = 0;
    /// kStatus: the connection reporting (0 for the task).
    int connection = 0;
    EventArgs event;
    std::string timeText;
    std::string text;
    StatusLevel level = StatusLevel::Info;
  };

  static Message makeMessage(MessageKind kind, int count = 0);
  void queueMessage(Message message);
  void threadMain();
  void messageLoop();
  void startConnection(int count);
  bool needsStreamer();
  bool liveConnections();
  int assignRange(int connection);
  void endConnections();
  bool restore(const std::string& snapshot);
  std::int64_t writtenLocked() const;

  // Fixed before the task thread starts; read by every thread.
  const EngineSettings settings_;
  Clock& clock_;
  const TransferParams params_;
  const int id_;
  /// Set by prepareResume().
  bool resumed_ = false;
  /// Null when the task is not limited; locks itself.
  std::unique_ptr<TokenBucket> bucket_;

  // Where the requests go and where the file lands (the name may change
  // with the server's answer or a same-name rename). Guarded by targetMutex_.
  struct Destination {
    HttpTarget target;
    std::string localPath;
  };
  std::mutex targetMutex_;
  Destination destination_;

  // The range table and the mapping it is written to. Guarded by
  // rangesMutex_. The file size is set with the first cut (under the lock)
  // or by the snapshot before the thread starts, and read without the lock.
  struct Storage {
    RangeTable table;
    std::unique_ptr<platform::MappedFile> file;
  };
  std::mutex rangesMutex_;
  Storage storage_;
  std::atomic<std::int64_t> fileSize_{-1};

  // Bytes received, for the front's queries; atomic, no lock.
  struct Statistics {
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> sinceQuery{0};
  };
  Statistics statistics_;

  // State flags; atomic, no lock.
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> startEventSent_{false};
  // Set once a server answered a ranged request with the whole file: no
  // further ranged connection is started, and when the last connection has
  // left, one stream from the first byte fetches what is missing.
  std::atomic<bool> rangesIgnored_{false};
  // The task thread's own.
  bool streamerStarted_ = false;

  // The connections made and how many still run. Guarded by
  // connectionsMutex_.
  struct Connections {
    std::list<std::unique_ptr<Connection>> running;
    int started = 0;
    int active = 0;
  };
  std::mutex connectionsMutex_;
  Connections connections_;

  // The message queue to the task thread. Guarded by queueMutex_; queueCv_
  // wakes the task thread.
  struct Queue {
    std::deque<Message> messages;
    /// Set at the close-down: later messages are dropped.
    bool closed = false;
  };
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  Queue queue_;

  // The task thread and its end. ended_ is set under endMutex_ (for
  // waitEnded) and read without it.
  std::thread thread_;
  std::mutex endMutex_;
  std::condition_variable endCv_;
  std::string finalSnapshot_;
  std::atomic<bool> ended_{false};
};

}  // namespace norra::transfer
