// Fuzz target: the transfer engine's response side. The input arrives in
// chunks at the incremental header reader; a complete header is parsed, its
// Location followed by the redirect rule (direct and through a proxy) and the
// request for the new place built; the Content-Disposition name and the name
// decoded from the request path go through the file-name rule.
//
// Input: the first byte picks the chunk size (1 to 256 bytes), the rest is
// what the server sends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "transfer/http.h"

using namespace norra::transfer;

namespace {

// A request is one header: "GET ", then lines ending in CR LF, then one blank
// line; a CR or LF anywhere else (taken from a hostile Location or cookie)
// would let the server add lines of its own or end the request early.
void checkRequest(const std::string& request, bool direct) {
  FUZZ_CHECK(request.starts_with("GET "));
  std::size_t blank = request.find("\r\n\r\n");
  FUZZ_CHECK(blank != std::string::npos);
  // The proxy form ends in three CR LF pairs on purpose; the direct form in two.
  FUZZ_CHECK(request.size() - blank == (direct ? 4u : 6u));
  for (std::size_t i = 0; i < blank; ++i) {
    if (request[i] == '\r') FUZZ_CHECK(request[i + 1] == '\n');
    if (request[i] == '\n') FUZZ_CHECK(request[i - 1] == '\r');
    FUZZ_CHECK(request[i] != '\0');
  }
  // The request line holds exactly two spaces: the path's are escaped.
  std::string_view line(request.data(), request.find("\r\n"));
  std::size_t spaces = 0;
  for (char c : line) spaces += c == ' ';
  FUZZ_CHECK(spaces == 2);
  FUZZ_CHECK(request.size() <= 1023);
}

// A name kept by the file-name rule is one plain name for the local folder.
void checkName(const std::optional<std::string>& name) {
  if (!name) return;
  FUZZ_CHECK(norra::fuzz::isPlainPart(*name));
  for (std::size_t at = 0; at < name->size(); at += norra::platform::gbkCharacterWidth(*name, at)) {
    if (norra::platform::gbkCharacterWidth(*name, at) == 2) continue;
    FUZZ_CHECK(std::string_view("*?\"<>|").find((*name)[at]) == std::string_view::npos);
  }
}

void followRedirect(HttpTarget target, const ResponseHeader& header, bool direct) {
  if (!rebuildTargetForRedirect(target, *header.location, header.cookie)) return;
  FUZZ_CHECK(!target.host.empty());
  // Direct, the request path stays a path; through a proxy, an address.
  // (An absolute Location keeps the letter case of its scheme.)
  std::string start = target.requestPath.substr(0, direct ? 1 : 7);
  for (char& c : start) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  FUZZ_CHECK(start == (direct ? "/" : "http://"));
  if (std::optional<std::string> request = buildRequest(target)) checkRequest(*request, direct);
  checkName(safeFileName(decodedFileName(target.requestPath)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} + 1;
  std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);

  HeaderReader reader;
  std::size_t fed = 0;
  while (fed < sent.size() && reader.state() == HeaderReader::State::NeedMore) {
    std::string_view piece = sent.substr(fed, chunk);
    reader.feed(piece);
    fed += piece.size();
  }
  if (reader.state() == HeaderReader::State::NeedMore) {
    // Still waiting means everything sent is held, and that stays bounded:
    // junk before a status line, then at most one header's worth.
    FUZZ_CHECK(fed <= 3 * HeaderReader::kMaxHeader + chunk);
    return 0;
  }
  // A finished reader ignores what follows.
  HeaderReader::State final = reader.state();
  FUZZ_CHECK(reader.feed("\r\n\r\n") == final);
  if (final == HeaderReader::State::TooLong) return 0;

  const std::string& head = reader.header();
  FUZZ_CHECK(head.starts_with("HTTP/1.1") || head.starts_with("HTTP/1.0"));
  FUZZ_CHECK(head.size() <= HeaderReader::kMaxHeader);
  FUZZ_CHECK(head.find("\r\n\r\n") == head.size() - 4);
  // Header and first body bytes are exactly the tail of what arrived.
  std::string tail = head + reader.body();
  FUZZ_CHECK(sent.substr(0, fed).ends_with(tail));

  ResponseHeader header = parseResponseHeader(head);
  FUZZ_CHECK(header.status >= 0 && header.status <= 999);
  FUZZ_CHECK(header.contentLength >= -1);
  if (header.contentLengthInvalid) FUZZ_CHECK(header.contentLength == -1);
  if (header.rangeStart) FUZZ_CHECK(*header.rangeStart >= -1 && header.status == 206);
  if (header.rangeTotal) FUZZ_CHECK(*header.rangeTotal >= 0);
  if (header.location) {
    FUZZ_CHECK(header.status == 301 || header.status == 302);
    FUZZ_CHECK(header.location->find("\r\n") == std::string::npos);
    HttpTarget direct;
    direct.host = "mirror.example";
    direct.requestPath = "/norra/file/lib/5.1/a.dll";
    followRedirect(direct, header, true);
    HttpTarget proxied = direct;
    proxied.proxy = "127.0.0.1:3128";
    proxied.requestPath = "http://mirror.example/norra/file/lib/5.1/a.dll";
    followRedirect(proxied, header, false);
  }
  if (header.disposition) {
    if (std::optional<std::string> name = dispositionFileName(*header.disposition)) {
      FUZZ_CHECK(!name->empty());
      checkName(safeFileName(*name));
    }
  }
  return 0;
}
