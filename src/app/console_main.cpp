// The console front end: the updater's core without windows, for operators'
// scripts and for the tests. It keeps the proxy settings of a program folder,
// prints the server's lists, and runs the start-up and the wizard unattended.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_exit.h"
#include "app/console_lists.h"
#include "app/console_messages.h"
#include "app/console_startup.h"
#include "app/console_wizard.h"
#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/local_path.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "platform/text_encoding.h"
#include "shell/proxy_window.h"
#include "shell/settings.h"
#include "shell/version.h"

namespace {

constexpr std::string_view kUsage =
    "usage: norra-updater [--run-dir DIR] [--yes]\n"
    "                     [--set-proxy HOST PORT USER PASSWORD] [--use-proxy | --no-proxy]\n"
    "                     [--server ROOT (--sites | --categories | --files ID | --latest)]\n"
    "                     [--server ROOT --start [--choose-folder DIR]...]\n"
    "                     [--server ROOT (--walk | --update) latest|custom [--category NAME]\n"
    "                      [--select all|none|TYPE,TYPE...] [--mode update|download|cancel]\n"
    "                      [--store-folder DIR] [--answer TEXT=yes|no]...]\n"
    "  --run-dir DIR   the program folder holding VOV.ini (default: the current folder)\n"
    "  --set-proxy     store the four proxy values (scrambled) in VOV.ini\n"
    "  --use-proxy     turn the proxy on; --no-proxy turns it off\n"
    "  --yes           answer Yes to every question\n"
    "  --server ROOT   the update server's root, e.g. http://127.0.0.1:8080\n"
    "  --sites, --categories, --files ID, --latest\n"
    "                  print that list of the server\n"
    "  --start         run the updater's start-up up to its first page, unattended\n"
    "  --choose-folder DIR  the answer to the next folder dialog\n"
    "  --walk KIND     run the start-up, then the wizard to the download page with the\n"
    "                  newest release (latest) or one category (custom), printing each page\n"
    "  --category NAME the category of a custom walk (default: the first)\n"
    "  --select WHAT   the rows to tick: all (default), none, or file types such as exe,fne\n"
    "  --mode MODE     the answer of the custom choice window (default: update)\n"
    "  --update KIND   as --walk, then download, install, report and write updata.log;\n"
    "                  exits 1 when any file failed\n"
    "exit codes: 0 done, 1 a file failed to download or install, 2 a wrong command\n"
    "  line, 3 the installation is the newest release already, 4 the run ended early\n"
    "  (start-up, a list, a refused release, a question answered no)\n"
    "  --store-folder DIR  custom: on the download page, change the storage folder to DIR\n"
    "  --answer TEXT=yes|no  the answer to questions whose text holds TEXT (before --yes)\n"
    "  --self-update yes|no  when the server offers a newer updater, download it and\n"
    "                  replace this program (default: yes); no: go on without it\n";

struct Options {
  std::filesystem::path runDir = std::filesystem::current_path();
  std::optional<norra::shell::Settings> newProxy;
  std::optional<bool> useProxy;
  bool answerYes = false;
  std::string server;
  std::optional<norra::app::ListRequest> list;
  bool start = false;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, bool>> answers;
  std::optional<norra::app::ConsoleWizardOptions> walk;
  bool selfUpdate = true;
};

using WalkOptions = norra::app::ConsoleWizardOptions;

bool parseSelection(std::string_view text, WalkOptions& walk) {
  if (text == "all") {
    walk.selection = WalkOptions::Selection::All;
  } else if (text == "none") {
    walk.selection = WalkOptions::Selection::None;
  } else {
    walk.selection = WalkOptions::Selection::Types;
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t comma = text.find(',', from);
      if (comma == std::string_view::npos) comma = text.size();
      if (comma > from) walk.types.emplace_back(text.substr(from, comma - from));
      from = comma + 1;
    }
    if (walk.types.empty()) return false;
  }
  return true;
}

bool parseMode(std::string_view text, WalkOptions& walk) {
  if (text == "update") {
    walk.mode = WalkOptions::Mode::UpdateInPlace;
  } else if (text == "download") {
    walk.mode = WalkOptions::Mode::DownloadOnly;
  } else if (text == "cancel") {
    walk.mode = WalkOptions::Mode::Cancel;
  } else {
    return false;
  }
  return true;
}

// The options of a command line, or what is wrong with it.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
};

Parsed parse(int argc, char** argv) {
  Options options;
  auto refuse = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto more = [&](int count) { return i + count < argc; };
    if (arg == "--run-dir" && more(1)) {
      options.runDir = argv[++i];
    } else if (arg == "--set-proxy" && more(4)) {
      norra::shell::Settings proxy;
      // Values typed at a terminal are UTF-8; the program's texts are GBK.
      proxy.server = norra::platform::utf8ToGbk(argv[++i]);
      proxy.port = norra::platform::utf8ToGbk(argv[++i]);
      proxy.user = norra::platform::utf8ToGbk(argv[++i]);
      proxy.pwd = norra::platform::utf8ToGbk(argv[++i]);
      options.newProxy = proxy;
    } else if (arg == "--use-proxy" || arg == "--no-proxy") {
      options.useProxy = arg == "--use-proxy";
    } else if (arg == "--yes") {
      options.answerYes = true;
    } else if (arg == "--server" && more(1)) {
      options.server = argv[++i];
    } else if (arg == "--sites") {
      options.list = norra::app::ListRequest{norra::protocol::RequestKind::SiteList, 0};
    } else if (arg == "--categories") {
      options.list = norra::app::ListRequest{norra::protocol::RequestKind::CategoryList, 0};
    } else if (arg == "--files" && more(1)) {
      options.list =
          norra::app::ListRequest{norra::protocol::RequestKind::FileList, std::atoi(argv[++i])};
    } else if (arg == "--start") {
      options.start = true;
    } else if (arg == "--choose-folder" && more(1)) {
      std::error_code error;
      options.folders.push_back(
          norra::platform::localPath(std::filesystem::absolute(argv[++i], error)));
    } else if ((arg == "--walk" || arg == "--update") && more(1)) {
      std::string_view kind = argv[++i];
      if (kind != "latest" && kind != "custom") {
        return refuse(std::string(arg) + " takes latest or custom, not \"" + std::string(kind) +
                      "\"");
      }
      if (!options.walk) options.walk.emplace();
      options.walk->custom = kind == "custom";
      options.walk->update = arg == "--update";
    } else if (arg == "--answer" && more(1)) {
      std::string_view rule = argv[++i];
      std::size_t equals = rule.rfind('=');
      std::string_view answer =
          equals == std::string_view::npos ? std::string_view() : rule.substr(equals + 1);
      if (equals == 0 || (answer != "yes" && answer != "no")) {
        return refuse("--answer takes TEXT=yes or TEXT=no, not \"" + std::string(rule) + "\"");
      }
      options.answers.emplace_back(norra::platform::utf8ToGbk(std::string(rule.substr(0, equals))),
                                   answer == "yes");
    } else if (arg == "--category" && more(1)) {
      if (!options.walk) options.walk.emplace();
      options.walk->category = norra::platform::utf8ToGbk(argv[++i]);
    } else if (arg == "--store-folder" && more(1)) {
      if (!options.walk) options.walk.emplace();
      std::error_code error;
      options.walk->storeFolder =
          norra::platform::localPath(std::filesystem::absolute(argv[++i], error));
    } else if (arg == "--select" && more(1)) {
      if (!options.walk) options.walk.emplace();
      if (!parseSelection(argv[++i], *options.walk)) {
        return refuse("--select takes all, none or file types such as exe,fne");
      }
    } else if (arg == "--mode" && more(1)) {
      if (!options.walk) options.walk.emplace();
      if (!parseMode(argv[++i], *options.walk)) {
        return refuse("--mode takes update, download or cancel, not \"" + std::string(argv[i]) +
                      "\"");
      }
    } else if (arg == "--self-update" && more(1)) {
      std::string_view answer = argv[++i];
      if (answer != "yes" && answer != "no") {
        return refuse("--self-update takes yes or no, not \"" + std::string(answer) + "\"");
      }
      options.selfUpdate = answer == "yes";
    } else if (arg == "--latest") {
      options.list = norra::app::ListRequest{norra::protocol::RequestKind::LibraryList, 0};
    } else {
      // A known option without its values, or something that is no option.
      return refuse("unknown option or missing value: " + std::string(arg));
    }
  }
  int actions = options.list.has_value() + options.start + options.walk.has_value();
  if (actions > 1)
    return refuse(
        "give one of --sites, --categories, --files, --latest, --start, "
        "--walk or --update, not several");
  if (actions > 0 && options.server.empty()) return refuse("--server ROOT is needed");
  if (actions == 0 && !options.server.empty()) {
    return refuse("--server needs something to do: a list, --start, --walk or --update");
  }
  return {options, {}};
}

// Our literals are GBK (the execution charset); the terminal wants UTF-8.
std::string utf8(const std::string& gbk) { return norra::platform::gbkToUtf8(gbk); }

// --set-proxy and --use-proxy do what a user does in the proxy window, on an
// in-memory one with the window's own handlers: type the four values (the
// box set as asked, or as stored) and press 保存设置; or click 使用代理 into
// the asked state, which writes it even when it was stored already. Prints
// the window's failure messages; true when there were none.
bool saveThroughProxyWindow(const Options& options, const std::string& runDir,
                            norra::platform::PrivateProfile& profile,
                            norra::platform::FileSystem& files) {
  namespace names = norra::shell::proxy_controls;
  norra::platform::MemoryView window(norra::shell::proxySettingsWindowLayout());
  norra::shell::SettingsPlace place{runDir, profile, files, window};
  norra::shell::Settings shown = norra::shell::ReadProxySettings(place);
  norra::shell::openProxySettingsWindow(window, runDir, profile, files, shown);
  if (options.newProxy) {
    norra::shell::Settings typed = *options.newProxy;
    typed.memory = options.useProxy.value_or(shown.memory);
    norra::shell::showProxySettings(window, typed);
    window.click(names::kSave);
  } else {
    window.setChecked(names::kUseProxy, !*options.useProxy);
    window.click(names::kUseProxy);
  }
  for (const auto& message : window.messages()) {
    std::cerr << "[" << utf8(message.caption) << "] " << utf8(message.text) << '\n';
  }
  return window.messages().empty();
}

}  // namespace

int main(int argc, char** argv) {
  Parsed parsed = parse(argc, argv);
  if (!parsed.options) {
    std::cerr << "norra-updater: " << parsed.problem << "\n\n" << kUsage;
    return norra::app::kExitUsage;
  }
  std::optional<Options>& options = parsed.options;
  auto profile = norra::platform::makeSystemPrivateProfile();
  auto files = norra::platform::makeSystemFileSystem();
  norra::app::ConsoleMessages messages(options->answerYes);
  std::error_code error;
  std::filesystem::path runDir = std::filesystem::absolute(options->runDir, error);
  norra::shell::SettingsPlace place{norra::platform::localPath(runDir), *profile, *files, messages};

  norra::app::ConsoleStartupOptions startup{norra::platform::localPath(runDir),
                                            options->server,
                                            options->folders,
                                            options->answerYes,
                                            options->answers,
                                            options->selfUpdate};
  if (options->start) return norra::app::runConsoleStartup(startup, std::cout);
  if (options->walk) {
    options->walk->startup = startup;
    return norra::app::runConsoleWizard(*options->walk, std::cout);
  }
  std::cout << utf8(norra::shell::MainWindowCaption()) << '\n';
  bool saved = true;
  if (options->newProxy || options->useProxy) {
    saved = saveThroughProxyWindow(*options, place.runDir, *profile, *files);
  }

  norra::shell::Settings settings = norra::shell::LoadSettings(place);
  std::cout << utf8("程序目录: ") << runDir.string() << '\n';
  if (settings.memory) {
    norra::platform::ProxyConfig proxy = norra::shell::ProxyFor(settings);
    std::cout << utf8("代理: ") << utf8(proxy.address)
              << (proxy.user.empty() ? "" : utf8(" 用户 ") + utf8(proxy.user)) << '\n';
  } else {
    std::cout << utf8("代理: 不使用") << '\n';
  }
  if (options->list) {
    auto fetcher = norra::platform::makeSystemHttpFetcher();
    if (settings.memory) norra::shell::ApplyProxy(settings, *fetcher);
    if (!norra::app::printList(*fetcher, options->server, *options->list, std::cout)) {
      return norra::app::kExitStopped;
    }
  }
  return saved ? norra::app::kExitDone : norra::app::kExitStopped;
}
