#pragma once
// A scripted HTTP server on 127.0.0.1 (a free port) for the transfer tests,
// built on the platform socket layer so that it runs in-process on Linux and
// under Wine alike. Each accepted connection is served on its own thread by
// the test's handler, which reads the parsed request and writes whatever
// bytes the case needs: ranges, early closes, stalls, wrong answers.
// The test that starts a server stops it (destructor); stopping wakes every
// stalled handler and joins every thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace norra::testing {

struct HttpRequest {
  /// The request bytes through the blank line, exactly as received.
  std::string text;
  std::string path;
  /// The start of a "Range: bytes=N-" or "Range: bytes=N-M" line.
  std::optional<std::int64_t> rangeStart;
  /// M of a "Range: bytes=N-M" line (the last byte asked for).
  std::optional<std::int64_t> rangeEnd;
  /// 0 for the first request the server saw, then 1, 2...
  int index = 0;
  /// The connection it came on: 0 for the first connection accepted, then
  /// 1, 2...
  int connection = 0;
};

class TestHttpServer;

/// The handler's side of one connection.
class Exchange {
 public:
  Exchange(TestHttpServer& server, platform::Socket& socket) : server_(server), socket_(socket) {}
  /// Sends all bytes (false once the peer has gone).
  bool send(const std::string& bytes);
  /// Holds the connection open without sending until the server stops.
  void stall();
  /// Waits this long, cut short when the server stops.
  void pause(int milliseconds);
  /// After the handler returns, the connection stays open for the next
  /// request (keep-alive) instead of being closed.
  void keepOpen() { keepOpen_ = true; }
  bool keptOpen() const { return keepOpen_; }

 private:
  TestHttpServer& server_;
  platform::Socket& socket_;
  bool keepOpen_ = false;
};

using Handler = std::function<void(const HttpRequest&, Exchange&)>;

class TestHttpServer {
 public:
  explicit TestHttpServer(Handler handler);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  /// "http://127.0.0.1:PORT" + path.
  std::string url(const std::string& path) const;
  /// Every request received so far, in arrival order.
  std::vector<HttpRequest> requests();
  /// Replaces the handler for connections accepted from now on.
  void setHandler(Handler handler);
  /// Stops accepting, wakes stalled handlers, joins every thread.
  void stop();

 private:
  friend class Exchange;
  void acceptLoop();
  void serve(platform::Socket socket, int connection);
  bool stopping() const { return stopping_; }
  void waitForStop(int milliseconds);

  platform::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable stopCv_;
  Handler handler_;
  std::vector<HttpRequest> requests_;
  int accepted_ = 0;
  std::list<std::thread> workers_;
  std::thread acceptor_;
};

/// A server-side file with the usual answers.
struct FileBehaviour {
  /// Answer 200 with the whole file even to a ranged request.
  bool ignoreRange = false;
  /// Answer 206 (from byte 0, no Content-Length) to the unranged request.
  bool partialToFirst = false;
  /// Close the connection after this many body bytes, for requests whose
  /// index is below dropRequests (all when dropRequests < 0).
  std::int64_t dropAfter = -1;
  int dropRequests = -1;
  /// Start the 206 answer this many bytes after the requested position
  /// (claiming so in Content-Range) for the first `shiftRequests` ranged
  /// requests.
  std::int64_t shiftBy = 0;
  int shiftRequests = 0;
  /// Bytes of junk sent after the body (beyond Content-Length).
  std::int64_t trailingJunk = 0;
  /// Send the header and the whole body in one send (a file whose answer
  /// is all there by the time the client reads it).
  bool inOneSend = false;
  /// Send the header in pieces of this many bytes, pausing between them.
  std::size_t headerPiece = 0;
  /// After this many body bytes, stall until the server stops (-1: never).
  std::int64_t stallAfter = -1;
  /// Pause this long between body pieces (0: none).
  int piecePauseMs = 0;
  std::optional<std::string> disposition;
  /// Answer with Content-Length always, honour "bytes=N-M", say
  /// "Connection: keep-alive" and keep the connection open for the next
  /// request.
  bool keepAlive = false;
  /// With keepAlive: say "keep-alive" all the same but close the connection
  /// after every answer, as a server does whose idle time-out has passed.
  bool closeAnyway = false;
};

/// A handler serving `content` with the given behaviour. `content` must
/// outlive the server.
Handler serveFile(const std::string& content, FileBehaviour behaviour = {});

/// Bytes that differ from one position to the next, for byte comparisons.
std::string patternBytes(std::size_t size, unsigned seed = 1);

}  // namespace norra::testing
