/*
 * Runs the scripted HTTP server that the transfer tests talk to. The constructor opens a loopback
 * listener and starts acceptLoop, which hands each accepted socket to its own worker thread
 * running serve. serve splits the incoming bytes into requests, records each one, and passes it
 * with an Exchange to a copy of the current handler. Every wait is cut into 20 ms slices or waits
 * on stopCv_, so stop() can set stopping_, wake the waiters and join every thread. serveFile
 * builds the usual handler from a FileBehaviour, and patternBytes makes the content it serves.
 */
#include "test_http_server.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace norra::testing {

// Waits for writability in 20 ms slices so that a stop is noticed between slices. It returns false
// on a wait error, a stop, or a send that returns zero or less.
bool Exchange::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (server_.stopping()) return false;
    int ready = socket_.waitWritable(20);
    if (ready < 0) return false;
    if (ready == 0) continue;
    long piece = socket_.send(bytes.data() + sent, bytes.size() - sent);
    if (piece <= 0) return false;
    sent += static_cast<std::size_t>(piece);
  }
  return true;
}

// A negative time waits with no limit, until stop() sets stopping_.
void Exchange::stall() { server_.waitForStop(-1); }

void Exchange::pause(int milliseconds) { server_.waitForStop(milliseconds); }

// If any setup step fails, port_ stays 0 and no acceptor thread is started.
TestHttpServer::TestHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = platform::Socket::openStream();
  if (!listener_.valid() || !listener_.listenLoopback(0, 64) || !listener_.setNonBlocking(true))
    return;
  port_ = listener_.localPort();
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() { stop(); }

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> TestHttpServer::requests() {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

void TestHttpServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  handler_ = std::move(handler);
}

// The flag is set under mutex_ so that a waiter in waitForStop cannot check it just before the
// notify and then miss it. The acceptor is joined before the swap, so no worker can be added to
// workers_ afterwards.
void TestHttpServer::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  stopCv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
  listener_.reset();
}

void TestHttpServer::waitForStop(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds < 0) {
    stopCv_.wait(lock, [this] { return stopping_.load(); });
  } else {
    stopCv_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                     [this] { return stopping_.load(); });
  }
}

void TestHttpServer::acceptLoop() {
  while (!stopping_) {
    if (listener_.waitReadable(20) <= 0) continue;
    platform::Socket socket = listener_.accept();
    if (!socket.valid()) continue;
    // The accepted socket is made blocking; serve and Exchange wait through waitReadable and
    // waitWritable before each receive or send.
    socket.setNonBlocking(false);
    std::lock_guard<std::mutex> guard(mutex_);
    int connection = accepted_++;
    workers_.emplace_back(
        [this, connection, s = std::move(socket)]() mutable { serve(std::move(s), connection); });
  }
}

void TestHttpServer::serve(platform::Socket socket, int connection) {
  // Bytes received and not yet taken as a request.
  std::string text;
  char chunk[1024];
  for (;;) {
    // Reads until a blank line ends the header. It gives up on a stop, a wait error, the peer
    // closing, or more than 65536 bytes buffered.
    while (text.find("\r\n\r\n") == std::string::npos) {
      if (stopping_) return;
      int ready = socket.waitReadable(20);
      if (ready < 0) return;
      if (ready == 0) continue;
      long received = socket.receive(chunk, sizeof chunk);
      if (received <= 0) return;
      text.append(chunk, static_cast<std::size_t>(received));
      if (text.size() > 65536) return;
    }
    HttpRequest request;
    // The +4 keeps the blank line in the request. Bytes after it stay in text for the next request
    // on a kept connection.
    const std::size_t end = text.find("\r\n\r\n") + 4;
    request.text = text.substr(0, end);
    text.erase(0, end);
    request.connection = connection;
    const std::string& head = request.text;
    // For "GET /f HTTP/1.1", the two spaces give the path "/f".
    std::size_t space = head.find(' ');
    std::size_t second = head.find(' ', space + 1);
    if (space != std::string::npos && second != std::string::npos)
      request.path = head.substr(space + 1, second - space - 1);
    std::size_t range = head.find("\r\nRange: bytes=");
    if (range != std::string::npos) {
      // 15 skips "\r\nRange: bytes=", and stoll stops at the dash. "bytes=100-199" gives
      // rangeStart 100 and rangeEnd 199.
      request.rangeStart = std::stoll(head.substr(range + 15));
      std::size_t dash = head.find('-', range + 15);
      // rangeEnd is set only when a digit follows the dash, so "bytes=100-" leaves it empty.
      if (dash != std::string::npos && dash + 1 < head.size() && head[dash + 1] >= '0' &&
          head[dash + 1] <= '9')
        request.rangeEnd = std::stoll(head.substr(dash + 1));
    }
    Handler handler;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      request.index = static_cast<int>(requests_.size());
      requests_.push_back(request);
      // The handler is copied under the lock, so a later setHandler does not change a handler that
      // is already running.
      handler = handler_;
    }
    Exchange exchange(*this, socket);
    handler(request, exchange);
    // Closing here (the socket's destructor) ends the answer, unless the
    // handler keeps the connection for the next request.
    if (!exchange.keptOpen()) return;
  }
}

Handler serveFile(const std::string& content, FileBehaviour behaviour) {
  // Shared between the handler's calls: how many ranged requests so far.
  auto rangedSeen = std::make_shared<std::atomic<int>>(0);
  // content is captured by reference, not copied.
  return [&content, behaviour, rangedSeen](const HttpRequest& request, Exchange& exchange) {
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    std::int64_t from = 0;
    // The answer's end: the file's, or the last byte asked for plus one.
    std::int64_t answerEnd = size;
    std::string header;
    if (request.rangeStart && !behaviour.ignoreRange) {
      int ranged = (*rangedSeen)++;
      from = *request.rangeStart;
      // A misreading server answers from another place, and says so.
      if (ranged < behaviour.shiftRequests) from = std::min(size, from + behaviour.shiftBy);
      if (behaviour.keepAlive && request.rangeEnd)
        answerEnd = std::min(size, *request.rangeEnd + 1);
      header = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
               "-" + std::to_string(answerEnd - 1) + "/" + std::to_string(size) +
               "\r\nContent-Length: " + std::to_string(answerEnd - from) + "\r\n";
    } else if (behaviour.partialToFirst) {
      // No Content-Length is sent here, so only the close marks the end of the body.
      header = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" +
               std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
    } else {
      header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
    }
    if (behaviour.disposition) header += "Content-Disposition: " + *behaviour.disposition + "\r\n";
    header += behaviour.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (behaviour.inOneSend) {
      exchange.send(header + content.substr(static_cast<std::size_t>(from),
                                            static_cast<std::size_t>(answerEnd - from)));
      if (behaviour.keepAlive) exchange.keepOpen();
      return;
    }
    if (behaviour.headerPiece > 0) {
      for (std::size_t at = 0; at < header.size(); at += behaviour.headerPiece) {
        if (!exchange.send(header.substr(at, behaviour.headerPiece))) return;
        exchange.pause(15);
      }
    } else if (!exchange.send(header)) {
      return;
    }
    std::int64_t end = answerEnd;
    bool drop = behaviour.dropAfter >= 0 &&
                (behaviour.dropRequests < 0 || request.index < behaviour.dropRequests);
    // With from 100 and dropAfter 50, the body stops at 150 and the connection is then closed.
    if (drop) end = std::min(end, from + behaviour.dropAfter);
    std::int64_t stallAt = behaviour.stallAfter >= 0 ? from + behaviour.stallAfter : -1;
    const std::int64_t piece = 16384;
    // Junk goes out with the body's last piece, in one send, so that it has
    // arrived by the time the body has been read.
    const std::string junk(drop ? 0 : static_cast<std::size_t>(behaviour.trailingJunk), 'J');
    bool junkSent = false;
    for (std::int64_t at = from; at < end; at += piece) {
      std::int64_t stop = std::min(end, at + piece);
      // The piece is cut at stallAt. With stallAfter 20000, the second piece runs from 16384 to
      // 20000, then the handler stalls.
      if (stallAt >= 0 && stop > stallAt) stop = std::max(at, stallAt);
      std::string bytes =
          content.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(stop - at));
      if (stop == end) {
        bytes += junk;
        junkSent = true;
      }
      if (!bytes.empty() && !exchange.send(bytes)) return;
      // After the stall the handler returns without keepOpen, so the socket is closed.
      if (stallAt >= 0 && stop >= stallAt) {
        exchange.stall();
        return;
      }
      if (behaviour.piecePauseMs > 0) exchange.pause(behaviour.piecePauseMs);
    }
    // Covers a body whose loop never ran, where from equals end, so the junk still goes out.
    if (!junkSent && !junk.empty()) exchange.send(junk);
    // A dropped or closeAnyway answer is closed even when keepAlive is set.
    if (behaviour.keepAlive && !behaviour.closeAnyway && !drop) exchange.keepOpen();
  };
}

std::string patternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  // A linear congruential state, seeded from seed, whose top 8 bits become each byte. The same
  // size and seed always give the same bytes.
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace norra::testing
