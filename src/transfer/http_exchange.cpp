#include "transfer/http_exchange.h"

#include <cstdio>

namespace norra::transfer {
namespace {

// Sockets wait in slices this long so that a stop is seen quickly.
constexpr int kSliceMs = 10;

std::string format(const char* pattern, const std::string& text) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += text;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string hostPort(const std::string& address, std::uint16_t port) {
  return address + ":" + std::to_string(port);
}

// Splits "name:port" at `colon`; the port is `fallback` when absent or not
// a number.
std::uint16_t portAfter(const std::string& text, std::size_t colon, std::uint16_t fallback) {
  if (colon == std::string::npos) return fallback;
  std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  int port = std::stoi(digits);
  return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : fallback;
}

// Looks a host name up and stores its address in the target, telling the
// user first and on failure (kRetry: another try may succeed).
ExchangeResult lookUp(ExchangeLink& link, HttpTarget& target, const std::string& name,
                      const char* lookingUp, const char* failed) {
  link.report(format(lookingUp, name), StatusLevel::Info);
  auto address = platform::resolveIpv4(name);
  if (!address) {
    link.report(format(failed, name), StatusLevel::Error);
    return ExchangeResult::kRetry;
  }
  target.resolvedAddress = *address;
  return ExchangeResult::kSuccess;
}

// Finds the address to connect to and stores it in the target.
ExchangeResult resolve(ExchangeLink& link, HttpTarget& target) {
  if (!target.proxy.empty()) {
    std::size_t colon = target.proxy.rfind(':');
    std::string name = target.proxy.substr(0, colon);
    target.port = portAfter(target.proxy, colon, 80);
    if (isDottedIpv4(name)) {
      target.resolvedAddress = name;
      return ExchangeResult::kSuccess;
    }
    return lookUp(link, target, name, "正在代理服务器解析域名 [%s]", "解析代理服务器域名 [%s]出错");
  }
  if (isDottedIpv4(target.host)) {
    target.resolvedAddress = target.host;
    target.port = 80;
    return ExchangeResult::kSuccess;
  }
  std::size_t colon = target.host.find(':');
  std::string name = target.host.substr(0, colon);
  target.port = portAfter(target.host, colon, 80);
  return lookUp(link, target, name, "正在解析域名 [%s]", "解析域名 [%s]出错");
}

enum class RequestKind { First, Ranged };

ExchangeResult connect(ExchangeLink& link, const HttpTarget& target, RequestKind kind) {
  const std::string where = hostPort(target.resolvedAddress, target.port);
  if (!target.proxy.empty() && kind == RequestKind::First) {
    link.report("正在连接代理服务器 [" + where + "]", StatusLevel::Info);
  } else {
    link.report("正在连接 [" + where + "]", StatusLevel::Info);
  }
  platform::Socket& socket = link.openSocket(target);
  if (!socket.valid() || !socket.setNonBlocking(true)) {
    link.report("连接 [" + where + "]失败", StatusLevel::Error);
    return ExchangeResult::kRetry;
  }
  int state = socket.startConnect(target.resolvedAddress, target.port);
  // At least one poll, then slices until the connect time-out has passed.
  int waited = 0;
  while (state == 0) {
    if (link.cancelled()) return ExchangeResult::kRetry;
    state = socket.pollConnect(kSliceMs);
    waited += kSliceMs;
    if (state == 0 && waited >= link.connectTimeout()) {
      link.report("连接 [" + where + "]超时", StatusLevel::Error);
      return ExchangeResult::kRetry;
    }
  }
  if (state < 0) {
    link.report("连接 [" + where + "]失败", StatusLevel::Error);
    return ExchangeResult::kRetry;
  }
  link.report(kind == RequestKind::First ? "连接 [" + where + "]成功" : "连接[" + where + "]成功",
              StatusLevel::Info);
  // The socket stays non-blocking: a receive takes what is there at once
  // and only an empty socket is waited on (receiveSome), which saves a wait
  // call before every receive.
  return ExchangeResult::kSuccess;
}

// Whether a failure is told to the user. A kept-open connection that the
// server closed while it waited is expected now and then; its failure is not
// the user's business, the request simply goes out on a new connection.
enum class OnFailure { Report, Quiet };

// The result of the parts below: kRetry with OnFailure::Quiet means the
// failure was not reported.
ExchangeResult sendRequest(ExchangeLink& link, platform::Socket& socket, const std::string& request,
                           OnFailure onFailure) {
  link.report(request, StatusLevel::RequestSent);
  std::size_t sent = 0;
  while (sent < request.size()) {
    int timeout = link.sendTimeout();
    if (timeout >= 0) {
      // 0 waits without limit; -1 does not wait at all.
      int ready = socket.waitWritable(timeout == 0 ? -1 : timeout);
      if (ready <= 0) {
        if (onFailure == OnFailure::Report) link.report("发送请求失败", StatusLevel::Error);
        return ExchangeResult::kRetry;
      }
    }
    long piece = socket.send(request.data() + sent, request.size() - sent);
    if (piece == -platform::socket_error::kWouldBlock) {
      // No room yet (the socket is non-blocking): wait for it, without limit
      // where the send time-out sets none.
      if (socket.waitWritable(timeout > 0 ? timeout : -1) > 0) continue;
      if (onFailure == OnFailure::Report) link.report("发送请求失败", StatusLevel::Error);
      return ExchangeResult::kRetry;
    }
    if (piece <= 0) {
      if (onFailure == OnFailure::Report) link.report("发送请求失败", StatusLevel::Error);
      return ExchangeResult::kRetry;
    }
    sent += static_cast<std::size_t>(piece);
  }
  return ExchangeResult::kSuccess;
}

// Reads until the header is complete. kSuccess with the reader complete,
// kFinal when it is too long, kRetry on a socket failure or cancel. With
// OnFailure::Quiet a socket failure before the first byte is not reported:
// the server closed a kept-open connection.
ExchangeResult readHeader(ExchangeLink& link, platform::Socket& socket, HeaderReader& reader,
                          OnFailure onFailure) {
  reader.clear();
  char chunk[HeaderReader::kChunk];
  bool anything = false;
  for (;;) {
    long received = receiveSome(link, socket, chunk, sizeof chunk, link.receiveTimeout());
    if (received == kCancelled) return ExchangeResult::kRetry;
    if (received < 0) {
      if (onFailure == OnFailure::Report || anything) {
        link.report(socketErrorText(static_cast<int>(received)), StatusLevel::Error);
      }
      return ExchangeResult::kRetry;
    }
    anything = true;
    HeaderReader::State state =
        reader.feed(std::string_view(chunk, static_cast<std::size_t>(received)));
    if (state == HeaderReader::State::TooLong) {
      link.report("HTTP返回头部信息过长", StatusLevel::Error);
      return ExchangeResult::kFinal;
    }
    if (state == HeaderReader::State::Complete) {
      link.report(reader.header(), StatusLevel::ResponseHeader);
      return ExchangeResult::kSuccess;
    }
  }
}

// A body under any Transfer-Encoding but identity carries its framing
// (chunk sizes, compression) and is not the file: storing it would save a
// corrupt file and report success. Such a server answers the same way every
// time, so it is a final failure.
bool refuseEncodedBody(ExchangeLink& link, const ResponseHeader& header) {
  if (isIdentityEncoding(header.transferEncoding)) return false;
  link.report("不支持的传输编码 [" + *header.transferEncoding + "]", StatusLevel::Error);
  return true;
}

ExchangeResult unsupported(ExchangeLink& link, int status) {
  link.report("暂时不支持的返回, 返回号[" + std::to_string(status) + "]", StatusLevel::Error);
  return ExchangeResult::kFinal;
}

enum class Resolve { First, Already };

// Sends the request for `target` and reads the answer's header: the part
// every exchange shares. A connection kept open to the same server is used
// when there is one; when the server has closed it meanwhile (the request
// cannot be sent, or the connection ends before the answer's first byte),
// the request goes out again on a new connection at once. A new connection
// resolves the name first when asked to. The first failure of a part is the
// result.
ExchangeResult exchangeHeader(ExchangeLink& link, HttpTarget& target, RequestKind kind,
                              Resolve resolveFirst, HeaderReader& reader) {
  std::optional<std::string> request = buildRequest(target);
  if (!request) {
    link.report("发送请求失败", StatusLevel::Error);
    return ExchangeResult::kFinal;
  }
  if (target.keepAlive && link.reuseConnection(target)) {
    platform::Socket& socket = link.openSocketCurrent();
    ExchangeResult result = sendRequest(link, socket, *request, OnFailure::Quiet);
    if (result == ExchangeResult::kSuccess) {
      result = readHeader(link, socket, reader, OnFailure::Quiet);
    }
    // Bytes in front of the status line were left over from an earlier
    // answer (a server that sent more than its length said): this answer
    // cannot be trusted to be ours, so the request goes out again.
    const bool leftovers = result == ExchangeResult::kSuccess && reader.skipped() > 0;
    // A failure after part of the header arrived was reported and is the
    // answer's, not the idle connection's.
    if (!leftovers && (result != ExchangeResult::kRetry || link.cancelled() || !reader.empty())) {
      return result;
    }
    reader.clear();
  }
  if (resolveFirst == Resolve::First) {
    ExchangeResult result = resolve(link, target);
    if (result != ExchangeResult::kSuccess) return result;
  }
  ExchangeResult result = connect(link, target, kind);
  if (result != ExchangeResult::kSuccess) return result;
  platform::Socket& socket = link.openSocketCurrent();
  result = sendRequest(link, socket, *request, OnFailure::Report);
  if (result != ExchangeResult::kSuccess) return result;
  return readHeader(link, socket, reader, OnFailure::Report);
}

AnswerEnd answerEnd(const ResponseHeader& header) {
  return AnswerEnd{header.framedLength, header.keepsOpen};
}

}  // namespace

long receiveSome(ExchangeLink& link, platform::Socket& socket, char* data, std::size_t size,
                 int timeoutMs) {
  // Receive first: the socket is non-blocking, so bytes already there are
  // taken at once, and only an empty socket is waited on, in slices that
  // count towards the time-out. The count starts afresh on every call, that
  // is after every successful receive.
  int waited = 0;
  for (;;) {
    if (link.cancelled()) return kCancelled;
    long received = socket.receive(data, size);
    if (received > 0) return received;
    if (received == 0) return io_result::kPeerClosed;
    if (received != -platform::socket_error::kWouldBlock) return received;
    for (;;) {
      int ready = socket.waitReadable(kSliceMs);
      if (ready < 0) return ready;
      if (ready > 0) break;
      waited += kSliceMs;
      if (waited >= timeoutMs) return io_result::kReceiveTimeout;
      if (link.cancelled()) return kCancelled;
    }
  }
}

ExchangeResult firstRequest(ExchangeLink& link, HttpTarget& target, std::string& localPath,
                            FirstAnswer& answer) {
  HeaderReader reader;
  int redirects = 0;
  for (;;) {
    ExchangeResult result =
        exchangeHeader(link, target, RequestKind::First, Resolve::First, reader);
    if (result != ExchangeResult::kSuccess) return result;

    ResponseHeader header = parseResponseHeader(reader.header());
    if (header.disposition && !localPath.empty() && localPath.back() == '\\') {
      if (auto name = dispositionFileName(*header.disposition)) {
        if (auto safe = safeFileName(*name)) localPath += *safe;
      }
    }
    switch (header.status) {
      case 200:
      case 206:
        if (refuseEncodedBody(link, header)) return ExchangeResult::kFinal;
        answer.contentLength = header.contentLengthInvalid ? -1 : header.contentLength;
        answer.body = reader.body();
        answer.end = answerEnd(header);
        return ExchangeResult::kSuccess;
      case 301:
      case 302:
        if (!header.location) {
          link.report("获得重定向信息错误", StatusLevel::Error);
          return ExchangeResult::kFinal;
        }
        link.report("重定向到 [" + *header.location + "]", StatusLevel::Error);
        if (++redirects > kMaxRedirects) {
          link.report("获得重定向信息错误", StatusLevel::Error);
          return ExchangeResult::kFinal;
        }
        if (!rebuildTargetForRedirect(target, *header.location, header.cookie)) {
          link.report("COOKIE过长或获得重定向信息错误或不支持的协议", StatusLevel::Error);
          return ExchangeResult::kFinal;
        }
        continue;  // A new socket, a cleared header, and from resolution again.
      case 400:
      case 403:
      case 404:
        link.report("出现错误", StatusLevel::Error);
        return ExchangeResult::kFinal;
      default:
        return unsupported(link, header.status);
    }
  }
}

ExchangeResult rangedRequest(ExchangeLink& link, const HttpTarget& base, std::int64_t position,
                             std::int64_t to, std::int64_t fileSize, RangedAnswer& answer) {
  HttpTarget target = base;
  target.extraLine = "Range: bytes=" + std::to_string(position) + "-";
  // An open-ended answer runs to the end of the file: the connection could
  // not take another request before it. A bounded one ends with the range.
  if (target.keepAlive && to > position && to < fileSize)
    target.extraLine += std::to_string(to - 1);
  target.extraLine += "\r\n";
  HeaderReader reader;
  // A resumed task looks the address up again, once per connection.
  ExchangeResult result =
      exchangeHeader(link, target, RequestKind::Ranged,
                     target.resolvedAddress.empty() ? Resolve::First : Resolve::Already, reader);
  if (result != ExchangeResult::kSuccess) return result;

  // The local name is fixed once the file exists, so the Content-Disposition
  // of a ranged answer changes nothing here.
  ResponseHeader header = parseResponseHeader(reader.header());
  switch (header.status) {
    case 200:
      if (refuseEncodedBody(link, header)) return ExchangeResult::kFinal;
      // The server ignored the range and sends the file from its first byte.
      // At position 0 that is exactly what we asked for; elsewhere it would
      // write the wrong bytes. A server that ignores ranges does so every
      // time, so this is final for the connection, and the caller learns it
      // (kRangeIgnored) to fetch the rest over one whole-file stream.
      if (position != 0) {
        if (header.contentLength == fileSize) return ExchangeResult::kRangeIgnored;
        link.report("出现错误", StatusLevel::Error);
        return ExchangeResult::kFinal;
      }
      answer.body = reader.body();
      answer.end = answerEnd(header);
      return ExchangeResult::kSuccess;
    case 206:
      if (refuseEncodedBody(link, header)) return ExchangeResult::kFinal;
      // A 206 must say where its bytes start, and that must be where we
      // asked: a server or proxy that answers another range (or does not say
      // which) would have its bytes written at the wrong place. It answers
      // the same way on every try, so the connection ends here.
      if (!header.rangeStart || *header.rangeStart != position ||
          (header.rangeTotal && *header.rangeTotal != fileSize)) {
        link.report("出现错误", StatusLevel::Error);
        return ExchangeResult::kFinal;
      }
      answer.body = reader.body();
      answer.end = answerEnd(header);
      return ExchangeResult::kSuccess;
    case 400:
    case 403:
    case 404:
      link.report("出现错误", StatusLevel::Error);
      return ExchangeResult::kFinal;
    default:
      return unsupported(link, header.status);
  }
}

}  // namespace norra::transfer
