#pragma once
// The engine's own header, not public API: one connection of a task, with
// its thread, socket and buffer. It fetches byte ranges into the task's
// mapped file: the first request and range 0 on, further ranges by ranged
// requests, or the whole file as one stream for a server that ignores
// ranges.
//
// Threading contract: the task thread makes the connection, launches it,
// may ask it to stop (askToStop, forceOut) and joins it; every other member
// runs on the connection's own thread. socketMutex_ guards the socket
// against forceOut, which shuts it down from the task thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "transfer/http_exchange.h"

namespace norra::transfer {

class Task;

class Connection final : public ExchangeLink {
 public:
  /// What a connection fetches: the first request and range 0 on, one
  /// range after another by ranged requests, or the whole file as one stream
  /// from its first byte (for servers that ignore ranges).
  enum class Role { kFirst, kRanged, kStream };

  /// `task` must outlive the connection. `wanted` (kFirst only) is how many
  /// connections are wanted besides this one; `rangeIndex` (kRanged only) is
  /// the range it starts with, -1 otherwise.
  Connection(Task& task, int id, Role role, int wanted, int rangeIndex);

  /// Starts the thread; throws std::system_error when it cannot be made.
  void launch();
  void join();
  /// From the task thread: asks the connection to leave.
  void askToStop() { run_ = false; }
  /// From the task thread: wakes a blocked wait by ending the socket.
  void forceOut();

  platform::Socket& openSocket(const HttpTarget& target) override;
  platform::Socket& openSocketCurrent() override { return socket_; }
  bool reuseConnection(HttpTarget& target) override;
  bool cancelled() override;
  void report(const std::string& text, StatusLevel level) override;
  int connectTimeout() override;
  int sendTimeout() override;
  int receiveTimeout() override;

 private:
  enum class Outcome { kComplete, kStopped, kRetry };

  void run();
  bool runFirst();
  bool receiveRanges(std::string body, bool haveAnswer);
  /// Receives the current range, beginning with the answer bytes in `body`
  /// (those used are taken from it; what is left belongs after the range).
  Outcome receiveRange(std::string& body);
  /// Queues the start of the further connections the first one deferred.
  void startDeferred();
  /// True while the current answer holds bytes not yet read: its length is
  /// unknown or not reached.
  bool answerGoesOn() const { return answerEnd_.length < 0 || answerLeft_ > 0; }
  bool runStream();
  Outcome receiveStream(const std::string& body);
  /// Takes up to `want` bytes from the speed limit (all of them without a
  /// limit); 0 when cancelled.
  std::int64_t allowance(std::int64_t want);
  bool waitBeforeRetry();
  bool applySameNameRule(std::string& localPath, std::int64_t size);
  /// Notes where a new answer ends; `withHeader` body bytes came with it.
  void beginAnswer(const AnswerEnd& end, std::size_t withHeader);
  /// Notes bytes of the current answer read from the socket.
  void readFromAnswer(std::int64_t bytes) { answerLeft_ -= bytes; }
  /// True when the answer was read to its exact end and the server keeps
  /// the connection open: the next request may go out on it.
  bool answerFinished() const {
    return answerEnd_.keepsOpen && answerEnd_.length >= 0 && answerLeft_ == 0;
  }
  /// Gives the socket to the pool when it may take another request, else
  /// closes it.
  void releaseSocket();

  Task& task_;
  const int id_;
  const Role role_;
  const int wanted_;
  int rangeIndex_;
  int rangesTaken_ = 0;
  // kFirst: further connections wanted and not yet asked for.
  int deferredStarts_ = 0;
  int retries_ = 0;
  // Bytes this connection has written, and the count at its last retry:
  // attempts that wrote nothing are counted against attemptsWithoutProgress.
  std::int64_t written_ = 0;
  std::int64_t writtenAtLastRetry_ = 0;
  int fruitlessAttempts_ = 0;
  // Cleared by the task thread to make the connection leave.
  std::atomic<bool> run_{true};
  std::mutex socketMutex_;
  platform::Socket socket_;
  // Where the socket is connected, and where its current answer ends: the
  // pool takes the socket back only once that answer has been read to its
  // end. reusable_ is set when a range or stream ended exactly there, and
  // cleared whenever the socket goes to another request.
  std::string socketKey_;
  std::string socketAddress_;
  std::uint16_t socketPort_ = 0;
  AnswerEnd answerEnd_;
  std::int64_t answerLeft_ = 0;
  bool reusable_ = false;
  // For the whole-file stream, whose bytes are spread over the ranges.
  std::vector<char> buffer_;
  std::thread thread_;
};

}  // namespace norra::transfer
