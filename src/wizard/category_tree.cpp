#include "wizard/category_tree.h"

#include <charconv>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <utility>

#include "platform/message_box.h"
#include "protocol/answer.h"
#include "wizard/file_list_model.h"
#include "wizard/file_lists.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

const std::string kServerFailure = "获取版本列表失败";  // what the server answers
const std::string kShownFailure = "获取分类列表失败";   // what the user reads

// Names closer than this count as equal in the sort.
constexpr double kSortTolerance = 0.0000001;

// A hostile server could send a million categories; the sort is quadratic,
// so only this many are taken (far more than any release tree has).
constexpr std::size_t kMaxCategories = 10000;

// The leading decimal number of a name: an optional "-", digits, and an
// optional "." with more digits; 0 when the name does not start with one.
// Leading spaces are not skipped: " 4" is not a number.
double leadingNumber(std::string_view name) {
  std::size_t end = 0;
  if (end < name.size() && name[end] == '-') ++end;
  std::size_t digitsFrom = end;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  bool anyDigit = end > digitsFrom;
  if (end < name.size() && name[end] == '.') {
    std::size_t fraction = end + 1;
    while (fraction < name.size() && name[fraction] >= '0' && name[fraction] <= '9') ++fraction;
    if (fraction > end + 1) {
      anyDigit = true;
      end = fraction;
    } else if (anyDigit) {
      end = fraction;  // "5." reads as 5
    }
  }
  if (!anyDigit) return 0.0;
  double value = 0.0;
  // from_chars reads the same digits whatever the C locale says a point is.
  std::from_chars(name.data(), name.data() + end, value);
  return value;
}

// The shortest decimal text that reads back as `value`, without exponent.
std::string shortestText(double value) {
  char buffer[400];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

bool acceptable(const protocol::CategoryRecord& category) {
  return category.id > 0 && !category.number.empty() && !category.parent.empty() &&
         !category.name.empty() && !category.remark.empty();
}

// Back to the first page after a failed load: the site list shows again.
void returnToFirstPage(platform::View& view) {
  view.showMessage(kShownFailure, platform::message_style::kError, "ERROR");
  view.setPage(kPageSites);
  view.setVisible(controls::kSiteList, true);
  view.setStatus(kStatusPart, "请重新选择站点");
}

// Builds the tree from the sorted list. The rule is: scan the remaining
// records from the front, place the first one whose parent is "0" or whose
// parent node exists, remove it and start again. Placing a node only ever
// makes more records placeable, so that scan always places the remaining
// record with the lowest position among the placeable ones; a priority queue
// of positions gives the same order without rescanning (a quadratic rescan
// with a linear parent search would hang on a hostile list of thousands).
void buildTree(const WizardContext& context) {
  platform::View& view = context.view;
  const std::vector<protocol::CategoryRecord>& categories = context.state.categories;

  // findParentNode's first step: the id of the first category per number.
  std::map<std::string, int> idOfNumber;
  for (const auto& category : categories) idOfNumber.emplace(category.number, category.id);
  // Records waiting for a node with a given item data.
  std::multimap<int, std::size_t> waitingFor;
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> placeable;
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (categories[i].parent == "0") {
      placeable.push(i);
      continue;
    }
    auto parent = idOfNumber.find(categories[i].parent);
    // A parent number that no category has: an orphan, never placed.
    if (parent != idOfNumber.end()) waitingFor.emplace(parent->second, i);
  }

  std::map<int, int> nodeOfId;  // findParentNode's second step: first node per item data
  while (!placeable.empty() && !context.exitRequested.load()) {
    std::size_t i = placeable.top();
    placeable.pop();
    const protocol::CategoryRecord& category = categories[i];
    int parentNode = -1;
    if (category.parent != "0") parentNode = nodeOfId.at(idOfNumber.at(category.parent));
    int node = view.addNode(controls::kTree, parentNode, category.name, category.id);
    if (nodeOfId.emplace(category.id, node).second) {
      // The first node with this id: the records waiting for it can go in.
      auto [from, to] = waitingFor.equal_range(category.id);
      for (auto it = from; it != to; ++it) placeable.push(it->second);
      waitingFor.erase(from, to);
    }
  }
  // Whatever still waits has a parent that never entered the tree (a cycle
  // of parents, or a parent that was itself left out): left out too.
}

}  // namespace

bool isNumericName(std::string_view name) {
  return shortestText(leadingNumber(name)).size() == name.size();
}

void sortCategories(std::vector<protocol::CategoryRecord>& categories) {
  struct Key {
    bool numeric;
    double value;
  };
  std::vector<Key> keys;
  keys.reserve(categories.size());
  for (const auto& category : categories) {
    keys.push_back({isNumericName(category.name), leadingNumber(category.name)});
  }
  std::size_t n = categories.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!keys[i].numeric) continue;
    bool swapped = false;
    for (std::size_t j = 0; j + 1 < n; ++j) {
      if (keys[j + 1].numeric && keys[j].value - keys[j + 1].value > kSortTolerance) {
        std::swap(keys[j], keys[j + 1]);
        std::swap(categories[j], categories[j + 1]);
        swapped = true;
      }
    }
    // A pass that swapped nothing left the list as it was, so every later
    // pass would swap nothing as well.
    if (!swapped) break;
  }
}

// "Tree order" is the order nodes were added in (the view numbers them so):
// parents always come before their children in it.
int findParentNode(const WizardContext& context, const std::string& parentNumber) {
  for (const auto& category : context.state.categories) {
    if (category.number != parentNumber) continue;
    int nodes = context.view.nodeCount(controls::kTree);
    for (int node = 0; node < nodes; ++node) {
      if (context.view.nodeData(controls::kTree, node) == category.id) return node;
    }
    return -1;
  }
  return -1;
}

void loadCategoryTree(const WizardContext& context) {
  platform::View& view = context.view;
  WizardState& state = context.state;
  view.deleteAllNodes(controls::kTree);
  state.categories.clear();

  view.setStatus(kStatusPart, "正在获取数据……");
  context.requests.start(protocol::RequestKind::CategoryList);
  std::string answer = context.requests.waitForAnswer([&view] { view.pumpEvents(); });
  view.setStatus(kStatusPart, "读取数据结束");

  if (protocol::isFailureAnswer(answer, kServerFailure)) {
    returnToFirstPage(view);
    return;
  }
  protocol::ServerRecordSet set = context.requests.takeRecords();
  if (!set.hasTable()) {
    returnToFirstPage(view);
    view.setEnabled(controls::kBack, false);
    view.setEnabled(controls::kNext, true);
    return;
  }

  for (const auto& fields : set.records) {
    if (!set.usable(fields)) continue;
    protocol::CategoryRecord category = protocol::categoryRecordFrom(set.columnNames, fields);
    if (!acceptable(category)) continue;
    if (state.categories.size() == kMaxCategories) break;
    state.categories.push_back(std::move(category));
  }
  sortCategories(state.categories);
  buildTree(context);

  view.setStatus(kStatusPart, "提取数据结束");
  int nodes = view.nodeCount(controls::kTree);
  for (int node = 0; node < nodes; ++node) {
    if (view.nodeParent(controls::kTree, node) == -1) view.expandNode(controls::kTree, node);
  }
  if (nodes > 0) view.selectNode(controls::kTree, 0);
  view.setFocus(controls::kTree);
  showCategory(context, 0);
}

void showCategory(const WizardContext& context, int cause) {
  platform::View& view = context.view;
  WizardState& state = context.state;
  if (state.categoryLoading) return;
  view.setStatus(kStatusPart, "数据正在加载中，请稍等……");
  state.categoryLoading = true;

  if (cause == 0 || cause == 1) {
    view.setText(controls::kCategoryRemark, "");
    view.setText(controls::kFileHint, "");
    int node = view.selectedNode(controls::kTree);
    // No node selected (an empty tree): id 0, for which no list is built.
    long long data = node >= 0 ? view.nodeData(controls::kTree, node) : 0;
    int categoryId = data > 0 && data <= 0x7FFFFFFF ? static_cast<int>(data) : 0;
    for (const auto& category : state.categories) {
      if (category.id == categoryId) {
        view.setText(controls::kCategoryRemark, category.remark);
        break;
      }
    }
    for (const std::string* control : {&controls::kBack, &controls::kNext, &controls::kFileCombo}) {
      view.setEnabled(*control, false);
    }
    view.setVisible(controls::kBusyPicture, true);
    buildCustomFileList(context, categoryId);
    view.setVisible(controls::kBusyPicture, false);
    for (const std::string* control : {&controls::kBack, &controls::kNext, &controls::kFileCombo}) {
      view.setEnabled(*control, true);
    }
    view.setCurrentItem(controls::kFileCombo, 0);  // "全选"
    selectFileRows(context);
  }

  view.setStatus(kStatusPart, "对比文件结束，请点击下一步");
  state.categoryLoading = false;
}

}  // namespace norra::wizard
