// Prints the four list requests of the updater for a server root, one a
// line, in this order: site list, category list, file list of a category,
// library list. The queries are scrambled and signed exactly as the updater
// sends them, so a benchmark asks what a real updater asks.
//   norra-query-urls ROOT [CATEGORY_ID]
// ROOT is an HTTP address with a host and no path ("http://127.0.0.1:8080");
// CATEGORY_ID (default 1) picks the file list.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/requests.h"
#include "protocol/server_addresses.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: norra-query-urls ROOT [CATEGORY_ID]\n", stderr);
    return 2;
  }
  std::string root = argv[1];
  // The compiled addresses carry their own "/" after the base.
  while (!root.empty() && root.back() == '/') root.pop_back();
  int category = argc == 3 ? std::atoi(argv[2]) : 1;
  if (category <= 0) {
    std::fputs("norra-query-urls: CATEGORY_ID must be a positive number\n", stderr);
    return 2;
  }
  using namespace norra::protocol;
  ServerAddresses addresses = serverAddressesFor(root);
  for (const std::string& url :
       {siteListUrl(addresses, kSiteListId), categoryListUrl(addresses, kCategoryListId),
        fileListUrl(addresses, category), libraryListUrl(addresses)}) {
    std::printf("%s\n", url.c_str());
  }
  return 0;
}
