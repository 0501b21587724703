/*
 * Exercises the HTTP side of the transfer code through its free functions, each case pinning exact
 * bytes or boundary values. An address goes through parseUrl and prepareTarget into an HttpTarget,
 * whose plain fields the cases then edit before buildRequest turns it into request text. Incoming
 * bytes go through HeaderReader::feed, and the assembled header through parseResponseHeader into a
 * ResponseHeader. Its Location and cookie can feed rebuildTargetForRedirect, which rewrites the
 * same HttpTarget in place for the next request. firstCut builds the first RangeTable, and
 * assignRange later hands ranges of it to further connections, splitting a busy one when no free
 * range is left.
 */
#include "transfer/http.h"

#include <gtest/gtest.h>

#include "transfer/range_table.h"
#include "transfer/transfer.h"

namespace norra::transfer {
namespace {

// Each scheme brings its own default port (80, 21, 554), and a port written in the host text
// overrides it. Fields other than kind are checked only for valid addresses.
TEST(ParseUrl, SplitsKindPortHostAndPath) {
  struct Case {
    const char* address;
    UrlKind kind;
    std::uint16_t port;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      // The scheme is matched without regard to case; the rest keeps its case.
      {"HTTP://Host/Dir/a b.zip", UrlKind::Http, 80, "Host", "/Dir/a b.zip"},
      // The port stays in the host text (it becomes the Host line).
      {"http://host:8080/x", UrlKind::Http, 8080, "host:8080", "/x"},
      {"ftp://files/pub/x", UrlKind::Ftp, 21, "files", "/pub/x"},
      {"rtsp://media/s", UrlKind::Rtsp, 554, "media", "/s"},
      // A host without a "/" after it, or no host at all: invalid.
      {"http://host", UrlKind::Invalid, 0, "", ""},
      {"http:///x", UrlKind::Invalid, 0, "", ""},
      {"gopher://host/x", UrlKind::Invalid, 0, "", ""},
      // A port that is no number is refused rather than read as 0.
      {"http://host:web/x", UrlKind::Invalid, 0, "", ""},
      {"http://host:70000/x", UrlKind::Invalid, 0, "", ""},
  };
  for (const Case& c : cases) {
    ParsedUrl url = parseUrl(c.address);
    EXPECT_EQ(url.kind, c.kind) << c.address;
    if (c.kind == UrlKind::Invalid) continue;
    EXPECT_EQ(url.port, c.port) << c.address;
    EXPECT_EQ(url.host, c.host) << c.address;
    EXPECT_EQ(url.path, c.path) << c.address;
  }
}

// prepareTarget with an empty proxy and no referer gives the direct form. The Referer line is then
// built from the address up to its last "/", without the slash. The spaces in the path become %20
// only in the request line.
TEST(Request, DirectFormByteForByteWithEscapedSpacesAndRangeLine) {
  std::string address = "HTTP://Host:8080/Dir/a b.zip";
  HttpTarget target = prepareTarget(address, parseUrl(address), "", std::nullopt);
  target.extraLine = "Range: bytes=40960-\r\n";
  EXPECT_EQ(buildRequest(target).value(),
            "GET /Dir/a%20b.zip HTTP/1.1\r\n"
            "Host: Host:8080\r\n"
            "Accept: */*\r\n"
            "Referer: HTTP://Host:8080/Dir\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Range: bytes=40960-\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "Connection: close\r\n\r\n");
}

// With a proxy, the request line holds scheme and host as well as the escaped path. The header set
// is shorter: no Accept, Referer or cache lines. A referer passed in is still kept on the target.
TEST(Request, ProxyFormCarriesTheWholeAddressAndEndsInThreeBlankPairs) {
  std::string address = "http://files.example/lib/a b.zip";
  HttpTarget target =
      prepareTarget(address, parseUrl(address), "10.0.0.1:3128", std::string("http://ref/"));
  const std::string head =
      "GET http://files.example/lib/a%20b.zip HTTP/1.1\r\n"
      "Host: files.example\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
      "Proxy-Connection: Keep-Alive\r\n";
  // head already ends in CR LF, so two more pairs make three in a row after the last header line.
  EXPECT_EQ(buildRequest(target).value(), head + "\r\n\r\n");
  // A cookie stays out of the proxy form; a Range line goes in, or ranged
  // requests through a proxy could never work.
  target.extraLine = "Cookie: id=5\r\n";
  EXPECT_EQ(buildRequest(target).value(), head + "\r\n\r\n");
  target.extraLine = "Range: bytes=5-\r\n";
  // The Range line sits after the proxy lines and before the two closing pairs, so the text ends
  // in three pairs after it.
  EXPECT_EQ(buildRequest(target).value(), head + "Range: bytes=5-\r\n\r\n\r\n");
  EXPECT_EQ(target.referer, "http://ref/");
}

// 1100 'a' plus the leading "/" is 1101 bytes; escaping cuts it to 1023. The request line and Host
// line then push the whole text past 1023, so buildRequest returns nullopt instead of cutting
// further.
TEST(Request, RefusesATextOver1023BytesAndCutsLongPaths) {
  HttpTarget target;
  target.host = "h";
  target.requestPath = "/" + std::string(1100, 'a');
  EXPECT_EQ(escapeRequestPath(target.requestPath).size(), 1023u);
  EXPECT_FALSE(buildRequest(target).has_value());
}

TEST(Request, RefusesFieldsThatWouldSplitTheRequestIntoMoreLines) {
  HttpTarget target;
  target.host = "h";
  target.requestPath = "/a.zip";
  target.extraLine = "Range: bytes=5-\r\n";
  // Rules out that a later refusal comes from the extraLine itself and not from the field each
  // case changes.
  ASSERT_TRUE(buildRequest(target).has_value());  // the extra line's own CR LF is fine
  struct Case {
    // A pointer to member lets one loop spoil a different field in a fresh copy of the same valid
    // target.
    std::string HttpTarget::*field;
    std::string value;
  };
  const Case cases[] = {
      {&HttpTarget::requestPath, "/a.zip\rX-Evil: 1"},  // a lone CR, from a list's address
      {&HttpTarget::requestPath, "/a.zip\nX-Evil: 1"},  // a lone LF
      {&HttpTarget::host, "h\nX-Evil: 1"},
      {&HttpTarget::referer, std::string("http://h/\0", 10)},
      {&HttpTarget::extraLine, "Cookie: a\nX-Evil: 1\r\n"},
  };
  for (const Case& c : cases) {
    HttpTarget bad = target;
    bad.*c.field = c.value;
    EXPECT_FALSE(buildRequest(bad).has_value()) << c.value;
  }
}

// The blank line arrives split as "\r" and "\nab", so the reader has to find the terminator across
// chunk boundaries. Bytes after it are held as body, not dropped.
TEST(HeaderReader, AssemblesAHeaderArrivingInSeveralChunksAndKeepsTheBody) {
  HeaderReader reader;
  EXPECT_EQ(reader.feed("HTTP/1.1 20"), HeaderReader::State::NeedMore);
  EXPECT_EQ(reader.feed("0 OK\r\nContent-Length: 5\r\n"), HeaderReader::State::NeedMore);
  EXPECT_EQ(reader.feed("\r"), HeaderReader::State::NeedMore);
  EXPECT_EQ(reader.feed("\nab"), HeaderReader::State::Complete);
  EXPECT_EQ(reader.header(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(reader.body(), "ab");
}

// Bytes before the first status line are discarded, so header() starts at "HTTP/".
TEST(HeaderReader, StartsAtTheStatusLineAndBoundsTheLength) {
  HeaderReader junk;
  EXPECT_EQ(junk.feed("noise\r\n\r\nHTTP/1.0 404 Not Found\r\n\r\n"),
            HeaderReader::State::Complete);
  EXPECT_EQ(junk.header(), "HTTP/1.0 404 Not Found\r\n\r\n");

  // 4,097 bytes is the longest header taken; one more is too long, and a
  // header line that never ends is refused without waiting for its end.
  std::string head = "HTTP/1.1 200 OK\r\nX: ";
  // head is 20 bytes; 20 + 4073 'x' + 4 terminator bytes gives exactly 4097. The next case has one
  // more 'x', 4098 bytes.
  std::string exact = head + std::string(4097 - head.size() - 4, 'x') + "\r\n\r\n";
  HeaderReader fits;
  EXPECT_EQ(fits.feed(exact), HeaderReader::State::Complete);
  HeaderReader over;
  EXPECT_EQ(over.feed(head + std::string(4097 - head.size() - 3, 'x') + "\r\n\r\n"),
            HeaderReader::State::TooLong);
  HeaderReader endless;
  HeaderReader::State state = HeaderReader::State::NeedMore;
  // Each feed adds 4020 bytes with no line end; the loop stops at the first state other than
  // NeedMore, so TooLong has to come within three feeds.
  for (int i = 0; i < 3 && state == HeaderReader::State::NeedMore; ++i)
    state = endless.feed(head + std::string(4000, 'y'));
  EXPECT_EQ(state, HeaderReader::State::TooLong);
  HeaderReader noStatus;
  state = HeaderReader::State::NeedMore;
  // No status line ever appears, so the reader cannot discard the bytes as junk forever; it must
  // report TooLong within four feeds of 4096 bytes.
  for (int i = 0; i < 4 && state == HeaderReader::State::NeedMore; ++i)
    state = noStatus.feed(std::string(4096, 'z'));
  EXPECT_EQ(state, HeaderReader::State::TooLong);
}

// Field names match regardless of case ("Content-length", "Set-cookie"), and a value is kept
// whole, cookie attributes included.
TEST(ResponseHeader, ReadsFieldsByStatus) {
  ResponseHeader ok = parseResponseHeader(
      "HTTP/1.1 200 OK\r\nContent-length: 1234\r\nSet-cookie: id=5; path=/\r\n"
      "Content-Disposition: attachment; filename=\"abc.exe\"\r\n\r\n");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.contentLength, 1234);
  EXPECT_EQ(ok.cookie.value(), "id=5; path=/");
  // The disposition runs to the line feed, keeping its carriage return.
  EXPECT_EQ(ok.disposition.value(), "attachment; filename=\"abc.exe\"\r");
  EXPECT_FALSE(ok.location.has_value());

  // A 206 gives no length (the first request then has no size), but its
  // Content-Range start.
  ResponseHeader partial = parseResponseHeader(
      "HTTP/1.1 206 Partial\r\nContent-Length: 10\r\nContent-Range: bytes 20-29/30\r\n\r\n");
  // Even with a Content-Length line present, a 206 leaves contentLength at -1; the length to
  // expect comes from rangeStart instead.
  EXPECT_EQ(partial.contentLength, -1);
  EXPECT_EQ(partial.rangeStart.value(), 20);

  ResponseHeader moved = parseResponseHeader("HTTP/1.1 302 Found\r\nLocation: /b/c.zip\r\n\r\n");
  EXPECT_EQ(moved.location.value(), "/b/c.zip");
}

// A malformed status leaves status at 0. A Content-Length present but unusable sets
// contentLengthInvalid, while contentLength stays -1 in every case, so a caller can tell "absent"
// from "bad".
TEST(ResponseHeader, MalformedStatusAndLengthsAreNeverTakenAsNumbers) {
  struct Case {
    const char* header;
    int status;
    bool lengthInvalid;
  };
  const Case cases[] = {
      {"HTTP/1.1 2\r\n\r\n", 0, false},       // status line under 12 characters
      {"HTTP/1.1 2x0 OK\r\n\r\n", 0, false},  // not three digits
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", 200, true},  // negative
      {"HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n\r\n", 200, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", 200, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", 200, true},
  };
  for (const Case& c : cases) {
    ResponseHeader header = parseResponseHeader(c.header);
    EXPECT_EQ(header.status, c.status) << c.header;
    EXPECT_EQ(header.contentLengthInvalid, c.lengthInvalid) << c.header;
    EXPECT_EQ(header.contentLength, -1) << c.header;
  }
}

TEST(ResponseHeader, FieldsAreNamedAtTheStartOfALineWhateverTheCase) {
  struct Case {
    const char* name;
    const char* header;
    std::int64_t length;
  };
  // A name only counts where it starts a line, so "X-Content-Length" and a name inside another
  // field's value are ignored. Absent the real field, the length is -1.
  const Case cases[] = {
      {"another field's name ends in ours",
       "HTTP/1.1 200 OK\r\nX-Content-Length: 999\r\nContent-Length: 12\r\n\r\n", 12},
      {"only a look-alike field", "HTTP/1.1 200 OK\r\nX-Content-Length: 999\r\n\r\n", -1},
      {"our name inside a value",
       "HTTP/1.1 200 OK\r\nX-Note: Content-Length: 999\r\nContent-Length: 7\r\n\r\n", 7},
      {"any case", "HTTP/1.1 200 OK\r\ncontent-LENGTH: 5\r\n\r\n", 5},
      {"no space after the colon", "HTTP/1.1 200 OK\r\nContent-Length:6\r\n\r\n", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseResponseHeader(c.header).contentLength, c.length) << c.name;
  }
  // The look-alike "X-Location" comes first; only the line that begins with the name is taken, in
  // any case.
  ResponseHeader moved = parseResponseHeader(
      "HTTP/1.1 302 Found\r\nX-Location: /evil\r\nLOCATION: /good\r\nSET-COOKIE: a=1\r\n\r\n");
  EXPECT_EQ(moved.location.value(), "/good");
  EXPECT_EQ(moved.cookie.value(), "a=1");
}

// The Content-Range start and total are read as numbers, and the Transfer-Encoding value loses its
// trailing space. A "*" total gives no rangeTotal.
TEST(ResponseHeader, ContentRangeAndTransferEncodingOfAPartialAnswer) {
  ResponseHeader partial = parseResponseHeader(
      "HTTP/1.1 206 Partial\r\ncontent-range: bytes 20-29/30\r\n"
      "Transfer-Encoding: chunked \r\n\r\n");
  EXPECT_EQ(partial.rangeStart.value(), 20);
  EXPECT_EQ(partial.rangeTotal.value(), 30);
  EXPECT_EQ(partial.transferEncoding.value(), "chunked");
  EXPECT_FALSE(isIdentityEncoding(partial.transferEncoding));
  EXPECT_FALSE(parseResponseHeader("HTTP/1.1 206 Partial\r\n\r\n").rangeStart.has_value());
  EXPECT_EQ(parseResponseHeader("HTTP/1.1 206 P\r\nContent-Range: bytes 5-9/*\r\n\r\n").rangeTotal,
            std::nullopt);
  // No Transfer-Encoding at all counts as identity, and "Identity" matches regardless of case.
  EXPECT_TRUE(isIdentityEncoding(std::nullopt));
  EXPECT_TRUE(isIdentityEncoding(std::string("Identity")));
  EXPECT_FALSE(isIdentityEncoding(std::string("gzip")));
}

// keepsOpen follows the protocol version unless a Connection token overrides it; tokens are
// compared whole, regardless of case. framedLength takes Content-Length whatever the status (10
// for a 206, where contentLength stays -1), and -1 when it is absent or not a number.
TEST(ResponseHeader, WhetherTheServerKeepsTheConnectionAndWhereTheAnswerEnds) {
  struct Case {
    const char* name;
    const char* header;
    bool keepsOpen;
    std::int64_t framedLength;
  };
  const Case cases[] = {
      {"1.1 keeps it by default", "HTTP/1.1 206 P\r\nContent-Length: 10\r\n\r\n", true, 10},
      {"1.1 closing", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\n", false,
       4},
      {"close among other tokens, any case",
       "HTTP/1.1 200 OK\r\nconnection: Upgrade, CLOSE \r\n\r\n", false, -1},
      {"a token that only contains close", "HTTP/1.1 200 OK\r\nConnection: closed\r\n\r\n", true,
       -1},
      {"1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n", false, 4},
      {"1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n", true, -1},
      {"a length that is no number frames nothing", "HTTP/1.1 206 P\r\nContent-Length: 1x\r\n\r\n",
       true, -1},
  };
  for (const Case& c : cases) {
    ResponseHeader header = parseResponseHeader(c.header);
    EXPECT_EQ(header.keepsOpen, c.keepsOpen) << c.name;
    EXPECT_EQ(header.framedLength, c.framedLength) << c.name;
  }
  // rangeEnd is the second number of "bytes 20-29/30"; with no number between "-" and "/", it is
  // absent.
  ResponseHeader partial =
      parseResponseHeader("HTTP/1.1 206 P\r\nContent-Range: bytes 20-29/30\r\n\r\n");
  EXPECT_EQ(partial.rangeEnd.value(), 29);
  EXPECT_FALSE(parseResponseHeader("HTTP/1.1 206 P\r\nContent-Range: bytes 20-/30\r\n\r\n")
                   .rangeEnd.has_value());
}

// keepAlive swaps the closing Connection line for "keep-alive", and no "close" appears anywhere in
// the text.
TEST(Request, KeepAliveAsksTheServerToKeepTheConnection) {
  std::string address = "http://host/a.zip";
  HttpTarget target = prepareTarget(address, parseUrl(address), "", std::nullopt);
  target.keepAlive = true;
  std::string text = buildRequest(target).value();
  EXPECT_TRUE(text.ends_with("Cache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n")) << text;
  EXPECT_EQ(text.find("close"), std::string::npos);
  // The pool files connections by the server they talk to: the proxy when
  // there is one, else the host with its port.
  EXPECT_EQ(connectionKey(target), "host");
  target.proxy = "10.0.0.1:3128";
  EXPECT_EQ(connectionKey(target), "proxy 10.0.0.1:3128");
}

// A Location beginning with "/" is still appended to the old directory after its "/", giving
// "/a//b/c.zip" with the doubled slash. The cookie keeps only the part before ";".
TEST(Redirect, RelativeLocationKeepsTheDirectoryAndCarriesTheCookie) {
  HttpTarget target =
      prepareTarget("http://h/a/x.zip", parseUrl("http://h/a/x.zip"), "", std::nullopt);
  ASSERT_TRUE(rebuildTargetForRedirect(target, "/b/c.zip", std::string("id=5; path=/")));
  EXPECT_EQ(target.requestPath, "/a//b/c.zip");
  EXPECT_EQ(target.extraLine, "Cookie: id=5\r\n");
  // The referer is rebuilt from host and the new path's directory part, and the case pins it as
  // the code produces it.
  EXPECT_EQ(target.referer, "http://h//b");
  std::string request = buildRequest(target).value();
  EXPECT_NE(request.find("User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nCookie: "
                         "id=5\r\nPragma: no-cache\r\n"),
            std::string::npos);
}

// An absolute Location replaces host, port text and path, and clears extraLine when no cookie
// comes with it.
TEST(Redirect, AbsoluteProxiedAndRefusedLocations) {
  HttpTarget direct =
      prepareTarget("http://h/a/x.zip", parseUrl("http://h/a/x.zip"), "", std::nullopt);
  ASSERT_TRUE(rebuildTargetForRedirect(direct, "http://mirror:81/pub/y.zip", std::nullopt));
  EXPECT_EQ(direct.host, "mirror:81");
  EXPECT_EQ(direct.requestPath, "/pub/y.zip");
  EXPECT_EQ(direct.referer, "http://mirror:81/pub");
  EXPECT_TRUE(direct.extraLine.empty());

  HttpTarget proxied =
      prepareTarget("http://h/a/x.zip", parseUrl("http://h/a/x.zip"), "p:8080", std::nullopt);
  // Through a proxy, requestPath holds a full address, so a bare relative name replaces only the
  // last part of it.
  ASSERT_TRUE(rebuildTargetForRedirect(proxied, "c.zip", std::nullopt));
  EXPECT_EQ(proxied.requestPath, "http://h/a/c.zip");

  // Each refused call must leave "refused" usable, since the accepted calls after it reuse the
  // same target.
  HttpTarget refused = direct;
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "ftp://h/x", std::nullopt));
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "https://h/x", std::nullopt));
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "http:///x", std::nullopt));
  // The boundary sits between cookie lengths of 4086 and 4087 bytes.
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "/x", std::string(4087, 'c')));
  EXPECT_TRUE(rebuildTargetForRedirect(refused, "/x", std::string(4086, 'c')));
  // A field runs to CR LF, so a Location or cookie can carry a lone CR or LF
  // (found by fuzz/http_header); following it would send the server's lines.
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "http://h/a.zip\rX-Evil: 1", std::nullopt));
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "a.zip\nX-Evil: 1", std::nullopt));
  EXPECT_FALSE(rebuildTargetForRedirect(refused, "/x", std::string("id=5\nX-Evil: 1; path=/")));
  // What follows the cookie's ";" is never sent.
  EXPECT_TRUE(rebuildTargetForRedirect(refused, "/x", std::string("id=5; path=/\n")));
}

// A quoted or unquoted filename is read up to the CR the header parser leaves in; a disposition
// with no filename gives nullopt.
TEST(FileNames, DispositionDecodingAndHostileNames) {
  EXPECT_EQ(dispositionFileName("attachment; filename=\"abc.exe\"\r").value(), "abc.exe");
  EXPECT_EQ(dispositionFileName("attachment; filename=abc.exe\r").value(), "abc.exe");
  EXPECT_FALSE(dispositionFileName("inline\r").has_value());
  // decodedFileName keeps only the last path part, turns "+" into a space and decodes %XX pairs.
  EXPECT_EQ(decodedFileName("/dir/%E4%B8%AD+x%41.zip"), "\xE4\xB8\xAD xA.zip");
  EXPECT_EQ(decodedFileName("/dir/100%.zip"), "100%.zip");  // no escape: kept
  EXPECT_EQ(decodedFileName("/dir/a%"), "a");               // "%" at the very end stops
  EXPECT_EQ(decodedFileName("/dir/a%4"), "a%4");

  struct Case {
    const char* name;
    const char* safe;  // nullptr: refused
  };
  // safeFileName keeps the part after the last "/" or "\" and refuses names that leave the folder,
  // name a drive or stream, hold control bytes, end in a dot or space, or name a device.
  const Case cases[] = {
      {"abc.exe", "abc.exe"},
      {"dir/sub/abc.exe", "abc.exe"},
      {"..\\..\\Windows\\evil.dll", "evil.dll"},  // never leaves the folder
      {"..", nullptr},
      {"C:evil.exe", nullptr},  // a drive-relative name or a stream
      {"a\x01.txt", nullptr},
      {"\xD6\\\xD0.txt", "\xD6\\\xD0.txt"},  // GBK trail byte 0x5C is no separator
      // A lead byte before "/" or "\" is a broken character of its own: the
      // separator still counts, so nothing but the last part is kept.
      {"x\xD6/..", nullptr},
      {"x\xD6/evil.dll", "evil.dll"},
      {"..\xD6/C:evil.exe", nullptr},
      {"\xD6/\xD6\\\xD0.txt", "\xD6\\\xD0.txt"},
      // Names Windows writes elsewhere or not at all: a final dot or space is
      // dropped ("..." is the folder itself), a device swallows the bytes.
      {"a.zip.", nullptr},
      {"a.zip ", nullptr},
      {"5.", nullptr},  // found by fuzz/http_header: a relative Location "../5."
      {"...", nullptr},
      {"nul", nullptr},
      {"Con.zip", nullptr},
      {"COM1.tar.gz", nullptr},
      {"lpt9 .txt", nullptr},
      {"CONOUT$", nullptr},
      {"console.zip", "console.zip"},  // near misses stay ordinary names
      {"COM10.zip", "COM10.zip"},
      {"a.b.zip", "a.b.zip"},
  };
  for (const Case& c : cases) {
    auto safe = safeFileName(c.name);
    if (c.safe == nullptr) {
      EXPECT_FALSE(safe.has_value()) << c.name;
    } else {
      EXPECT_EQ(safe.value_or("(refused)"), c.safe) << c.name;
    }
  }
}

TEST(Texts, SocketErrorsTimeTextAndChecksum) {
  // Known negative codes map to fixed texts, and any other code falls back to one shared text.
  EXPECT_EQ(socketErrorText(-22), "有错误发生");
  EXPECT_EQ(socketErrorText(-10), "接收数据超时");
  EXPECT_EQ(socketErrorText(-10054), "远程主机强迫关闭了一个现有的连接。");
  EXPECT_EQ(socketErrorText(-12345), "未知错误");

  std::tm time{};
  time.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 shows as the twelfth month; tm_year counts from 1900.
  time.tm_mon = 11;
  time.tm_mday = 12;
  struct Case {
    int hour, minute, second;
    const char* text;
  };
  // Trailing zero units are left off, down to the day. A zero before a non-zero unit is still
  // written, as in the last case.
  const Case cases[] = {{14, 5, 9, "2026年12月12日14时5分9秒"},
                        {14, 5, 0, "2026年12月12日14时5分"},
                        {14, 0, 0, "2026年12月12日14时"},
                        {0, 0, 0, "2026年12月12日"},
                        {0, 0, 7, "2026年12月12日0时0分7秒"}};
  for (const Case& c : cases) {
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(statusTimeText(time), c.text);
  }
  EXPECT_EQ(crc16Arc("123456789"), 0xBB3D);  // the CRC-16/ARC check value
  // An empty input returns 0, which shows the register starts at zero.
  EXPECT_EQ(crc16Arc(""), 0);
}

// "(n)" is put in front of the first dot of the file name, not the last. An existing "(n)" there
// is raised by one; a name with no dot gets it at the end.
TEST(SameName, AutomaticNamesCountUpInFrontOfTheFirstDot) {
  auto none = [](const std::string&) { return false; };
  EXPECT_EQ(automaticNewName("D:\\t\\a.b.zip", none).value(), "D:\\t\\a(1).b.zip");
  EXPECT_EQ(automaticNewName("D:\\t\\a(1).b.zip", none).value(), "D:\\t\\a(2).b.zip");
  EXPECT_EQ(automaticNewName("D:\\t\\a(98).zip", none).value(), "D:\\t\\a(99).zip");
  EXPECT_EQ(automaticNewName("D:\\t\\readme", none).value(), "D:\\t\\readme(1)");
  // Taken names are skipped.
  auto taken = [](const std::string& path) {
    return path == "D:\\t\\a(1).zip" || path == "D:\\t\\a(2).zip";
  };
  // The exists callback rejects (1) and (2), so the search goes on to (3).
  EXPECT_EQ(automaticNewName("D:\\t\\a.zip", taken).value(), "D:\\t\\a(3).zip");
  // Nothing free within 99 tries, or a path that would reach 260 bytes.
  auto all = [](const std::string&) { return true; };
  EXPECT_FALSE(automaticNewName("D:\\t\\a.zip", all).has_value());
  // "D:\" plus 254 bytes plus ".z" is 259 bytes; adding "(1)" would reach 262, past the 259
  // allowed, so no name is offered.
  EXPECT_FALSE(automaticNewName("D:\\" + std::string(254, 'n') + ".z", none).has_value());
}

// The size is split evenly, and the remainder goes to the last range: 100000 / 3 gives 33333 twice
// and 33334. Only range 0 starts busy, owned by the given connection, and capacity is 10 in every
// case.
TEST(RangeTable, FirstCutSizes) {
  struct Case {
    std::int64_t size;
    int count;
    std::vector<std::int32_t> lengths;
  };
  const Case cases[] = {{100000, 5, {20000, 20000, 20000, 20000, 20000}},
                        {100000, 3, {33333, 33333, 33334}},
                        {10000, 1, {10000}}};
  for (const Case& c : cases) {
    RangeTable table = firstCut(c.size, c.count, 7);
    ASSERT_EQ(table.ranges.size(), c.lengths.size());
    std::int64_t next = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_EQ(table.ranges[i].start, next);
      EXPECT_EQ(table.ranges[i].length, c.lengths[i]);
      next += c.lengths[i];
    }
    EXPECT_EQ(table.ranges[0].inUse, 1);
    EXPECT_EQ(table.ranges[0].owner, 7);
    EXPECT_EQ(table.capacity, 10);
  }
}

// assignRange returns the index of the range it hands to the new owner, or -1. Splitting needs at
// least two units of 20480 left: 40959 is refused, 40960 is split.
TEST(RangeTable, SplitsOnlyFromTwoUnitsLeftAndNeverBelowTheWrittenBytes) {
  // One busy range with 40,959 bytes left: no new connection.
  RangeTable small = firstCut(50000, 1, 1);
  small.ranges[0].done = 50000 - 40959;
  EXPECT_EQ(assignRange(small, 2), -1);
  // 40,960 left: split 20,480 / 20,480, the new range after the kept part.
  RangeTable exact = firstCut(50000, 1, 1);
  exact.ranges[0].done = 50000 - 40960;
  ASSERT_EQ(assignRange(exact, 2), 1);
  // The kept part is the 9040 bytes already done plus half the rest, 20480, so the split never
  // cuts below written bytes. The new range takes the remaining 20480 at 29520.
  EXPECT_EQ(exact.ranges[0].length, 50000 - 40960 + 20480);
  EXPECT_EQ(exact.ranges[0].split, 1);
  EXPECT_EQ(exact.ranges[1].start, 50000 - 20480);
  EXPECT_EQ(exact.ranges[1].length, 20480);
  EXPECT_EQ(exact.ranges[1].owner, 2);

  // A free incomplete range is taken before anything is split; the largest
  // remainder wins, the lowest index on a tie.
  RangeTable table = firstCut(400000, 4, 1);
  table.ranges[2].done = 100000;  // complete, free
  // Ranges 1 and 3 are free with 100000 left each; the tie goes to index 1, and the next owner
  // gets 3.
  EXPECT_EQ(assignRange(table, 2), 1);
  EXPECT_EQ(assignRange(table, 3), 3);
  table.ranges[1].done = 10;
  // Now every incomplete range is busy. Ranges 0 and 3 tie at 100000 left, ahead of range 1 at
  // 99990, so range 0 is split and the new range is appended at index 4.
  EXPECT_EQ(assignRange(table, 4), 4);  // range 0 (100,000 left) is split
  EXPECT_EQ(table.ranges[4].start, 50000);
  EXPECT_EQ(table.ranges[0].length, 50000);
}

}  // namespace
}  // namespace norra::transfer
