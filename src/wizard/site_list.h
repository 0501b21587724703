#pragma once
// The site list of the first page: the update sites (mirrors) the server
// offers, shown in 超级列表框_站点 with exactly one ticked, the current one,
// whose address becomes SiteBase, the base of every download.
#include <functional>
#include <string>
#include <vector>

#include "platform/view.h"
#include "protocol/records.h"
#include "protocol/requests.h"

namespace norra::wizard {

/// The site records of the last load and the chosen site's address.
struct SiteListState {
  std::vector<protocol::SiteRecord> sites;  ///< one per row, in row order
  std::vector<std::string> descriptions;    ///< one per site that had a "站点描述" field
  std::string siteBase;                     ///< the chosen site's address, ending in "/"
};

/// What the site list works with; borrowed, must outlive each call.
struct SiteListContext {
  platform::View& view;
  protocol::RequestChannel& requests;
  SiteListState& state;
};

/// Fetches the site list and fills the list view (start-up, and the
/// 刷新站点 button). Failures are reported in message boxes titled "ERROR";
/// the list then stays empty and the buttons usable for another try.
void loadSiteList(const SiteListContext& context);

/// Shows the current row's description, ticks it alone and takes its address
/// as SiteBase (a change of the current row, and the end of loadSiteList).
void applySiteSelection(const SiteListContext& context);

}  // namespace norra::wizard
