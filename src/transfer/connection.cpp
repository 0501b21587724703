// A connection's work: the first request with the first cut and the same-name
// rule, the ranged requests one range after another, the whole-file stream,
// and the wait before a retry.
#include "transfer/connection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/local_path.h"
#include "platform/mapped_file.h"
#include "transfer/connection_pool.h"
#include "transfer/task.h"

namespace norra::transfer {
namespace {

// The buffer of a connection and the unit of range splitting: a split never
// leaves a range with less than one buffer beyond what it has written.
constexpr int kUnit = kRangeUnit;

const char* const kCreateFileError = "创建文件错误，超出最大支持下载长度或磁盘是可写或磁盘没有空间";

bool localFileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(platform::nativePath(path), error);
}

}  // namespace

Connection::Connection(Task& task, int id, Role role, int wanted, int rangeIndex)
    : task_(task), id_(id), role_(role), wanted_(wanted), rangeIndex_(rangeIndex) {}

void Connection::launch() {
  thread_ = std::thread([this] { run(); });
}

void Connection::join() {
  if (thread_.joinable()) thread_.join();
}

void Connection::forceOut() {
  run_ = false;
  std::lock_guard<std::mutex> guard(socketMutex_);
  socket_.shutdownBoth();
}

platform::Socket& Connection::openSocket(const HttpTarget& target) {
  std::lock_guard<std::mutex> guard(socketMutex_);
  socket_ = platform::Socket::openStream();
  socketKey_ = connectionKey(target);
  socketAddress_ = target.resolvedAddress;
  socketPort_ = target.port;
  reusable_ = false;
  return socket_;
}

bool Connection::reuseConnection(HttpTarget& target) {
  const std::string key = connectionKey(target);
  // Our own connection, when its answer ended where its length said and
  // nothing else has arrived since (bytes beyond an answer are no part of
  // the next one).
  if (reusable_ && socket_.valid() && key == socketKey_ && socket_.waitReadable(0) == 0) {
    reusable_ = false;
    target.resolvedAddress = socketAddress_;
    target.port = socketPort_;
    return true;
  }
  // Our own connection talks to another server (a redirect): others may
  // still use it.
  releaseSocket();
  ConnectionPool* pool = task_.settings().pool;
  if (!pool) return false;
  std::optional<PooledConnection> pooled = pool->take(key, task_.clock().nowMs());
  if (!pooled) return false;
  std::lock_guard<std::mutex> guard(socketMutex_);
  socket_ = std::move(pooled->socket);
  socketKey_ = key;
  socketAddress_ = pooled->resolvedAddress;
  socketPort_ = pooled->port;
  target.resolvedAddress = socketAddress_;
  target.port = socketPort_;
  return true;
}

void Connection::beginAnswer(const AnswerEnd& end, std::size_t withHeader) {
  answerEnd_ = end;
  answerLeft_ = end.length - static_cast<std::int64_t>(withHeader);
  reusable_ = false;
}

void Connection::releaseSocket() {
  ConnectionPool* pool = task_.settings().pool;
  std::lock_guard<std::mutex> guard(socketMutex_);
  if (pool && reusable_ && socket_.valid()) {
    pool->give(socketKey_, PooledConnection{std::move(socket_), socketAddress_, socketPort_},
               task_.clock().nowMs());
  }
  socket_.reset();
  reusable_ = false;
}

bool Connection::cancelled() { return task_.stopRequested() || !run_; }

void Connection::report(const std::string& text, StatusLevel level) {
  task_.queueStatus(id_, text, level);
}

int Connection::connectTimeout() { return task_.params().connectTimeout; }
int Connection::sendTimeout() { return task_.params().sendTimeout; }
int Connection::receiveTimeout() { return task_.params().receiveTimeout; }

void Connection::run() {
  task_.queueEvent(TransferEvent::kConnectionStarted, id_, 0);
  buffer_.resize(kUnit);
  bool ok = role_ == Role::kFirst    ? runFirst()
            : role_ == Role::kStream ? runStream()
                                     : receiveRanges({}, false);
  releaseSocket();
  std::vector<char>().swap(buffer_);
  std::int64_t position = 0;
  if (rangeIndex_ >= 0) {
    position = task_.rangeSpan(rangeIndex_).from;
    // The range is freed before the last connection reports the end, so a
    // connection still running can pick it up.
    task_.releaseRange(rangeIndex_);
  }
  if (task_.connectionLeft()) task_.queueFinished();
  task_.queueEvent(ok ? TransferEvent::kConnectionEnded : TransferEvent::kConnectionFailed, id_,
                   clampToInt(position));
}

bool Connection::runFirst() {
  HttpTarget target = task_.target();
  std::string localPath = task_.localPath();
  FirstAnswer answer;
  for (;;) {
    ExchangeResult result = firstRequest(*this, target, localPath, answer);
    if (result == ExchangeResult::kSuccess) break;
    if (result != ExchangeResult::kRetry || !waitBeforeRetry()) return false;
  }
  beginAnswer(answer.end, answer.body.size());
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

  // The data-range and start events are queued before the start messages
  // of the other connections, so the events keep their order: this
  // connection's started, data-range and start events come before any
  // further connection's started event.
  RangeSpan span = task_.rangeSpan(0);
  task_.queueEvent(TransferEvent::kDataRange, id_, clampToInt(span.from), clampToInt(span.to));
  task_.announceStart();
  // The further connections start once this answer stops bringing bytes
  // as fast as we read them (receiveRange), not at once: a file whose whole
  // answer is here already (a small file, a fast server) is written from it
  // range after range, without a request, a connection and a thread for each
  // of its ranges. With a speed limit the share of each connection is the
  // point, so they start at once.
  deferredStarts_ = count - 1;
  if (task_.bucket()) startDeferred();
  bool ok = receiveRanges(std::move(answer.body), true);
  startDeferred();
  return ok;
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
  EventAnswer answer = task_.params().eventCallback ? task_.params().eventCallback(args)
                                                    : EventAnswer::kRenameAutomatically;
  switch (answer) {
    case EventAnswer::kContinue:
    case EventAnswer::kRenameAutomatically: {
      auto renamed = automaticNewName(localPath, localFileExists);
      if (!renamed) {
        report("发现同名文件，超过系统自动更名次数", StatusLevel::Error);
        return false;
      }
      localPath = *renamed;
      report("发现同名文件, 系统自动更名为" + localPath, StatusLevel::Info);
      return true;
    }
    case EventAnswer::kGiveUp:
      report("发现同名文件, 用户选择放弃下载", StatusLevel::Info);
      return false;
    case EventAnswer::kCallerRenamed:
      localPath = args.text;
      report("发现同名文件, 用户更名为" + localPath, StatusLevel::Info);
      return true;
  }
  return false;
}

bool Connection::receiveRanges(std::string body, bool haveAnswer) {
  for (;;) {
    if (!haveAnswer) {
      if (cancelled()) return true;
      for (;;) {
        RangeSpan span = task_.rangeSpan(rangeIndex_);
        RangedAnswer answer;
        ExchangeResult result =
            rangedRequest(*this, task_.target(), span.from, span.to, task_.fileSize(), answer);
        if (result == ExchangeResult::kSuccess) {
          beginAnswer(answer.end, answer.body.size());
          body = std::move(answer.body);
          break;
        }
        if (result == ExchangeResult::kRangeIgnored) {
          // Not a failure of the download: the range goes back to the table
          // and the whole-file stream fetches it once every connection has
          // left.
          if (task_.noteRangesIgnored()) {
            report("服务器不支持分段下载, 改由一个连接接收整个文件", StatusLevel::Info);
          }
          return true;
        }
        if (result == ExchangeResult::kFinal) return false;
        if (!waitBeforeRetry()) return cancelled();
      }
      if (rangesTaken_ == 0) rangesTaken_ = 1;
      RangeSpan span = task_.rangeSpan(rangeIndex_);
      task_.queueEvent(rangesTaken_ == 1 ? TransferEvent::kDataRange : TransferEvent::kNextRange,
                       id_, clampToInt(span.from), clampToInt(span.to));
    }
    haveAnswer = false;
    Outcome outcome = receiveRange(body);
    switch (outcome) {
      case Outcome::kStopped:
        return true;
      case Outcome::kRetry:
        // The others go on while this one waits.
        startDeferred();
        if (!waitBeforeRetry()) return cancelled();
        break;
      case Outcome::kComplete: {
        // The range ended where the answer ended: the connection may carry
        // the next request.
        reusable_ = answerFinished();
        if (!reusable_ && answerGoesOn()) {
          // The answer runs on into the next range: when nobody has that
          // range yet and all its bytes are here already, they are written
          // from this answer. A range whose bytes are still to come is left
          // to a connection of its own: a server that holds each answer to a
          // rate gives a new request its own share (nginx's limit_rate even
          // sends a new answer's first second at once), which would
          // otherwise trickle in here at this answer's pace.
          RangeSpan done = task_.rangeSpan(rangeIndex_);
          const std::int64_t here = static_cast<std::int64_t>(body.size()) + socket_.pendingBytes();
          int next = task_.takeRangeAt(done.to, here, id_);
          if (next >= 0) {
            task_.releaseRange(rangeIndex_);
            rangeIndex_ = next;
            ++rangesTaken_;
            RangeSpan span = task_.rangeSpan(rangeIndex_);
            task_.queueEvent(TransferEvent::kNextRange, id_, clampToInt(span.from),
                             clampToInt(span.to));
            haveAnswer = true;
            break;
          }
        }
        body.clear();
        // The rest comes no faster than it is read: the others start now.
        startDeferred();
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

void Connection::startDeferred() {
  for (; deferredStarts_ > 0; --deferredStarts_) task_.queueConnectionStart();
}

Connection::Outcome Connection::receiveRange(std::string& body) {
  // The bytes that came with the header count as the first receive; what
  // goes beyond the range stays in `body` for the range after it.
  std::int64_t take = std::min<std::int64_t>(static_cast<std::int64_t>(body.size()),
                                             task_.rangeLeft(rangeIndex_, 0));
  if (take > 0) {
    written_ += task_.writeRange(rangeIndex_, body.data(), take);
    task_.addReceived(take);
    task_.queueEvent(TransferEvent::kDataReceived, id_, static_cast<int>(take));
    // They came unasked; the limit charges them all the same.
    if (task_.bucket()) task_.bucket()->adjust(-take);
    body.erase(0, static_cast<std::size_t>(take));
  }
  for (;;) {
    // Bytes are received straight into the file at the range's write
    // position and counted as written right after: no copy, and a snapshot
    // never counts a byte the file lacks. A receive asks for at most one
    // unit, and a split always leaves a range at least one unit beyond its
    // written bytes, so what arrives stays inside the range whatever the
    // task thread splits meanwhile.
    Task::WriteSlot slot = task_.writeSlot(rangeIndex_);
    if (slot.left <= 0) return Outcome::kComplete;
    if (cancelled()) return Outcome::kStopped;
    std::int64_t ask =
        std::min<std::int64_t>({std::max(1, task_.params().readSize), kUnit, slot.left});
    // The answer has nothing more for us right now: the others start.
    if (deferredStarts_ > 0 && socket_.waitReadable(0) == 0) startDeferred();
    ask = allowance(ask);
    // Without a mapping (it failed) the bytes go through the buffer and are
    // refused there like any write beyond the file.
    char* into = slot.at ? slot.at : buffer_.data();
    long received = ask > 0 ? receiveSome(*this, socket_, into, static_cast<std::size_t>(ask),
                                          task_.params().receiveTimeout)
                            : kCancelled;
    if (task_.bucket() && ask > 0) task_.bucket()->adjust(ask - std::max(0L, received));
    if (received == kCancelled) return Outcome::kStopped;
    if (received < 0) {
      // The peer closed or the network failed before the range was whole:
      // what arrived is written; continue from there on a new connection.
      report(socketErrorText(static_cast<int>(received)), StatusLevel::Error);
      return Outcome::kRetry;
    }
    readFromAnswer(received);
    written_ += slot.at ? task_.commitRange(rangeIndex_, received)
                        : task_.writeRange(rangeIndex_, buffer_.data(), received);
    task_.addReceived(received);
    task_.queueEvent(TransferEvent::kDataReceived, id_, static_cast<int>(received));
  }
}

std::int64_t Connection::allowance(std::int64_t want) {
  TokenBucket* bucket = task_.bucket();
  if (!bucket) return want;
  return bucket->take(want, [this] { return cancelled(); });
}

bool Connection::runStream() {
  for (;;) {
    RangedAnswer answer;
    ExchangeResult result =
        rangedRequest(*this, task_.target(), 0, task_.fileSize(), task_.fileSize(), answer);
    if (result == ExchangeResult::kSuccess) {
      beginAnswer(answer.end, answer.body.size());
      Outcome outcome = receiveStream(answer.body);
      if (outcome == Outcome::kComplete) reusable_ = answerFinished();
      if (outcome != Outcome::kRetry) return true;
    } else if (result != ExchangeResult::kRetry) {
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
      task_.addReceived(wrote);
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
    readFromAnswer(received);
    deliver(buffer_.data(), received);
  }
}

bool Connection::waitBeforeRetry() {
  if (retries_ >= task_.settings().retriesPerConnection || cancelled()) return false;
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
  const int wait = task_.settings().retryWaitMs;
  report("等待" + std::to_string(wait / 1000) + "秒后重试", StatusLevel::RetryWait);
  for (int waited = 0; waited < wait; waited += 10) {
    if (cancelled()) return false;
    task_.clock().sleepMs(10);
  }
  return true;
}

}  // namespace norra::transfer
