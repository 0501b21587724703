// The start-up as a user meets it, with the in-memory view: against the
// reference server where with_servers.sh names one, and against scripted
// answers for the edge cases.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "fakes.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "platform/single_instance.h"
#include "protocol/answer.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "protocol/release_statement.h"
#include "shell/install_dir.h"
#include "shell/release_check.h"
#include "shell/self_update.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "support/signed_statement.h"
#include "support/temp_dir.h"
#include "transfer/test_http_server.h"
#include "wizard/main_window_layout.h"

namespace norra::shell {
namespace {

using platform::MemoryView;
// This is the view's name for the site list. Every row, tick, cell and column check below
// addresses the list by this name.
const std::string kSites = "超级列表框_站点";

// Returns an empty string when the variable is unset, so callers treat an unset and an empty
// variable alike.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The separator goes only between pieces. For example, {"a","b","c"} with "|" gives "a|b|c", a
// single piece comes back unchanged, and an empty vector gives "".
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    out += (i ? std::string(separator) : "") + pieces[i];
  return out;
}

// A scrambled list answer: four header sections, the columns, the records.
std::string answerBody(const std::vector<std::string>& columns,
                       const std::vector<std::vector<std::string>>& records) {
  // Each column row is the column name followed by "|100|0". The second field is the width the
  // page uses, so the first shown column here comes out 101 after start-up widens it by one pixel.
  std::vector<std::string> rows;
  for (const std::string& column : columns) rows.push_back(column + "|100|0");
  // The four header sections only have to be present, since nothing checked here depends on their
  // text. The fifth section holds all the column rows, and every record then follows as a section
  // of its own.
  std::vector<std::string> sections = {"1", "2", "3", "4", joined(rows, protocol::kFieldSeparator)};
  for (const auto& record : records) sections.push_back(joined(record, protocol::kFieldSeparator));
  // The whole text is scrambled as a real answer would be; FailureAnswersAreShownWhole shows that
  // an unscrambled page is not read as a list.
  return protocol::scrambleBytes(joined(sections, protocol::kSectionSeparator));
}

// The eight columns of the default answer. The first page shows four of them plus its own speed
// column, which makes the five columns checked below. SiteListTest shows that without the
// description column the sites cannot be chosen.
const std::vector<std::string> kSiteColumns = {"id",     "站点名称", "城市",     "评分",
                                               "提供者", "站点地址", "测速地址", "站点描述"};

// Each test gets a fresh temporary program folder with an existing installation folder "Norra", a
// registry value pointing into it and a fetcher scripted with a two-site list. The root is port 1
// on loopback, which the proxy test relies on being unreachable.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() {
    installDir = run.local("Norra");
    files->createDirectoryPath(installDir);
    // The value names the installation's lib subfolder with backslashes on every platform.
    // Start-up takes the folder above it, so installDir + "\\" is expected afterwards.
    registry.values[{kInstallKey, kInstallValue}] = installDir + "\\lib\\";
    // The key is the exact URL built from the current root. The first site's address lacks a
    // trailing slash and the second has one, so tests can check that siteBase ends in exactly one
    // "/".
    fetcher.bodies[protocol::siteListUrl(addresses(), protocol::kSiteListId)] = answerBody(
        kSiteColumns, {{"1", "主站", "北京", "5", "甲", "http://a.example/x", "t", "主站说明"},
                       {"2", "镜像", "上海", "4", "乙", "http://b.example/", "t", "镜像说明"}});
  }

  // Recomputed from root on every call, so a test that changes root also changes every URL it
  // derives.
  protocol::ServerAddresses addresses() const { return protocol::serverAddressesFor(root); }

  // The services of one start-up; by default this test's view, registry
  // and program folder.
  ShellServices services(platform::UserRegistry& reg, platform::HttpFetcher& fetch) {
    // The executable sits in the temporary program folder under exeName, and start-up checks that
    // name before anything else (see AWrongFileNameStopsBeforeTheInstanceGuard).
    return servicesFor(view, reg, fetch, run.local(exeName));
  }
  // Lets a test run a second start-up with its own view and executable while sharing files,
  // profile, opener and the claim callback. The callback records every name it is asked for and
  // answers with claimAnswer, so no real named guard is involved.
  ShellServices servicesFor(MemoryView& shown, platform::UserRegistry& reg,
                            platform::HttpFetcher& fetch, const std::string& executable) {
    ShellServices made{shown,
                       *files,
                       *profile,
                       reg,
                       fetch,
                       opener,
                       executable,
                       root,
                       [this](const std::string& name) {
                         claimedNames.push_back(name);
                         return claimAnswer;
                       },
                       nullptr};
    made.pause = [](std::chrono::milliseconds) {};  // no real waits in tests
    return made;
  }

  // Uses the fixture's own state, so a test can inspect state or call later handlers on it after
  // start-up returns.
  Outcome start() { return RunStartup(state, services(registry, fetcher)); }

  std::vector<std::string> messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : view.messages()) texts.push_back(shown.text);
    return texts;
  }

  testing::TempDir run;
  std::string installDir;
  std::string root = "http://127.0.0.1:1";
  std::string exeName = "Norra在线升级.exe";
  // A view keeps its messages, prompts and shaping, so each extra run in a test builds a view of
  // its own.
  MemoryView view{wizard::mainWindowLayout()};
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  // Tests read back the values map and the writes list; a write shows as the last entry of writes.
  testing::MemoryRegistry registry;
  testing::TableFetcher fetcher;
  testing::RecordingOpener opener;
  std::vector<std::string> claimedNames;
  // Set to false to act as though another instance already holds the guard.
  bool claimAnswer = true;
  StartupState state;
};

TEST_F(StartupTest, ReachesTheFirstPageWithTheSitesShown) {
  ASSERT_EQ(start(), Outcome::Continue);
  EXPECT_EQ(view.caption(), "Norra在线升级(1.51测试版)");
  // The storage folder is created in the program folder beside the executable, not in the
  // installation folder.
  EXPECT_EQ(files->attributesOf(run.local("kodoLibUpdata")), platform::attributes::kDirectory);
  EXPECT_TRUE(view.shaped());
  // Both folders are kept with one trailing backslash, the form later code joins file names onto.
  EXPECT_EQ(state.storeFolder, run.local("kodoLibUpdata") + "\\");
  EXPECT_EQ(state.installDir, installDir + "\\");
  EXPECT_EQ(view.text("编辑框_安装目录"), installDir + "\\");
  // Start-up asks for the guard exactly once, under this fixed name.
  EXPECT_EQ(claimedNames, (std::vector<std::string>{"myappname"}));

  ASSERT_EQ(view.rowCount(kSites), 2);
  // After start-up only the first site carries a tick.
  EXPECT_TRUE(view.rowChecked(kSites, 0));
  EXPECT_FALSE(view.rowChecked(kSites, 1));
  // The shown columns are name, city, rating, provider and speed, so column 3 of row 1 is the
  // second site's provider.
  EXPECT_EQ(view.cell(kSites, 1, 3), "乙");
  EXPECT_EQ(view.text("标签_站点信息描述"), "主站说明");
  EXPECT_EQ(state.sites.siteBase, "http://a.example/x/");
  EXPECT_EQ(view.status(wizard::kStatusPart), "共有2个站点支持升级");
  EXPECT_EQ(view.text("标签_实时报告"), "共有2个站点支持升级");
  EXPECT_EQ(view.focused(), kSites);
  // Both the label and the main window itself are painted white, 0xFFFFFF.
  EXPECT_EQ(view.background("标签_Norra安装目录"), 0xFFFFFFu);
  EXPECT_EQ(view.background(wizard::mainWindowLayout().name), 0xFFFFFFu);
  std::vector<platform::ListColumn> columns = view.columns(kSites);
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[0].title, "站点名称");
  EXPECT_EQ(columns[0].width, 101);  // widened by one pixel at the end
  EXPECT_EQ(columns[4].title, "速度(KB/S)");
  EXPECT_TRUE(view.enabled("超级按钮_下一步"));
  // The streamed text is evaluated only when the check fails, so front() runs only when at least
  // one message exists.
  EXPECT_TRUE(view.messages().empty()) << messageTexts().front();
  // Once every fetch has been answered, the run no longer counts as busy, so an exit would be
  // allowed.
  EXPECT_TRUE(state.networkIdle());
}

TEST_F(StartupTest, ReusesAnExistingStorageFolderAndReportsAFileInItsWay) {
  // The folder already exists, and start-up reuses it without a message.
  ASSERT_TRUE(files->createDirectoryPath(run.local("kodoLibUpdata")));
  ASSERT_EQ(start(), Outcome::Continue);
  EXPECT_TRUE(view.shaped());

  // A second program folder where a file takes the storage folder's name.
  testing::TempDir other;
  MemoryView second{wizard::mainWindowLayout()};
  // A plain file under the storage folder's name makes creating the folder fail in this second
  // program folder.
  ASSERT_TRUE(files->writeFile(other.local("kodoLibUpdata"), "a file"));
  StartupState state2;
  // The second run shares registry and fetcher with the first, so it finds the same installation
  // and the same list.
  ASSERT_EQ(RunStartup(state2, servicesFor(second, registry, fetcher, other.local(exeName))),
            Outcome::Continue);
  ASSERT_FALSE(second.messages().empty());
  EXPECT_EQ(second.messages()[0].text, "创建目录失败！");
  EXPECT_EQ(second.messages()[0].caption, "错误");
  // After the failure the window is not shaped, yet the run still loads the sites.
  EXPECT_FALSE(second.shaped());
  EXPECT_EQ(second.rowCount(kSites), 2);  // the start-up went on
}

TEST_F(StartupTest, AWrongFileNameStopsBeforeTheInstanceGuard) {
  // The name check is exact and case-sensitive, extension included, so a lower-case first letter,
  // a copy suffix or ".EXE" is each refused.
  for (const char* name : {"norra在线升级.exe", "Norra在线升级(1).exe", "Norra在线升级.EXE"}) {
    exeName = name;
    MemoryView fresh{wizard::mainWindowLayout()};
    StartupState freshState;
    EXPECT_EQ(RunStartup(freshState, servicesFor(fresh, registry, fetcher, run.local(exeName))),
              Outcome::EndProcess)
        << name;
    ASSERT_EQ(fresh.messages().size(), 1u);
    EXPECT_EQ(fresh.messages()[0].text,
              "为了保证升级成功不允许修改文件名，文件名应该为[Norra在线升级.exe]。");
    EXPECT_EQ(fresh.messages()[0].style, 16);
    EXPECT_EQ(fresh.messages()[0].caption, "错误：");
  }
  // A refused name stops the run before the guard is claimed and before any request goes out.
  EXPECT_TRUE(claimedNames.empty());
  EXPECT_TRUE(fetcher.fetched.empty());
}

TEST_F(StartupTest, ASecondInstanceIsToldAndEnds) {
  // The claim callback now reports that another instance runs.
  claimAnswer = false;
  EXPECT_EQ(start(), Outcome::EndProcess);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "程序已运行");
  EXPECT_EQ(view.messages()[0].style, 48);
  EXPECT_EQ(view.messages()[0].caption, "信息：");
  // The update check ran before the guard; the site list did not.
  EXPECT_EQ(fetcher.fetched, (std::vector<std::string>{addresses().root + "update/update.txt"}));
}

// The named guard is per user and session: a run in another session (here:
// a guard that lets it pass) on the same program folder ran at once and the
// two destroyed each other's backups. The lock in the program folder stops
// it before the self-update can touch the folder.
TEST_F(StartupTest, ASecondRunOnTheSameProgramFolderIsToldAndEnds) {
  ASSERT_EQ(start(), Outcome::Continue);
  // A continuing run keeps its program-folder lock in state until the state lets it go.
  ASSERT_NE(state.runFolderLock, nullptr);
  std::size_t fetches = fetcher.fetched.size();

  // Same program folder and executable. The claim callback still answers yes, so only the folder
  // lock can stop this run.
  MemoryView second{wizard::mainWindowLayout()};
  StartupState secondState;
  EXPECT_EQ(RunStartup(secondState, servicesFor(second, registry, fetcher, run.local(exeName))),
            Outcome::EndProcess);
  ASSERT_EQ(second.messages().size(), 1u);
  EXPECT_EQ(second.messages()[0].text, "程序已运行");
  EXPECT_EQ(second.messages()[0].style, 48);
  EXPECT_EQ(second.messages()[0].caption, "信息：");
  EXPECT_EQ(fetcher.fetched.size(), fetches);  // not even the update check

  // Once the first run has ended, the folder is free again.
  state.runFolderLock.reset();
  MemoryView third{wizard::mainWindowLayout()};
  StartupState thirdState;
  EXPECT_EQ(RunStartup(thirdState, servicesFor(third, registry, fetcher, run.local(exeName))),
            Outcome::Continue);
  EXPECT_TRUE(third.messages().empty());
}

TEST_F(StartupTest, TheRealGuardRefusesASecondClaim) {
  // A random suffix keeps this name apart from other runs of the suite.
  std::string name = "norra-startup-test-" + std::to_string(std::random_device{}());
  // first holds its guard for the rest of the test, so the second claim with the same name meets
  // it.
  platform::InstanceClaim first = platform::claimSingleInstance(name);
  ASSERT_EQ(first.result, platform::InstanceClaimResult::kClaimed) << first.failure;
  EXPECT_EQ(platform::claimSingleInstance(name).result,
            platform::InstanceClaimResult::kAnotherInstanceRuns);
}

TEST_F(StartupTest, TheProxyOfVovIniServesEveryRequest) {
  SettingsPlace place{run.local(), *profile, *files, view};
  // The settings are saved with an empty host, port 3128 and user "u" into the program folder,
  // where start-up reads them.
  ASSERT_TRUE(SaveProxySettings(place, {"", "3128", "u", "p", true}));
  ASSERT_EQ(start(), Outcome::Continue);
  ASSERT_EQ(fetcher.proxies.size(), 1u);
  // Host and port are joined with ":" even when the host is empty. Exactly one proxy is set for
  // the whole run, not one per request.
  EXPECT_EQ(fetcher.proxies[0].address, ":3128");
  EXPECT_EQ(fetcher.proxies[0].user, "u");
}

TEST_F(StartupTest, RequestsTravelThroughTheProxyOfVovIni) {
  // The server root is unreachable: the site list can only arrive through
  // the loopback proxy, which answers it and remembers what it was asked.
  std::string siteAnswer =
      fetcher.bodies[protocol::siteListUrl(addresses(), protocol::kSiteListId)];
  testing::TestHttpServer proxy([&](const testing::HttpRequest& request,
                                    testing::Exchange& exchange) {
    std::string body = request.text.find("/sitelist.asp?") != std::string::npos ? siteAnswer : "";
    exchange.send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
  });
  SettingsPlace place{run.local(), *profile, *files, view};
  ASSERT_TRUE(SaveProxySettings(place, {"127.0.0.1", std::to_string(proxy.port()), "", "", true}));
  // The system HTTP client is used here instead of the scripted fetcher, so the saved proxy really
  // routes the traffic.
  auto real = platform::makeSystemHttpFetcher();
  ASSERT_EQ(RunStartup(state, servicesFor(view, registry, *real, run.local(exeName))),
            Outcome::Continue);
  EXPECT_EQ(view.rowCount(kSites), 2);
  bool sawSiteList = false;
  for (const testing::HttpRequest& request : proxy.requests()) {
    // A proxy is asked for the whole address.
    if (request.text.rfind("GET " + protocol::siteListUrl(addresses(), protocol::kSiteListId), 0) ==
        0) {
      sawSiteList = true;
    }
  }
  EXPECT_TRUE(sawSiteList);
}

TEST_F(StartupTest, ExitDuringAFetchIsRefusedAndAskedAfterwards) {
  // Atomic because the posted task sets it while the fetching side reads it in the wait loop
  // below.
  std::atomic<bool> pressed{false};
  bool exitDuringFetch = true;
  std::string siteUrl = protocol::siteListUrl(addresses(), protocol::kSiteListId);
  // The hook runs before the site-list answer is handed back. It posts the exit press to the view
  // and waits until that press has been handled, so the press is sure to fall inside the fetch. If
  // the view never ran posted work during the fetch, this wait would not end.
  fetcher.beforeAnswer = [&](const std::string& url) {
    if (url != siteUrl) return;
    // The user presses 退出 while the site list is being fetched.
    view.post([&] {
      exitDuringFetch = ConfirmExit(state, view);
      pressed = true;
    });
    while (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_EQ(start(), Outcome::Continue);
  // The press during the fetch is refused with a notice rather than a yes/no question.
  EXPECT_FALSE(exitDuringFetch);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "系统正在获取网络数据，会导致数据泄密，请稍候退出");
  EXPECT_EQ(view.messages()[0].style, 64);
  EXPECT_EQ(view.messages()[0].caption, "提示：");

  // Once the run is idle, exit asks a question, and with no scripted answer the view answers No.
  EXPECT_FALSE(ConfirmExit(state, view));  // unscripted: No
  EXPECT_EQ(view.messages().back().text, "确实要退出Norra升级系统?");
  EXPECT_EQ(view.messages().back().style, 292);
  EXPECT_EQ(view.messages().back().caption, "确认退出");
  // With Yes scripted, the window may close, and destroying it leaves exitRequested set.
  view.answerMessages({platform::kMessageResultYes});
  EXPECT_TRUE(MayCloseMainWindow(state, view));
  OnMainWindowDestroying(state);
  EXPECT_TRUE(state.exitRequested);
}

TEST_F(StartupTest, ExitBeforeTheFirstFetchIsRefused) {
  // Until the site list has been fetched the run counts as busy: an exit
  // pressed while, say, the installation-directory dialog is up must wait.
  StartupState early;
  // A state that has not fetched anything yet counts as busy, so exit is refused.
  EXPECT_FALSE(ConfirmExit(early, view));
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "系统正在获取网络数据，会导致数据泄密，请稍候退出");
}

TEST_F(StartupTest, AFatalErrorIsToldAndOpensTheHelpPage) {
  // The text passed in is appended after two fixed lines joined by "\r\n". The help page is then
  // opened once through the opener.
  OnFatalError("division by zero", view, opener);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(
      view.messages()[0].text,
      "由于系统异常，程序将停止运行，请重新启动更新！\r\n具体错误信息为：\r\ndivision by zero");
  EXPECT_EQ(view.messages()[0].caption, "信息：");
  EXPECT_EQ(opener.opened, (std::vector<std::string>{kFatalErrorPage}));
}

// The registry value and what start-up makes of it.
TEST_F(StartupTest, FindsTheInstallationDirectoryAsTheRegistryTells) {
  testing::TempDir other;
  std::string ide = other.local("IDE");
  ASSERT_TRUE(files->createDirectoryPath(ide));
  // One registry value and what start-up should make of it, along with the user's answers to the
  // folder dialogs.
  struct Case {
    std::string value;
    // Answers in dialog order, where "" cancels the dialog.
    std::vector<std::string> folders;  // the user's choices in the dialogs
    std::size_t dialogs;
    std::string installDir;
    std::string registryAfter;  // "" when unchanged
  };
  // A value ending in "\lib\" that names an existing folder is taken without a dialog. Other forms
  // are irregular and ask once, and cancelling keeps the folder they name if it exists. A missing
  // folder or an empty value needs a choice, and the choice is written back as "<folder>\lib\".
  const Case cases[] = {
      {ide + "\\lib\\", {}, 0, ide + "\\", ""},
      {ide + "\\", {""}, 1, ide + "\\", ""},  // irregular, kept
      {ide, {""}, 1, ide + "\\", ""},         // no trailing "\": irregular
      {ide + "\\LIB\\",
       {""},
       2,
       ide + "\\",
       ide + "\\lib\\"},  // case-sensitive: irregular, then missing
      {other.local("gone") + "\\lib\\", {ide}, 1, ide + "\\", ide + "\\lib\\"},
      {"", {ide}, 1, ide + "\\", ide + "\\lib\\"},
  };
  for (const Case& c : cases) {
    MemoryView fresh{wizard::mainWindowLayout()};
    fresh.chooseFolders(c.folders);
    testing::MemoryRegistry reg;
    reg.values[{kInstallKey, kInstallValue}] = c.value;
    // For the empty case the entry is removed entirely, so the registry has no value at all rather
    // than an empty one.
    if (c.value.empty()) reg.values.clear();
    StartupState s;
    // DiscoverInstallDir is called on its own, so the test gives it the request channel itself;
    // after a full start-up, state.requests is already set (see
    // PickingAnotherRowMovesTheSingleTick).
    s.requests = std::make_unique<protocol::RequestChannel>(fetcher, addresses(), s.exitRequested,
                                                            [](std::chrono::milliseconds) {});
    // "c:\ide\LIB\" needs a second dialog only because the kept folder
    // "IDE\LIB\" does not exist; choosing IDE there fixes the registry.
    if (c.value == ide + "\\LIB\\") fresh.chooseFolders({ide});
    // The script set for this case just above replaces the earlier script from c.folders.
    EXPECT_EQ(DiscoverInstallDir(s, servicesFor(fresh, reg, fetcher, run.local(exeName))),
              Outcome::Continue)
        << c.value;
    EXPECT_EQ(fresh.folderPrompts().size(), c.dialogs) << c.value;
    EXPECT_EQ(s.installDir, c.installDir) << c.value;
    // An empty writes list stands for an unchanged registry; otherwise the last write is compared.
    EXPECT_EQ(reg.writes.empty() ? std::string() : reg.writes.back(), c.registryAfter) << c.value;
  }
}

TEST_F(StartupTest, NoInstallationAndNoChoiceEndsTheRun) {
  // The registry names a lib folder whose installation does not exist.
  registry.values[{kInstallKey, kInstallValue}] = run.local("gone") + "\\lib\\";
  EXPECT_EQ(start(), Outcome::EndProcess);
  // No folder is scripted, so the only dialog is cancelled and the run ends with the notice below.
  ASSERT_EQ(view.folderPrompts().size(), 1u);
  EXPECT_EQ(view.folderPrompts()[0], "没有找到Norra安装路径，请选择Norra路径");
  EXPECT_TRUE(view.visible("超级按钮_选择安装目录"));
  EXPECT_EQ(view.messages().back().text, "Norra不存在！");
  EXPECT_EQ(view.messages().back().style, 48);
}

TEST_F(StartupTest, AReadOnlyInstallationDirectoryFailsTheTest) {
  std::filesystem::path native = run.native() / "Norra";
  // Write permission is removed for owner, group and others on the installation folder.
  std::filesystem::permissions(native,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // If the folder still reports itself as a plain directory, the file system shows no read-only
  // mark and the case cannot be tested.
  if (files->attributesOf(installDir) == platform::attributes::kDirectory) {
    GTEST_SKIP() << "this file system keeps no read-only mark on folders";
  }
  // The program folder is offered as the new installation, and it is written back with "\lib\"
  // appended.
  view.chooseFolders({run.local()});
  ASSERT_EQ(start(), Outcome::Continue);
  EXPECT_EQ(view.folderPrompts().size(), 1u);
  EXPECT_EQ(registry.writes.back(), run.local() + "\\lib\\");
}

TEST_F(StartupTest, ChoosingAnotherDirectoryRestartsTheProgram) {
  ASSERT_EQ(start(), Outcome::Continue);
  // The first dialog is cancelled, and the second chooses a new folder.
  view.chooseFolders({"", run.local("new")});
  EXPECT_EQ(ChooseInstallDir(state, services(registry, fetcher)), Outcome::Continue);  // cancelled
  // A cancelled choice keeps the folder found at start-up.
  EXPECT_EQ(state.installDir, installDir + "\\");
  // A changed installation folder is written to the registry and ends the run with a request to
  // start again.
  EXPECT_EQ(ChooseInstallDir(state, services(registry, fetcher)), Outcome::EndProcess);
  EXPECT_EQ(registry.writes.back(), run.local("new") + "\\lib\\");
  EXPECT_EQ(view.messages().back().text, "Norra安装目录被改变，请重新启动升级程序！");
}

// Site-list answers and what the first page shows of them.
class SiteListTest : public StartupTest {
 protected:
  // Replaces the scripted site-list body for the next start-up in the test.
  void answer(const std::string& body) {
    fetcher.bodies[protocol::siteListUrl(addresses(), protocol::kSiteListId)] = body;
  }
};

TEST_F(SiteListTest, WithoutDescriptionsTheSitesShowButCannotBeChosen) {
  // The answer has no speed-test or description column.
  answer(answerBody({"id", "站点名称", "城市", "评分", "提供者", "站点地址"},
                    {{"1", "主站", "北京", "5", "甲", "http://a/"}}));
  ASSERT_EQ(start(), Outcome::Continue);
  // The site is still listed, but the notice below tells the user there is nothing to choose.
  EXPECT_EQ(view.rowCount(kSites), 1);
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages()[0].text, "该用户下没有站点，请重新选择用户。");
  EXPECT_EQ(view.messages()[0].caption, "信息");
}

TEST_F(SiteListTest, PickingAnotherRowMovesTheSingleTick) {
  ASSERT_EQ(start(), Outcome::Continue);
  // Wires the row-change handler to the view as the main window would, using the request channel
  // and site data from this run.
  view.onCurrentRowChanged(kSites, [this] {
    wizard::applySiteSelection({view, *state.requests, state.sites});
  });
  // Picking row 1 moves the single tick from row 0 and changes siteBase and the description to
  // those of the second site.
  view.pickRow(kSites, 1);
  EXPECT_FALSE(view.rowChecked(kSites, 0));
  EXPECT_TRUE(view.rowChecked(kSites, 1));
  EXPECT_EQ(state.sites.siteBase, "http://b.example/");  // already ended in "/": not doubled
  EXPECT_EQ(view.text("标签_站点信息描述"), "镜像说明");
}

TEST_F(SiteListTest, ColumnTitlesFollowTheAnswerCellsStayInPlace) {
  // Here provider comes before rating in the answer.
  answer(answerBody({"id", "站点名称", "城市", "提供者", "评分", "站点地址", "站点描述"},
                    {{"1", "主站", "北京", "甲", "5", "http://a/", "说明"}}));
  ASSERT_EQ(start(), Outcome::Continue);
  std::vector<platform::ListColumn> columns = view.columns(kSites);
  ASSERT_EQ(columns.size(), 5u);
  // Titles follow the answer's order, but cells keep fixed places. The record's rating 5 lands in
  // cell 2 under the title 提供者, and the provider 甲 lands in cell 3.
  EXPECT_EQ(columns[2].title, "提供者");
  EXPECT_EQ(columns[3].title, "评分");
  EXPECT_EQ(view.cell(kSites, 0, 2), "5");   // rating
  EXPECT_EQ(view.cell(kSites, 0, 3), "甲");  // provider
}

TEST_F(SiteListTest, AVisibleColumnTakesItsWidthFromTheSecondFieldWhateverTheFieldCount) {
  // Column rows of two and of four fields still make visible columns.
  std::vector<std::string> rows = {"id|10|0",     "站点名称|120", "城市|80|0|x", "评分|40|0",
                                   "提供者|90|0", "站点地址|1|0", "站点描述|1|0"};
  // The record keeps the answer's column order: id, name, city, rating, provider, address,
  // description.
  std::string record =
      joined({"1", "主站", "北京", "5", "甲", "http://a/", "说明"}, protocol::kFieldSeparator);
  // The body is built by hand so the column rows can carry two, three or four fields.
  answer(protocol::scrambleBytes(
      joined({"1", "2", "3", "4", joined(rows, protocol::kFieldSeparator), record},
             protocol::kSectionSeparator)));
  ASSERT_EQ(start(), Outcome::Continue);
  std::vector<platform::ListColumn> shown = view.columns(kSites);
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].title, "站点名称");
  EXPECT_EQ(shown[0].width, 121);  // start-up then widens column 0 by one pixel
  EXPECT_EQ(shown[1].title, "城市");
  // Only column 0 is widened, so city keeps its 80.
  EXPECT_EQ(shown[1].width, 80);
  EXPECT_EQ(shown[4].title, "速度(KB/S)");
  EXPECT_EQ(view.cell(kSites, 0, 0), "主站");
}

TEST_F(SiteListTest, FailureAnswersAreShownWhole) {
  // A scrambled failure text is shown as it stands. An empty body and an unscrambled web page both
  // get the generic failure text.
  const std::pair<std::string, std::string> cases[] = {
      {protocol::scrambleBytes("获取生级站点列表失败：数据库维护中"),
       "获取生级站点列表失败：数据库维护中"},
      {"", "获取生级站点列表失败"},
      // A plain web server's page: no list at all.
      {"<html><body><h1>Welcome</h1></body></html>", "获取生级站点列表失败"},
  };
  for (const auto& [body, shown] : cases) {
    answer(body);
    MemoryView fresh{wizard::mainWindowLayout()};
    StartupState s;
    ASSERT_EQ(RunStartup(s, servicesFor(fresh, registry, fetcher, run.local(exeName))),
              Outcome::Continue);
    ASSERT_EQ(fresh.messages().size(), 1u);
    EXPECT_EQ(fresh.messages()[0].text, shown);
    EXPECT_EQ(fresh.messages()[0].caption, "ERROR");
    EXPECT_EQ(fresh.messages()[0].style, 16);
    // A failed answer leaves the list empty and the status counting zero sites.
    EXPECT_EQ(fresh.rowCount(kSites), 0);
    EXPECT_EQ(fresh.status(wizard::kStatusPart), "共有0个站点支持升级");
    EXPECT_TRUE(fresh.enabled("超级按钮_刷新站点"));
    // Nowhere to go without a site: Next waits for a list with one.
    EXPECT_FALSE(fresh.enabled("超级按钮_下一步"));
  }
}

TEST_F(SiteListTest, HostileAnswersAreShownOrRejectedWithoutHarm) {
  // Five thousand well-formed records, each with a description, are all expected as rows.
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 5000; ++i) {
    many.push_back(
        {std::to_string(i), "站" + std::to_string(i), "c", "5", "p", "http://h/", "t", "d"});
  }
  // A single record of 100 KiB fields still makes exactly one row.
  std::string big(100 * 1024, 'x');
  std::string garbage;
  // 100,000 unscrambled bytes that form no list give no rows.
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>(i * 97 % 256);
  const std::pair<std::string, int> cases[] = {
      {answerBody(kSiteColumns, many), 5000},
      {answerBody(kSiteColumns, {{"1", big, big, big, big, big, big, big}}), 1},
      {garbage, 0},
  };
  for (const auto& [body, rows] : cases) {
    answer(body);
    MemoryView fresh{wizard::mainWindowLayout()};
    StartupState s;
    ASSERT_EQ(RunStartup(s, servicesFor(fresh, registry, fetcher, run.local(exeName))),
              Outcome::Continue);
    EXPECT_EQ(fresh.rowCount(kSites), rows);
  }
  // Nothing but the storage folder and the installation appeared in the
  // program folder (and the run-folder lock, which stays behind on Linux).
  std::vector<std::string> entries;
  // The run lock's file is skipped by name; every other entry counts.
  for (const auto& entry : std::filesystem::directory_iterator(run.native())) {
    if (entry.path().filename() == kRunLockName) continue;
    entries.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"Norra", "kodoLibUpdata"}));
}

// The check for a newer updater.
TEST_F(StartupTest, OnlyAClearlyHigherVersionIsNewer) {
  // Compared with the running updater's 1.51, a gap of 0.00000001 (1.51000001) is not newer but
  // 0.0000002 (1.5100002) is. Trailing letters after a number are ignored, text with no number is
  // not newer, and "1.5" is lower.
  const std::pair<const char*, bool> versions[] = {
      {"1.51", false}, {"1.51000001", false}, {"1.5100002", true}, {"1.52abc", true},
      {"abc", false},  {"1.5", false},        {"2", true},
  };
  for (const auto& [version, newer] : versions)
    EXPECT_EQ(isNewerVersion(version), newer) << version;
}

TEST_F(StartupTest, ANewerUpdaterIsAnnouncedWithItsArguments) {
  std::string versionFile = addresses().root + "update/update.txt";
  // The fields are version, package address, name, one more field, and notes in which "<br>" marks
  // line breaks.
  fetcher.bodies[versionFile] = "1.52abc|http://h/u.zip|Norra在线升级|x|修正一<br>修正二";
  ASSERT_EQ(start(), Outcome::Continue);
  ASSERT_FALSE(view.messages().empty());
  // Each "<br>" in the notes becomes "\r\n" in the announcement.
  EXPECT_EQ(view.messages()[0].text,
            "有新的版本(1.52abc)要更新，新版本解决如下问题：\r\n修正一\r\n修正二");
  EXPECT_EQ(view.messages()[0].style, 64);
  // The arguments are two fixed words around the file's address and name, then the executable's
  // name and the file's fourth field.
  EXPECT_EQ(state.selfUpdateArgs,
            (std::vector<std::string>{"peltouser_platform", "http://h/u.zip", "Norra在线升级",
                                      "run", "Norra在线升级.exe", "x"}));
}

TEST_F(StartupTest, AnOldOrShortVersionFileChangesNothing) {
  std::string versionFile = addresses().root + "update/update.txt";
  // The same version is not newer. A higher version with only four fields is ignored, and so is an
  // empty file. A fifth field followed by an empty sixth still counts as newer.
  for (const char* body : {"1.51|a|b|c|d", "1.60|a|b|c", "", "1.52|a|b|c|d|"}) {
    fetcher.bodies[versionFile] = body;
    bool newer = std::string(body) == "1.52|a|b|c|d|";
    MemoryView fresh{wizard::mainWindowLayout()};
    // Called directly, with no start-up and no waits, so each body is judged on its own.
    SelfUpdateCheck check = CheckForNewUpdater(fetcher, addresses().root, "Norra在线升级.exe",
                                               fresh, [](std::chrono::milliseconds) {});
    EXPECT_EQ(check.newer, newer) << body;
    EXPECT_EQ(fresh.messages().size(), newer ? 1u : 0u) << body;
  }
}

// The whole start-up against the reference server, over the system's HTTP
// client and, on Windows, the real registry and named event.
// ---- The signed release statement -----------------------------------------

std::int64_t utc(const char* text) { return *protocol::parseStatementTime(text); }

TEST_F(StartupTest, EachStatementIsAcceptedOrRefusedForItsOwnReason) {
  // Both addresses hang directly off root with a single "/".
  const std::string statementUrl = root + "/norra-release.txt";
  const std::string signatureUrl = root + "/norra-release.txt.sig";
  const std::string vovIni = run.local("VOV.ini");
  const std::string key = NORRA_RELEASE_TEST_PUB;
  const std::string notFound = "<html><body>404 Not Found</body></html>";
  struct Case {
    const char* what;
    std::string signature;
    std::string statement;
    std::string key;
    std::int64_t now;
    // The highest serial VOV.ini held before the case.
    std::string kept;  // VOV.ini's highest serial before, "" for none
    ReleaseTrust trust;
    std::string keptAfter;
  };
  const std::string serial = "1765603920";
  // Accepting a statement raises the kept serial to its own, and the same serial again is
  // accepted. A kept serial one higher makes the statement count as rolled back and leaves the
  // kept value alone. Expiry, another key, a 404 page or one changed line each refuse the
  // statement. An empty key asks nothing at all.
  const Case cases[] = {
      {"as published", testing::kSignatureByRelease, testing::kStatement, key,
       utc("2026-12-20T00:00:00Z"), "", ReleaseTrust::kAccepted, serial},
      {"the same publication again", testing::kSignatureByRelease, testing::kStatement, key,
       utc("2026-12-20T00:00:00Z"), serial, ReleaseTrust::kAccepted, serial},
      {"a newer one was accepted before (a replay)", testing::kSignatureByRelease,
       testing::kStatement, key, utc("2026-12-20T00:00:00Z"), "1765603921",
       ReleaseTrust::kRolledBack, "1765603921"},
      {"past its end", testing::kSignatureByRelease, testing::kStatement, key,
       utc("2027-01-12T05:32:00Z"), "", ReleaseTrust::kExpired, ""},
      {"signed with another key", testing::kSignatureByOther, testing::kStatement, key,
       utc("2026-12-20T00:00:00Z"), "", ReleaseTrust::kUnsigned, ""},
      {"a server without a statement", notFound, notFound, key, utc("2026-12-20T00:00:00Z"), "",
       ReleaseTrust::kUnsigned, ""},
      {"a file line changed", testing::kSignatureByRelease,
       testing::kStatement.substr(0, testing::kStatement.size() - 2) + "1\n", key,
       utc("2026-12-20T00:00:00Z"), "", ReleaseTrust::kUnsigned, ""},
      {"no key built in: nothing asked", "", "", "", 0, "", ReleaseTrust::kNotChecked, ""},
  };
  for (const Case& c : cases) {
    // Deleted before every case so no serial carries over from the case before.
    files->deleteFile(vovIni);
    if (!c.kept.empty()) {
      ASSERT_TRUE(profile->writeString(vovIni, "Release", "HighestSerial", c.kept));
    }
    fetcher.bodies[statementUrl] = c.statement;
    fetcher.bodies[signatureUrl] = c.signature;
    // Cleared so the last check sees only this case's requests.
    fetcher.fetched.clear();
    ReleaseCheckResult result = checkRelease(
        {fetcher, root + "/", c.key, platform::verifyEcdsaP256Sha256, c.now, *profile, vovIni});
    EXPECT_EQ(result.trust, c.trust) << c.what << ": " << result.problem;
    // A statement is returned only when it is accepted.
    EXPECT_EQ(result.statement.has_value(), c.trust == ReleaseTrust::kAccepted) << c.what;
    EXPECT_EQ(profile->readString(vovIni, "Release", "HighestSerial", ""), c.keptAfter) << c.what;
    EXPECT_EQ(fetcher.fetched.empty(), c.trust == ReleaseTrust::kNotChecked) << c.what;
  }
}

TEST_F(StartupTest, ARefusedStatementEndsTheRunBeforeAnyListOrUpdaterCheck) {
  fetcher.bodies[root + "/norra-release.txt"] = testing::kStatement;
  fetcher.bodies[root + "/norra-release.txt.sig"] = testing::kSignatureByOther;
  ShellServices made = services(registry, fetcher);
  // Giving the start-up a public key switches the statement check on for this run.
  made.releasePublicKey = NORRA_RELEASE_TEST_PUB;
  // now is pinned inside the statement's period, so the refusal comes from the signature alone.
  made.now = [] { return utc("2026-12-20T00:00:00Z"); };
  EXPECT_EQ(RunStartup(state, made), Outcome::EndProcess);
  EXPECT_EQ(messageTexts(), std::vector<std::string>{"升级信息的签名无效，为安全起见不进行升级。"});
  // Only the statement and its signature were fetched: no updater check and no site list.
  EXPECT_EQ(fetcher.fetched, (std::vector<std::string>{root + "/norra-release.txt",
                                                       root + "/norra-release.txt.sig"}));
  EXPECT_FALSE(state.release.has_value());
}

TEST_F(StartupTest, AServerRootThatIsNotHttpIsRefusedAtOnce) {
  for (const std::string bad : {"ftp://127.0.0.1:21", "127.0.0.1:8080", ""}) {
    root = bad;
    MemoryView fresh{wizard::mainWindowLayout()};
    StartupState s;
    fetcher.fetched.clear();
    EXPECT_EQ(RunStartup(s, servicesFor(fresh, registry, fetcher, run.local(exeName))),
              Outcome::EndProcess)
        << bad;
    ASSERT_EQ(fresh.messages().size(), 1u) << bad;
    EXPECT_EQ(fresh.messages()[0].text,
              "升级服务器地址不受支持（只支持http://和https://）：" + bad);
    EXPECT_TRUE(fetcher.fetched.empty()) << bad;
  }
}

TEST_F(StartupTest, AnAcceptedStatementIsNamedAndKeptForTheRun) {
  fetcher.bodies[root + "/norra-release.txt"] = testing::kStatement;
  fetcher.bodies[root + "/norra-release.txt.sig"] = testing::kSignatureByRelease;
  ShellServices made = services(registry, fetcher);
  made.releasePublicKey = NORRA_RELEASE_TEST_PUB;
  made.now = [] { return utc("2026-12-20T00:00:00Z"); };
  ASSERT_EQ(RunStartup(state, made), Outcome::Continue);
  ASSERT_TRUE(state.release.has_value());
  // The accepted serial is kept in state for the rest of the run.
  EXPECT_EQ(state.release->serial, 1765603920u);
  const auto& history = view.statusHistory();
  // The status history, not only the current status, records the serial and signing date.
  EXPECT_NE(std::find(history.begin(), history.end(),
                      "升级信息签名有效：发布序号1765603920，签署于2026-12-13"),
            history.end());
  EXPECT_TRUE(view.messages().empty());
}

TEST(UpdaterPackage, OnlyThePackageTheStatementNamesAtItsVersionIsTheUpdater) {
  testing::TempDir dir;
  auto files = platform::makeSystemFileSystem();
  // The statement's updater package: 1,000,000 "a"s.
  const std::string package = dir.local("temp1.zip");
  // This file matches the package the statement names, and the tampered one below differs only in
  // its last byte.
  ASSERT_TRUE(files->writeFile(package, std::string(1000000, 'a')));
  const std::string tampered = dir.local("temp2.zip");
  ASSERT_TRUE(files->writeFile(tampered, std::string(999999, 'a') + "b"));
  std::optional<protocol::ReleaseStatement> statement =
      protocol::parseReleaseStatement(testing::kStatement).statement;
  ASSERT_TRUE(statement);
  const std::string root = "http://127.0.0.1:8080/";
  // An absolute address under root and the same path given relative to root are both accepted. A
  // changed byte, another version, another file named by the statement or another host is each
  // refused.
  EXPECT_TRUE(isPublishedUpdater(*statement, root, root + "update/Norra-updater-1.52.zip", "1.52",
                                 package));
  EXPECT_TRUE(
      isPublishedUpdater(*statement, root, "update/Norra-updater-1.52.zip", "1.52", package));
  EXPECT_FALSE(isPublishedUpdater(*statement, root, root + "update/Norra-updater-1.52.zip", "1.52",
                                  tampered));
  EXPECT_FALSE(isPublishedUpdater(*statement, root, root + "update/Norra-updater-1.52.zip", "1.53",
                                  package));
  EXPECT_FALSE(
      isPublishedUpdater(*statement, root, root + "file/lib/5.1/kodo.exe", "1.52", package));
  EXPECT_FALSE(isPublishedUpdater(
      *statement, root, "http://elsewhere.example/update/Norra-updater-1.52.zip", "1.52", package));
}

TEST(StartupEndToEnd, ReachesTheFirstPageAgainstTheServer) {
  // Skipped unless the variable names a server. The test writes to the system registry itself.
  std::string server = environment("NORRA_TEST_SERVER");
  if (server.empty()) GTEST_SKIP() << "run through with_servers.sh";
  testing::TempDir run;
  auto files = platform::makeSystemFileSystem();
  auto profile = platform::makeSystemPrivateProfile();
  auto registry = platform::makeSystemRegistry();
  auto fetcher = platform::makeSystemHttpFetcher();
  testing::RecordingOpener opener;
  ASSERT_TRUE(files->createDirectoryPath(run.local("Norra")));
  ASSERT_TRUE(registry->writeText(kInstallKey, kInstallValue, run.local("Norra") + "\\lib\\"));
  std::string guardName = "norra-e2e-" + std::to_string(std::random_device{}());
  std::vector<std::unique_ptr<platform::InstanceGuard>> guards;
  MemoryView view{wizard::mainWindowLayout()};
  ShellServices services{view,
                         *files,
                         *profile,
                         *registry,
                         *fetcher,
                         opener,
                         run.local("Norra在线升级.exe"),
                         server,
                         [&](const std::string&) {
                           // Each guard obtained is moved into guards so it outlives this call and
                           // keeps the name held until the test ends.
                           platform::InstanceClaim claim = platform::claimSingleInstance(guardName);
                           if (claim.guard) guards.push_back(std::move(claim.guard));
                           return claim.result == platform::InstanceClaimResult::kClaimed;
                         },
                         nullptr};
  StartupState state;
  ASSERT_EQ(RunStartup(state, services), Outcome::Continue);
  EXPECT_EQ(view.caption(), "Norra在线升级(1.51测试版)");
  EXPECT_EQ(state.installDir, run.local("Norra") + "\\");
  ASSERT_EQ(view.rowCount("超级列表框_站点"), 2);
  EXPECT_TRUE(view.rowChecked("超级列表框_站点", 0));
  EXPECT_EQ(view.cell("超级列表框_站点", 0, 0), "本地主站");
  EXPECT_EQ(state.sites.siteBase, server + "/");
  EXPECT_EQ(view.status(wizard::kStatusPart), "共有2个站点支持升级");
  EXPECT_TRUE(view.messages().empty());
  EXPECT_TRUE(state.selfUpdateArgs.empty());  // the sample release's updater is 1.51

  // A second instance while this one holds the guard.
  MemoryView second{wizard::mainWindowLayout()};
  StartupState state2;
  // The second run reuses the same claim callback and the same program folder while the first run
  // still holds its guard and its folder lock, so either check ends it with the same message.
  ShellServices secondServices{second,
                               *files,
                               *profile,
                               *registry,
                               *fetcher,
                               opener,
                               run.local("Norra在线升级.exe"),
                               server,
                               services.claimSingleInstance,
                               nullptr};
  EXPECT_EQ(RunStartup(state2, secondServices), Outcome::EndProcess);
  ASSERT_EQ(second.messages().size(), 1u);
  EXPECT_EQ(second.messages()[0].text, "程序已运行");
}

}  // namespace
}  // namespace norra::shell
