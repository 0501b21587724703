#pragma once
// One HTTP request of the transfer engine over a live connection: resolve,
// connect (directly or through a proxy), send, read and judge the header.
// Every failure is reported through the link's status channel before the
// result is returned.
#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "transfer/http.h"

namespace norra::transfer {

/// The result of an exchange.
enum class ExchangeResult {
  kSuccess,
  /// The same request would fail the same way again: the connection ends.
  kFinal,
  /// A failure that may heal (a refused connect, a reset, a time-out, a
  /// cancel): the connection may wait and try again.
  kRetry,
  /// rangedRequest only: a server answered a request for a position other
  /// than 0 with 200 and the whole file, so it ignores ranges. Final for the
  /// connection, like kFinal, but not reported here: the engine fetches the
  /// rest over one whole-file stream and says so.
  kRangeIgnored,
};

/// What a connection lends to an exchange. Called only on the connection's
/// own thread.
class ExchangeLink {
 public:
  virtual ~ExchangeLink() = default;
  /// Closes the connection's current socket and opens a new one in its
  /// place, to be connected to the target's resolved address and port; the
  /// returned socket stays owned by the connection.
  virtual platform::Socket& openSocket(const HttpTarget& target) = 0;
  /// The socket last opened by openSocket() or taken by reuseConnection().
  virtual platform::Socket& openSocketCurrent() = 0;
  /// Makes a connection kept open to the target's server the current socket
  /// when there is one (the connection's own, if its last answer was read to
  /// its end, else an idle one of a pool), and writes the address and port
  /// it is connected to into the target. False when a new connection must be
  /// made.
  virtual bool reuseConnection(HttpTarget& target) = 0;
  /// True once the task is stopping or this connection's run flag is
  /// cleared: every wait ends and the exchange answers kRetry.
  virtual bool cancelled() = 0;
  virtual void report(const std::string& text, StatusLevel level) = 0;
  /// Time-outs in milliseconds.
  virtual int connectTimeout() = 0;
  virtual int sendTimeout() = 0;
  virtual int receiveTimeout() = 0;
};

/// Redirects followed in a row before the first request gives up with
/// "获得重定向信息错误": a server that points back at itself must not keep a
/// connection busy for ever.
inline constexpr int kMaxRedirects = 10;

/// Where an answer ends on its connection.
struct AnswerEnd {
  /// The body's length as the server framed it (Content-Length); -1 when
  /// unknown: the answer then ends when the server closes.
  std::int64_t length = -1;
  /// The server keeps the connection open after this answer.
  bool keepsOpen = false;
};

struct FirstAnswer {
  /// The content length (-1 when absent or unreadable; a 206 gives -1).
  std::int64_t contentLength = -1;
  /// Body bytes that came with the header.
  std::string body;
  AnswerEnd end;
};

struct RangedAnswer {
  /// Body bytes that came with the header.
  std::string body;
  AnswerEnd end;
};

/// The unranged request of a task. Follows redirects (rebuilding `target`
/// and resolving again). When `localPath` ends in "\" and the answer names a
/// file (Content-Disposition), the safe form of that name is appended to it.
ExchangeResult firstRequest(ExchangeLink& link, HttpTarget& target, std::string& localPath,
                            FirstAnswer& answer);

/// The request for the bytes from `position` on, on the address already
/// resolved in `target` (looked up first when it has none: a resumed task).
/// The Range line is open-ended, or, when the target keeps its connections
/// open and `to` lies before `fileSize`, ends at the byte before `to`: an
/// answer that ends with the range leaves its connection free for the next
/// request. `fileSize` is the task's. A 206 must carry a Content-Range that
/// starts at `position` (and whose total, when given, is `fileSize`); a 200
/// is taken only for position 0. A body under a Transfer-Encoding other than
/// identity is refused. Every wrong answer is final (kFinal, or
/// kRangeIgnored for a whole-file 200): the same server would answer the
/// same way again. Body bytes that came with the header go to
/// `answer.body`.
ExchangeResult rangedRequest(ExchangeLink& link, const HttpTarget& target, std::int64_t position,
                             std::int64_t to, std::int64_t fileSize, RangedAnswer& answer);

/// Waits until the socket is readable in 10 ms slices, for at most
/// `timeoutMs` in all, and receives at most `size` bytes. The bytes
/// received, or a negative result: io_result::kPeerClosed when the peer
/// closed, kReceiveTimeout, a socket code, or kCancelled when cancelled (nothing
/// reported here).
long receiveSome(ExchangeLink& link, platform::Socket& socket, char* data, std::size_t size,
                 int timeoutMs);

/// The Windows Sockets-style code reported when a receive is cancelled.
inline constexpr long kCancelled = -1000;

}  // namespace norra::transfer
