#include "transfer/http.h"

#include <cctype>
#include <cstring>

#include "platform/gbk_text.h"
#include "platform/device_name.h"
#include "platform/hex.h"

namespace norra::transfer {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The value of the first header line whose field name is `name`, compared
// without regard to case at the start of a line (never inside another
// field's name or value: "X-Content-Length" is not "Content-Length"). The
// value starts after the colon and any spaces and runs up to `end`.
std::optional<std::string> fieldValue(std::string_view header, std::string_view name,
                                      std::string_view end) {
  // The first line is the status line; fields start after each CR LF.
  for (std::size_t line = header.find("\r\n"); line != std::string_view::npos;
       line = header.find("\r\n", line)) {
    line += 2;
    std::string_view rest = header.substr(line);
    if (rest.size() <= name.size() || rest[name.size()] != ':' || !startsWithNoCase(rest, name))
      continue;
    std::size_t from = line + name.size() + 1;
    while (from < header.size() && (header[from] == ' ' || header[from] == '\t')) ++from;
    std::size_t to = header.find(end, from);
    if (to == std::string_view::npos) to = header.size();
    return std::string(header.substr(from, to - from));
  }
  return std::nullopt;
}

std::string upToLastSlash(std::string_view text) {
  std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(0, slash));
}

// True when the text holds a CR, an LF or a NUL. Values a server sent us
// (a Location, a cookie, a download address of a list) may hold a lone CR or
// LF, since a field runs only to the next CR LF; copied into a request, one
// would end a line early and let the server write lines of its own.
bool breaksRequestLine(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

ParsedUrl parseUrl(std::string_view address) {
  struct Scheme {
    std::string_view prefix;
    UrlKind kind;
    std::uint16_t port;
  };
  static constexpr Scheme kSchemes[] = {{"http://", UrlKind::Http, 80},
                                        {"ftp://", UrlKind::Ftp, 21},
                                        {"mms://", UrlKind::Mms, 1755},
                                        {"rtsp://", UrlKind::Rtsp, 554}};
  ParsedUrl url;
  for (const Scheme& scheme : kSchemes) {
    if (!startsWithNoCase(address, scheme.prefix)) continue;
    std::string_view rest = address.substr(scheme.prefix.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return url;
    url.host = std::string(rest.substr(0, slash));
    url.path = std::string(rest.substr(slash));
    url.port = scheme.port;
    std::size_t colon = url.host.find(':');
    if (colon != std::string::npos) {
      // A port that is no number (or out of range) makes the address
      // unusable rather than silently becoming port 0.
      std::string_view digits = std::string_view(url.host).substr(colon + 1);
      if (!allDigits(digits) || digits.size() > 5 || std::stoi(std::string(digits)) == 0 ||
          std::stoi(std::string(digits)) > 65535 || colon == 0) {
        return ParsedUrl{};
      }
      url.port = static_cast<std::uint16_t>(std::stoi(std::string(digits)));
    }
    url.kind = scheme.kind;
    return url;
  }
  return url;
}

HttpTarget prepareTarget(const std::string& address, const ParsedUrl& url, const std::string& proxy,
                         const std::optional<std::string>& referer) {
  HttpTarget target;
  target.proxy = proxy;
  target.requestPath = proxy.empty() ? url.path : address;
  target.referer = referer ? *referer : upToLastSlash(address);
  target.host = url.host;
  return target;
}

std::string connectionKey(const HttpTarget& target) {
  return target.proxy.empty() ? target.host : "proxy " + target.proxy;
}

std::string escapeRequestPath(std::string_view path) {
  std::string escaped;
  for (char c : path) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  if (escaped.size() > 1023) escaped.resize(1023);
  return escaped;
}

std::optional<std::string> buildRequest(const HttpTarget& target) {
  std::string_view extra = target.extraLine;
  if (extra.ends_with("\r\n")) extra.remove_suffix(2);
  for (std::string_view field :
       {std::string_view(target.requestPath), std::string_view(target.host),
        std::string_view(target.referer), std::string_view(target.userAgent), extra}) {
    if (breaksRequestLine(field)) return std::nullopt;
  }
  const std::string& agent = target.userAgent.empty() ? std::string(kUserAgent) : target.userAgent;
  std::string text = "GET " + escapeRequestPath(target.requestPath) + " HTTP/1.1\r\n";
  text += "Host: " + target.host + "\r\n";
  if (target.proxy.empty()) {
    text += "Accept: */*\r\n";
    text += "Referer: " + target.referer + "\r\n";
    text += "User-Agent: " + agent + "\r\n";
    text += target.extraLine;
    text += "Pragma: no-cache\r\n";
    text += "Cache-Control: no-cache\r\n";
    text += target.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  } else {
    // The proxy form ends in three CR LF pairs in a row; servers take the
    // first blank line as the end and ignore the rest.
    text += "User-Agent: " + agent + "\r\n";
    text += "Proxy-Connection: Keep-Alive\r\n";
    // The proxy form carries no extra line, with one exception: without its
    // Range line a ranged request through a proxy would fetch the whole file
    // again and every range but the first would fail, resume included.
    if (target.extraLine.rfind("Range: ", 0) == 0) text += target.extraLine;
    text += "\r\n\r\n";
  }
  if (text.size() > 1023) return std::nullopt;
  return text;
}

bool isDottedIpv4(std::string_view text) {
  int parts = 0;
  std::size_t from = 0;
  for (;;) {
    std::size_t dot = text.find('.', from);
    std::string_view part =
        text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (part.empty() || part.size() > 3 || !allDigits(part) || std::stoi(std::string(part)) > 255)
      return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  return parts == 4;
}

HeaderReader::State HeaderReader::feed(std::string_view chunk) {
  if (state_ != State::NeedMore) return state_;
  buffer_.append(chunk);
  std::size_t status = std::min(buffer_.find("HTTP/1.1"), buffer_.find("HTTP/1.0"));
  if (status == std::string::npos) {
    // Junk without any status line: give up once no header could still fit
    // behind what we hold, so a hostile peer cannot grow the buffer forever.
    if (buffer_.size() > 2 * kMaxHeader) state_ = State::TooLong;
    return state_;
  }
  std::size_t blank = buffer_.find("\r\n\r\n", status);
  if (blank == std::string::npos) {
    // Even one more byte completing the blank line would make it too long.
    if (buffer_.size() - status + 1 > kMaxHeader) state_ = State::TooLong;
    return state_;
  }
  std::size_t end = blank + 4;
  if (end - status > kMaxHeader) {
    state_ = State::TooLong;
    return state_;
  }
  header_ = buffer_.substr(status, end - status);
  body_ = buffer_.substr(end);
  skipped_ = status;
  buffer_.clear();
  state_ = State::Complete;
  return state_;
}

void HeaderReader::clear() {
  buffer_.clear();
  header_.clear();
  body_.clear();
  skipped_ = 0;
  state_ = State::NeedMore;
}

ResponseHeader parseResponseHeader(std::string_view header) {
  ResponseHeader parsed;
  if (header.size() >= 12 && allDigits(header.substr(9, 3))) {
    parsed.status = std::stoi(std::string(header.substr(9, 3)));
  }
  const int status = parsed.status;
  const bool redirect = status == 301 || status == 302;
  if (status == 200 || redirect) {
    if (auto length = fieldValue(header, "Content-Length", "\r\n")) {
      std::string_view digits = *length;
      while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
      // Eighteen digits always fit a 64-bit number; anything longer is no
      // length we could use either way.
      if (allDigits(digits) && digits.size() <= 18) {
        parsed.contentLength = std::stoll(std::string(digits));
      } else {
        parsed.contentLengthInvalid = true;
      }
    }
  }
  if (redirect) parsed.location = fieldValue(header, "Location", "\r\n");
  if (status == 200 || status == 206 || redirect) {
    parsed.cookie = fieldValue(header, "Set-Cookie", "\r\n");
    parsed.disposition = fieldValue(header, "Content-Disposition", "\n");
  }
  if (status == 206) {
    // "bytes START-END/TOTAL": START must be where we asked from, and a
    // TOTAL that is a number must be the file's size.
    if (auto range = fieldValue(header, "Content-Range", "\r\n")) {
      std::string_view value = *range;
      if (startsWithNoCase(value, "bytes ")) value.remove_prefix(6);
      std::size_t dash = value.find('-');
      std::string_view start = value.substr(0, dash);
      if (dash != std::string_view::npos && allDigits(start) && start.size() <= 18) {
        parsed.rangeStart = std::stoll(std::string(start));
      } else {
        parsed.rangeStart = -1;
      }
      std::size_t slash = value.find('/');
      if (dash != std::string_view::npos) {
        std::string_view last = value.substr(
            dash + 1, slash == std::string_view::npos ? std::string_view::npos : slash - dash - 1);
        if (allDigits(last) && last.size() <= 18) parsed.rangeEnd = std::stoll(std::string(last));
      }
      if (slash != std::string_view::npos) {
        std::string_view total = value.substr(slash + 1);
        while (!total.empty() && total.back() == ' ') total.remove_suffix(1);
        if (allDigits(total) && total.size() <= 18)
          parsed.rangeTotal = std::stoll(std::string(total));
      }
    }
  }
  if (auto length = fieldValue(header, "Content-Length", "\r\n")) {
    std::string_view digits = *length;
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (allDigits(digits) && digits.size() <= 18)
      parsed.framedLength = std::stoll(std::string(digits));
  }
  // HTTP/1.1 keeps a connection open unless either side says "close"; 1.0
  // closes it unless the server says "keep-alive". The field is a list of
  // tokens ("keep-alive, Upgrade").
  const bool http11 = header.substr(0, 8) == "HTTP/1.1";
  bool saysClose = false;
  bool saysKeepAlive = false;
  if (auto connection = fieldValue(header, "Connection", "\r\n")) {
    std::string_view tokens = *connection;
    while (!tokens.empty()) {
      std::size_t comma = tokens.find(',');
      std::string_view token = tokens.substr(0, comma);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
        token.remove_prefix(1);
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
      if (token.size() == 5 && startsWithNoCase(token, "close")) saysClose = true;
      if (token.size() == 10 && startsWithNoCase(token, "keep-alive")) saysKeepAlive = true;
      if (comma == std::string_view::npos) break;
      tokens.remove_prefix(comma + 1);
    }
  }
  parsed.keepsOpen = !saysClose && (http11 || saysKeepAlive);
  if (auto coding = fieldValue(header, "Transfer-Encoding", "\r\n")) {
    std::string_view value = *coding;
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    parsed.transferEncoding = std::string(value);
  }
  return parsed;
}

std::optional<std::string> dispositionFileName(std::string_view disposition) {
  std::size_t at = disposition.find("filename=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = disposition.substr(at + 9);
  std::size_t open = rest.find('"');
  std::size_t close = open == std::string_view::npos ? open : rest.find('"', open + 1);
  std::string name;
  if (close != std::string_view::npos) {
    name = std::string(rest.substr(open + 1, close - open - 1));
  } else {
    name = std::string(rest);
    if (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  }
  if (name.empty()) return std::nullopt;
  return name;
}

bool rebuildTargetForRedirect(HttpTarget& target, const std::string& location,
                              const std::optional<std::string>& cookie) {
  if (breaksRequestLine(location)) return false;
  if (cookie) {
    if (cookie->size() > 4086 || breaksRequestLine(cookie->substr(0, cookie->find(';')))) {
      return false;
    }
    target.extraLine = "Cookie: " + cookie->substr(0, cookie->find(';')) + "\r\n";
  }
  if (startsWithNoCase(location, "http://")) {
    ParsedUrl url = parseUrl(location);
    if (url.kind != UrlKind::Http || url.host.empty()) return false;
    target.host = url.host;
    target.requestPath = target.proxy.empty() ? url.path : location;
    target.referer = upToLastSlash(location);
    return true;
  }
  // ftp:// and every other scheme ("https://" too) are not ours to follow;
  // taken as relative they would only build a nonsense path.
  std::size_t scheme = location.find("://");
  if (scheme != std::string::npos && location.find('/') > scheme) return false;
  if (location.empty()) return false;
  if (target.proxy.empty()) {
    std::size_t slash = target.requestPath.rfind('/');
    target.requestPath =
        slash == std::string::npos ? location : target.requestPath.substr(0, slash + 1) + location;
  } else {
    // Through a proxy the request path is a whole address: keep its scheme,
    // host and directory and put the location behind them, as the direct
    // form does with the bare path.
    ParsedUrl current = parseUrl(target.requestPath);
    std::string directory = current.path.substr(0, current.path.rfind('/') + 1);
    target.requestPath = "http://" + target.host + directory + location;
  }
  target.referer = upToLastSlash("http://" + target.host + "/" + location);
  return true;
}

std::string decodedFileName(std::string_view requestPath) {
  std::string_view input = requestPath.substr(0, 1023);
  std::string decoded;
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%') {
      if (i + 1 >= input.size()) break;  // A "%" at the very end stops decoding.
      int high = platform::hexDigitValue(input[i + 1]);
      int low = i + 2 < input.size() ? platform::hexDigitValue(input[i + 2]) : -1;
      if (high < 0 || low < 0) {
        // Not an escape: keep the "%" as it is.
        decoded += c;
      } else {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
      }
    } else {
      decoded += c;
    }
  }
  std::size_t slash = decoded.rfind('/');
  return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

bool isIdentityEncoding(const std::optional<std::string>& transferEncoding) {
  if (!transferEncoding) return true;
  std::string_view value = *transferEncoding;
  return value.size() == 8 && startsWithNoCase(value, "identity");
}

std::optional<std::string> safeFileName(std::string_view name) {
  // Keep only what follows the last "/" or "\" (walking GBK characters, so a
  // trail byte 0x5C is not taken for a separator).
  // A lead byte hides only a real trail byte (gbkCharacterWidth), so a
  // broken lead byte before "/" cannot smuggle a separator past us.
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); i += platform::gbkCharacterWidth(name, i)) {
    unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte == '/' || byte == '\\') start = i + 1;
  }
  std::string_view base = name.substr(start);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  // Windows drops a final dot or space ("a.zip." would be written as a.zip,
  // "..." is the folder itself) and opens a device for CON, NUL and the
  // like, so the download would land elsewhere or nowhere.
  if (base.back() == '.' || base.back() == ' ' || platform::isWindowsDeviceName(base))
    return std::nullopt;
  for (std::size_t i = 0; i < base.size(); i += platform::gbkCharacterWidth(base, i)) {
    unsigned char byte = static_cast<unsigned char>(base[i]);
    if (platform::gbkCharacterWidth(base, i) == 2) continue;
    if (byte < 0x20 || std::strchr(":*?\"<>|", byte) != nullptr) return std::nullopt;
  }
  return std::string(base);
}

std::string socketErrorText(int code) {
  switch (code) {
    case -22:
      return "有错误发生";
    case -10:
      return "接收数据超时";
    case -9:
      return "FD_ISSET 找不到需要的SOCK";
    case -8:
      return "接收数据错误";
    case -7:
      return "发送数据错误";
    case -6:
      return "等待接收或发送数据超时";
    case -5:
      return "等待接收或发送数据错误";
    case -4:
      return "空指针错误";
    case -3:
      return "设置或获得SOCK状态出错";
    case -2:
      return "位置错误";
    case -10093:
      return "应用程序没有调用 WSAStartup，或者 WSAStartup 失败。";
    case -10050:
      return "套接字操作遇到了一个已死的网络。";
    case -10014:
      return "系统检测到在一个调用中尝试使用指针参数时的无效指针地址。";
    case -10057:
      return "由于套接字没有连接并且(当使用一个 sendto "
             "调用发送数据报套接字时)没有提供地址，发送或接收数据的请求没有被接受";
    case -10004:
      return "一个封锁操作被对 WSACancelBlockingCall 的调用中断。";
    case -10036:
      return "目前正在执行一个阻挡性操作。";
    case -10052:
      return "当该操作在进行中，由于保持活动的操作检测到一个故障，该连接中断。";
    case -10038:
      return "在一个非套接字上尝试了一个操作。";
    case -10045:
      return "参考的对象类型不支持尝试的操作。";
    case -10058:
      return "由于以前的关闭调用，套接字在那个方向已经关闭，发送或接收数据的请求没有被接受。";
    case -10035:
      return "无法立即完成一个非阻挡性套接字操作。";
    case -10040:
      return "用户用于接收数据报的缓冲器比数据报小。";
    case -10022:
      return "过程调用无效。";
    case -10053:
      return "您的主机中的软件放弃了一个已建立的连接。";
    case -10060:
      return "由于连接方在一段时间后没有正确答复或连接的主机没有反应，连接尝试失败。";
    case -10054:
      return "远程主机强迫关闭了一个现有的连接。";
    default:
      return "未知错误";
  }
}

}  // namespace norra::transfer
