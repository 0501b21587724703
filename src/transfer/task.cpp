// The task: its message loop on the task thread, the starting and ending of
// its connections, the range table they share, the stop and the snapshot.
#include "transfer/task.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>
#include <vector>

#include "transfer/connection.h"
#include "transfer/snapshot.h"

namespace norra::transfer {
namespace {

// The count of a start-a-connection message that starts the whole-file
// stream.
constexpr int kStreamConnection = -1;

// A stop waits for its connections in steps this long.
constexpr int kStopStepMs = 20;

std::atomic<int> nextTaskId{1};

}  // namespace

int clampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

Task::Task(const EngineSettings& settings, const TransferParams& params)
    : settings_(settings), clock_(*settings.clock), params_(params), id_(nextTaskId++) {
  if (params_.speedLimit > 0) bucket_ = std::make_unique<TokenBucket>(clock_, params_.speedLimit);
}

Task::Message Task::makeMessage(MessageKind kind, int count) {
  Message message;
  message.kind = kind;
  message.count = count;
  return message;
}

Task::~Task() {
  endConnections();
  join();
}

bool Task::prepare() {
  ParsedUrl url = parseUrl(params_.url);
  if (url.kind != UrlKind::Http || url.host.empty()) return false;
  destination_.target = prepareTarget(params_.url, url, params_.proxy, params_.referer);
  destination_.target.keepAlive = settings_.pool != nullptr;
  destination_.localPath = params_.localPath;
  return true;
}

bool Task::prepareResume(const std::string& snapshot) {
  if (!prepare()) return false;
  if (!restore(snapshot)) return false;
  resumed_ = true;
  statistics_.received = writtenLocked();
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
      queueFinished();
    } else {
      setFile(std::move(file));
      announceStart();
      int incomplete = 0;
      {
        std::lock_guard<std::mutex> guard(rangesMutex_);
        for (const ByteRange& range : storage_.table.ranges)
          incomplete += range.done < range.length ? 1 : 0;
      }
      for (int i = 0; i < incomplete; ++i) queueConnectionStart();
      // Nothing left to fetch: the task is finished as it stands.
      if (incomplete == 0) queueFinished();
    }
  } else {
    queueMessage(makeMessage(MessageKind::kStartConnection, params_.threadCount));
  }
  messageLoop();

  std::int64_t bytes;
  {
    std::lock_guard<std::mutex> guard(rangesMutex_);
    bytes = stopRequested_ || fileSize_ < 0 ? writtenLocked() : fileSize_.load();
  }
  // Every connection has been joined: this is what the file holds.
  std::string last = fileSize_ >= 0 ? snapshot() : std::string();
  {
    std::lock_guard<std::mutex> guard(endMutex_);
    finalSnapshot_ = std::move(last);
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
  std::deque<Message> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // With nothing waiting the loop sleeps up to 100 ms at a time.
      while (queue_.messages.empty()) queueCv_.wait_for(lock, std::chrono::milliseconds(100));
      batch.swap(queue_.messages);
    }
    while (!batch.empty()) {
      Message message = std::move(batch.front());
      batch.pop_front();
      switch (message.kind) {
        case MessageKind::kStartConnection:
          if (!stopRequested_) startConnection(message.count);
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
          if (!stopRequested_ && liveConnections()) break;
          // Ranges a range-blind server left open are fetched by one stream.
          if (!stopRequested_ && needsStreamer()) {
            startConnection(kStreamConnection);
            if (liveConnections()) break;
          }
          // Connections still alive are ended and joined before the
          // close-down is queued, so the end events they raise on the way
          // out are still delivered; only then is the view unmapped.
          endConnections();
          std::lock_guard<std::mutex> lock(queueMutex_);
          queue_.messages.push_back(makeMessage(MessageKind::kCloseDown));
          break;
        }
        case MessageKind::kCloseDown: {
          {
            std::lock_guard<std::mutex> guard(rangesMutex_);
            storage_.file.reset();
          }
          // Everything behind the close-down is dropped, in this batch and
          // in the queue, and nothing more is accepted.
          batch.clear();
          std::lock_guard<std::mutex> lock(queueMutex_);
          queue_.messages.clear();
          queue_.closed = true;
          queue_.messages.push_back(makeMessage(MessageKind::kEndLoop));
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
    int id = connections_.started + 1;
    if (count == kStreamConnection) {
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kStream, 0, -1);
    } else if (connections_.started == 0 && !resumed_) {
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kFirst, count - 1, -1);
    } else {
      // A server that ignores ranges would only send the whole file again.
      if (rangesIgnored_) return;
      int index = assignRange(id);
      if (index < 0) return;
      connection = std::make_unique<Connection>(*this, id, Connection::Role::kRanged, 0, index);
    }
    ++connections_.started;
    ++connections_.active;
  }
  Connection* raw = connection.get();
  try {
    raw->launch();
  } catch (const std::system_error&) {
    if (connectionLeft()) queueFinished();
    return;
  }
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  connections_.running.push_back(std::move(connection));
}

bool Task::liveConnections() {
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  return connections_.active > 0;
}

bool Task::needsStreamer() {
  if (!rangesIgnored_ || streamerStarted_) return false;
  std::lock_guard<std::mutex> guard(rangesMutex_);
  if (!storage_.file) return false;
  streamerStarted_ = true;
  for (const ByteRange& range : storage_.table.ranges) {
    if (range.done < range.length) return true;
  }
  return false;
}

bool Task::allComplete() {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  for (const ByteRange& range : storage_.table.ranges) {
    if (range.done < range.length) return false;
  }
  return true;
}

int Task::assignRange(int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  return transfer::assignRange(storage_.table, connection);
}

void Task::firstCut(std::int64_t size, int count, int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  fileSize_ = size;
  storage_.table = transfer::firstCut(size, count, connection);
}

void Task::setFile(std::unique_ptr<platform::MappedFile> file) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  storage_.file = std::move(file);
}

RangeSpan Task::rangeSpan(int index) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  const ByteRange& range = storage_.table.ranges[index];
  return {static_cast<std::int64_t>(range.start) + range.done,
          static_cast<std::int64_t>(range.start) + range.length};
}

std::int64_t Task::rangeLeft(int index, std::int64_t buffered) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  const ByteRange& range = storage_.table.ranges[index];
  return static_cast<std::int64_t>(range.length) - range.done - buffered;
}

std::int64_t Task::writeRange(int index, const char* data, std::int64_t size) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  ByteRange& range = storage_.table.ranges[index];
  platform::MappedFile* file = storage_.file.get();
  // The receive sizes keep the buffer inside the range; this is the last
  // guard that nothing is ever written past the range or the mapping.
  std::int64_t room = static_cast<std::int64_t>(range.length) - range.done;
  std::int64_t at = static_cast<std::int64_t>(range.start) + range.done;
  if (size > room) size = room;
  if (!file || size <= 0 || at + size > static_cast<std::int64_t>(file->size())) return 0;
  std::memcpy(file->data() + at, data, static_cast<std::size_t>(size));
  range.done += static_cast<std::int32_t>(size);
  return size;
}

Task::WriteSlot Task::writeSlot(int index) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  const ByteRange& range = storage_.table.ranges[index];
  WriteSlot slot;
  slot.left = static_cast<std::int64_t>(range.length) - range.done;
  platform::MappedFile* file = storage_.file.get();
  const std::int64_t end = static_cast<std::int64_t>(range.start) + range.length;
  if (file && end <= static_cast<std::int64_t>(file->size())) {
    slot.at = file->data() + static_cast<std::int64_t>(range.start) + range.done;
  }
  return slot;
}

std::int64_t Task::commitRange(int index, std::int64_t size) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  ByteRange& range = storage_.table.ranges[index];
  size = std::min<std::int64_t>(size, static_cast<std::int64_t>(range.length) - range.done);
  if (size <= 0) return 0;
  range.done += static_cast<std::int32_t>(size);
  return size;
}

std::int64_t Task::writeStream(std::int64_t offset, const char* data, std::int64_t size) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  platform::MappedFile* file = storage_.file.get();
  if (!file) return 0;
  std::int64_t written = 0;
  // The stream is read in order and each range is written from its start
  // without gaps, so the bytes a range still needs begin inside this piece
  // exactly when its write position does.
  for (ByteRange& range : storage_.table.ranges) {
    std::int64_t from = static_cast<std::int64_t>(range.start) + range.done;
    std::int64_t to = static_cast<std::int64_t>(range.start) + range.length;
    if (from >= to || from < offset || from >= offset + size) continue;
    std::int64_t count = std::min(to, offset + size) - from;
    if (to > static_cast<std::int64_t>(file->size())) continue;
    std::memcpy(file->data() + from, data + (from - offset), static_cast<std::size_t>(count));
    range.done += static_cast<std::int32_t>(count);
    written += count;
  }
  return written;
}

int Task::takeFreeRange(int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  return transfer::takeFreeRange(storage_.table, connection);
}

int Task::takeRangeAt(std::int64_t position, std::int64_t mostBytes, int connection) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  return transfer::takeRangeAt(storage_.table, position, mostBytes, connection);
}

void Task::releaseRange(int index) {
  std::lock_guard<std::mutex> guard(rangesMutex_);
  std::vector<ByteRange>& ranges = storage_.table.ranges;
  if (index < 0 || index >= static_cast<int>(ranges.size())) return;
  ranges[index].inUse = 0;
  ranges[index].owner = 0;
}

bool Task::connectionLeft() {
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  return --connections_.active == 0;
}

void Task::announceStart() {
  if (startEventSent_.exchange(true)) return;
  queueEvent(TransferEvent::kStart, id_, clampToInt(fileSize_), 0, localPath());
}

void Task::endConnections() {
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    connections.swap(connections_.running);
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

void Task::join() {
  if (thread_.joinable()) thread_.join();
}

void Task::waitEnded() {
  std::unique_lock<std::mutex> lock(endMutex_);
  endCv_.wait(lock, [this] { return ended_.load(); });
}

void Task::stop() {
  stopRequested_ = true;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    for (auto& connection : connections_.running) connection->askToStop();
  }
  // Connections see the stop within a socket slice and write what they
  // hold before they leave, so the snapshot taken after a stop has their
  // bytes. The wait is on the engine's clock: a fake clock does not hold a
  // test up, and the task thread joins whoever is still running anyway.
  for (int waited = 0; waited < params_.stopWait; waited += kStopStepMs) {
    {
      std::lock_guard<std::mutex> guard(connectionsMutex_);
      if (connections_.active == 0) break;
    }
    clock_.sleepMs(kStopStepMs);
  }
  queueFinished();
}

void Task::queueConnectionStart() { queueMessage(makeMessage(MessageKind::kStartConnection, 1)); }

void Task::queueFinished() { queueMessage(makeMessage(MessageKind::kFinished)); }

void Task::queueMessage(Message message) {
  // The task thread sleeps at most 100 ms at a time. The received-data
  // events, one per receive, do not wake it: they are handed over with the
  // next batch, which keeps a thread switch off every 20 KB received. Nor
  // do status messages (four or more per request: connecting, connected,
  // the request, the answer's header), which only inform; they reach the
  // callback within 100 ms, in order, and always before the end event. Every
  // other message wakes it at once.
  const bool wake =
      message.kind != MessageKind::kStatus &&
      !(message.kind == MessageKind::kEvent && message.event.code == TransferEvent::kDataReceived);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queue_.closed) return;
    queue_.messages.push_back(std::move(message));
  }
  if (wake) queueCv_.notify_one();
}

void Task::queueEvent(TransferEvent code, int a, int b, int c, std::string text) {
  Message message = makeMessage(MessageKind::kEvent);
  message.event = EventArgs{code, a, b, c, std::move(text), id_};
  queueMessage(std::move(message));
}

void Task::queueStatus(int connection, const std::string& text, StatusLevel level) {
  Message message = makeMessage(MessageKind::kStatus);
  message.connection = connection;
  message.timeText = statusTimeText(clock_.localTime());
  message.text = text;
  message.level = level;
  queueMessage(std::move(message));
}

std::int64_t Task::writtenLocked() const {
  std::int64_t written = 0;
  for (const ByteRange& range : storage_.table.ranges) written += range.done;
  return written;
}

std::string Task::snapshot() {
  std::vector<ByteRange> ranges;
  int capacity;
  {
    std::lock_guard<std::mutex> guard(rangesMutex_);
    ranges = storage_.table.ranges;
    capacity = std::max<int>(storage_.table.capacity, static_cast<int>(ranges.size()));
  }
  return encodeSnapshot(ranges, capacity, fileSize_, target());
}

bool Task::restore(const std::string& bytes) {
  auto contents = decodeSnapshot(bytes);
  if (!contents) return false;
  // A snapshot of another address would continue another file's bytes into
  // this one: the host and the request path must be those the address
  // gives now (after a redirect they are the redirect's, and such a
  // snapshot is refused: the caller starts over).
  if (contents->target.host != destination_.target.host ||
      contents->target.requestPath != destination_.target.requestPath) {
    return false;
  }
  // The proxy is the caller's, not the snapshot's.
  std::string proxy = destination_.target.proxy;
  destination_.target = contents->target;
  destination_.target.proxy = proxy;
  destination_.target.keepAlive = settings_.pool != nullptr;
  // The address the host had when the snapshot was taken may be gone by
  // now (a resume may come a day later): the connections look it up again.
  destination_.target.resolvedAddress.clear();
  destination_.target.port = 0;
  storage_.table.ranges = std::move(contents->ranges);
  storage_.table.capacity = contents->capacity;
  fileSize_ = contents->fileSize;
  return true;
}

HttpTarget Task::target() {
  std::lock_guard<std::mutex> guard(targetMutex_);
  return destination_.target;
}

void Task::setTarget(const HttpTarget& target) {
  std::lock_guard<std::mutex> guard(targetMutex_);
  destination_.target = target;
}

std::string Task::localPath() {
  std::lock_guard<std::mutex> guard(targetMutex_);
  return destination_.localPath;
}

void Task::setLocalPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(targetMutex_);
  destination_.localPath = path;
}

}  // namespace norra::transfer
