#include "app/console_startup.h"

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "shell/fatal_errors.h"
#include "shell/startup.h"
#include "wizard/main_window_layout.h"

namespace norra::app {
namespace {

std::string utf8(const std::string& gbk) { return platform::gbkToUtf8(gbk); }

}  // namespace

int runConsoleStartup(const ConsoleStartupOptions& options, std::ostream& out) {
  platform::MemoryView view(wizard::mainWindowLayout());
  view.chooseFolders(options.folders);
  view.answerMessages(std::vector<int>(16, options.answerYes ? platform::kMessageResultYes : 7));
  auto files = platform::makeSystemFileSystem();
  auto profile = platform::makeSystemPrivateProfile();
  auto registry = platform::makeSystemRegistry();
  auto fetcher = platform::makeSystemHttpFetcher();
  auto opener = platform::makeSystemShellOpener();
  platform::InstanceClaim claim;

  shell::ShellServices services{view,
                                *files,
                                *profile,
                                *registry,
                                *fetcher,
                                *opener,
                                options.runDir + "\\norra-updater",
                                options.serverRoot,
                                [&claim](const std::string& name) {
                                  claim = platform::claimSingleInstance(name);
                                  // A guard the system cannot set up does not stop the run.
                                  return claim.result !=
                                         platform::InstanceClaimResult::kAnotherInstanceRuns;
                                },
                                [](std::function<void(const std::string&)> handler) {
                                  static std::function<void(const std::string&)> fatal;
                                  fatal = std::move(handler);
                                  std::set_terminate([] {
                                    fatal("std::terminate");
                                    std::abort();
                                  });
                                }};
  services.requireExeName = false;

  shell::StartupState state;
  shell::Outcome outcome = shell::RunStartup(state, services);
  for (const std::string& status : view.statusHistory())
    out << utf8("状态: ") << utf8(status) << '\n';
  for (const auto& message : view.messages()) {
    out << "[" << utf8(message.caption) << "] " << utf8(message.text) << '\n';
  }
  if (outcome == shell::Outcome::EndProcess) {
    out << utf8("程序结束") << '\n';
    return 1;
  }
  out << utf8("安装目录: ") << utf8(state.installDir) << '\n';
  const std::string list = "超级列表框_站点";
  for (int row = 0; row < view.rowCount(list); ++row) {
    out << (view.rowChecked(list, row) ? "[x] " : "[ ] ");
    for (int column = 0; column < 4; ++column) out << utf8(view.cell(list, row, column)) << "  ";
    out << '\n';
  }
  out << utf8("站点地址: ") << utf8(state.sites.siteBase) << '\n';
  out << utf8("站点描述: ") << utf8(view.text("标签_站点信息描述")) << '\n';
  return 0;
}

}  // namespace norra::app
