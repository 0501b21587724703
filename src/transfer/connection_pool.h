#pragma once
// Idle HTTP/1.1 connections kept open between requests, filed by the server
// they talk to (connectionKey()), so that the files of a batch, and the
// ranges of one file, reuse their connections instead of connecting anew.
//
// A connection is given back only after its last answer was read to its
// exact end and the server said it keeps the connection open; anything else
// would leave bytes of an old answer in front of the next one. The pool is
// bounded (per server and in all) and drops connections that waited too
// long, and those the server has closed meanwhile (or that hold stray bytes)
// are never handed out.
//
// Threads: every member may be called from any thread; one lock guards the
// idle list, and no socket is waited on while it is held except for a zero
// wait (a look whether the peer closed).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/socket.h"

namespace norra::transfer {

/// A connection as the pool keeps it: the socket, and the address and port it
/// is connected to (a reused first request needs no name lookup, but the
/// task's further connections need the address).
struct PooledConnection {
  platform::Socket socket;
  std::string resolvedAddress;
  std::uint16_t port = 0;
};

class ConnectionPool {
 public:
  struct Limits {
    /// Idle connections kept for one server. A batch downloads one file at a
    /// time with five connections; eight leave room for a file's connections
    /// and the stream of a range-blind server.
    std::size_t perServer = 8;
    /// Idle connections kept in all.
    std::size_t total = 16;
    /// Milliseconds an idle connection is kept. Servers close idle
    /// connections after a while (nginx after 75 s, many after 5 to 15 s); a
    /// connection they have closed is found out before it is used, but one
    /// they close while our request is on its way costs a new connect, so
    /// old connections are not worth the gamble.
    std::int64_t idleMs = 4000;
  };

  ConnectionPool() = default;
  explicit ConnectionPool(Limits limits) : limits_(limits) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  /// The most recently given connection for `key` (at `nowMs` on the
  /// engine's clock) that has not waited too long and that the server has
  /// not closed; nothing when there is none. The connections passed over on
  /// the way are closed.
  std::optional<PooledConnection> take(const std::string& key, std::int64_t nowMs);

  /// Keeps a connection whose last answer was read to its end. The oldest
  /// idle connection goes when a limit is reached.
  void give(const std::string& key, PooledConnection connection, std::int64_t nowMs);

  /// Closes every idle connection.
  void clear();

  /// Idle connections held now.
  std::size_t idle();
  /// Connections handed out by take() so far: requests that needed no
  /// connect.
  std::size_t reused();

 private:
  struct Idle {
    std::string key;
    PooledConnection connection;
    std::int64_t since = 0;
  };

  const Limits limits_;
  std::mutex mutex_;
  /// Oldest first.
  std::deque<Idle> idle_;
  std::size_t reused_ = 0;
};

}  // namespace norra::transfer
