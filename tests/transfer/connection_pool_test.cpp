#include "transfer/connection_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace norra::transfer {
namespace {

using platform::Socket;

// Loopback connections whose server ends the test can close one by one.
class Loopback {
 public:
  Loopback() {
    listener_ = Socket::openStream();
    listener_.listenLoopback(0, 16);
  }
  /// A connected client; its server end is kept as peer(i).
  PooledConnection connect() {
    PooledConnection connection{Socket::openStream(), "127.0.0.1", listener_.localPort()};
    connection.socket.startConnect("127.0.0.1", listener_.localPort());
    peers_.push_back(listener_.accept());
    return connection;
  }
  Socket& peer(std::size_t i) { return peers_[i]; }

 private:
  Socket listener_;
  std::vector<Socket> peers_;
};

TEST(ConnectionPool, HandsOutTheNewestIdleConnectionOfTheSameServerOnly) {
  Loopback server;
  ConnectionPool pool;
  EXPECT_FALSE(pool.take("a", 0).has_value());
  pool.give("a", server.connect(), 0);
  pool.give("a", server.connect(), 10);
  pool.give("b", server.connect(), 20);
  EXPECT_EQ(pool.idle(), 3u);
  // The newest of "a" is the second: sending on it reaches peer 1.
  std::optional<PooledConnection> taken = pool.take("a", 30);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->resolvedAddress, "127.0.0.1");
  ASSERT_EQ(taken->socket.send("x", 1), 1);
  EXPECT_EQ(server.peer(1).waitReadable(1000), 1);
  EXPECT_EQ(server.peer(0).waitReadable(0), 0);
  EXPECT_EQ(pool.idle(), 2u);
  EXPECT_EQ(pool.reused(), 1u);
  EXPECT_FALSE(pool.take("c", 30).has_value());
}

TEST(ConnectionPool, NeverHandsOutAClosedOrStaleOrSurplusConnection) {
  struct Case {
    const char* name;
    ConnectionPool::Limits limits;
    int given;
    // What happens to connection 0 before the take: its server closes it,
    // or it receives bytes nobody asked for.
    enum { kNothing, kPeerClosed, kStrayBytes } before;
    std::int64_t takeAt;
    std::size_t expectIdleBeforeTake;
    bool expectTaken;
  };
  const ConnectionPool::Limits standard;
  ConnectionPool::Limits two = standard;
  two.perServer = 2;
  ConnectionPool::Limits none = standard;
  none.total = 0;
  const Case cases[] = {
      {"the server closed it meanwhile", standard, 1, Case::kPeerClosed, 0, 1, false},
      {"bytes wait on it that no request asked for", standard, 1, Case::kStrayBytes, 0, 1, false},
      {"it waited longer than the idle limit", standard, 1, Case::kNothing, standard.idleMs + 1, 1,
       false},
      {"still within the idle limit", standard, 1, Case::kNothing, standard.idleMs, 1, true},
      {"the oldest goes beyond the per-server bound", two, 3, Case::kNothing, 0, 2, true},
      {"a pool bounded to nothing keeps nothing", none, 2, Case::kNothing, 0, 0, false},
  };
  for (const Case& c : cases) {
    Loopback server;
    ConnectionPool pool(c.limits);
    for (int i = 0; i < c.given; ++i) pool.give("a", server.connect(), 0);
    EXPECT_EQ(pool.idle(), c.expectIdleBeforeTake) << c.name;
    if (c.before == Case::kPeerClosed) server.peer(0).reset();
    if (c.before == Case::kStrayBytes) server.peer(0).send("HTTP/1.1 200", 12);
    // Let the close or the bytes arrive before the pool looks.
    if (c.before != Case::kNothing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::optional<PooledConnection> taken = pool.take("a", c.takeAt);
    EXPECT_EQ(taken.has_value(), c.expectTaken) << c.name;
    if (taken && c.given == 3) {
      // The two newest were kept: the first one given is gone.
      taken->socket.send("y", 1);
      EXPECT_EQ(server.peer(2).waitReadable(1000), 1) << c.name;
    }
  }
}

}  // namespace
}  // namespace norra::transfer
