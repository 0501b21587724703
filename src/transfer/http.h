#pragma once
// The HTTP side of the transfer engine, as pure functions: download addresses,
// the request target, request texts byte for byte, the incremental header
// reader, header parsing, redirects and file names. Nothing here touches a
// socket; http_exchange.h runs these over a connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norra::transfer {

/// Kinds of download address.
enum class UrlKind { Invalid = 0, Http = 1, Ftp = 2, Mms = 3, Rtsp = 4 };

struct ParsedUrl {
  UrlKind kind = UrlKind::Invalid;
  std::uint16_t port = 0;
  /// Between the scheme and the first "/" after it, case kept, with ":port".
  std::string host;
  /// From that "/" to the end, case kept.
  std::string path;
};

/// Splits a download address. The scheme is matched without regard to case
/// ("http://" 1, "ftp://" 2, "mms://" 3, "rtsp://" 4, else Invalid). Without
/// a host or without a "/" after the host the kind is Invalid. The port is
/// the number after the first ":" of the host, else the scheme's default
/// (80 for HTTP); a port that is not a number from 1 to 65535 is invalid.
ParsedUrl parseUrl(std::string_view address);

/// Levels of status messages.
/// The level of a status report; RetryWait: a connection waits before it
/// tries again (the text says how long), which a caller may show.
enum class StatusLevel { Info = 0, RequestSent = 1, ResponseHeader = 2, Error = 3, RetryWait = 4 };

/// What a task sends its requests to. One per task; a ranged request works
/// on a copy.
struct HttpTarget {
  /// "host" or "host:port" of an HTTP proxy; empty = direct.
  std::string proxy;
  /// The path (direct) or the whole address (through a proxy), unescaped.
  std::string requestPath;
  std::string host;
  std::string referer;
  /// Empty means the fixed agent text kUserAgent.
  std::string userAgent;
  /// Empty, or one whole header line ending in "\r\n" (Range or Cookie).
  std::string extraLine;
  /// Dotted IPv4 address and port actually connected to.
  std::string resolvedAddress;
  std::uint16_t port = 0;
  /// Ask the server to keep the connection open after its answer
  /// ("Connection: keep-alive" instead of "Connection: close"), so that a
  /// connection pool can send the next request over it.
  bool keepAlive = false;
};

inline constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";

/// The target of a new task: the request path is the address's path (the
/// whole address with a proxy), the referer the caller's or else the address
/// up to its last "/", the host the address's host part.
HttpTarget prepareTarget(const std::string& address, const ParsedUrl& url, const std::string& proxy,
                         const std::optional<std::string>& referer);

/// The identity of the server a connection of `target` talks to, as a
/// connection pool files it: the proxy when one is used, else the host with
/// its port. Two targets with the same key can share a kept-open connection.
std::string connectionKey(const HttpTarget& target);

/// Every space becomes "%20", nothing else is escaped; the result is cut to
/// 1023 characters.
std::string escapeRequestPath(std::string_view path);

/// The request text, byte for byte: the direct form (GET, Host, Accept,
/// Referer, User-Agent, the extra line, Pragma, Cache-Control, Connection:
/// "close", or "keep-alive" when the target asks for it)
/// or, with a proxy, the short proxy form (which carries the extra line only
/// when it is a Range line). Nothing when the text would pass
/// 1023 bytes: we refuse to send a cut request (the caller treats it as a
/// final failure rather than asking for a different file). Nothing, too,
/// when a field holds a CR, an LF or a NUL (the extra line apart from its
/// final CR LF): it would split the request into lines we did not write.
std::optional<std::string> buildRequest(const HttpTarget& target);

/// True for four dot-separated parts of one to three digits, each 0 to 255.
bool isDottedIpv4(std::string_view text);

/// Collects header bytes as they arrive. Feed chunks; it answers whether
/// more is needed, the header is complete, or it can never fit.
class HeaderReader {
 public:
  /// Longest header we accept, status line through blank line.
  static constexpr std::size_t kMaxHeader = 4097;
  /// Most bytes read for the header in one receive.
  static constexpr std::size_t kChunk = 4096;

  enum class State { NeedMore, Complete, TooLong };

  /// Appends a chunk (of at most kChunk bytes) and reports the new state.
  /// Once Complete or TooLong, further feeds change nothing.
  State feed(std::string_view chunk);
  State state() const { return state_; }
  /// The header from the status line through the blank line (Complete only).
  const std::string& header() const { return header_; }
  /// The bytes after the blank line (Complete only): the first body bytes.
  const std::string& body() const { return body_; }
  /// True when nothing was fed since the last clear().
  bool empty() const { return buffer_.empty() && state_ == State::NeedMore; }
  /// Bytes that came before the status line (Complete only).
  std::size_t skipped() const { return skipped_; }
  void clear();

 private:
  std::string buffer_;
  std::string header_;
  std::string body_;
  std::size_t skipped_ = 0;
  State state_ = State::NeedMore;
};

/// A parsed response header.
struct ResponseHeader {
  /// From the three characters at offsets 9 to 11 of the status line; 0 when
  /// the status line is shorter than 12 characters or they are not digits.
  int status = 0;
  /// -1 when absent or not read for this status.
  std::int64_t contentLength = -1;
  /// True when a Content-Length field is present but is not a plain
  /// non-negative decimal number.
  bool contentLengthInvalid = false;
  std::optional<std::string> location;
  std::optional<std::string> cookie;
  std::optional<std::string> disposition;
  /// 206 only: the first byte of the Content-Range; -1 when the field is
  /// present but unreadable, nothing when absent.
  std::optional<std::int64_t> rangeStart;
  /// 206 only: the TOTAL of the Content-Range when it is a number.
  std::optional<std::int64_t> rangeTotal;
  /// 206 only: the last byte (inclusive) of the Content-Range.
  std::optional<std::int64_t> rangeEnd;
  /// The Transfer-Encoding value (any status), trailing spaces removed.
  std::optional<std::string> transferEncoding;
  /// The Content-Length of any status (-1 when absent or unreadable): where
  /// the answer ends on a connection that stays open.
  std::int64_t framedLength = -1;
  /// True when the server keeps the connection open after this answer: an
  /// HTTP/1.1 answer without "Connection: close", or an HTTP/1.0 answer with
  /// "Connection: keep-alive" (the field's tokens compared without regard to
  /// case).
  bool keepsOpen = false;
};

/// Parses a complete header (as HeaderReader::header() gives it). A field is
/// found only at the start of a line, its name compared without regard to
/// case; the value follows the colon and any spaces and runs to the next
/// "\r\n" (the disposition to the next "\n"). Which fields are read depends
/// on the status.
ResponseHeader parseResponseHeader(std::string_view header);

/// The file name of a Content-Disposition value: the text between the first
/// pair of double quotes after "filename=", or without quotes the rest of the
/// value less one trailing "\r" or "\n". Nothing when there is no name.
std::optional<std::string> dispositionFileName(std::string_view disposition);

/// Rebuilds the target for a redirect: the cookie line, then an absolute
/// (http://) or relative location. False when the cookie is over 4086
/// characters or the location is unusable (ftp://, another scheme, no host),
/// and when the location or the cookie value we would send holds a CR, an LF
/// or a NUL (a field ends only at CR LF, so a lone one can arrive).
bool rebuildTargetForRedirect(HttpTarget& target, const std::string& location,
                              const std::optional<std::string>& cookie);

/// Decodes a request path ("%" and two hexadecimal digits become that byte,
/// "+" a space, at most 1023 characters read; a "%" at the very end stops
/// the decoding, one not followed by two hexadecimal digits is kept as it
/// is) and answers the part after its last "/".
std::string decodedFileName(std::string_view requestPath);

/// True when a body sent with this Transfer-Encoding is the file's bytes as
/// they are: none at all, or "identity". Anything else (chunked, gzip...)
/// would store its framing in the file.
bool isIdentityEncoding(const std::optional<std::string>& transferEncoding);

/// A server-given or decoded name made safe to put behind a local folder:
/// only the part after the last "/" or "\"; nothing when that is empty, "."
/// or "..", or holds a character no file name may hold (":" "*" "?" '"' "<"
/// ">" "|" or a control character), so a hostile name never leaves the folder;
/// nothing too when it ends in a dot or a space or names a device (CON, NUL,
/// COM1..., any case, any extension), which Windows would not write as named.
std::optional<std::string> safeFileName(std::string_view name);

/// The text of an engine or socket result code (negative), as reported to
/// the user: the engine's own codes, then Windows Sockets codes, else
/// "未知错误".
std::string socketErrorText(int code);

/// Engine result codes of socket operations.
namespace io_result {
inline constexpr int kPeerClosed = -22;
inline constexpr int kReceiveTimeout = -10;
inline constexpr int kSendFailed = -7;
inline constexpr int kWaitTimeout = -6;
inline constexpr int kWaitFailed = -5;
}  // namespace io_result

}  // namespace norra::transfer
