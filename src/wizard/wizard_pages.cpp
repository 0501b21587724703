#include "wizard/wizard_pages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "wizard/main_window_controls.h"
#include "platform/message_box.h"
#include "platform/ui_pacer.h"
#include "protocol/answer.h"
#include "wizard/category_tree.h"
#include "wizard/file_list_model.h"
#include "wizard/file_lists.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

using platform::EventResult;
using platform::MouseButton;
using platform::PointerShape;
namespace style = platform::message_style;

const std::string kFinishCaption = "完 成";

// The OK/Cancel question of the download page: question icon (32) with OK and Cancel (1).
constexpr int kOkCancelQuestion = 33;
constexpr int kResultOk = 1;

// The check-box strip at the left end of a site row.
constexpr int kStripLeft = 3;
constexpr int kStripRight = 20;

constexpr int kSpeedColumn = 4;

// At most this many speed-test workers, whatever the number of sites. The
// fetch client serves one of them at a time, so more would only wait; a
// thread per site ran a list of a thousand sites out of the 32-bit program's
// address space.
constexpr int kSpeedTestWorkers = 4;

void setEnabled(platform::View& view, std::initializer_list<const std::string*> controls,
                bool enabled) {
  for (const std::string* control : controls) view.setEnabled(*control, enabled);
}

}  // namespace

PointerShape pointerFor(int x, int y, int w, int h) {
  bool nearLeft = x >= 0 && x <= 7;
  bool nearRight = x >= w - 7 && x <= w;
  bool nearBottom = y >= h - 7 && y <= h;
  if (nearLeft && nearBottom) return PointerShape::SizeNeSw;
  if (nearRight && nearBottom) return PointerShape::SizeNwSe;
  if (x >= 0 && x <= 4) return PointerShape::SizeWestEast;
  if (x >= w - 4 && x <= w) return PointerShape::SizeWestEast;
  if (y >= h - 4 && y <= h) return PointerShape::SizeNorthSouth;
  return PointerShape::Default;
}

bool isFinishCaption(const std::string& caption) {
  std::string bare;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(caption[i]);
    if (c == ' ') continue;
    if (c == 0xA1 && i + 1 < caption.size() && static_cast<unsigned char>(caption[i + 1]) == 0xA1) {
      ++i;  // the full-width space, GBK A1 A1
      continue;
    }
    bare.push_back(caption[i]);
    // A GBK lead byte takes its trail byte with it, so that a trail byte that
    // happens to be 0x20 or 0xA1 is never taken for a space.
    if (c >= 0x81 && c <= 0xFE && i + 1 < caption.size()) bare.push_back(caption[++i]);
  }
  return bare == "完成";
}

Wizard::Wizard(const WizardContext& context, WizardServices services)
    : context_(context), services_(std::move(services)) {}

void Wizard::status(const std::string& text) { context_.view.setStatus(kStatusPart, text); }

void Wizard::showPage(int page) {
  platform::View& view = context_.view;
  view.setPage(page);
  view.repaint(controls::kPages);
  view.repaint(controls::kSeparator);
  view.setVisible(controls::kPages, false);
  view.setVisible(controls::kPages, true);
}

void Wizard::wire() {
  platform::View& view = context_.view;
  // The run starts with the newest release chosen: its marker shows checked.
  view.setChecked(controls::kLatestMarker, context_.state.updateKind == UpdateKind::Latest);
  view.onClick(controls::kNext, [this] { next(); });
  view.onClick(controls::kBack, [this] { back(); });
  view.onClick(controls::kLatestButton, [this] { chooseLatest(); });
  view.onClick(controls::kCustomButton, [this] { chooseCustom(); });
  view.onClick(controls::kSpeedTest, [this] { speedTest(); });
  view.onClick(controls::kRefreshSites, [this] {
    loadSiteList({context_.view, context_.requests, context_.sites});
  });
  view.onCurrentRowChanged(controls::kSiteList, [this] {
    applySiteSelection({context_.view, context_.requests, context_.sites});
  });
  view.onMousePress(controls::kSiteList,
                    [this](const platform::MousePress& press) { return siteCheckClick(press); });
  view.onSelectionChanged(controls::kTree, [this] { showCategory(context_, 1); });
  view.onResized([this] { onResized(); });
  view.onMouseMove([this](int x, int y) { onMouseMove(x, y); });
  wireFileListEvents(context_);
}

namespace {

// Marks a step at work for as long as it runs.
class StepInProgress {
 public:
  explicit StepInProgress(bool& flag) : flag_(flag) { flag_ = true; }
  ~StepInProgress() { flag_ = false; }
  StepInProgress(const StepInProgress&) = delete;
  StepInProgress& operator=(const StepInProgress&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void Wizard::next() {
  // A double click, or a press while a list is built, is ignored.
  if (stepping_) return;
  StepInProgress step(stepping_);
  platform::View& view = context_.view;
  // The site list lies over the sites page only; it goes whatever happens
  // next.
  if (view.visible(controls::kSiteList)) view.setVisible(controls::kSiteList, false);
  // The last page's caption makes this Finish.
  if (isFinishCaption(view.text(controls::kNext))) {
    finish();
    return;
  }
  // The storage-folder button shows only on the way to the download page.
  if (view.page() != kPageCategory) {
    view.setText(controls::kCountLabel, "");
    view.setVisible(controls::kChangeStore, false);
  } else {
    view.setVisible(controls::kChangeStore, true);
  }
  switch (view.page()) {
    case kPageSites:
      nextFromSites();
      break;
    case kPageKind:
      if (context_.state.updateKind == UpdateKind::Latest) {
        nextFromKindLatest();
      } else {
        nextFromKindCustom();
      }
      break;
    case kPageCategory:
      nextFromCategory();
      break;
    case kPageDownload:
      nextFromDownload();
      break;
    case kPageMove:
      showReport();
      break;
    default:
      break;
  }
}

void Wizard::finish() {
  platform::View& view = context_.view;
  if (context_.state.applyMode == ApplyMode::DownloadOnly &&
      view.showMessage("是否要打开下载的文件夹？", style::kYesNo, "询问：") ==
          platform::kMessageResultYes &&
      services_.exploreFolder) {
    services_.exploreFolder(context_.storeFolder);
  }
  // The log is the only lasting record of what was installed: a user must
  // learn that it is missing (a full disk, a read-only folder).
  if (services_.writeLog && !services_.writeLog()) {
    view.showMessage("升级日志updata.log保存失败，请检查程序所在的磁盘是否已满或只读。",
                     platform::message_style::kError, "错误");
  }
  if (services_.endProgram) services_.endProgram();
}

void Wizard::nextFromSites() {
  platform::View& view = context_.view;
  status("请选择要下载的类型");
  int checkedRow = -1;
  for (int row = 0; row < view.rowCount(controls::kSiteList); ++row) {
    if (view.rowChecked(controls::kSiteList, row)) {
      checkedRow = row;
      break;
    }
  }
  const auto& sites = context_.sites.sites;
  if (checkedRow < 0 || checkedRow >= static_cast<int>(sites.size())) return;
  siteAddress_ = sites[static_cast<std::size_t>(checkedRow)].address;
  context_.sites.siteBase = siteAddress_;
  if (siteAddress_.empty() || siteAddress_.back() != '/') context_.sites.siteBase += '/';
  showPage(kPageKind);
  view.repaint(controls::kPagePanel);
  view.setEnabled(controls::kBack, true);
  view.pumpEvents();
}

void Wizard::nextFromKindLatest() {
  platform::View& view = context_.view;
  WizardState& state = context_.state;
  view.setText(controls::kLibraryHint, "");
  showPage(kPageDownload);
  status("请点击下载按钮，完成下载");
  view.repaint(controls::kPagePanel);
  status("正在获取数据，请稍等……");
  view.pumpEvents();

  view.setCurrentItem(controls::kDownloadCombo, 0);
  setEnabled(view,
             {&controls::kPause, &controls::kStart, &controls::kBack, &controls::kNext,
              &controls::kChangeStore, &controls::kDownloadCombo, &controls::kLatestButton,
              &controls::kCustomButton},
             false);
  state.busy = true;
  view.setVisible(controls::kBusyPicture, true);

  buildLatestFileList(context_);

  view.setVisible(controls::kBusyPicture, false);
  state.busy = false;
  setEnabled(view,
             {&controls::kStart, &controls::kBack, &controls::kChangeStore,
              &controls::kDownloadCombo, &controls::kLatestButton, &controls::kCustomButton},
             true);
  refreshStartButton(view);
  state.applyMode = ApplyMode::UpdateInPlace;
  view.setEnabled(controls::kNext, true);

  int rows = view.rowCount(controls::kDownloadList);
  if (rows > 0) {
    // Counted from zero on every visit, so Back and Next again never add up.
    state.copyCount = 0;
    state.downloadCount = 0;
    for (int row = 0; row < rows; ++row) {
      if (!view.rowChecked(controls::kDownloadList, row)) continue;
      const DownloadRow& model = state.downloadRows[static_cast<std::size_t>(row)];
      if (model.state == FileState::WaitCopy) {
        ++state.copyCount;
      } else if (model.state == FileState::WaitDownload) {
        ++state.downloadCount;
      }
    }
    if (state.downloadCount == 0 && state.copyCount >= 1) view.setEnabled(controls::kStart, false);
    view.setText(controls::kCountLabel,
                 "目前选定下载文件数为" + std::to_string(state.downloadCount) +
                     "个，选定复制文件数为" + std::to_string(state.copyCount) + "个");
    return;
  }
  view.pumpEvents();
  if (!state.listRequestFailed) {
    view.showMessage(kAlreadyCurrent, style::kWarning, "警告");
  }
  chooseCustom();
  showPage(kPageKind);
  status("请重新选择下载类型");
  view.repaint(controls::kPagePanel);
  view.setEnabled(controls::kNext, true);
}

void Wizard::nextFromKindCustom() {
  platform::View& view = context_.view;
  WizardState& state = context_.state;
  state.modeDialogCancelled = false;
  view.pumpEvents();
  ApplyMode mode = state.applyMode;
  if (!services_.chooseMode || !services_.chooseMode(mode)) {
    state.modeDialogCancelled = true;
    return;
  }
  state.applyMode = mode;

  view.setPointer(PointerShape::Wait);
  status("数据正在加载中，请稍等……");
  view.setFocus(controls::kTree);
  if (view.nodeCount(controls::kTree) == 0) {
    auto controlsToHold = {&controls::kPause,        &controls::kStart,       &controls::kBack,
                           &controls::kNext,         &controls::kChangeStore, &controls::kFileCombo,
                           &controls::kLatestButton, &controls::kCustomButton};
    setEnabled(view, controlsToHold, false);
    state.busy = true;
    view.setVisible(controls::kBusyPicture, true);
    loadCategoryTree(context_);
    view.setVisible(controls::kBusyPicture, false);
    state.busy = false;
    // Next is left as the tree's first file list left it: enabled once a
    // version's file list has been built.
    setEnabled(view,
               {&controls::kPause, &controls::kStart, &controls::kBack, &controls::kChangeStore,
                &controls::kFileCombo, &controls::kLatestButton, &controls::kCustomButton},
               true);
  }
  status("请选择版本。");
  view.setText(controls::kFileHint, "");
  view.setText(controls::kCategoryRemark, "");
  // The wait pointer lasts as long as the load; the page shows with the
  // ordinary pointer again.
  view.setPointer(PointerShape::Default);
  if (view.nodeCount(controls::kTree) > 0) {
    showPage(kPageCategory);
    view.repaint(controls::kPagePanel);
  } else {
    view.showMessage("没有取到版本列表，暂时不可以自定义升级", style::kError, "ERROR");
    status("请重新选择更新类型");
  }
}

void Wizard::nextFromCategory() {
  platform::View& view = context_.view;
  WizardState& state = context_.state;
  view.deleteAllRows(controls::kDownloadList);
  view.setCurrentItem(controls::kDownloadCombo, 0);
  view.setText(controls::kLibraryHint, "");
  state.downloadRows.clear();
  view.deleteAllColumns(controls::kDownloadList);
  insertDownloadColumns(view);

  if (view.rowCount(controls::kFileList) == 0) {
    view.setVisible(controls::kChangeStore, false);
    view.showMessage("没有可以下载的文件。", style::kWarning, "警告");
    return;
  }
  view.setPointer(PointerShape::Wait);
  status("数据正在加载中，请稍等……");
  auto held = {&controls::kNext, &controls::kBack, &controls::kFileCombo,
               &controls::kDownloadCombo};
  setEnabled(view, held, false);
  bool copied = copyCheckedFiles(context_);
  view.setText(
      controls::kCountLabel,
      "目前选定下载的文件数为" + std::to_string(view.rowCount(controls::kDownloadList)) + "个");
  setEnabled(view, held, true);
  status("");
  view.setPointer(PointerShape::Default);
  if (!copied) {
    view.setVisible(controls::kChangeStore, false);
    view.showMessage("请在要下载文件前面的□中打勾", style::kWarning, "警告");
    return;
  }
  sizeDownloadColumns(view);
  showPage(kPageDownload);
  view.setEnabled(controls::kNext, false);  // the download batch enables it when it ends
  view.repaint(controls::kPagePanel);
  view.setEnabled(controls::kPause, false);
  refreshStartButton(view);
}

void Wizard::nextFromDownload() {
  platform::View& view = context_.view;
  WizardState& state = context_.state;
  classifyRows(context_);
  if (state.downloadCount >= 1 && !state.downloadsStarted &&
      view.showMessage("您还有没下载的文件，确定放弃对这些文件进行下载更新吗？", kOkCancelQuestion,
                       "询问") != kResultOk) {
    return;
  }
  if (state.applyMode == ApplyMode::UpdateInPlace) {
    showPage(kPageMove);
    view.repaint(controls::kPagePanel);
    view.setEnabled(controls::kBack, false);
    view.setEnabled(controls::kNext, false);
    status("正在移动文件，请稍后……");
    state.moveFinished.store(false);
    // The mover is a worker that hands the move itself to this thread, the
    // way the note label's feedback event does; this thread serves the window
    // until the move says it has finished.
    std::atomic<bool> workerDone{false};
    std::thread mover([this, &workerDone] {
      context_.view.invoke([this] {
        if (services_.moveFiles) {
          services_.moveFiles();
        } else {
          context_.state.moveFinished.store(true);
        }
      });
      workerDone.store(true);
    });
    while (!state.moveFinished.load() || !workerDone.load()) view.pumpEvents();
    mover.join();
    view.setEnabled(controls::kNext, true);
    status("移动文件完成");
    return;
  }
  view.repaint(controls::kPages);
  view.repaint(controls::kSeparator);
  showReport();
}

void Wizard::showReport() {
  platform::View& view = context_.view;
  showPage(kPageReport);
  view.repaint(controls::kPagePanel);
  view.setText(controls::kNext, kFinishCaption);
  platform::Place next = view.place(controls::kNext);
  platform::Place exit = view.place(controls::kExit);
  view.setPlace(controls::kNext, {exit.left, exit.top, next.width, next.height});
  view.setVisible(controls::kExit, false);
  view.setVisible(controls::kBack, false);
  status("升级完成报告");
  view.pumpEvents();
}

void Wizard::back() {
  if (stepping_) return;
  StepInProgress step(stepping_);
  platform::View& view = context_.view;
  int page = view.page();
  if (page != kPageMove) {
    view.setText(controls::kCountLabel, "");
    view.setVisible(controls::kChangeStore, false);
  }
  view.setEnabled(controls::kNext, true);
  switch (page) {
    case kPageKind:
      showPage(kPageSites);
      view.setVisible(controls::kSiteList, true);
      view.repaint(controls::kPagePanel);
      status("请选择站点");
      view.pumpEvents();
      view.setEnabled(controls::kBack, false);
      break;
    case kPageDownload:
      if (context_.state.updateKind == UpdateKind::Latest) {
        showPage(kPageKind);
        status("请选择下载类型");
      } else {
        showPage(kPageCategory);
        status("请选择版本");
      }
      break;
    case kPageCategory:
      showPage(kPageKind);
      status("请选择您要下载的版本");
      break;
    default:
      break;
  }
}

void Wizard::chooseLatest() {
  platform::View& view = context_.view;
  view.setChecked(controls::kLatestMarker, true);
  view.setVisible(controls::kLatestMarker, true);
  view.setChecked(controls::kCustomMarker, false);
  view.setVisible(controls::kCustomMarker, false);
  context_.state.updateKind = UpdateKind::Latest;
  view.repaint(controls::kPagePanel);
}

void Wizard::chooseCustom() {
  platform::View& view = context_.view;
  view.setChecked(controls::kCustomMarker, true);
  view.setVisible(controls::kCustomMarker, true);
  view.setChecked(controls::kLatestMarker, false);
  view.setVisible(controls::kLatestMarker, false);
  context_.state.updateKind = UpdateKind::Custom;
  view.repaint(controls::kPagePanel);
}

EventResult Wizard::siteCheckClick(const platform::MousePress& press) {
  if (press.button == MouseButton::Right) return EventResult::Swallow;
  platform::View& view = context_.view;
  int row = view.rowAtPoint(controls::kSiteList, press.x, press.y);
  if (row < 0 || press.x < kStripLeft || press.x > kStripRight) return EventResult::Pass;
  if (!view.rowChecked(controls::kSiteList, row)) {
    for (int other = 0; other < view.rowCount(controls::kSiteList); ++other) {
      view.setRowChecked(controls::kSiteList, other, false);
    }
    view.setRowChecked(controls::kSiteList, row, true);
  }
  return EventResult::Swallow;
}

void Wizard::speedTest() {
  // A second press, or one while Next or Back works, is ignored.
  if (stepping_) return;
  StepInProgress step(stepping_);
  platform::View& view = context_.view;
  // Refreshing the list under the running test, or leaving the page, would
  // take the rows the workers are measuring away: both wait for the test.
  const std::string* heldStill[] = {&controls::kRefreshSites, &controls::kSpeedTest,
                                    &controls::kNext};
  bool wasEnabled[std::size(heldStill)];
  for (std::size_t i = 0; i < std::size(heldStill); ++i) {
    wasEnabled[i] = view.enabled(*heldStill[i]);
    view.setEnabled(*heldStill[i], false);
  }

  int rows = view.rowCount(controls::kSiteList);
  int finished = 0;  // written on this thread only, by the handed-over results
  std::atomic<int> nextRow{0};
  std::atomic<int> workersDone{0};
  // The fetch client serves one thread at a time, so the workers take turns
  // with it; each starts its clock once it holds the client, so a site's
  // figure is its own transfer only.
  std::mutex fetcherInUse;
  auto measure = [this, &fetcherInUse](const std::string& address) -> long long {
    // A site without a speed-test address measures nothing: it shows 0
    // rather than 0 bytes over a time that may be 0 ms.
    if (address.empty() || !services_.fetcher || context_.exitRequested.load()) return 0;
    std::lock_guard<std::mutex> lock(fetcherInUse);
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::size_t bytes = services_.fetcher->fetch(address).size();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count();
    return static_cast<long long>(bytes) / std::max<long long>(elapsed, 1);
  };
  const int workerCount = std::min(rows, kSpeedTestWorkers);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < workerCount; ++worker) {
    workers.emplace_back([this, rows, &nextRow, &finished, &workersDone, &measure] {
      for (int row = nextRow.fetch_add(1); row < rows && !context_.exitRequested.load();
           row = nextRow.fetch_add(1)) {
        std::string address;
        if (row < static_cast<int>(context_.sites.sites.size())) {
          address = context_.sites.sites[static_cast<std::size_t>(row)].speedTestAddress;
        }
        long long speed = measure(address);
        context_.view.invoke([this, row, speed, &finished] {
          if (row < context_.view.rowCount(controls::kSiteList)) {
            context_.view.setCell(controls::kSiteList, row, kSpeedColumn, std::to_string(speed));
          }
          ++finished;
        });
      }
      workersDone.fetch_add(1);
      context_.view.post([] {});  // wakes the wait below
    });
  }
  while (finished < rows && !context_.exitRequested.load()) view.pumpEvents();
  // Workers wait for this thread to take their results: keep serving them
  // until every one has returned, then join.
  while (workersDone.load() < workerCount) view.pumpEvents();
  for (std::thread& worker : workers) worker.join();
  for (std::size_t i = 0; i < std::size(heldStill); ++i) {
    view.setEnabled(*heldStill[i], wasEnabled[i]);
  }

  int best = 0;
  long long bestSpeed = 0;
  platform::UiPacer pacer(view);
  for (int row = 0; row < view.rowCount(controls::kSiteList); ++row) {
    long long speed = protocol::leadingInteger(view.cell(controls::kSiteList, row, kSpeedColumn));
    if (speed > bestSpeed) {
      best = row;
      bestSpeed = speed;
    }
    pacer.serve();
  }
  if (view.rowCount(controls::kSiteList) == 0) return;
  view.setCurrentRow(controls::kSiteList, best);
  // Made current, the fastest site is also the chosen one, as a row chosen
  // any other way is.
  applySiteSelection({view, context_.requests, context_.sites});
  view.setFocus(controls::kSiteList);
}

void Wizard::onResized() {
  platform::View& view = context_.view;
  view.repaint(controls::kPages);
  for (const std::string* list : {&controls::kSiteList, &controls::kFileList,
                                  &controls::kDownloadList, &controls::kMoveList}) {
    view.repaint(*list);
  }
  platform::Place bar = view.place(controls::kStatusBar);
  bar.width = view.windowPlace().width;
  view.setPlace(controls::kStatusBar, bar);
}

void Wizard::onMouseMove(int x, int y) {
  platform::Place window = context_.view.windowPlace();
  context_.view.setPointer(pointerFor(x, y, window.width, window.height));
}

}  // namespace norra::wizard
