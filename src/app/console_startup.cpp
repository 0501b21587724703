/*
 * Sets up and runs one unattended start-up. ConsoleHost builds the in-memory main window, the
 * system services (wrapped to hold back writes when nothing may change) and the console's answers,
 * and bundles them as shell::ShellServices. runConsoleStartup passes those to shell::RunStartup
 * and prints what the view recorded. consoleAnswer picks each box's button from the options, and
 * printShown prints that same answer beside each question.
 */
#include "app/console_startup.h"

#include "app/console_exit.h"
#include "app/release_key.h"
#include "wizard/main_window_controls.h"
#include "platform/text_encoding.h"
#include "shell/download_manager.h"
#include "shell/fatal_errors.h"
#include "wizard/main_window_layout.h"

namespace norra::app {

std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk); }

namespace {

// The button bits of a box's style: 1 OK and Cancel, 4 Yes and No.
constexpr int kButtonBits = 0x0F;
constexpr int kOkCancel = 1;
constexpr int kYesNo = 4;
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
constexpr int kResultNo = 7;

// The answers are tried in order and the first whose part occurs anywhere in the text decides, as
// a byte search; with answers {(P, false)} and answerYes true, a question holding P gets No and
// any other gets Yes.
bool answersYes(const ConsoleStartupOptions& options, const std::string& text) {
  for (const auto& [part, yes] : options.answers) {
    if (text.find(part) != std::string::npos) return yes;
  }
  return options.answerYes;
}

bool isQuestion(int style) {
  return (style & kButtonBits) == kOkCancel || (style & kButtonBits) == kYesNo;
}

}  // namespace

// A style of 0x24 masks to 4 and gets Yes or No; 0x21 masks to 1 and gets OK or Cancel; any other
// button bits get OK whatever the options say.
int consoleAnswer(const ConsoleStartupOptions& options, const std::string& text, int style) {
  bool yes = answersYes(options, text);
  switch (style & kButtonBits) {
    case kOkCancel:
      return yes ? kResultOk : kResultCancel;
    case kYesNo:
      return yes ? platform::kMessageResultYes : kResultNo;
    default:
      return kResultOk;
  }
}

namespace {

// The lock the caller holds for the run stands in for the start-up's own.
class HeldByCaller final : public platform::InstanceGuard {};

}  // namespace

ConsoleHost::ConsoleHost(const ConsoleStartupOptions& options, std::ostream& out)
    : view_(wizard::mainWindowLayout()),
      out_(out),
      systemFiles_(platform::makeSystemFileSystem()),
      systemProfile_(platform::makeSystemPrivateProfile()),
      systemRegistry_(platform::makeSystemRegistry()),
      fetcher_(platform::makeSystemHttpFetcher()),
      opener_(platform::makeSystemShellOpener()),
      options_(options) {
  // The wrappers borrow the system services, so those stay owned by the host; without
  // changeNothing they move into the members the run uses, leaving the system members empty.
  if (options.changeNothing) {
    files_ = dryRunFileSystem(*systemFiles_, heldBack_);
    profile_ = dryRunProfile(*systemProfile_, heldBack_);
    registry_ = dryRunRegistry(*systemRegistry_, heldBack_);
  } else {
    files_ = std::move(systemFiles_);
    profile_ = std::move(systemProfile_);
    registry_ = std::move(systemRegistry_);
  }
  view_.chooseFolders(options.folders);
  // Every box is answered by the same rule that printShown reports: the
  // first --answer whose text the question holds, else --yes.
  view_.answerWith([this](const platform::MemoryView::ShownMessage& message) {
    return consoleAnswer(options_, message.text, message.style);
  });
  // An empty executable path becomes a name in the program folder, e.g. runDir C:\app gives
  // C:\app\norra-updater, and requireExeName below is then false.
  services_ = std::make_unique<shell::ShellServices>(shell::ShellServices{
      view_, *files_, *profile_, *registry_, *fetcher_, *opener_,
      options.executablePath.empty() ? options.runDir + "\\norra-updater" : options.executablePath,
      options.serverRoot,
      [this](const std::string& name) {
        // Kept in a member so the claim's guard lives as long as the host, not just this call.
        claim_ = platform::claimSingleInstance(name);
        // A guard the system cannot set up does not stop the run.
        anotherInstance_ = claim_.result == platform::InstanceClaimResult::kAnotherInstanceRuns;
        return !anotherInstance_;
      },
      [](std::function<void(const std::string&)> handler) {
        // A terminate handler is a plain function and cannot capture, so the handler sits in a
        // function-local static; each call replaces it.
        static std::function<void(const std::string&)> fatal;
        fatal = std::move(handler);
        std::set_terminate([] {
          fatal("std::terminate");
          std::abort();
        });
      }});
  services_->requireExeName = !options.executablePath.empty();
  // With the caller's lock held, the claim reports kClaimed at once with a guard that does
  // nothing, and the lock file is not opened again.
  if (options.runFolderLockHeld) {
    services_->claimLockFile = [](const std::string&) {
      platform::InstanceClaim claim;
      claim.result = platform::InstanceClaimResult::kClaimed;
      claim.guard = std::make_unique<HeldByCaller>();
      return claim;
    };
  } else {
    // Only kAnotherInstanceRuns sets the flag; every claim result is returned unchanged.
    services_->claimLockFile = [this](const std::string& lockFile) {
      platform::InstanceClaim claim = platform::claimLockFile(lockFile);
      if (claim.result == platform::InstanceClaimResult::kAnotherInstanceRuns) {
        anotherInstance_ = true;
      }
      return claim;
    };
  }
  services_->releasePublicKey = std::string(app::builtInReleaseKey());
  if (options.selfUpdate) {
    services_->openDownloadManager = [this](shell::StartupState& state) {
      openDownloadManager(state, out_);
    };
  }
}

// The host's modal loop pumps the window's events until the close callback sets closed. The second
// self-update argument is printed when there are at least two. The window's boxes and labels are
// printed only after OpenDownloadManager returns.
void ConsoleHost::openDownloadManager(const shell::StartupState& state, std::ostream& out) {
  // The window lives in memory; it is "modal" in that the main view waits
  // until it closes, which it does itself once the download has ended.
  platform::MemoryView window(shell::downloadManagerLayout());
  bool closed = false;
  shell::DownloadManagerHost host{window,
                                  [&window, &closed] {
                                    while (!closed) window.pumpEvents();
                                  },
                                  [&closed] { closed = true; }};
  out << utf8("下载管理器: ")
      << utf8(state.selfUpdateArgs.size() > 1 ? state.selfUpdateArgs[1] : "") << '\n';
  shell::OpenDownloadManager(state, *files_, host);
  for (const auto& message : window.messages()) {
    out << "[" << utf8(message.caption) << "] " << utf8(message.text) << '\n';
  }
  out << utf8("下载管理器: ") << utf8(window.text("标签6_1")) << "  "
      << utf8(window.text("标签7_1")) << "  " << utf8(window.text("标签9_1")) << '\n';
}

void ConsoleHost::printShown(std::ostream& out) {
  const auto& statuses = view_.statusHistory();
  // The counters persist across calls, so each call prints only what was added since; e.g. with 3
  // statuses printed and a history of 5, entries 3 and 4 are printed.
  for (; statusesPrinted_ < statuses.size(); ++statusesPrinted_) {
    out << utf8("状态: ") << utf8(statuses[statusesPrinted_]) << '\n';
  }
  const auto& messages = view_.messages();
  for (; messagesPrinted_ < messages.size(); ++messagesPrinted_) {
    const auto& message = messages[messagesPrinted_];
    out << "[" << utf8(message.caption) << "] " << utf8(message.text);
    if (isQuestion(message.style)) {
      // Recomputed with the same options as the view's answerWith, so the printed answer matches
      // the button pressed: OK or Yes prints 是, Cancel or No 否.
      int answer = consoleAnswer(options_, message.text, message.style);
      out << (answer == kResultOk || answer == platform::kMessageResultYes ? utf8(" -> 是")
                                                                           : utf8(" -> 否"));
    }
    out << '\n';
  }
}

void ConsoleHost::printStartup(const shell::StartupState& state, shell::Outcome outcome,
                               std::ostream& out) {
  printShown(out);
  // An ended process prints no directory or sites after the shown boxes.
  if (outcome == shell::Outcome::EndProcess) {
    out << utf8("程序结束") << '\n';
    return;
  }
  out << utf8("安装目录: ") << utf8(state.installDir) << '\n';
  const std::string list = wizard::controls::kSiteList;
  for (int row = 0; row < view_.rowCount(list); ++row) {
    out << (view_.rowChecked(list, row) ? "[x] " : "[ ] ");
    for (int column = 0; column < 4; ++column) out << utf8(view_.cell(list, row, column)) << "  ";
    out << '\n';
  }
  out << utf8("站点地址: ") << utf8(state.sites.siteBase) << '\n';
  out << utf8("站点描述: ") << utf8(view_.text(wizard::controls::kSiteDescription)) << '\n';
}

int runConsoleStartup(const ConsoleStartupOptions& options, std::ostream& out) {
  ConsoleHost host(options, out);
  shell::StartupState state;
  shell::Outcome outcome = shell::RunStartup(state, host.services());
  host.printStartup(state, outcome, out);
  // Any other outcome is kExitLocked when a claim found another instance, else kExitStopped.
  if (outcome == shell::Outcome::Continue) return kExitDone;
  return host.anotherInstanceRuns() ? kExitLocked : kExitStopped;
}

}  // namespace norra::app
