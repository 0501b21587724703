/*
 * Fetches a URL's body over HTTP or HTTPS with WinINet. A session handle is opened on the first
 * fetch, either direct or through the proxy given to useProxy, and a new proxy drops the session
 * so the next fetch reopens it with that proxy. Each fetch splits the URL, connects to its host,
 * sends a GET that bypasses the cache and reads the body in chunks up to kMaxFetchBytes. Every
 * failure returns the bytes read so far, so an empty string stands for both an error and an empty
 * body.
 */
#include "platform/http_fetch.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

// The one owner of a WinINet handle: InternetCloseHandle is written only here.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  // Closes any handle held before taking over the other's. useProxy drops the session by assigning
  // an empty handle here, and open() installs a new one the same way.
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      if (handle_) InternetCloseHandle(handle_);
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// A URL as InternetCrackUrlW splits it; `path` also carries the query, and `secure` is true only
// for https.
struct UrlParts {
  std::wstring scheme, host, path, user, password;
  INTERNET_PORT port = 0;
  bool secure = false;
};

bool crackUrl(const std::wstring& url, UrlParts& parts) {
  // Each part has a fixed buffer, and the sizes are passed in so that InternetCrackUrlW copies
  // into them. A part longer than its buffer makes the call fail, and the fetch then returns
  // empty.
  std::vector<wchar_t> scheme(32), host(1024), path(8192), user(256), password(256), extra(8192);
  URL_COMPONENTSW components{};
  components.dwStructSize = sizeof components;
  components.lpszScheme = scheme.data();
  components.dwSchemeLength = static_cast<DWORD>(scheme.size());
  components.lpszHostName = host.data();
  components.dwHostNameLength = static_cast<DWORD>(host.size());
  components.lpszUrlPath = path.data();
  components.dwUrlPathLength = static_cast<DWORD>(path.size());
  components.lpszUserName = user.data();
  components.dwUserNameLength = static_cast<DWORD>(user.size());
  components.lpszPassword = password.data();
  components.dwPasswordLength = static_cast<DWORD>(password.size());
  components.lpszExtraInfo = extra.data();
  components.dwExtraInfoLength = static_cast<DWORD>(extra.size());
  // Flags 0: the parts come out as written, neither decoded nor escaped.
  if (!InternetCrackUrlW(url.c_str(), 0, 0, &components)) return false;
  parts.scheme = scheme.data();
  parts.host = host.data();
  parts.path = std::wstring(path.data()) + extra.data();  // path and query
  if (parts.path.empty()) parts.path = L"/";
  parts.user = user.data();
  parts.password = password.data();
  parts.port = components.nPort;
  parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

class WinInetFetcher final : public HttpFetcher {
 public:
  void useProxy(const ProxyConfig& proxy) override {
    proxy_ = proxy;
    // Only the session is dropped here; open() reads proxy_ when the next fetch starts.
    internet_ = InternetHandle();  // reopened with the proxy by the next request
  }

  std::string fetch(const std::string& url) override {
    std::string body;
    if (!open()) return body;
    UrlParts parts;
    if (!crackUrl(win32::wide(url), parts)) return body;

    // With no proxy of our own, open() made the session direct, and this option switches it to the
    // system's settings.
    if (proxy_.address.empty()) {
      // Before each request: the system's own proxy configuration.
      INTERNET_PROXY_INFO preconfigured{};
      preconfigured.dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
      InternetSetOptionW(internet_.get(), INTERNET_OPTION_PROXY, &preconfigured,
                         sizeof preconfigured);
    }
    // User and password from the URL are passed only when the URL has them; otherwise null is
    // passed.
    InternetHandle connection(InternetConnectW(
        internet_.get(), parts.host.c_str(), parts.port,
        parts.user.empty() ? nullptr : parts.user.c_str(),
        parts.password.empty() ? nullptr : parts.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return body;
    if (!proxy_.address.empty()) {
      std::wstring user = win32::wide(proxy_.user);
      std::wstring password = win32::wide(proxy_.password);
      // Lengths are in characters and count the terminating null.
      InternetSetOptionW(connection.get(), INTERNET_OPTION_PROXY_USERNAME, user.data(),
                         static_cast<DWORD>(user.size() + 1));
      InternetSetOptionW(connection.get(), INTERNET_OPTION_PROXY_PASSWORD, password.data(),
                         static_cast<DWORD>(password.size() + 1));
    }

    const wchar_t* acceptTypes[] = {L"*/*", nullptr};
    DWORD flags =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.secure) flags |= INTERNET_FLAG_SECURE;
    // RELOAD together with the two no-cache flags makes each fetch go to the server rather than to
    // WinINet's cache.
    InternetHandle request(HttpOpenRequestW(connection.get(), L"GET", parts.path.c_str(),
                                            L"HTTP/1.0", nullptr, acceptTypes, flags, 0));
    if (!request) return body;
    static const wchar_t kAccept[] = L"Accept: */*\r\n";
    // A header length of -1 tells WinINet that the header string ends at its null.
    if (!HttpSendRequestW(request.get(), kAccept, static_cast<DWORD>(-1), nullptr, 0)) return body;

    wchar_t lengthText[32] = {};
    // The size is in bytes, not characters. announced stays 0 when the response has no
    // Content-Length.
    DWORD lengthSize = sizeof lengthText;
    long long announced = 0;
    if (HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH, lengthText, &lengthSize,
                       nullptr)) {
      announced = _wtoi64(lengthText);
    }
    std::vector<char> chunk(fetchReadChunk(announced));
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got) ||
          got == 0) {
        break;  // The end, or a failure: either way the bytes so far are the answer.
      }
      // A chunk that would take the body past the cap ends the read and is dropped whole: with a
      // cap of 100, a body of 90 and a chunk of 20, the answer is those 90 bytes.
      if (body.size() + got > kMaxFetchBytes) break;
      body.append(chunk.data(), got);
    }
    return body;
  }

 private:
  // The internet handle is opened on the first request, with the proxy known
  // by then, and lives as long as the client.
  bool open() {
    if (internet_) return true;
    std::wstring agent = win32::wide(kFetchUserAgent);
    // The proxy is fixed when the session opens, which is why useProxy has to drop the session.
    if (proxy_.address.empty()) {
      internet_ = InternetHandle(
          InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    } else {
      std::wstring proxy = win32::wide(proxy_.address);
      internet_ = InternetHandle(
          InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr, 0));
    }
    return static_cast<bool>(internet_);
  }

  ProxyConfig proxy_;
  InternetHandle internet_;
};

}  // namespace

// Each fetcher opens its own WinINet session on its first fetch.
std::unique_ptr<HttpFetcher> makeSystemHttpFetcher() { return std::make_unique<WinInetFetcher>(); }

}  // namespace norra::platform
