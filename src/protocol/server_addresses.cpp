#include "protocol/server_addresses.h"

#include "protocol/gbk_split.h"

#ifndef NORRA_SERVER_ROOT
#error "NORRA_SERVER_ROOT is set by the build"
#endif

namespace norra::protocol {
namespace {

// Kept in plain text: they are public addresses that any traffic capture
// shows, so enciphering them in the binary would protect nothing.
constexpr std::string_view kCategoryList = "http://update.norra.example/kodo_update/sortlist.asp";
constexpr std::string_view kRoot = "http://update.norra.example/kodo_update/";
constexpr std::string_view kSiteList = "http://update.norra.example/kodo_update/sitelist.asp";
constexpr std::string_view kFileList = "http://update.norra.example/kodo_update/filelist.asp";
constexpr std::string_view kLibraryList = "http://update.norra.example/kodo_update/liblist.asp";

}  // namespace

ServerAddresses serverAddressesFor(std::string_view rootInUse) {
  while (!rootInUse.empty() && rootInUse.back() == '/') rootInUse.remove_suffix(1);
  auto resolve = [&](std::string_view address) {
    return replaceAllGbk(address, kPrimaryUpdateBase, rootInUse);
  };
  return {resolve(kCategoryList), resolve(kRoot), resolve(kSiteList), resolve(kFileList),
          resolve(kLibraryList)};
}

std::string_view configuredServerRoot() { return NORRA_SERVER_ROOT; }

}  // namespace norra::protocol
