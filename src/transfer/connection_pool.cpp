#include "transfer/connection_pool.h"

#include <algorithm>
#include <utility>

namespace norra::transfer {

std::optional<PooledConnection> ConnectionPool::take(const std::string& key, std::int64_t nowMs) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Connections that waited too long are closed whatever their server.
  idle_.erase(std::remove_if(idle_.begin(), idle_.end(),
                             [&](const Idle& idle) { return nowMs - idle.since > limits_.idleMs; }),
              idle_.end());
  for (auto it = idle_.end(); it != idle_.begin();) {
    --it;
    if (it->key != key) continue;
    PooledConnection connection = std::move(it->connection);
    it = idle_.erase(it);
    // An idle connection has nothing to read: readable means the server
    // closed it (or sent bytes no request asked for). Either way it is no
    // longer a clean connection.
    if (connection.socket.valid() && connection.socket.waitReadable(0) == 0) {
      ++reused_;
      return connection;
    }
  }
  return std::nullopt;
}

void ConnectionPool::give(const std::string& key, PooledConnection connection, std::int64_t nowMs) {
  if (!connection.socket.valid() || limits_.perServer == 0 || limits_.total == 0) return;
  std::lock_guard<std::mutex> guard(mutex_);
  std::size_t sameServer = 0;
  for (const Idle& idle : idle_) sameServer += idle.key == key ? 1 : 0;
  if (sameServer >= limits_.perServer) {
    auto oldest =
        std::find_if(idle_.begin(), idle_.end(), [&](const Idle& idle) { return idle.key == key; });
    idle_.erase(oldest);
  }
  if (idle_.size() >= limits_.total && !idle_.empty()) idle_.pop_front();
  idle_.push_back(Idle{key, std::move(connection), nowMs});
}

void ConnectionPool::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  idle_.clear();
}

std::size_t ConnectionPool::idle() {
  std::lock_guard<std::mutex> guard(mutex_);
  return idle_.size();
}

std::size_t ConnectionPool::reused() {
  std::lock_guard<std::mutex> guard(mutex_);
  return reused_;
}

}  // namespace norra::transfer
