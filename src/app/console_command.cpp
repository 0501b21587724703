/*
 * Turns an unattended run's command line into Options, refusing a malformed value or a mix of
 * actions with a message and the usage, then runs it. Without a start-up action it shows the
 * program folder's settings, may first change the proxy through an in-memory proxy window, and may
 * print one server list. Every other run first claims the program folder's lock, then hands one
 * ConsoleStartupOptions to the start-up alone (--start) or to the wizard (--walk, --update,
 * --check). FrontEnd decides whether --run-dir is allowed, which server is the default and whether
 * self-update is on. argumentsForLog renders the arguments for a log with the proxy password
 * hidden.
 */
#include "app/console_command.h"

#include <cstdlib>
#include <filesystem>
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
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "shell/proxy_window.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/version.h"

namespace norra::app {
namespace {

// The forms of the command line; "--run-dir" only for the console front end.
constexpr std::string_view kForms =
    "  [--yes] [--quiet] [--set-proxy HOST PORT USER PASSWORD] [--use-proxy | --no-proxy]\n"
    "  [--server ROOT (--sites | --categories | --files ID | --latest)]\n"
    "  [--server ROOT --start [--choose-folder DIR]...]\n"
    "  [--server ROOT --check]\n"
    "  [--server ROOT (--walk | --update) latest|custom [--category NAME]\n"
    "   [--select all|none|TYPE,TYPE...] [--mode update|download|cancel]\n"
    "   [--store-folder DIR] [--answer TEXT=yes|no]...]\n";

constexpr std::string_view kOptions =
    "  --use-proxy     turn the proxy on; --no-proxy turns it off\n"
    "  --set-proxy     store the four proxy values (scrambled) in VOV.ini\n"
    "  --yes           answer Yes to every question\n"
    "  --quiet         print nothing but a wrong command line or a refused start;\n"
    "                  the exit code tells the outcome\n"
    "  --server ROOT   the update server's root, e.g. http://127.0.0.1:8080\n"
    "  --sites, --categories, --files ID, --latest\n"
    "                  print that list of the server\n"
    "  --start         run the updater's start-up up to its first page, unattended\n"
    "  --choose-folder DIR  the answer to the next folder dialog\n"
    "  --check         ask whether the newest release differs from the installation;\n"
    "                  changes nothing: exits 0 when an update is available, 3 when\n"
    "                  the installation is the newest release already\n"
    "  --walk KIND     run the start-up, then the wizard to the download page with the\n"
    "                  newest release (latest) or one category (custom), printing each page\n"
    "  --category NAME the category of a custom walk (default: the first)\n"
    "  --select WHAT   the rows to tick: all (default), none, or file types such as exe,fne\n"
    "  --mode MODE     the answer of the custom choice window (default: update)\n"
    "  --update KIND   as --walk, then download, install, report and write updata.log;\n"
    "                  exits 1 when any file failed\n"
    "  --store-folder DIR  custom: on the download page, change the storage folder to DIR\n"
    "  --answer TEXT=yes|no  the answer to questions whose text holds TEXT (before --yes)\n"
    "  --self-update yes|no  when the server offers a newer updater, download it and\n"
    "                  replace this program; no: go on without it\n"
    "exit codes: 0 done (--check: an update is available), 1 a file failed to download\n"
    "  or install, 2 a wrong command line, 3 the installation is the newest release\n"
    "  already, 4 the run ended early (start-up, a list, a refused release, a question\n"
    "  answered no), 5 another run of the updater holds its program folder\n";

// The --run-dir form and its explanation appear only for the console front end (empty
// executablePath), because the Windows program refuses that option; the last line reports the
// front end's own self-update default.
std::string usage(const FrontEnd& frontEnd) {
  std::string text = "usage: " + frontEnd.programName;
  text += frontEnd.executablePath.empty() ? " [--run-dir DIR]\n" : "\n";
  text += kForms;
  if (frontEnd.executablePath.empty()) {
    text += "  --run-dir DIR   the program folder holding VOV.ini (default: the current folder)\n";
  }
  text += kOptions;
  text += frontEnd.selfUpdateByDefault ? "  (--self-update: yes when not given)\n"
                                       : "  (--self-update: no when not given)\n";
  return text;
}

struct Options {
  std::optional<std::filesystem::path> runDir;
  std::optional<shell::Settings> newProxy;
  std::optional<bool> useProxy;
  bool answerYes = false;
  bool quiet = false;
  std::string server;
  std::optional<ListRequest> list;
  bool start = false;
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, bool>> answers;
  std::optional<ConsoleWizardOptions> walk;
  bool check = false;
  std::optional<bool> selfUpdate;
};

using WalkOptions = ConsoleWizardOptions;

// Any word other than all or none is read as comma-separated file types. Empty pieces are skipped,
// so "exe,,fne," gives exe and fne, while "," gives no type and is refused.
bool parseSelection(std::string_view text, WalkOptions& walk) {
  if (text == "all") {
    walk.selection = WalkOptions::Selection::All;
  } else if (text == "none") {
    walk.selection = WalkOptions::Selection::None;
  } else {
    walk.selection = WalkOptions::Selection::Types;
    std::size_t from = 0;
    // The bound is <= rather than < so that the piece after the last comma is still taken; from
    // then becomes size + 1 and the loop ends.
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

// An unknown word returns false and leaves walk.mode as it was; parse then refuses the command
// line.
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
  // Set only when parsing succeeded, and problem is then empty; when it is unset, problem says
  // what was wrong.
  std::optional<Options> options;
  std::string problem;
};

// Command-line words are UTF-8 on both systems; paths take them as such.
std::filesystem::path pathFromUtf8(const std::string& text) {
  // Reinterpreting the bytes as char8_t makes std::filesystem read them as UTF-8 instead of in the
  // system's narrow encoding.
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// This is the reverse of pathFromUtf8, giving the path's UTF-8 bytes in a plain std::string for
// printing.
std::string utf8Of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// A folder named on the command line, as a local path.
std::string localFolder(const std::string& utf8) {
  // The error_code overload does not throw; on failure std::filesystem::absolute returns an empty
  // path, and that empty path is what gets converted.
  std::error_code error;
  return platform::localPath(std::filesystem::absolute(pathFromUtf8(utf8), error));
}

// Reads the arguments in one pass. Each option needs its values to follow, checked with more();
// otherwise it falls through to the final refusal. A repeated option overwrites the earlier one (a
// later list kind replaces an earlier one), except --choose-folder and --answer, which accumulate
// in order. The checks on combinations only come after the loop.
Parsed parse(const std::vector<std::string>& args, const FrontEnd& frontEnd) {
  Options options;
  auto refuse = [](std::string problem) { return Parsed{std::nullopt, std::move(problem)}; };
  std::size_t count = args.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view arg = args[i];
    // more(n) is true when n values follow position i: with count 3 and i 1, more(1) holds because
    // index 2 exists, and more(2) fails.
    auto more = [&](std::size_t wanted) { return i + wanted < count; };
    if (arg == "--run-dir" && more(1)) {
      // The Windows program's folder is fixed to its own, so asking for another one is refused
      // rather than ignored.
      if (!frontEnd.executablePath.empty()) {
        return refuse("--run-dir: the program folder is the folder this program is in");
      }
      options.runDir = pathFromUtf8(args[++i]);
    } else if (arg == "--set-proxy" && more(4)) {
      shell::Settings proxy;
      // Values typed at a terminal are UTF-8; the program's texts are GBK.
      proxy.server = platform::utf8ToGbk(args[++i]);
      proxy.port = platform::utf8ToGbk(args[++i]);
      proxy.user = platform::utf8ToGbk(args[++i]);
      proxy.pwd = platform::utf8ToGbk(args[++i]);
      options.newProxy = proxy;
    } else if (arg == "--use-proxy" || arg == "--no-proxy") {
      options.useProxy = arg == "--use-proxy";
    } else if (arg == "--yes") {
      options.answerYes = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--server" && more(1)) {
      options.server = args[++i];
    } else if (arg == "--sites") {
      options.list = ListRequest{protocol::RequestKind::SiteList, 0};
    } else if (arg == "--categories") {
      options.list = ListRequest{protocol::RequestKind::CategoryList, 0};
    } else if (arg == "--files" && more(1)) {
      // std::atoi gives 0 for a value that is not a number, so "--files abc" asks for the file
      // list of id 0 instead of being refused.
      options.list = ListRequest{protocol::RequestKind::FileList, std::atoi(args[++i].c_str())};
    } else if (arg == "--latest") {
      options.list = ListRequest{protocol::RequestKind::LibraryList, 0};
    } else if (arg == "--start") {
      options.start = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--choose-folder" && more(1)) {
      options.folders.push_back(localFolder(args[++i]));
    } else if ((arg == "--walk" || arg == "--update") && more(1)) {
      std::string_view kind = args[++i];
      if (kind != "latest" && kind != "custom") {
        return refuse(std::string(arg) + " takes latest or custom, not \"" + std::string(kind) +
                      "\"");
      }
      // --walk and --update share one walk; a later one replaces the kind and the update flag but
      // keeps --category, --select, --mode and --store-folder given before or after it.
      if (!options.walk) options.walk.emplace();
      options.walk->custom = kind == "custom";
      options.walk->update = arg == "--update";
    } else if (arg == "--answer" && more(1)) {
      std::string_view rule = args[++i];
      // rfind splits at the last '=', so the text itself may contain '=': "a=b=yes" matches
      // questions holding "a=b". Without '=', answer stays empty and the rule is refused; equals 0
      // refuses an empty text.
      std::size_t equals = rule.rfind('=');
      std::string_view answer =
          equals == std::string_view::npos ? std::string_view() : rule.substr(equals + 1);
      if (equals == 0 || (answer != "yes" && answer != "no")) {
        return refuse("--answer takes TEXT=yes or TEXT=no, not \"" + std::string(rule) + "\"");
      }
      options.answers.emplace_back(platform::utf8ToGbk(std::string(rule.substr(0, equals))),
                                   answer == "yes");
    } else if (arg == "--category" && more(1)) {
      if (!options.walk) options.walk.emplace();
      options.walk->category = platform::utf8ToGbk(args[++i]);
    } else if (arg == "--store-folder" && more(1)) {
      if (!options.walk) options.walk.emplace();
      options.walk->storeFolder = localFolder(args[++i]);
    } else if (arg == "--select" && more(1)) {
      if (!options.walk) options.walk.emplace();
      if (!parseSelection(args[++i], *options.walk)) {
        return refuse("--select takes all, none or file types such as exe,fne");
      }
    } else if (arg == "--mode" && more(1)) {
      if (!options.walk) options.walk.emplace();
      if (!parseMode(args[++i], *options.walk)) {
        // args[i] is the mode word here, because i was already advanced by the call above.
        return refuse("--mode takes update, download or cancel, not \"" + args[i] + "\"");
      }
    } else if (arg == "--self-update" && more(1)) {
      std::string_view answer = args[++i];
      if (answer != "yes" && answer != "no") {
        return refuse("--self-update takes yes or no, not \"" + std::string(answer) + "\"");
      }
      options.selfUpdate = answer == "yes";
    } else {
      // A known option without its values, or something that is no option.
      return refuse("unknown option or missing value: " + std::string(arg));
    }
  }
  // --category, --select, --mode and --store-folder make a walk's options;
  // with --check they have no walk to belong to.
  bool walk = options.walk.has_value() && !options.check;
  // Adding the bools counts the actions asked. A walk is not counted under --check, so that check
  // plus walk options reach the dedicated message below instead of "not several".
  int actions = options.list.has_value() + options.start + walk + options.check;
  if (options.check && options.walk) {
    return refuse(
        "--check takes no --walk, --update, --category, --select, --mode or --store-folder");
  }
  if (actions > 1) {
    return refuse(
        "give one of --sites, --categories, --files, --latest, --start, --check, "
        "--walk or --update, not several");
  }
  // A proxy change with no action and no --server passes, and runs the settings-only path.
  if (actions == 0 && !options.server.empty()) {
    return refuse("--server needs something to do: a list, --start, --check, --walk or --update");
  }
  // Example: with --latest and no --server, the front end's defaultServer fills in; if that is
  // also empty, the run is refused.
  if (actions > 0 && options.server.empty()) {
    if (frontEnd.defaultServer.empty()) return refuse("--server ROOT is needed");
    options.server = frontEnd.defaultServer;
  }
  return {options, {}};
}

// --set-proxy and --use-proxy do what a user does in the proxy window, on an
// in-memory one with the window's own handlers: type the four values (the
// box set as asked, or as stored) and press 保存设置; or click 使用代理 into
// the asked state, which writes it even when it was stored already. Prints
// the window's failure messages; true when there were none.
bool saveThroughProxyWindow(const Options& options, const std::string& runDir,
                            platform::PrivateProfile& profile, platform::FileSystem& files,
                            std::ostream& problems) {
  namespace names = shell::proxy_controls;
  // The window is built from the real layout and filled from the stored settings, so its own
  // handlers validate and write exactly as they do for a user.
  platform::MemoryView window(shell::proxySettingsWindowLayout());
  shell::SettingsPlace place{runDir, profile, files, window};
  shell::Settings shown = shell::ReadProxySettings(place);
  shell::openProxySettingsWindow(window, runDir, profile, files, shown);
  if (options.newProxy) {
    shell::Settings typed = *options.newProxy;
    // Without --use-proxy or --no-proxy, the box keeps its stored state while the four values are
    // replaced.
    typed.memory = options.useProxy.value_or(shown.memory);
    shell::showProxySettings(window, typed);
    window.click(names::kSave);
  } else {
    // This branch runs only when useProxy is set, because the caller enters only with newProxy or
    // useProxy. Setting the box to the opposite state first makes the click toggle it to the asked
    // state, so its handler always runs and writes.
    window.setChecked(names::kUseProxy, !*options.useProxy);
    window.click(names::kUseProxy);
  }
  // The in-memory window collects what a real one would show as message boxes; each one counts as
  // a failure.
  for (const auto& message : window.messages()) {
    problems << "[" << utf8(message.caption) << "] " << utf8(message.text) << '\n';
  }
  return window.messages().empty();
}

// The program folder: the Windows program's own, else --run-dir or the
// current folder.
std::string programFolder(const Options& options, const FrontEnd& frontEnd) {
  if (!frontEnd.executablePath.empty()) {
    // The Windows path separates with backslashes; a path with none gives the current folder ".".
    std::size_t slash = frontEnd.executablePath.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : frontEnd.executablePath.substr(0, slash);
  }
  std::error_code error;
  return platform::localPath(
      std::filesystem::absolute(options.runDir.value_or(std::filesystem::current_path()), error));
}

// Shows the settings of the program folder, after changing them when asked,
// and prints a list of the server when one is asked for.
int runSettingsAndLists(const Options& options, const std::string& runDir, RunOutput& output) {
  // The proxy is saved before LoadSettings so that the settings shown, and the proxy a list fetch
  // uses, already include the change. A failed list returns kExitStopped at once; otherwise a
  // failed save still lets the settings and the list print before returning kExitStopped.
  std::ostream& out = output.lines();
  auto profile = platform::makeSystemPrivateProfile();
  auto files = platform::makeSystemFileSystem();
  ConsoleMessages messages(options.answerYes, output.problems());
  shell::SettingsPlace place{runDir, *profile, *files, messages};
  out << utf8(shell::MainWindowCaption()) << '\n';
  bool saved = true;
  if (options.newProxy || options.useProxy) {
    saved = saveThroughProxyWindow(options, place.runDir, *profile, *files, output.problems());
  }
  shell::Settings settings = shell::LoadSettings(place);
  out << utf8("程序目录: ") << utf8Of(platform::nativePath(runDir)) << '\n';
  if (settings.memory) {
    platform::ProxyConfig proxy = shell::ProxyFor(settings);
    out << utf8("代理: ") << utf8(proxy.address)
        << (proxy.user.empty() ? "" : utf8(" 用户 ") + utf8(proxy.user)) << '\n';
  } else {
    out << utf8("代理: 不使用") << '\n';
  }
  if (options.list) {
    auto fetcher = platform::makeSystemHttpFetcher();
    // The fetcher goes through the proxy only when the settings turn it on.
    if (settings.memory) shell::ApplyProxy(settings, *fetcher);
    if (!printList(*fetcher, options.server, *options.list, out)) return kExitStopped;
  }
  return saved ? kExitDone : kExitStopped;
}

}  // namespace

// The first --set-proxy marks the word four places later; that word becomes "***" and the mark is
// cleared, so a later --set-proxy is masked too. Example: "--set-proxy h 8080 u pw" logs
// "--set-proxy h 8080 u ***". With fewer than four values after it, nothing is masked.
std::string argumentsForLog(const std::vector<std::string>& arguments) {
  // --set-proxy HOST PORT USER PASSWORD: the password is the fourth value.
  constexpr std::size_t kPasswordOffset = 4;
  std::string line;
  std::size_t hidden = arguments.size();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--set-proxy" && hidden == arguments.size()) hidden = i + kPasswordOffset;
    if (!line.empty()) line += ' ';
    line += i == hidden ? std::string("***") : arguments[i];
    if (i == hidden) hidden = arguments.size();
  }
  return line;
}

int runCommandLine(const std::vector<std::string>& arguments, const FrontEnd& frontEnd,
                   RunOutput& output) {
  // Quiet is not applied yet, so a wrong command line is printed even with --quiet, as the usage
  // promises.
  Parsed parsed = parse(arguments, frontEnd);
  if (!parsed.options) {
    output.problems() << frontEnd.programName << ": " << parsed.problem << "\n\n"
                      << usage(frontEnd) << std::flush;
    return kExitUsage;
  }
  Options& options = *parsed.options;
  output.setQuiet(options.quiet);
  std::string runDir = programFolder(options, frontEnd);
  // Only runs that need the start-up take the folder lock; settings and lists run without it.
  bool runsStartup = options.start || options.check || options.walk.has_value();
  if (!runsStartup) return runSettingsAndLists(options, runDir, output);

  // One run per program folder, decided before anything else: a second run
  // ends at once with its own exit code, so a scheduler can tell "busy" from
  // "failed". The start-up takes this lock itself too; here it is taken
  // first and handed to it. A lock the system cannot set up (a read-only
  // folder) does not stop the run, as in the start-up.
  platform::InstanceClaim lock = platform::claimLockFile(runDir + "\\" + shell::kRunLockName);
  if (lock.result == platform::InstanceClaimResult::kAnotherInstanceRuns) {
    output.problems() << frontEnd.programName << ": " << utf8("程序已运行") << ": "
                      << "another run holds " << utf8Of(platform::nativePath(runDir)) << std::endl;
    return kExitLocked;
  }
  ConsoleStartupOptions startup;
  startup.runDir = runDir;
  startup.serverRoot = options.server;
  startup.folders = options.folders;
  startup.answerYes = options.answerYes;
  startup.answers = options.answers;
  // --self-update yes or no overrides the front end's default.
  startup.selfUpdate = options.selfUpdate.value_or(frontEnd.selfUpdateByDefault);
  startup.executablePath = frontEnd.executablePath;
  startup.runFolderLockHeld = lock.result == platform::InstanceClaimResult::kClaimed;
  if (options.start) {
    int code = runConsoleStartup(startup, output.lines());
    output.lines().flush();
    return code;
  }
  // --check alone leaves walk unset, so the wizard gets default options with check turned on.
  ConsoleWizardOptions walk = options.walk.value_or(ConsoleWizardOptions{});
  walk.startup = startup;
  walk.check = options.check;
  int code = runConsoleWizard(walk, output);
  output.lines().flush();
  return code;
}

}  // namespace norra::app
