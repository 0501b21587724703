#pragma once
// Prints the update server's lists on the console, in UTF-8.
#include <ostream>
#include <string>

#include "platform/http_fetch.h"
#include "protocol/requests.h"

namespace norra::app {

struct ListRequest {
  protocol::RequestKind kind;
  int categoryId;
};

/// Asks the server at `root` for one list and prints its rows. False, after
/// printing the failure, when the answer is a failure text or carries no table.
bool printList(platform::HttpFetcher& fetcher, const std::string& root, const ListRequest& request,
               std::ostream& out);

}  // namespace norra::app
