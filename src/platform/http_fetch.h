#pragma once
// The HTTP client of the update-server requests and of the updater's version
// file (libcurl on Linux, the system's WinINet on Windows). One client serves
// the whole run.
//
// Every request is a GET with the user agent
// "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", protocol HTTP/1.0,
// no referrer, "Accept: */*", always fetched from the server and never
// cached. Without a proxy the system's own proxy configuration applies; a
// proxy given through useProxy holds for every later request, with its user
// name and password. https addresses are fetched over TLS.
#include <cstddef>
#include <memory>
#include <string>

#include "platform/proxy.h"

namespace norra::platform {

/// The most body bytes one fetch keeps; a longer body is cut there.
inline constexpr std::size_t kMaxFetchBytes = 64u << 20;

/// The user agent every request announces.
inline constexpr const char* kFetchUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

/// How many bytes to ask for per read: the announced length + 1, at most
/// 102,400; 10,240 when no positive length is announced.
std::size_t fetchReadChunk(long long announcedLength);

class HttpFetcher : public ProxyTarget {
 public:
  /// The body of a GET of `url`, whatever the status code. A failure to
  /// resolve, connect, send or read gives the bytes received until then
  /// (usually none); nothing else reports an error.
  virtual std::string fetch(const std::string& url) = 0;
};

/// The system's HTTP client. It may be used from any one thread at a time.
std::unique_ptr<HttpFetcher> makeSystemHttpFetcher();

}  // namespace norra::platform
