#include "wizard/site_list.h"

#include "wizard/main_window_controls.h"
#include "platform/message_box.h"
#include "platform/ui_pacer.h"
#include "protocol/answer.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

const std::string kFailure = "获取生级站点列表失败";

// The columns a user sees, and the fixed cell each record member goes to.
enum SiteColumn { kName = 0, kCity = 1, kRating = 2, kProvider = 3, kSpeed = 4 };

bool isVisibleColumn(const std::string& name) {
  return name == "站点名称" || name == "城市" || name == "提供者" || name == "评分";
}

void setLoadingControls(platform::View& view, bool enabled) {
  for (const std::string* control :
       {&controls::kNext, &controls::kSiteList, &controls::kRefreshSites, &controls::kSpeedTest}) {
    view.setEnabled(*control, enabled);
  }
}

void reportCount(platform::View& view, const SiteListState& state) {
  std::string text = "共有" + std::to_string(state.sites.size()) + "个站点支持升级";
  view.setText(controls::kLiveReport, text);
  view.setStatus(kStatusPart, text);
}

}  // namespace

void loadSiteList(const SiteListContext& context) {
  platform::View& view = context.view;
  SiteListState& state = context.state;
  view.pumpEvents();
  view.setEnabled(controls::kInstallDir, false);  // stays disabled afterwards
  setLoadingControls(view, false);

  view.setStatus(kStatusPart, "正在寻找所有支持升级的站点");
  view.deleteAllRows(controls::kSiteList);
  view.pumpEvents();
  state.sites.clear();
  state.descriptions.clear();

  view.setStatus(kStatusPart, "正在获取数据……");
  context.requests.start(protocol::RequestKind::SiteList);
  std::string answer = context.requests.waitForAnswer([&view] { view.pumpEvents(); });
  view.setStatus(kStatusPart, "读取数据结束");

  protocol::ServerRecordSet set;
  if (answer.rfind(kFailure, 0) == 0) {
    view.showMessage(answer, platform::message_style::kError, "ERROR");
  } else if (protocol::isFailureAnswer(answer, kFailure)) {
    view.showMessage(kFailure, platform::message_style::kError, "ERROR");
  } else {
    set = context.requests.takeRecords();
    // An answer that is no list at all (a plain web server's page, say)
    // fails like the server's own failure answer rather than reading as a
    // server with no sites.
    if (!set.hasTable()) view.showMessage(kFailure, platform::message_style::kError, "ERROR");
  }
  if (!set.hasTable()) {
    reportCount(view, state);
    setLoadingControls(view, true);
    // Without a site there is nowhere to go: 刷新站点 stays offered, Next
    // waits for a list with a site in it.
    view.setEnabled(controls::kNext, false);
    return;
  }

  view.deleteAllColumns(controls::kSiteList);
  bool anyVisible = false;
  // Any column row of a visible name makes a column, whatever its number of
  // fields; its width is the second field (0 when there is none).
  for (const std::vector<std::string>& row : set.columnRows) {
    if (!isVisibleColumn(row[0])) continue;
    view.addColumn(controls::kSiteList,
                   {row[0], row.size() > 1 ? protocol::leadingInteger(row[1]) : 0});
    anyVisible = true;
  }
  if (anyVisible) view.addColumn(controls::kSiteList, {"速度(KB/S)", 100});

  // Served between rows, a list of ten thousand sites keeps the window alive;
  // hidden while filled (shown again below), it fills in seconds, not a
  // minute, since a shown list view redraws and rescrolls at every row.
  platform::UiPacer pacer(view);
  view.setVisible(controls::kSiteList, false);
  for (const auto& fields : set.records) {
    pacer.serve();
    if (!set.usable(fields)) continue;
    protocol::SiteRecord site = protocol::siteRecordFrom(set.columnNames, fields);
    int row = view.addRow(controls::kSiteList);
    view.setRowData(controls::kSiteList, row, site.id);
    view.setCell(controls::kSiteList, row, kName, site.name);
    view.setCell(controls::kSiteList, row, kCity, site.city);
    view.setCell(controls::kSiteList, row, kRating, site.rating);
    view.setCell(controls::kSiteList, row, kProvider, site.provider);
    if (site.hasDescription) state.descriptions.push_back(site.description);
    state.sites.push_back(std::move(site));
  }

  view.setCurrentRow(controls::kSiteList, 0);
  applySiteSelection(context);
  reportCount(view, state);
  if (!state.sites.empty()) view.setRowChecked(controls::kSiteList, 0, true);
  setLoadingControls(view, true);
  if (state.sites.empty()) view.setEnabled(controls::kNext, false);
  view.setVisible(controls::kSiteList, false);
  view.setVisible(controls::kSiteList, true);
}

void applySiteSelection(const SiteListContext& context) {
  platform::View& view = context.view;
  SiteListState& state = context.state;
  view.setEnabled(controls::kSiteList, false);
  if (state.descriptions.empty()) {
    // The list stays disabled until the next load enables it.
    view.showMessage("该用户下没有站点，请重新选择用户。", platform::message_style::kInformation,
                     "信息");
    return;
  }
  int row = view.currentRow(controls::kSiteList);
  if (row >= 0 && static_cast<std::size_t>(row) < state.descriptions.size() &&
      static_cast<std::size_t>(row) < state.sites.size()) {
    view.setText(controls::kSiteDescription, state.descriptions[static_cast<std::size_t>(row)]);
    view.setRowChecked(controls::kSiteList, row, true);
    std::string address = state.sites[static_cast<std::size_t>(row)].address;
    if (address.empty() || address.back() != '/') address += '/';
    state.siteBase = address;
    for (int other = 0; other < view.rowCount(controls::kSiteList); ++other) {
      if (other != row) view.setRowChecked(controls::kSiteList, other, false);
    }
  } else {
    view.setText(controls::kSiteDescription, "");
  }
  view.setEnabled(controls::kSiteList, true);
}

}  // namespace norra::wizard
