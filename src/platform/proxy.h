#pragma once
// The HTTP proxy that the update-server client uses when the user turned it on.
#include <string>

namespace norra::platform {

struct ProxyConfig {
  std::string address;   ///< "host:port" exactly as the settings give it, ":port" included.
  std::string user;      ///< Empty: no user name is sent.
  std::string password;  ///< Empty: no password is sent.
};

/// Something that sends requests and can be told to go through a proxy (the
/// update-server HTTP client). A proxy set once holds for the rest of the run.
class ProxyTarget {
 public:
  virtual ~ProxyTarget() = default;
  virtual void useProxy(const ProxyConfig& proxy) = 0;
};

}  // namespace norra::platform
