// The engine's core: a task with its message loop on the task thread, and
// its connections, each on its own thread, fetching byte ranges into the
// one mapped file. The snapshot format is in snapshot.cpp, the small helpers
// (clock, checksum, time text, automatic names) in transfer_helpers.cpp.
#include "transfer/transfer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/local_path.h"
#include "platform/mapped_file.h"
#include "platform/socket.h"
#include "transfer/http_exchange.h"
#include "transfer/range_table.h"
#include "transfer/snapshot.h"

namespace norra::transfer {
namespace {

// The buffer of a connection and the unit of range splitting: a split never
// leaves a range with less than one buffer beyond what it has written.
constexpr int kUnit = kRangeUnit;
// The count of a start-a-connection message that starts the whole-file
// stream.
constexpr int kStreamConnection = -1;
// Kinds of task message.
enum class MessageKind {
  kEndLoop = 1,
  kCloseDown = 2,
  kStartConnection = 4,
  kStatus = 9,
  kFinished = 18,
  kEvent = 21
};

const char* const kCreateFileError = "创建文件错误，超出最大支持下载长度或磁盘是可写或磁盘没有空间";

std::atomic<int> nextTaskId{1};

bool localFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(platform::nativePath(path), error);
}

int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// The task and its connections.

struct TaskMessage {
  MessageKind kind = MessageKind::kEndLoop;
  int count = 0;
  int connection = 0;
  EventArgs event;
  std::string timeText;
  std::string text;
  StatusLevel level = StatusLevel::Info;
};

TaskMessage makeMessage(MessageKind kind, int count = 0) {
  TaskMessage message;
  message.kind = kind;
  message.count = count;
  return message;
}

// The task's speed limit: one token bucket for all its connections. Bytes
// (tokens) flow in at the limit per second and are held up to a tenth of a
// second's worth (at least one byte), so the long-run rate is the limit
// however the bytes are shared between connections and however many a
// receive brings; the short burst keeps the pace even at 10 KB/s. Time comes
// from the task's clock. Called from connection threads; guarded by its lock.
class TokenBucket {
 public:
  TokenBucket(Clock& clock, int bytesPerSecond)
      : clock_(clock),
        rate_(bytesPerSecond),
        burst_(std::max(1.0, bytesPerSecond / 10.0)),
        tokens_(burst_),
        last_(clock.nowMs()) {}

  /// Waits until at least one byte may be received and takes up to `want`
  /// bytes; 0 when `cancelled` says so while waiting.
  template <typename Cancelled>
  std::int64_t take(std::int64_t want, Cancelled cancelled) {
    for (;;) {
      int wait;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        refillLocked();
        if (tokens_ >= 1) {
          std::int64_t granted = std::min<std::int64_t>(want, static_cast<std::int64_t>(tokens_));
          tokens_ -= static_cast<double>(granted);
          return granted;
        }
        // The time until one byte is due, waited in slices of at most 10 ms
        // so that a stop is seen quickly.
        wait = static_cast<int>(std::ceil((1 - tokens_) * 1000 / rate_));
      }
      if (cancelled()) return 0;
      clock_.sleepMs(std::clamp(wait, 1, 10));
    }
  }
  /// Gives back bytes taken but not received, or (negative) charges bytes
  /// that arrived without being taken, such as those behind a header.
  /// Bytes given back are not cut to the burst: they were allowed when
  /// taken, and losing them while the receive waited is what would put the
  /// rate below the limit.
  void adjust(std::int64_t bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    tokens_ += static_cast<double>(bytes);
  }

 private:
  void refillLocked() {
    std::int64_t now = clock_.nowMs();
    if (tokens_ < burst_)
      tokens_ = std::min(burst_, tokens_ + static_cast<double>(now - last_) * rate_ / 1000);
    last_ = now;
  }

  Clock& clock_;
  const double rate_;
  const double burst_;
  std::mutex mutex_;
  double tokens_;
  std::int64_t last_;
};

class Connection;

// One running download. Owned by the Transfer; its thread is joined by the
// Transfer. Locks: queueMutex_ over the message queue, rangesMutex_ over the
// range table and the mapping pointer, targetMutex_ over the target and the
// local path, connectionsMutex_ over the list of connections and the active
// count. No lock is held while a callback runs or while waiting on a socket.
class Task {
 public:
  Task(const EngineSettings& settings, const TransferParams& params)
      : settings_(settings), clock_(*settings.clock), params_(params), id_(nextTaskId++) {
    if (params_.speedLimit > 0) bucket_ = std::make_unique<TokenBucket>(clock_, params_.speedLimit);
  }
  ~Task();

  bool prepare();
  bool prepareResume(const std::string& snapshot);
  bool launch();
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  void stop();
  std::string snapshot();
  bool ended() const { return ended_; }
  int id() const { return id_; }
  std::int64_t received() const { return received_; }
  std::int64_t takeSinceQuery() { return sinceQuery_.exchange(0); }
  void waitEnded() {
    std::unique_lock<std::mutex> lock(endMutex_);
    endCv_.wait(lock, [this] { return ended_.load(); });
  }

  // Used by connections.
  void queueEvent(TransferEvent code, int a, int b, int c = 0, std::string text = {});
  void queueStatus(int connection, const std::string& text, StatusLevel level);
  void queueMessage(TaskMessage message);
  bool stopRequested() const { return stopRequested_; }
  const EngineSettings& settings() const { return settings_; }
  Clock& clock() { return clock_; }
  const TransferParams& params() const { return params_; }
  /// The speed limit's bucket; null when the task is not limited.
  TokenBucket* bucket() { return bucket_.get(); }
  void addReceived(long bytes) {
    received_ += bytes;
    sinceQuery_ += bytes;
  }
  HttpTarget target() {
    std::lock_guard<std::mutex> guard(targetMutex_);
    return target_;
  }
  void setTarget(const HttpTarget& target) {
    std::lock_guard<std::mutex> guard(targetMutex_);
    target_ = target;
  }
  std::string localPath() {
    std::lock_guard<std::mutex> guard(targetMutex_);
    return localPath_;
  }
  void setLocalPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(targetMutex_);
    localPath_ = path;
  }
  std::int64_t fileSize() const { return fileSize_; }
  int retryBudget() const { return settings_.retriesPerConnection; }
  void countRetry() { ++retryCount_; }

  // The range table, for connections.
  /// Sets the file size and cuts it into `count` ranges; range 0 goes to
  /// `connection`.
  void firstCut(std::int64_t size, int count, int connection);
  void setFile(std::unique_ptr<platform::MappedFile> file) {
    std::lock_guard<std::mutex> guard(rangesMutex_);
    file_ = std::move(file);
  }
  /// Start and end of a range and the next write position.
  void rangeBounds(int index, std::int64_t& from, std::int64_t& to);
  /// Bytes of the range neither written nor buffered.
  std::int64_t rangeLeft(int index, std::int64_t buffered);
  /// Writes the buffered bytes at the range's write position; the bytes
  /// written.
  std::int64_t writeRange(int index, const char* data, std::int64_t size);
  /// Writes bytes that a whole-file stream brought from `offset` into every
  /// range whose write position they cover; the bytes written.
  std::int64_t writeStream(std::int64_t offset, const char* data, std::int64_t size);
  /// True when every range is complete.
  bool allComplete();
  /// Notes that the server ignores ranges; true the first time.
  bool noteRangesIgnored() { return !rangesIgnored_.exchange(true); }
  /// The lowest free, incomplete range, now owned by `connection`; -1.
  int takeFreeRange(int connection);
  void releaseRange(int index);
  void connectionLeft(bool& wasLast);
  void announceStart();

 private:
  void threadMain();
  void messageLoop();
  void startConnection(int count);
  bool needsStreamer();
  bool liveConnections();
  int assignRange(int connection);
  void endConnections();
  bool restore(const std::string& snapshot);
  std::int64_t writtenLocked() const;

  EngineSettings settings_;
  Clock& clock_;
  TransferParams params_;
  const int id_;

  std::mutex targetMutex_;
  HttpTarget target_;
  std::string localPath_;

  std::atomic<std::int64_t> fileSize_{-1};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> startEventSent_{false};
  bool resumed_ = false;
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> sinceQuery_{0};
  std::atomic<int> retryCount_{0};
  std::unique_ptr<TokenBucket> bucket_;
  // Set once a server answered a ranged request with the whole file: no
  // further ranged connection is started, and when the last connection has
  // left, one stream from the first byte fetches what is missing.
  std::atomic<bool> rangesIgnored_{false};
  bool streamerStarted_ = false;

  std::mutex rangesMutex_;
  std::vector<ByteRange> ranges_;
  int capacity_ = 0;
  std::unique_ptr<platform::MappedFile> file_;

  std::mutex connectionsMutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  int connectionsStarted_ = 0;
  int active_ = 0;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<TaskMessage> queue_;
  bool queueClosed_ = false;

  std::thread thread_;
  std::mutex endMutex_;
  std::condition_variable endCv_;
  std::atomic<bool> ended_{false};
};

// One connection thread with its socket and buffer.
class Connection final : public ExchangeLink {
 public:
  /// What a connection fetches: the first request and range 0 on, one
  /// range after another by ranged requests, or the whole file as one stream
  /// from its first byte (for servers that ignore ranges).
  enum class Role { kFirst, kRanged, kStream };

  Connection(Task& task, int id, Role role, int wanted, int rangeIndex)
      : task_(task), id_(id), role_(role), wanted_(wanted), rangeIndex_(rangeIndex) {}

  void launch() {
    thread_ = std::thread([this] { run(); });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  /// From the task thread: asks the connection to leave.
  void askToStop() { run_ = 0; }
  /// From the task thread: wakes a blocked wait by ending the socket.
  void forceOut() {
    run_ = 0;
    std::lock_guard<std::mutex> guard(socketMutex_);
    socket_.shutdownBoth();
  }

  platform::Socket& openSocket() override {
    std::lock_guard<std::mutex> guard(socketMutex_);
    socket_ = platform::Socket::openStream();
    return socket_;
  }
  platform::Socket& openSocketCurrent() override { return socket_; }
  bool cancelled() override { return task_.stopRequested() || run_ != 1; }
  void report(const std::string& text, StatusLevel level) override {
    task_.queueStatus(id_, text, level);
  }
  int connectTimeout() override { return task_.params().connectTimeout; }
  int sendTimeout() override { return task_.params().sendTimeout; }
  int receiveTimeout() override { return task_.params().receiveTimeout; }

 private:
  enum class Outcome { kComplete, kStopped, kRetry };

  void run();
  bool runFirst();
  bool receiveRanges(std::string body, bool haveAnswer);
  Outcome receiveRange(const std::string& body);
  bool runStream();
  Outcome receiveStream(const std::string& body);
  /// Takes up to `want` bytes from the speed limit (all of them without a
  /// limit); 0 when cancelled.
  std::int64_t allowance(std::int64_t want);
  void flush();
  bool waitBeforeRetry();
  bool applySameNameRule(std::string& localPath, std::int64_t size);
  void closeSocket() {
    std::lock_guard<std::mutex> guard(socketMutex_);
    socket_.reset();
  }

  Task& task_;
  const int id_;
  const Role role_;
  const int wanted_;
  int rangeIndex_;
  int rangesTaken_ = 0;
  int retries_ = 0;
  // Bytes this connection has written, and the count at its last retry:
  // attempts that wrote nothing are counted against attemptsWithoutProgress.
  std::int64_t written_ = 0;
  std::int64_t writtenAtLastRetry_ = 0;
  int fruitlessAttempts_ = 0;
  std::atomic<int> run_{1};
  std::mutex socketMutex_;
  platform::Socket socket_;
  std::vector<char> buffer_;
  std::int64_t buffered_ = 0;
  std::thread thread_;
};

// --- Task ------------------------------------------------------------------

Task::~Task() {
  endConnections();
  join();
}

bool Task::prepare() {
  ParsedUrl url = parseUrl(params_.url);
  if (url.kind != UrlKind::Http || url.host.empty()) return false;
  target_ = prepareTarget(params_.url, url, params_.proxy, params_.referer);
  localPath_ = params_.localPath;
  return true;
}

bool Task::prepareResume(const std::string& snapshot) {
  if (!prepare()) return false;
  if (!restore(snapshot)) return false;
  resumed_ = true;
  std::int64_t written = writtenLocked();
  received_ = written;
  return true;
}

bool Task::launch() {
  try {
    thread_ = std::thread([this] { threadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Task::threadMain() {
  if (resumed_) {
    std::string path = localPath();
    auto file = platform::openMappedFile(path, static_cast<std::uint64_t>(fileSize_.load()));
    if (!file) {
      queueStatus(0, "打开文件失败，请检查磁盘是否存在 " + path + " 这个文件", StatusLevel::Error);
      queueMessage(makeMessage(MessageKind::kFinished));
    } else {
      setFile(std::move(file));
      announceStart();
      int incomplete = 0;
      {
        std::lock_guard<std::mutex> guard(rangesMutex_);
        for (const ByteRange& range : ranges_) incomplete += range.done < range.length ? 1 : 0;
      }
      for (int i = 0; i < incomplete; ++i)
        queueMessage(makeMessage(MessageKind::kStartConnection, 1));
      // Nothing left to fetch: the task is finished as it stands.
      if (incomplete == 0) queueMessage(makeMessage(MessageKind::kFinished));
    }
  } else {
    queueMessage(makeMessage(MessageKind::kStartConnection, params_.threadCount));
  }
  messageLoop();

  std::int64_t bytes;
  {
    std::lock_guard<std::mutex> guard(rangesMutex_);
    bytes = stopping_ || fileSize_ < 0 ? writtenLocked() : fileSize_.load();
  }
  if (params_.eventCallback) {
    EventArgs end{TransferEvent::kEnd, id_, clampToInt(bytes), 0, {}, id_};
    params_.eventCallback(end);
  }
  {
    std::lock_guard<std::mutex> guard(endMutex_);
    ended_ = true;
  }
  endCv_.notify_all();
}

void Task::messageLoop() {
  // Messages are taken in batches: one lock and at most one wake-up for all
  // that queued up meanwhile, instead of one per received block.
  std::deque<TaskMessage> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // With nothing waiting the loop sleeps up to 100 ms at a time.
      while (queue_.empty()) queueCv_.wait_for(lock, std::chrono::milliseconds(100));
      batch.swap(queue_);
    }
    while (!batch.empty()) {
      TaskMessage message = std::move(batch.front());
      batch.pop_front();
      switch (message.kind) {
        case MessageKind::kStartConnection:
          if (!stopping_) startConnection(message.count);
          break;
        case MessageKind::kStatus:
          if (params_.statusCallback) {
            params_.statusCallback(message.connection, message.timeText, message.text,
                                   message.level, id_);
          }
          break;
        case MessageKind::kEvent:
          if (params_.eventCallback) params_.eventCallback(message.event);
          break;
        case MessageKind::kFinished: {
          // The end of a task follows from its state, not from the order of
          // messages: a finished queued behind start messages finds the
          // connections they started alive, and the last of those queues
          // finished again when it leaves.
          if (!stopping_ && liveConnections()) break;
          // Ranges a range-blind server left open are fetched by one stream.
          if (!stopping_ && needsStreamer()) {
            startConnection(kStreamConnection);
            if (liveConnections()) break;
          }
          // Connections still alive are ended and joined before the
          // close-down is queued, so the end events they raise on the way
          // out are still delivered; only then is the view unmapped.
          endConnections();
          std::lock_guard<std::mutex> lock(queueMutex_);
          queue_.push_back(makeMessage(MessageKind::kCloseDown));
          break;
        }
        case MessageKind::kCloseDown: {
          {
            std::lock_guard<std::mutex> guard(rangesMutex_);
            file_.reset();
          }
          // Everything behind the close-down is dropped, in this batch and
          // in the queue, and nothing more is accepted.
          batch.clear();
          std::lock_guard<std::mutex> lock(queueMutex_);
          queue_.clear();
          queueClosed_ = true;
          queue_.push_back(makeMessage(MessageKind::kEndLoop));
          break;
        }
        case MessageKind::kEndLoop:
          return;
      }
    }
  }
}

void Task::startConnection(int count) {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    int id = connectionsStarted_ + 1;
    if (count == kStreamConnection) {
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kStream, 0, -1);
    } else if (connectionsStarted_ == 0 && !resumed_) {
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kFirst, count - 1, -1);
    } else {
      // A server that ignores ranges would only send the whole file again.
      if (rangesIgnored_) return;
      int index = assignRange(id);
      if (index < 0) return;
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kRanged, 0, index);
    }
    ++connectionsStarted_;
    ++active_;
  }
  Connection* raw = connection.get();
  try {
    raw->launch();
  } catch (const std::system_error&) {
    bool last = false;
    connectionLeft(last);
    if (last) queueMessage(makeMessage(MessageKind::kFinished));
    return;
  }
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  connections_.push_back(std::move(connection));
}

bool Task::liveConnections() {
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  return active_ > 0;
}

bool Task::needsStreamer() {
  if (!rangesIgnored_ || streamerStarted_) return false;
  std::lock_guard<std::mutex> guard(rangesMutex_);
  if (!file_) return false;
  streamerStarted_ = true;
  for (const ByteRange& range : ranges_) {
    if (range.done < range.length) return true;
  }
  return false;
}

bool Task::allComplete() {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  for (const ByteRange& range : ranges_) {
    if (range.done < range.length) return false;
  }
  return true;
}

int Task::assignRange(int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  RangeTable table{std::move(ranges_), capacity_};
  int index = transfer::assignRange(table, connection);
  ranges_ = std::move(table.ranges);
  capacity_ = table.capacity;
  return index;
}

void Task::firstCut(std::int64_t size, int count, int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  fileSize_ = size;
  RangeTable table = transfer::firstCut(size, count, connection);
  ranges_ = std::move(table.ranges);
  capacity_ = table.capacity;
}

void Task::rangeBounds(int index, std::int64_t& from, std::int64_t& to) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  const ByteRange& range = ranges_[index];
  from = static_cast<std::int64_t>(range.start) + range.done;
  to = static_cast<std::int64_t>(range.start) + range.length;
}

std::int64_t Task::rangeLeft(int index, std::int64_t buffered) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  const ByteRange& range = ranges_[index];
  return static_cast<std::int64_t>(range.length) - range.done - buffered;
}

std::int64_t Task::writeRange(int index, const char* data, std::int64_t size) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  ByteRange& range = ranges_[index];
  // The receive sizes keep the buffer inside the range; this is the last
  // guard that nothing is ever written past the range or the mapping.
  std::int64_t room = static_cast<std::int64_t>(range.length) - range.done;
  std::int64_t at = static_cast<std::int64_t>(range.start) + range.done;
  if (size > room) size = room;
  if (!file_ || size <= 0 || at + size > static_cast<std::int64_t>(file_->size())) return 0;
  std::memcpy(file_->data() + at, data, static_cast<std::size_t>(size));
  range.done += static_cast<std::int32_t>(size);
  return size;
}

std::int64_t Task::writeStream(std::int64_t offset, const char* data, std::int64_t size) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  if (!file_) return 0;
  std::int64_t written = 0;
  // The stream is read in order and each range is written from its start
  // without gaps, so the bytes a range still needs begin inside this piece
  // exactly when its write position does.
  for (ByteRange& range : ranges_) {
    std::int64_t from = static_cast<std::int64_t>(range.start) + range.done;
    std::int64_t to = static_cast<std::int64_t>(range.start) + range.length;
    if (from >= to || from < offset || from >= offset + size) continue;
    std::int64_t count = std::min(to, offset + size) - from;
    if (to > static_cast<std::int64_t>(file_->size())) continue;
    std::memcpy(file_->data() + from, data + (from - offset), static_cast<std::size_t>(count));
    range.done += static_cast<std::int32_t>(count);
    written += count;
  }
  return written;
}

int Task::takeFreeRange(int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  RangeTable table{std::move(ranges_), capacity_};
  int index = transfer::takeFreeRange(table, connection);
  ranges_ = std::move(table.ranges);
  return index;
}

void Task::releaseRange(int index) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  if (index < 0 || index >= static_cast<int>(ranges_.size())) return;
  ranges_[index].inUse = 0;
  ranges_[index].owner = 0;
}

void Task::connectionLeft(bool& wasLast) {
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  wasLast = --active_ == 0;
}

void Task::announceStart() {
  if (startEventSent_.exchange(true)) return;
  queueEvent(TransferEvent::kStart, id_, clampToInt(fileSize_), 0, localPath());
}

void Task::endConnections() {
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    connections.swap(connections_);
  }
  // We never kill a thread: a connection that has not left is woken by
  // shutting its socket down (every wait also checks the run flag) and then
  // joined.
  for (auto& connection : connections) connection->askToStop();
  for (auto& connection : connections) {
    connection->forceOut();
    connection->join();
  }
}

void Task::stop() {
  stopping_ = true;
  stopRequested_ = true;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    for (auto& connection : connections_) connection->askToStop();
  }
  for (int waited = 0; waited < params_.stopWait; waited += 20) {
    {
      std::lock_guard<std::mutex> guard(connectionsMutex_);
      if (active_ == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  queueMessage(makeMessage(MessageKind::kFinished));
}

void Task::queueMessage(TaskMessage message) {
  // The task thread sleeps at most 100 ms at a time. The received-data
  // events, one per receive, do not wake it: they are handed over with the
  // next batch, which keeps a thread switch off every 20 KB received. Every
  // other message wakes it at once.
  const bool wake =
      !(message.kind == MessageKind::kEvent && message.event.code == TransferEvent::kDataReceived);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queueClosed_) return;
    queue_.push_back(std::move(message));
  }
  if (wake) queueCv_.notify_one();
}

void Task::queueEvent(TransferEvent code, int a, int b, int c, std::string text) {
  TaskMessage message = makeMessage(MessageKind::kEvent);
  message.event = EventArgs{code, a, b, c, std::move(text), id_};
  queueMessage(std::move(message));
}

void Task::queueStatus(int connection, const std::string& text, StatusLevel level) {
  TaskMessage message = makeMessage(MessageKind::kStatus);
  message.connection = connection;
  message.timeText = statusTimeText(clock_.localTime());
  message.text = text;
  message.level = level;
  queueMessage(std::move(message));
}

std::int64_t Task::writtenLocked() const {
  std::int64_t written = 0;
  for (const ByteRange& range : ranges_) written += range.done;
  return written;
}

std::string Task::snapshot() {
  std::vector<ByteRange> ranges;
  int capacity;
  {
    std::lock_guard<std::mutex> guard(rangesMutex_);
    ranges = ranges_;
    capacity = std::max<int>(capacity_, static_cast<int>(ranges_.size()));
  }
  return encodeSnapshot(ranges, capacity, fileSize_, target());
}

bool Task::restore(const std::string& bytes) {
  auto contents = decodeSnapshot(bytes);
  if (!contents) return false;
  // The proxy is the caller's, not the snapshot's.
  std::string proxy = target_.proxy;
  target_ = contents->target;
  target_.proxy = proxy;
  ranges_ = std::move(contents->ranges);
  capacity_ = contents->capacity;
  fileSize_ = contents->fileSize;
  return true;
}

// --- Connection ------------------------------------------------------------

void Connection::run() {
  task_.queueEvent(TransferEvent::kConnectionStarted, id_, 0);
  buffer_.resize(kUnit);
  bool ok = role_ == Role::kFirst    ? runFirst()
            : role_ == Role::kStream ? runStream()
                                     : receiveRanges({}, false);
  closeSocket();
  std::vector<char>().swap(buffer_);
  std::int64_t position = 0;
  if (rangeIndex_ >= 0) {
    std::int64_t to = 0;
    task_.rangeBounds(rangeIndex_, position, to);
    // The range is freed before the last connection reports the end, so a
    // connection still running can pick it up.
    task_.releaseRange(rangeIndex_);
  }
  bool last = false;
  task_.connectionLeft(last);
  if (last) task_.queueMessage(makeMessage(MessageKind::kFinished));
  task_.queueEvent(ok ? TransferEvent::kConnectionEnded : TransferEvent::kConnectionFailed, id_,
                   clampToInt(position));
}

bool Connection::runFirst() {
  HttpTarget target = task_.target();
  std::string localPath = task_.localPath();
  FirstAnswer answer;
  for (;;) {
    int result = firstRequest(*this, target, localPath, answer);
    if (result == 1) break;
    if (result == 0 || !waitBeforeRetry()) return false;
  }
  task_.setTarget(target);
  std::int64_t size = answer.contentLength;
  if (size < 0) {
    report("无法获得文件大小", StatusLevel::Error);
    return false;
  }
  // Sizes are 32-bit in the ranges and the snapshot: a file of 2 GiB or more
  // cannot be held, whatever the disk says.
  if (size > INT_MAX) {
    report(kCreateFileError, StatusLevel::Error);
    return false;
  }
  // The task thread told us how many connections are wanted besides us.
  int threads = wanted_ + 1;
  int count = size >= kUnit && threads >= 1 ? threads : 1;
  // Each range must hold at least one byte, so more connections than bytes
  // cut no further.
  if (count > size && size > 0) count = static_cast<int>(size);
  task_.firstCut(size, count, id_);
  rangeIndex_ = 0;
  rangesTaken_ = 1;

  if (!localPath.empty() && localPath.back() == '\\') {
    if (auto name = safeFileName(decodedFileName(target.requestPath))) localPath += *name;
  }
  if (!localPath.empty() && localPath.back() == '\\') {
    // No usable name from the server or the address.
    report(kCreateFileError, StatusLevel::Error);
    return false;
  }
  if (!applySameNameRule(localPath, size)) return false;
  auto file = platform::createMappedFile(localPath, static_cast<std::uint64_t>(size));
  if (!file) {
    report(kCreateFileError, StatusLevel::Error);
    return false;
  }
  task_.setLocalPath(localPath);
  task_.setFile(std::move(file));

  // 6 and 3 are queued before the start messages of the other connections,
  // so the events keep their order: 5, 6, 3 from this connection before
  // any further connection's 5.
  std::int64_t from = 0;
  std::int64_t to = 0;
  task_.rangeBounds(0, from, to);
  task_.queueEvent(TransferEvent::kDataRange, id_, clampToInt(from), clampToInt(to));
  task_.announceStart();
  for (int i = 0; i < count - 1; ++i)
    task_.queueMessage(makeMessage(MessageKind::kStartConnection, 1));
  return receiveRanges(std::move(answer.body), true);
}

bool Connection::applySameNameRule(std::string& localPath, std::int64_t size) {
  if (!localFileExists(localPath)) return true;
  std::error_code error;
  auto existing = std::filesystem::file_size(platform::nativePath(localPath), error);
  EventArgs args{TransferEvent::kSameName,
                 clampToInt(error ? 0 : static_cast<std::int64_t>(existing)),
                 clampToInt(size),
                 0,
                 localPath,
                 task_.id()};
  // Called here, on this connection's thread: we need the answer now. No
  // callback at all counts as the automatic rename.
  int answer = task_.params().eventCallback ? task_.params().eventCallback(args)
                                            : same_name::kRenameAutomatically;
  switch (answer) {
    case same_name::kRenameAutomatically: {
      auto renamed = automaticNewName(localPath, localFileExists);
      if (!renamed) {
        report("发现同名文件，超过系统自动更名次数", StatusLevel::Error);
        return false;
      }
      localPath = *renamed;
      report("发现同名文件, 系统自动更名为" + localPath, StatusLevel::Info);
      return true;
    }
    case same_name::kGiveUp:
      report("发现同名文件, 用户选择放弃下载", StatusLevel::Info);
      return false;
    case same_name::kCallerRenamed:
      localPath = args.text;
      report("发现同名文件, 用户更名为" + localPath, StatusLevel::Info);
      return true;
    default:
      return false;
  }
}

bool Connection::receiveRanges(std::string body, bool haveAnswer) {
  for (;;) {
    if (!haveAnswer) {
      if (cancelled()) return true;
      for (;;) {
        std::int64_t from = 0;
        std::int64_t to = 0;
        task_.rangeBounds(rangeIndex_, from, to);
        int result = rangedRequest(*this, task_.target(), from, task_.fileSize(), body);
        if (result == 1) break;
        if (result == kRangeIgnored) {
          // Not a failure of the download: the range goes back to the table
          // and the whole-file stream fetches it once every connection has
          // left.
          if (task_.noteRangesIgnored()) {
            report("服务器不支持分段下载, 改由一个连接接收整个文件", StatusLevel::Info);
          }
          return true;
        }
        if (result == 0) return false;
        if (!waitBeforeRetry()) return cancelled();
      }
      if (rangesTaken_ == 0) rangesTaken_ = 1;
      std::int64_t from = 0;
      std::int64_t to = 0;
      task_.rangeBounds(rangeIndex_, from, to);
      task_.queueEvent(rangesTaken_ == 1 ? TransferEvent::kDataRange : TransferEvent::kNextRange,
                       id_, clampToInt(from), clampToInt(to));
    }
    haveAnswer = false;
    Outcome outcome = receiveRange(body);
    body.clear();
    switch (outcome) {
      case Outcome::kStopped:
        return true;
      case Outcome::kRetry:
        if (!waitBeforeRetry()) return cancelled();
        break;
      case Outcome::kComplete: {
        int next = task_.takeFreeRange(id_);
        if (next < 0) return true;
        task_.releaseRange(rangeIndex_);
        rangeIndex_ = next;
        ++rangesTaken_;
        break;
      }
    }
  }
}

Connection::Outcome Connection::receiveRange(const std::string& body) {
  platform::Socket& socket = socket_;
  buffered_ = 0;
  // The bytes that came with the header count as the first receive; what
  // goes beyond the range is dropped.
  std::int64_t take = std::min<std::int64_t>(static_cast<std::int64_t>(body.size()),
                                             task_.rangeLeft(rangeIndex_, 0));
  take = std::min<std::int64_t>(take, kUnit);
  if (take > 0) {
    std::memcpy(buffer_.data(), body.data(), static_cast<std::size_t>(take));
    buffered_ = take;
    task_.addReceived(static_cast<long>(take));
    task_.queueEvent(TransferEvent::kDataReceived, id_, static_cast<int>(take));
    // They came unasked; the limit charges them all the same.
    if (task_.bucket()) task_.bucket()->adjust(-take);
  }
  for (;;) {
    std::int64_t left = task_.rangeLeft(rangeIndex_, buffered_);
    if (left <= 0) {
      flush();
      return Outcome::kComplete;
    }
    if (cancelled()) {
      flush();
      return Outcome::kStopped;
    }
    if (buffered_ == kUnit) flush();
    std::int64_t ask =
        std::min<std::int64_t>({std::max(1, task_.params().readSize), kUnit - buffered_, left});
    ask = allowance(ask);
    long received = ask > 0
                        ? receiveSome(*this, socket, buffer_.data() + buffered_,
                                      static_cast<std::size_t>(ask), task_.params().receiveTimeout)
                        : kCancelled;
    if (task_.bucket() && ask > 0) task_.bucket()->adjust(ask - std::max(0L, received));
    if (received == kCancelled) {
      flush();
      return Outcome::kStopped;
    }
    if (received < 0) {
      // The peer closed or the network failed before the range was whole:
      // keep what we have and continue from there on a new connection.
      flush();
      report(socketErrorText(static_cast<int>(received)), StatusLevel::Error);
      return Outcome::kRetry;
    }
    buffered_ += received;
    task_.addReceived(received);
    task_.queueEvent(TransferEvent::kDataReceived, id_, static_cast<int>(received));
    if (buffered_ == kUnit) flush();
  }
}

std::int64_t Connection::allowance(std::int64_t want) {
  TokenBucket* bucket = task_.bucket();
  if (!bucket) return want;
  return bucket->take(want, [this] { return cancelled(); });
}

bool Connection::runStream() {
  for (;;) {
    std::string body;
    int result = rangedRequest(*this, task_.target(), 0, task_.fileSize(), body);
    if (result == 1) {
      Outcome outcome = receiveStream(body);
      if (outcome != Outcome::kRetry) return true;
    } else if (result != -1) {
      return false;
    }
    if (!waitBeforeRetry()) return cancelled();
  }
}

Connection::Outcome Connection::receiveStream(const std::string& body) {
  const std::int64_t size = task_.fileSize();
  std::int64_t offset = 0;
  // Only the bytes a range still needs are written and counted as received;
  // the rest of the stream is read past.
  auto deliver = [&](const char* data, std::int64_t count) {
    std::int64_t wrote = task_.writeStream(offset, data, count);
    offset += count;
    written_ += wrote;
    if (wrote > 0) {
      task_.addReceived(static_cast<long>(wrote));
      task_.queueEvent(TransferEvent::kDataReceived, id_, static_cast<int>(wrote));
    }
  };
  std::int64_t first = std::min<std::int64_t>(static_cast<std::int64_t>(body.size()), size);
  if (first > 0) {
    if (task_.bucket()) task_.bucket()->adjust(-first);
    deliver(body.data(), first);
  }
  for (;;) {
    if (offset >= size || task_.allComplete()) return Outcome::kComplete;
    if (cancelled()) return Outcome::kStopped;
    std::int64_t ask =
        std::min<std::int64_t>({std::max(1, task_.params().readSize), kUnit, size - offset});
    ask = allowance(ask);
    long received = ask > 0
                        ? receiveSome(*this, socket_, buffer_.data(), static_cast<std::size_t>(ask),
                                      task_.params().receiveTimeout)
                        : kCancelled;
    if (task_.bucket() && ask > 0) task_.bucket()->adjust(ask - std::max(0L, received));
    if (received == kCancelled) return Outcome::kStopped;
    if (received < 0) {
      report(socketErrorText(static_cast<int>(received)), StatusLevel::Error);
      return Outcome::kRetry;
    }
    deliver(buffer_.data(), received);
  }
}

void Connection::flush() {
  if (buffered_ > 0) written_ += task_.writeRange(rangeIndex_, buffer_.data(), buffered_);
  buffered_ = 0;
}

bool Connection::waitBeforeRetry() {
  if (retries_ >= task_.retryBudget() || cancelled()) return false;
  // Counts the attempt that just failed: did it write anything?
  fruitlessAttempts_ = written_ > writtenAtLastRetry_ ? 0 : fruitlessAttempts_ + 1;
  writtenAtLastRetry_ = written_;
  const int giveUpAfter = task_.settings().attemptsWithoutProgress;
  if (giveUpAfter > 0 && fruitlessAttempts_ >= giveUpAfter) {
    report("连续" + std::to_string(fruitlessAttempts_) + "次尝试没有收到数据, 放弃重试",
           StatusLevel::Error);
    return false;
  }
  ++retries_;
  task_.countRetry();
  const int wait = task_.settings().retryWaitMs;
  report("等待" + std::to_string(wait / 1000) + "秒后重试", StatusLevel::Info);
  for (int waited = 0; waited < wait; waited += 10) {
    if (cancelled()) return false;
    task_.clock().sleepMs(10);
  }
  return true;
}

// --- Transfer --------------------------------------------------------------

Transfer::Transfer(EngineSettings settings) : settings_(settings) {}

Transfer::~Transfer() {
  if (task_) {
    if (!task_->ended()) task_->stop();
    task_->join();
  }
}

void Transfer::reap() {
  if (task_ && task_->ended()) {
    task_->join();
    task_.reset();
  }
}

bool Transfer::launch(std::unique_ptr<Task> task) {
  if (!task->launch()) return false;
  task_ = std::move(task);
  return true;
}

bool Transfer::start(const TransferParams& params) {
  reap();
  if (task_) return false;
  TransferParams copy = params;
  copy.mode = 0x1000;
  auto task = std::make_unique<Task>(settings_, copy);
  if (!task->prepare()) return false;
  return launch(std::move(task));
}

bool Transfer::resume(const TransferParams& params, const std::string& snapshot) {
  reap();
  if (task_) return false;
  TransferParams copy = params;
  copy.mode = 0x1000;
  auto task = std::make_unique<Task>(settings_, copy);
  if (!task->prepareResume(snapshot)) return false;
  return launch(std::move(task));
}

std::string Transfer::stopAndSnapshot() {
  if (!task_ || task_->ended()) return {};
  task_->stop();
  return task_->snapshot();
}

void Transfer::stop() {
  if (task_ && !task_->ended()) task_->stop();
}

int Transfer::takeReceivedSinceLastQuery() {
  return task_ ? clampToInt(task_->takeSinceQuery()) : 0;
}

int Transfer::downloadedBytes() {
  return task_ && !task_->ended() ? clampToInt(task_->received()) : 0;
}

std::string Transfer::snapshot() {
  return task_ && !task_->ended() ? task_->snapshot() : std::string();
}

int Transfer::taskHandle() { return task_ && !task_->ended() ? task_->id() : -1; }

void Transfer::wait() {
  if (!task_) return;
  task_->waitEnded();
  task_->join();
}

}  // namespace norra::transfer
