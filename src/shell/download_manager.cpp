#include "shell/download_manager.h"

#include "shell/release_check.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"
#include "shell/self_replace.h"

namespace norra::shell {
namespace {

using platform::ControlKind;

const std::string kTaskArea = "图片框2";
const std::string kHandOver = "标签10";
constexpr const char* kArgsMarker = "peltouser_platform";

// The templates of a row and the one row made from them. The abstract view
// makes no controls at run time, so the copies are declared beside the
// templates, at the templates' own places (the first row position), and
// creating the row shows them; this mode never makes a second row.
const DownloadRow kTemplates{"标签6", "标签7", "多功能条1", "标签9", "标签8", "外形框1"};
const DownloadRow kFirstRow{"标签6_1", "标签7_1", "多功能条1_1", "标签9_1", "标签8_1", "外形框1_1"};

platform::WindowLayout makeLayout() {
  platform::WindowLayout layout;
  layout.name = "下载管理器窗口";
  layout.caption = "下载管理器";
  layout.left = 50;
  layout.top = 50;
  layout.width = 550;
  layout.height = 221;
  // The log and the status bar lie down to 288, below the client area that
  // 221 leaves: the status bar, docked at the bottom, hid the log. The
  // window is made tall enough to show both whole.
  layout.minimumClientHeight = 288;
  // The inner picture lies 1 pixel inside the framed area at (6, 8); the
  // rows are placed relative to it.
  layout.controls = {
      {"图片框1", ControlKind::Picture, -1, 6, 8, 520, 160, ""},
      {kTaskArea, ControlKind::Panel, -1, 7, 9, 518, 158, ""},
      {"多功能条2", ControlKind::ProgressBar, -1, 525, 8, 16, 160, ""},
      {kDownloadLog, ControlKind::Edit, -1, 7, 171, 532, 93, "", true, true,
       platform::control_style::kMultiLine | platform::control_style::kReadOnly},
      {"状态条1", ControlKind::StatusBar, -1, 0, 268, 544, 20, ""},
      {"标签1", ControlKind::Label, -1, -1, -1, 124, 19, "任务名称", true, true, 0, kTaskArea},
      {"标签2", ControlKind::Label, -1, 124, -1, 59, 19, "任务大小", true, true, 0, kTaskArea},
      {"标签3", ControlKind::Label, -1, 184, -1, 124, 19, "下载进度", true, true, 0, kTaskArea},
      {"标签4", ControlKind::Label, -1, 309, -1, 64, 19, "下载速度", true, true, 0, kTaskArea},
      {"标签5", ControlKind::Label, -1, 374, -1, 142, 19, "相关操作", true, true, 0, kTaskArea},
  };
  struct Cell {
    ControlKind kind;
    platform::Place place;
  };
  const Cell cells[] = {
      {ControlKind::Label, {2, 21, 124, 19}},         {ControlKind::Label, {124, 21, 59, 19}},
      {ControlKind::ProgressBar, {184, 22, 124, 19}}, {ControlKind::Label, {184, 21, 124, 19}},
      {ControlKind::Label, {309, 21, 64, 19}},        {ControlKind::Line, {1, 40, 513, 1}}};
  for (const DownloadRow* row : {&kTemplates, &kFirstRow}) {
    const std::string* names[] = {&row->name,   &row->size,  &row->progress,
                                  &row->status, &row->speed, &row->separator};
    for (std::size_t i = 0; i < 6; ++i) {
      const platform::Place& p = cells[i].place;
      layout.controls.push_back({*names[i], cells[i].kind, -1, p.left, p.top, p.width, p.height, "",
                                 false, true, 0, kTaskArea});
    }
  }
  // The carrier of the hand-over; the hand-over itself is a direct call on
  // the user-interface thread, where the events are handled already.
  layout.controls.push_back(
      {kHandOver, ControlKind::Label, -1, 399, 133, 48, 16, "", false, true, 0, kTaskArea});
  return layout;
}

// The file size and the bytes written that a task's snapshot holds; zero
// for what it does not know (no snapshot yet, or no size before the first
// answer).
struct Progress {
  long long size = 0;
  long long written = 0;
};

Progress progressOf(const std::string& snapshot) {
  auto summary = transfer::readSnapshot(snapshot);
  if (!summary) return {};
  return {summary->fileSize, summary->bytesWritten};
}

}  // namespace

const platform::WindowLayout& downloadManagerLayout() {
  static const platform::WindowLayout layout = makeLayout();
  return layout;
}

std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
  std::string result = text;
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result == "-0" ? "0" : result;
}

DownloadManager::DownloadManager(DownloadManagerServices services)
    : services_(std::move(services)), self_(std::make_shared<DownloadManager*>(this)) {}

DownloadManager::~DownloadManager() {
  self_.reset();
  transfers_.clear();  // stops the task and joins its threads
}

void DownloadManager::log(const std::string& text) {
  platform::View& view = services_.view;
  view.setText(kDownloadLog, view.text(kDownloadLog) + text);
}

void DownloadManager::end() {
  ended_ = true;
  if (services_.endProcess) services_.endProcess();
}

void DownloadManager::OnDownloadManagerCreated() {
  platform::View& view = services_.view;
  // The window stays above all others while it works, and a run-time error
  // ends the process at once, without the main window's error message.
  if (services_.makeTopmost) services_.makeTopmost();
  if (services_.registerFatalErrorHandler) {
    services_.registerFatalErrorHandler([](const std::string&) { std::_Exit(1); });
  }
  // The window settles, working, for about a second.
  auto until = std::chrono::steady_clock::now() + services_.settleTime;
  while (std::chrono::steady_clock::now() < until) view.pumpEvents();
  // The arguments come from the self-update check: the marker, the address,
  // the display name, and what the replacement needs.
  const std::vector<std::string>& args = services_.args;
  if (args.size() < 6 || args[0] != kArgsMarker) {
    argumentsRefused_ = true;
    view.showMessage("程序调用参数错误！", platform::message_style::kError,
                     platform::kDefaultMessageCaption);
    end();
    return;
  }
  // The row: the copies show, except the progress bar, which shows with the
  // first data.
  rows_.push_back(kFirstRow);
  const DownloadRow& row = rows_.back();
  for (const std::string* control :
       {&row.name, &row.size, &row.status, &row.speed, &row.separator}) {
    view.setVisible(*control, true);
  }
  view.setVisible(row.progress, false);
  StartDownloadTask(1);
}

void DownloadManager::StartDownloadTask(int n) {
  if (n < 1) return;
  if (tasks_.size() < static_cast<std::size_t>(n)) tasks_.resize(static_cast<std::size_t>(n));
  log("执行下载任务" + std::to_string(n));
  Task& task = tasks_[static_cast<std::size_t>(n - 1)];
  task.displayName = services_.args[2];
  transfer::TransferParams& params = task.params;
  params.url = services_.args[1];
  params.speedLimit = 0;
  params.stopWait = 1000;
  params.threadCount = 5;
  services_.files.createDirectoryPath(services_.runDir + "\\update\\");
  services_.files.deleteFile(packagePath(services_.runDir, n));
  params.localPath = packagePath(services_.runDir, n);
  params.connectTimeout = 5000;
  params.sendTimeout = 5001;
  params.receiveTimeout = 10000;
  params.readSize = 20480;
  params.statusCallback = [](int, const std::string&, const std::string&, transfer::StatusLevel,
                             int) {};

  transfers_.push_back(std::make_unique<transfer::Transfer>(services_.engine));
  const int object = static_cast<int>(transfers_.size());
  std::weak_ptr<DownloadManager*> alive = self_;
  platform::View& view = services_.view;
  // Runs on the engine's threads: hand the event over and answer at once.
  // A file of the same name is given up, which cannot happen, as the old
  // package was deleted above.
  transfer::TransferParams started = params;
  started.eventCallback = [alive, &view, object](transfer::EventArgs& event) {
    view.post([alive, object, event] {
      if (auto self = alive.lock()) (*self)->OnTransferEvent(object, event);
    });
    return event.code == transfer::TransferEvent::kSameName ? transfer::EventAnswer::kGiveUp
                                                            : transfer::EventAnswer::kContinue;
  };
  transfers_.back()->start(started);  // a start that fails is not reported
}

bool DownloadManager::OnTransferEvent(int object, const transfer::EventArgs& event) {
  platform::View& view = services_.view;
  const int code = static_cast<int>(event.code);
  const bool known = object >= 1 && object <= static_cast<int>(transfers_.size()) &&
                     static_cast<std::size_t>(object) <= tasks_.size() && !rows_.empty();
  const std::size_t index = static_cast<std::size_t>(object - 1);
  switch (event.code) {
    case transfer::TransferEvent::kStart: {
      bool answer = true;
      if (known) {
        const DownloadRow& row = rows_[0];
        transfer::Transfer& task = *transfers_[index];
        // The engine raises this event once it knows the file's size and
        // hands it over as b; the snapshot holds the same number, and is
        // asked only when the event carries none.
        long long size = event.b > 0 ? event.b : progressOf(task.snapshot()).size;
        view.setText(row.name, tasks_[index].displayName);
        view.setText(row.size, twoDecimals(static_cast<double>(size) / 1000) + "K");
        view.setVisible(row.progress, false);
        view.setVisible(row.status, true);
        view.setText(row.status, "下载开始");
        // The free space of the program's volume, asked for the folder itself
        // so that a network path is measured too.
        if (services_.freeSpaceKb(services_.runDir) < size / 1024) {
          stopped_ = true;
          task.stopAndSnapshot();
          answer = false;
        }
      }
      log(" #传送常量.下载上传开始\r\n");
      return answer;
    }
    case transfer::TransferEvent::kEnd: {
      if (known) {
        const DownloadRow& row = rows_[0];
        view.setVisible(row.progress, false);
        view.setVisible(row.status, true);
        view.setText(row.status, "下载结束");
        view.setText(row.speed, "");
      }
      // A stopped task's package is not whole: it is not handed over.
      if (known && !stopped_ && !ended_) {
        ended_ = true;
        if (services_.replaceSelf) services_.replaceSelf(object);
        log(" #传送常量.下载上传结束\r\n");
        if (services_.endProcess) services_.endProcess();
        return true;
      }
      log(" #传送常量.下载上传结束\r\n");
      return true;
    }
    case transfer::TransferEvent::kDataRange:
      log(" #传送常量.下载数据范围\r\n");
      return true;
    case transfer::TransferEvent::kNextRange:
      log(" #传送常量.下载线程继续下载\r\n");
      return true;
    case transfer::TransferEvent::kConnectionEnded:
      log(" #传送常量.线程正常结束\r\n");
      return true;
    case transfer::TransferEvent::kConnectionFailed:
      log(" #传送常量.线程异常结束\r\n");
      return true;
    case transfer::TransferEvent::kDataReceived: {
      if (known) {
        const DownloadRow& row = rows_[0];
        transfer::Transfer& task = *transfers_[index];
        ++eventCounter_;
        view.setVisible(row.status, false);
        view.setVisible(row.progress, true);
        if (eventCounter_ > 3) {
          eventCounter_ = 1;
          view.setText(
              row.speed,
              twoDecimals(static_cast<double>(task.takeReceivedSinceLastQuery()) / 1000) + "KB/s");
        }
        Progress progress = progressOf(task.snapshot());
        if (progress.size > 0) {
          view.setProgress(row.progress, static_cast<int>(progress.written * 100 / progress.size),
                           100);
        }
      }
      log(" #传送常量.收到数据\r\n");
      return true;
    }
    case transfer::TransferEvent::kSameName:
      log(" #传送常量.存在同名文件\r\n");
      return true;
    default:
      log("未知消息 " + std::to_string(code) + "\r\n");
      return true;
  }
}

bool DownloadManager::MayCloseDownloadManager() {
  if (!transfers_.empty()) {
    stopped_ = true;
    transfers_.front()->stopAndSnapshot();
  }
  return true;
}

void OpenDownloadManager(const StartupState& state, platform::FileSystem& files,
                         const DownloadManagerHost& host) {
  DownloadManagerServices services{host.window, files, state.runDir, state.selfUpdateArgs};
  services.makeTopmost = host.makeTopmost;
  services.registerFatalErrorHandler = host.registerFatalErrorHandler;
  services.engine = host.engine;
  services.settleTime = host.settleTime;
  services.endProcess = host.close;
  const std::string exeName = state.selfUpdateArgs.size() > 4 ? state.selfUpdateArgs[4] : "";
  SelfUpdateEnd end = SelfUpdateEnd::Closed;
  services.replaceSelf = [&state, &files, &host, exeName, &end](int n) {
    end = SelfUpdateEnd::Refused;
    // With a signed release, only the package the publisher signed is
    // unpacked; the program folder is not touched otherwise.
    if (state.release &&
        (state.selfUpdateArgs.size() < 2 ||
         !isPublishedUpdater(*state.release, state.serverRoot, state.selfUpdateArgs[1],
                             state.selfUpdateVersion, packagePath(state.runDir, n)))) {
      files.deleteFile(packagePath(state.runDir, n));
      host.window.showMessage(kUpdaterNotPublished, platform::message_style::kError, "错误");
      return;
    }
    ReplaceServices replace{files, host.window, host.shortPath, host.scriptKind, host.startScript};
    if (ReplaceSelf(state.runDir, n, exeName, replace) == ReplaceResult::Started) {
      end = SelfUpdateEnd::Replaced;
    }
  };
  DownloadManager manager(std::move(services));
  if (host.onMayClose) host.onMayClose([&manager] { return manager.MayCloseDownloadManager(); });
  host.window.post([&manager] { manager.OnDownloadManagerCreated(); });
  host.runModal();
  if (host.onMayClose) host.onMayClose(nullptr);
  if (manager.argumentsRefused()) end = SelfUpdateEnd::Refused;
  state.selfUpdateEnd = end;
}

}  // namespace norra::shell
