#include "shell/startup.h"

#include <thread>

#include "wizard/main_window_controls.h"
#include "platform/gbk_text.h"
#include "platform/message_box.h"
#include "shell/install_dir.h"
#include "shell/release_check.h"
#include "shell/self_replace.h"
#include "shell/self_update.h"
#include "shell/settings.h"
#include "shell/version.h"
#include "wizard/main_window_layout.h"

namespace norra::shell {
namespace {

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Controls whose background start-up makes white.
const std::string* const kWhiteControls[] = {&wizard::controls::kPages,
                                             &wizard::controls::kStatusBar,
                                             &wizard::controls::kSiteDescription,
                                             &wizard::controls::kDownloadList,
                                             &wizard::controls::kMoveList,
                                             &wizard::controls::kFileList,
                                             &wizard::controls::kChangeStore,
                                             &wizard::controls::kKindLabel,
                                             &wizard::controls::kMoveProgressLabel,
                                             &wizard::controls::kNoteLabel,
                                             &wizard::controls::kFileComboLabel,
                                             &wizard::controls::kDownloadComboLabel,
                                             &wizard::controls::kCountLabel,
                                             &wizard::controls::kSiteInfoLabel,
                                             &wizard::controls::kFileListLabel,
                                             &wizard::controls::kProgressLabel,
                                             &wizard::controls::kReportLabel,
                                             &wizard::controls::kMoveLabel,
                                             &wizard::controls::kLiveReport,
                                             &wizard::controls::kLatestHint,
                                             &wizard::controls::kCustomHint,
                                             &wizard::controls::kCategoryLabel,
                                             &wizard::controls::kCategoryRemarkLabel,
                                             &wizard::controls::kFileHintLabel,
                                             &wizard::controls::kSiteChoiceLabel,
                                             &wizard::controls::kInstallDirLabel};

// The storage folder: reused when it exists, created otherwise. A file of
// that name is in the way: creation fails and the window keeps its plain
// shape.
void prepareStoreFolder(StartupState& state, const ShellServices& services) {
  state.storeFolder = state.runDir + "\\kodoLibUpdata\\";
  std::string folder = state.storeFolder.substr(0, state.storeFolder.size() - 1);
  std::uint32_t attributes = services.files.attributesOf(folder);
  bool exists = attributes != platform::attributes::kInvalid &&
                (attributes & platform::attributes::kDirectory) != 0;
  if (!exists && !services.files.createDirectoryPath(state.storeFolder)) {
    services.view.showMessage("创建目录失败！", platform::message_style::kError, "错误");
    return;
  }
  services.view.shapeToBackground(0);
}

// True for an http:// or https:// address (letters in any case).
bool isHttpRoot(const std::string& root) {
  std::string lower = platform::lowerAscii(root);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

bool askToExit(const StartupState& state, platform::View& view) {
  if (!state.networkIdle()) {
    view.showMessage("系统正在获取网络数据，会导致数据泄密，请稍候退出",
                     platform::message_style::kInformation, "提示：");
    return false;
  }
  return view.showMessage("确实要退出Norra升级系统?", platform::message_style::kYesNo,
                          "确认退出") == platform::kMessageResultYes;
}

}  // namespace

Outcome RunStartup(StartupState& state, const ShellServices& services) {
  platform::View& view = services.view;
  // Our file digests are computed in the program itself, so there is no
  // digest library to write beside it. Run-time errors from here on reach
  // the fatal-error handler.
  if (services.registerFatalErrorHandler) {
    services.registerFatalErrorHandler([&view, &opener = services.opener](const std::string& text) {
      OnFatalError(text, view, opener);
    });
  }
  // The self-update replaces the program under its own name, so a renamed
  // copy is refused; the name is compared byte for byte.
  if (services.requireExeName && fileNameOf(services.executablePath) != kRequiredExeName) {
    view.showMessage("为了保证升级成功不允许修改文件名，文件名应该为[Norra在线升级.exe]。",
                     platform::message_style::kError, "错误：");
    return Outcome::EndProcess;
  }
  state.runDir = folderOf(services.executablePath);
  // One run per program folder, whoever starts it: the named guard below is
  // per user and session, and two runs on one folder would share its
  // staging folder, backups and log. Taken before the self-update, which
  // replaces the program in this folder; held for the whole run. A lock the
  // system cannot set up (a read-only folder) does not stop the run.
  platform::InstanceClaim folderLock = services.claimLockFile(state.runDir + "\\" + kRunLockName);
  if (folderLock.result == platform::InstanceClaimResult::kAnotherInstanceRuns) {
    view.showMessage("程序已运行", platform::message_style::kWarning,
                     platform::kDefaultMessageCaption);
    return Outcome::EndProcess;
  }
  state.runFolderLock = std::move(folderLock.guard);
  // The caption names the program and its version.
  view.setCaption(MainWindowCaption());
  // The addresses of the server in use, then the check for a newer updater
  // on a worker while the window keeps working.
  // Only HTTP is spoken: another scheme (ftp://, a mistyped root) would
  // otherwise cost every request its full time-out before failing.
  if (!isHttpRoot(services.serverRootInUse)) {
    view.showMessage(
        "升级服务器地址不受支持（只支持http://和https://）：" + services.serverRootInUse,
        platform::message_style::kError, "错误");
    return Outcome::EndProcess;
  }
  state.serverAddresses = protocol::serverAddressesFor(services.serverRootInUse);
  state.serverRoot = state.serverAddresses.root;
  state.requests = std::make_unique<protocol::RequestChannel>(
      services.fetcher, state.serverAddresses, state.exitRequested, services.pause,
      protocol::RequestChannel::InitiallyIdle::No);
  // The publisher's signed statement, before any list or the updater's own
  // version file is used: a release it does not vouch for is refused whole.
  if (!services.releasePublicKey.empty()) {
    ReleaseCheckResult release;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      release = checkRelease({services.fetcher, state.serverRoot, services.releasePublicKey,
                              services.verifySignature, services.now(), services.profile,
                              state.runDir + "\\VOV.ini"});
      done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) view.pumpEvents();
    worker.join();
    if (release.trust != ReleaseTrust::kAccepted) {
      view.showMessage(releaseRefusalMessage(release.trust), platform::message_style::kError,
                       "错误");
      return Outcome::EndProcess;
    }
    state.release = std::move(release.statement);
    view.setStatus(wizard::kStatusPart, releaseAcceptedStatus(*state.release));
  }
  {
    std::atomic<bool> checked{false};
    bool replaced = false;
    std::thread worker([&] {
      // An offer whose package was refused before is not downloaded again
      // (self_replace.h): the start goes on as if none had been made.
      auto refused = [&](const std::string& version, const std::string& address) {
        return isRefusedUpdaterOffer(services.profile, state.runDir, version, address);
      };
      SelfUpdateCheck check =
          CheckForNewUpdater(services.fetcher, state.serverRoot,
                             fileNameOf(services.executablePath), view, services.pause, refused);
      if (check.newer) {
        state.selfUpdateArgs = check.args;
        state.selfUpdateVersion = check.version;
        // The download-manager window, modal on the user-interface thread,
        // raised synchronously as the feedback event of 标签_Norra安装目录.
        if (services.openDownloadManager) {
          view.invoke([&] { services.openDownloadManager(state); });
          // A refused package ends nothing: remembered, so the next start
          // does not fetch it again, and this one goes on to the first page.
          if (state.selfUpdateEnd == SelfUpdateEnd::Refused) {
            rememberRefusedUpdaterOffer(services.profile, state.runDir, check.version,
                                        check.packageAddress);
          } else {
            replaced = true;
          }
        }
      }
      checked.store(true, std::memory_order_release);
    });
    while (!checked.load(std::memory_order_acquire)) view.pumpEvents();
    worker.join();
    // Once the download-manager window has closed, the run ends: either the
    // replacement has started or the user gave the update up.
    if (replaced) return Outcome::EndProcess;
  }
  // One instance at a time.
  if (!services.claimSingleInstance(kSingleInstanceName)) {
    view.showMessage("程序已运行", platform::message_style::kWarning,
                     platform::kDefaultMessageCaption);
    return Outcome::EndProcess;
  }
  // The proxy settings, read while the window is hidden.
  view.showWindow(false);
  SettingsPlace place{state.runDir, services.profile, services.files, view};
  // The proxy window shows these values whenever it opens (proxy_window.h).
  state.proxySettings = LoadSettings(place);
  if (state.proxySettings.memory) ApplyProxy(state.proxySettings, services.fetcher);
  view.showWindow(true);
  // The storage folder receives every download, so it is made before the
  // site list can lead to one.
  prepareStoreFolder(state, services);
  // The installation directory, which ends with the site list.
  if (DiscoverInstallDir(state, services) == Outcome::EndProcess) return Outcome::EndProcess;
  // Focus and looks: the site list takes the keyboard, and hiding and
  // showing the tabs and the list makes them redraw on the white background.
  view.setFocus(wizard::controls::kSiteList);
  view.setVisible(wizard::controls::kPages, false);
  view.setVisible(wizard::controls::kPages, true);
  view.setBackground(wizard::mainWindowLayout().name, 0xFFFFFF);  // the window itself
  for (const std::string* control : kWhiteControls) view.setBackground(*control, 0xFFFFFF);
  std::vector<platform::ListColumn> columns = view.columns(wizard::controls::kSiteList);
  if (!columns.empty()) view.setColumnWidth(wizard::controls::kSiteList, 0, columns[0].width + 1);
  view.setVisible(wizard::controls::kSiteList, false);
  view.setVisible(wizard::controls::kSiteList, true);
  return Outcome::Continue;
}

bool ConfirmExit(const StartupState& state, platform::View& view) { return askToExit(state, view); }

bool MayCloseMainWindow(const StartupState& state, platform::View& view) {
  view.showWindow(true);  // restored first, so the question is seen
  return askToExit(state, view);
}

void OnMainWindowDestroying(StartupState& state) { state.exitRequested.store(true); }

void OnFatalError(const std::string& errorText, platform::View& view,
                  platform::ShellOpener& opener) {
  view.showMessage(
      "由于系统异常，程序将停止运行，请重新启动更新！\r\n具体错误信息为：\r\n" + errorText,
      platform::message_style::kError, platform::kDefaultMessageCaption);
  opener.openAddress(kFatalErrorPage);
}

}  // namespace norra::shell
