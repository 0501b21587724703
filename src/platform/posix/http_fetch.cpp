#include "platform/http_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace norra::platform {
namespace {

// libcurl's global state is set up once per process, before the first handle.
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t appendBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  size_t bytes = size * count;
  // Past the limit we stop the transfer; curl then reports a write error and
  // we keep what arrived, as with any other failure.
  if (body->size() + bytes > kMaxFetchBytes) return 0;
  body->append(data, bytes);
  return bytes;
}

class CurlFetcher final : public HttpFetcher {
 public:
  CurlFetcher() { initialiseCurlOnce(); }

  void useProxy(const ProxyConfig& proxy) override { proxy_ = proxy; }

  std::string fetch(const std::string& url) override {
    std::string body;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return body;
    CURL* c = easy.get();
    // "Accept: */*" is sent once; "Pragma: no-cache" asks every cache on the
    // way for a fresh answer, as a reload does.
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, ListDeleter> headerList(headers);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kFetchUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The system's HTTP client follows redirects by itself; so do we, within
    // reason.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // A server that stops talking must not hold the request forever.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // curl hands over the body in pieces of its own size; the read chunk of
    // the Windows client only sets how much it asks for at a time.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(fetchReadChunk(0)) * 10);
    if (!proxy_.address.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXY, proxy_.address.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
      if (!proxy_.user.empty()) curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy_.user.c_str());
      if (!proxy_.password.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
      }
    }
    // Without a proxy of ours, libcurl takes the system's from http_proxy,
    // https_proxy and no_proxy, the Linux counterpart of the system setting.
    curl_easy_perform(c);  // The status and any error do not matter: the body does.
    return body;
  }

 private:
  ProxyConfig proxy_;
};

}  // namespace

std::unique_ptr<HttpFetcher> makeSystemHttpFetcher() { return std::make_unique<CurlFetcher>(); }

}  // namespace norra::platform
