#pragma once
// Whole-request deadlines for the update server's connections. The HTTP
// library closes a connection that stays silent too long, but a client that
// trickles one header line every few seconds is never silent: without a
// deadline it would hold its connection (and its request memory) for as long
// as it likes. Here every request must arrive whole within a time limit,
// counted from the connection's opening or from the end of the previous
// answer on it; a connection past its deadline is cut (its socket is shut
// down, so the library sees the end of the stream and closes it).
//
// Threads: opened() and closed() may be called from any serving thread,
// arrived() and answered() from the thread serving that connection. A
// watcher thread started by the constructor checks the deadlines four times
// a second; the destructor stops and joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace norra::server {

class RequestDeadlines {
 public:
  using Clock = std::chrono::steady_clock;
  /// One connection's deadline; owned by RequestDeadlines from opened() to
  /// closed().
  struct Connection;

  /// `cut` ends a connection given its socket (the default shuts the socket
  /// down both ways); tests pass a recorder. `watch` false: no watcher
  /// thread, the caller runs cutExpired() itself.
  explicit RequestDeadlines(std::chrono::milliseconds limit, std::function<void(int)> cut = {},
                            bool watch = true);
  ~RequestDeadlines();
  RequestDeadlines(const RequestDeadlines&) = delete;
  RequestDeadlines& operator=(const RequestDeadlines&) = delete;

  /// A connection was accepted on `socket`: its first request is due within
  /// the limit from `now`.
  Connection* opened(int socket, Clock::time_point now = Clock::now());
  /// Its request has arrived whole: no deadline while it is answered.
  void arrived(Connection* connection);
  /// Its answer has been sent: the next request is due within the limit.
  void answered(Connection* connection, Clock::time_point now = Clock::now());
  /// It is about to be closed (its socket is still open): forgotten, never
  /// cut afterwards.
  void closed(Connection* connection);

  /// Cuts every connection whose deadline has passed at `now`; returns how
  /// many.
  int cutExpired(Clock::time_point now);

 private:
  void watch();

  const std::chrono::milliseconds limit_;
  const std::function<void(int)> cut_;
  std::mutex mutex_;  // guards connections_ and each socket until closed()
  std::unordered_set<Connection*> connections_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace norra::server
