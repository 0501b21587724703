// The Windows program. Started without arguments (from Explorer, a shortcut,
// its own replacement), it needs no command line: everything comes from its
// own folder, the registry and the update server. The main window is built
// from its declared layout; once its message loop runs, the start-up fills
// it and the wizard takes over.
// Given arguments (a scheduled task, an administrator's script), it runs
// unattended exactly as the console front end does (console_command.h): on
// the in-memory view, with no window at all.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/console_command.h"
#include "app/release_key.h"
#include "app/run_output.h"
#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/private_profile.h"
#include "platform/process_info.h"
#include "platform/program_output.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "platform/window_view.h"
#include "protocol/server_addresses.h"
#include "shell/download_manager.h"
#include "shell/fatal_errors.h"
#include "shell/proxy_window.h"
#include "shell/startup.h"
#include "shell/updater_run.h"
#include "shell/version.h"
#include "wizard/main_window_layout.h"
#include "wizard/mode_dialog.h"

namespace {

using namespace norra;

// The update server in use: the one the program was built for, unless the
// environment names another (the end-to-end tests point it at a reference
// server on loopback; a mirror operator may do the same).
std::string serverRoot() {
  const char* chosen = std::getenv("NORRA_SERVER_ROOT");
  return chosen && *chosen ? std::string(chosen) : std::string(protocol::configuredServerRoot());
}

// The choice window of the custom flow, modal over the main window.
bool chooseMode(platform::WindowView& main, wizard::ApplyMode& mode) {
  std::unique_ptr<platform::WindowView> dialog =
      platform::makeOwnedWindowView(wizard::modeDialogLayout(), main);
  if (!dialog) return false;
  wizard::ModeChoice choice;
  wizard::openModeDialog(*dialog, choice, [&dialog] { dialog->close(); });
  dialog->runModal();
  if (choice.cancelled) return false;
  mode = choice.mode;
  return true;
}

// The proxy settings window, modal over the main window. The item of the
// main window's system menu opens it at any time after the start-up (see
// shell/proxy_window.h for why there and not at every start).
// `showing` is true while the window shows: a second command meanwhile (a
// tool's, say) is ignored rather than stacking another window.
void showProxyWindow(platform::WindowView& main, shell::UpdaterRun& updater,
                     const shell::ShellServices& services, bool& showing) {
  if (showing) return;
  std::unique_ptr<platform::WindowView> window =
      platform::makeOwnedWindowView(shell::proxySettingsWindowLayout(), main);
  if (!window) return;
  shell::openProxySettingsWindow(*window, updater.state().runDir, services.profile, services.files,
                                 updater.state().proxySettings);
  showing = true;
  window->runModal();
  showing = false;
}

// The download-manager window of the self-update, modal over the main window.
void openDownloadManager(platform::WindowView& main, platform::FileSystem& files,
                         const shell::StartupState& state) {
  std::unique_ptr<platform::WindowView> window =
      platform::makeOwnedWindowView(shell::downloadManagerLayout(), main);
  if (!window) return;
  platform::WindowView& dialog = *window;
  shell::DownloadManagerHost host{dialog, [&dialog] { dialog.runModal(); },
                                  // Handed to the message loop, so the handler
                                  // that decided it returns before the window goes.
                                  [&dialog] { dialog.post([&dialog] { dialog.close(); }); }};
  host.onMayClose = [&dialog](std::function<bool()> handler) {
    dialog.onMayClose(std::move(handler));
  };
  host.makeTopmost = [&dialog] { dialog.setTopmost(); };
  host.registerFatalErrorHandler = [](std::function<void(const std::string&)> handler) {
    shell::registerProcessFatalErrorHandler(std::move(handler));
  };
  shell::OpenDownloadManager(state, files, host);
}

// The log of the unattended runs, beside the program. UTF-8, the text the
// console gets, so that one file reads the same in Notepad, PowerShell and a
// Linux tool whatever the system's code page; appended to, one header line
// per run, so a run refused because another one holds the folder adds its
// line without clobbering that run's log.
constexpr const char* kUnattendedLogName = "unattended.log";

std::string logHeader(const std::vector<std::string>& arguments) {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::ostringstream header;
  header << "== " << std::put_time(std::localtime(&now), "%Y-%m-%d %H:%M:%S") << ' '
         << platform::gbkToUtf8(shell::kRequiredExeName) << ' ' << app::argumentsForLog(arguments)
         << '\n';
  return header.str();
}

// The run without windows. Its output goes to the console of the program
// that started it, or the file or pipe it was handed, and always to the log.
int runUnattended(const std::vector<std::string>& arguments) {
  std::optional<platform::ExecutableLocation> self = platform::runningExecutable();
  std::string path = self ? self->path : std::string(shell::kRequiredExeName);
  std::string folder = self ? self->folder : std::string(".");
  std::unique_ptr<platform::ProgramOutput> log =
      app::appendingFile(folder + "\\" + kUnattendedLogName);
  if (log) log->write(logHeader(arguments));
  app::RunOutput output(platform::programOutput(platform::OutputStream::Standard),
                        platform::programOutput(platform::OutputStream::Error), std::move(log));
  // A newer updater is not fetched unless asked for: its replacement
  // restarts the program without arguments, that is with its window, which
  // an unattended run must not open.
  app::FrontEnd program{platform::gbkToUtf8(shell::kRequiredExeName), path, serverRoot(), false};
  return app::runCommandLine(arguments, program, output);
}

}  // namespace

int main() {
  std::vector<std::string> arguments = platform::programArguments(0, nullptr);
  if (!arguments.empty()) return runUnattended(arguments);

  std::unique_ptr<platform::WindowView> view = platform::makeWindowView(wizard::mainWindowLayout());
  if (!view) return 1;
  view->setCaption(shell::MainWindowCaption());

  std::optional<platform::ExecutableLocation> self = platform::runningExecutable();
  auto files = platform::makeSystemFileSystem();
  auto profile = platform::makeSystemPrivateProfile();
  auto registry = platform::makeSystemRegistry();
  auto fetcher = platform::makeSystemHttpFetcher();
  auto opener = platform::makeSystemShellOpener();
  platform::InstanceClaim claim;
  shell::ShellServices services{*view,
                                *files,
                                *profile,
                                *registry,
                                *fetcher,
                                *opener,
                                self ? self->path : std::string(shell::kRequiredExeName),
                                serverRoot(),
                                [&claim](const std::string& name) {
                                  claim = platform::claimSingleInstance(name);
                                  return claim.result == platform::InstanceClaimResult::kClaimed;
                                },
                                [](std::function<void(const std::string&)> handler) {
                                  shell::registerProcessFatalErrorHandler(std::move(handler));
                                }};

  services.openDownloadManager = [&view, &files](shell::StartupState& state) {
    openDownloadManager(*view, *files, state);
  };

  services.releasePublicKey = std::string(app::builtInReleaseKey());

  shell::RunServices run;
  run.chooseMode = [&view](wizard::ApplyMode& mode) { return chooseMode(*view, mode); };
  // Ending is handed to the message loop, so the handler that decided it
  // returns before the window goes.
  run.endProgram = [&view] { view->post([&view] { view->close(); }); };
  shell::UpdaterRun updater(services, run);

  view->onMayClose([&] { return shell::MayCloseMainWindow(updater.state(), *view); });
  view->onDestroying([&] { shell::OnMainWindowDestroying(updater.state()); });
  bool proxyShowing = false;
  // The start-up is the window's created event: it runs once the loop runs.
  view->post([&] {
    if (updater.start() == shell::Outcome::EndProcess) {
      view->close();
      return;
    }
    view->addSystemMenuItem(shell::kProxyWindowMenuCommand, shell::kProxyWindowMenuText,
                            [&] { showProxyWindow(*view, updater, services, proxyShowing); });
  });
  return view->run();
}
