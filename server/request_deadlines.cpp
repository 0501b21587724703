#include "request_deadlines.h"

#include <sys/socket.h>

namespace norra::server {

struct RequestDeadlines::Connection {
  int socket = -1;
  // Nanoseconds of the steady clock; 0 while a request is being answered.
  std::atomic<std::int64_t> due{0};
};

namespace {

std::int64_t ticks(RequestDeadlines::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

void shutDown(int socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit, std::function<void(int)> cut,
                                   bool watch)
    : limit_(limit), cut_(cut ? std::move(cut) : std::function<void(int)>(shutDown)) {
  if (watch) watcher_ = std::thread([this] { this->watch(); });
}

RequestDeadlines::~RequestDeadlines() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  for (Connection* connection : connections_) delete connection;
}

RequestDeadlines::Connection* RequestDeadlines::opened(int socket, Clock::time_point now) {
  auto* connection = new Connection;
  connection->socket = socket;
  connection->due = ticks(now + limit_);
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.insert(connection);
  return connection;
}

void RequestDeadlines::arrived(Connection* connection) {
  if (connection) connection->due = 0;
}

void RequestDeadlines::answered(Connection* connection, Clock::time_point now) {
  if (connection) connection->due = ticks(now + limit_);
}

void RequestDeadlines::closed(Connection* connection) {
  if (!connection) return;
  // Taken under the lock that cutExpired() holds while it cuts: once this
  // returns, the socket number is never touched again, so its reuse by a
  // later connection is safe.
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(connection);
  delete connection;
}

int RequestDeadlines::cutExpired(Clock::time_point now) {
  std::int64_t nowTicks = ticks(now);
  int cut = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  for (Connection* connection : connections_) {
    std::int64_t due = connection->due;
    if (due == 0 || due > nowTicks) continue;
    connection->due = 0;  // cut once; the library closes it soon
    cut_(connection->socket);
    ++cut;
  }
  return cut;
}

void RequestDeadlines::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(250));
    if (stopping_) break;
    lock.unlock();
    cutExpired(Clock::now());
    lock.lock();
  }
}

}  // namespace norra::server
