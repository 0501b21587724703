#pragma once
// The update server's addresses. They are compiled in relative to the
// primary update site; at start-up every occurrence of that base is replaced
// by the root of the server actually in use, a build setting
// (NORRA_SERVER_ROOT) so that a test build can point at loopback.
#include <string>
#include <string_view>

namespace norra::protocol {

struct ServerAddresses {
  std::string categoryList;  ///< versions and categories
  std::string root;          ///< ends with "/"; the updater's version file lies below it
  std::string siteList;
  std::string fileList;     ///< files of one category
  std::string libraryList;  ///< files of the newest release
  bool operator==(const ServerAddresses&) const = default;
};

/// The primary update site's base address, as the compiled addresses hold it.
inline constexpr std::string_view kPrimaryUpdateBase = "http://update.norra.example/kodo_update";

/// The compiled addresses with the primary base replaced by `rootInUse` (an
/// HTTP address with a host and no path, such as "http://127.0.0.1:8080").
/// Trailing "/" of the root are dropped: the server prints its address with
/// one, and "http://h:8080/" must not ask for "//sitelist.asp".
ServerAddresses serverAddressesFor(std::string_view rootInUse);

/// The root this build was configured with.
std::string_view configuredServerRoot();

}  // namespace norra::protocol
