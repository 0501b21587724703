// The self-update after the check: the download-manager window, the
// replacement script, and the whole path against a reference server that
// offers updater 1.52 (with_servers.sh with the self-update sample).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "fakes.h"
#include "platform/http_fetch.h"
#include "platform/local_path.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "protocol/answer.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"
#include "shell/download_manager.h"
#include "shell/install_dir.h"
#include "shell/self_replace.h"
#include "shell/startup.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "transfer/test_http_server.h"
#include "wizard/main_window_layout.h"

namespace norra::shell {
namespace {

using platform::MemoryView;
using transfer::EventArgs;
using transfer::TransferEvent;

// An engine event as the engine would hand it over.
EventArgs event(TransferEvent code, int a, int b = 0) {
  EventArgs made;
  made.code = code;
  made.a = a;
  made.b = b;
  return made;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs the download-manager mode as the start-up opens it, on an in-memory
// window that closes when the mode ends (or after 2 minutes); the scripts it
// would start are recorded in `started`, and `seen` reads the window once the
// mode has ended.
void runDownloadManager(StartupState& opened, platform::FileSystem& files,
                        std::vector<std::string>& started,
                        const std::function<void(MemoryView&)>& seen) {
  MemoryView window(downloadManagerLayout());
  bool closed = false;
  DownloadManagerHost host{window,
                           [&] {
                             auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                             while (!closed && std::chrono::steady_clock::now() < until) {
                               window.pumpEvents();
                             }
                           },
                           [&] { closed = true; }};
  host.settleTime = std::chrono::milliseconds(0);
  host.startScript = [&](const std::string& path) {
    started.push_back(path);
    return true;
  };
  OpenDownloadManager(opened, files, host);
  seen(window);
}

// Short names as a Windows volume with 8.3 names would give them.
std::optional<std::string> fakeShort(const std::string& path) {
  const std::string run = "C:\\Program Files\\Norra Tools";
  if (path.rfind(run, 0) != 0) return std::nullopt;
  std::string rest = path.substr(run.size());
  if (rest == "\\update\\temp1.zip") return "C:\\PROGRA~1\\NORRAT~1\\update\\temp1.zip";
  if (rest == "\\update\\") return "C:\\PROGRA~1\\NORRAT~1\\update\\";
  if (rest == "\\update") return "C:\\PROGRA~1\\NORRAT~1\\update";
  if (rest == "\\") return "C:\\PROGRA~1\\NORRAT~1\\";
  if (rest == "\\Norra在线升级.exe") return "C:\\PROGRA~1\\NORRAT~1\\NORRA~1.EXE";
  return std::nullopt;
}

TEST(ReplacementBatch, IsTheEightLinesInShortFormByteForByte) {
  std::optional<std::string> text =
      replacementBatchText("C:\\Program Files\\Norra Tools", 1, "Norra在线升级.exe", fakeShort);
  EXPECT_EQ(text,
            "ping -n 5 127.1 >nul\r\n"
            "del C:\\PROGRA~1\\NORRAT~1\\update\\temp1.zip\r\n"
            "Xcopy /Y/E C:\\PROGRA~1\\NORRAT~1\\update\\*.* C:\\PROGRA~1\\NORRAT~1\\\r\n"
            "del /Q/S C:\\PROGRA~1\\NORRAT~1\\update\\*.*\r\n"
            "cd C:\\PROGRA~1\\NORRAT~1\\\r\n"
            "rd C:\\PROGRA~1\\NORRAT~1\\update\r\n"
            "start C:\\PROGRA~1\\NORRAT~1\\NORRA~1.EXE\r\n"
            "del %0");
}

// A path without a short form was 512 spaces in the batch: "del /Q/S" then
// held nothing but "*.*" and deleted every file under the working folder.
// A short form cmd would split (a volume without 8.3 names gives the long
// path back, spaces and all) is as dangerous. Either way there is no batch.
TEST(ReplacementBatch, NoBatchUnlessEveryPathHasASafeShortForm) {
  std::string refused;
  EXPECT_EQ(replacementBatchText(
                "D:\\x", 1, "a.exe", [](const std::string&) { return std::nullopt; }, &refused),
            std::nullopt);
  EXPECT_EQ(refused, "D:\\x\\update\\temp1.zip");
  // One path (the program folder) has none; the others have theirs.
  auto allButTheProgramFolder = [](const std::string& path) -> std::optional<std::string> {
    if (path == "C:\\Program Files\\Norra Tools\\") return std::nullopt;
    return fakeShort(path);
  };
  EXPECT_EQ(replacementBatchText("C:\\Program Files\\Norra Tools", 1, "Norra在线升级.exe",
                                 allButTheProgramFolder, &refused),
            std::nullopt);
  EXPECT_EQ(refused, "C:\\Program Files\\Norra Tools\\");

  const struct {
    std::string shortForm;
    bool safe;
  } cases[] = {
      {"C:\\PROGRA~1\\NORRAT~1\\", true},
      {"D:\\诺拉\\眧謂\\", true},  // B1 7C and D6 5E: "|" and "^" as second bytes
      {"C:\\a-b_c.d~1\\[x]{y}@$#+\\", true},
      {"", false},
      {"C:\\Program Files\\Norra", false},  // no 8.3 names on this volume
      {"C:\\A&B", false},
      {"C:\\100%\\", false},
      {"C:\\a^b", false},
      {"C:\\(x86)", false},
      {"C:\\a;b", false},
      {"C:\\a=b", false},
      {"C:\\a,b", false},
      {"C:\\a!b", false},
      {"C:\\a|b", false},
      {"C:\\a>b", false},
      {"C:\\\"a\"", false},
      {"C:\\a\tb", false},
      {"C:\\a\r\nb", false},
      {"C:\\\x81", false},  // a lead byte with no second byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSafeUnquotedBatchPath(c.shortForm), c.safe) << c.shortForm;
    auto everyPath = [&c](const std::string&) { return std::optional<std::string>(c.shortForm); };
    EXPECT_EQ(replacementBatchText("C:\\x", 1, "a.exe", everyPath).has_value(), c.safe)
        << c.shortForm;
  }
}

TEST(DownloadManagerCells, RoundToTwoDecimalsWithoutTrailingZeros) {
  EXPECT_EQ(twoDecimals(1536000 / 1000.0) + "K", "1536K");
  EXPECT_EQ(twoDecimals(1234 / 1000.0) + "K", "1.23K");
  EXPECT_EQ(twoDecimals(1205 / 1000.0), "1.21");
  EXPECT_EQ(twoDecimals(1500 / 1000.0), "1.5");
  EXPECT_EQ(twoDecimals(0), "0");
}

// A program folder with the running updater in it.
class ReplaceTest : public ::testing::Test {
 protected:
  ReplaceTest() {
    files->writeFile(dir.local(exe), "old program");
    files->createDirectoryPath(dir.local("update"));
  }
  ReplaceServices services() {
    ReplaceServices made{*files, boxes};
    made.startScript = [this](const std::string& path) {
      started.push_back(path);
      return true;
    };
    return made;
  }
  std::string scriptPath() const {
    return dir.local(platform::replacementScriptKind() == platform::ScriptKind::CmdBatch
                         ? "temp.bat"
                         : "temp.sh");
  }

  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  testing::RecordingMessages boxes;
  std::vector<std::string> started;
  std::string exe = "Norra在线升级.exe";
};

TEST_F(ReplaceTest, UnpacksThePackageAndStartsTheScript) {
  files->writeFile(packagePath(dir.local(), 1),
                   testing::makeZip({{exe, "new program", true}, {"marker.txt", "1.52"}}));
  EXPECT_EQ(ReplaceSelf(dir.local(), 1, exe, services()), ReplaceResult::Started);
  EXPECT_EQ(files->readFile(dir.local("update\\" + exe)), "new program");
  EXPECT_EQ(files->readFile(dir.local("update\\marker.txt")), "1.52");
  EXPECT_EQ(files->readFile(dir.local(exe)), "old program");  // the script copies, later
  ASSERT_EQ(started, std::vector<std::string>{scriptPath()});
  std::string expected =
      platform::replacementScriptKind() == platform::ScriptKind::CmdBatch
          ? replacementBatchText(dir.local(), 1, exe, platform::shortPathName).value_or("no batch")
          : replacementShellScript(dir.local(), 1, exe);
  EXPECT_EQ(files->readFile(scriptPath()), expected);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ReplaceTest, ABrokenPackageNeverReachesTheScript) {
  const std::string good = testing::makeZip({{exe, "new program", true}});
  struct Case {
    const char* why;
    std::string package;
  };
  const Case cases[] = {
      {"wrong CRC", testing::makeZip({{exe, "new program", true, false, 0xDEADBEEF}})},
      {"truncated download", good.substr(0, good.size() - 30)},
      {"zip slip", testing::makeZip({{"..\\" + exe, "evil"}})},
      {"missing package", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    boxes.shown.clear();
    started.clear();
    files->createDirectoryPath(dir.local("update"));
    if (!c.package.empty()) files->writeFile(packagePath(dir.local(), 1), c.package);
    EXPECT_EQ(ReplaceSelf(dir.local(), 1, exe, services()), ReplaceResult::ExtractionFailed);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(files->exists(scriptPath()));
    EXPECT_EQ(files->readFile(dir.local(exe)), "old program");
    EXPECT_FALSE(files->exists(dir.local("update")));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text.rfind("升级包解压失败，程序没有更新：\r\n", 0), 0u);
    EXPECT_EQ(boxes.shown[0].style, platform::message_style::kError);
  }
}

// The window with a stand-in hand-over; the engine is real, pointed at a
// port where nothing listens unless a test says otherwise.
class DownloadManagerTest : public ::testing::Test {
 protected:
  // The services of a manager on `on` (by default this test's window).
  DownloadManagerServices services(std::vector<std::string> args, MemoryView* on = nullptr) {
    DownloadManagerServices made{on ? *on : window, *files, dir.local(), std::move(args)};
    made.endProcess = [this] { ++ends; };
    made.replaceSelf = [this](int n) { handedOver.push_back(n); };
    made.makeTopmost = [this] { topmost = true; };
    made.registerFatalErrorHandler = [this](std::function<void(const std::string&)>) {
      silentHandler = true;
    };
    made.freeSpaceKb = [this](const std::string&) { return freeKb; };
    made.settleTime = std::chrono::milliseconds(0);
    made.engine.retryWaitMs = 10;
    return made;
  }
  static std::vector<std::string> goodArgs() {
    return {"peltouser_platform", "http://127.0.0.1:1/update/p.zip",
            "Norra在线升级",      "run",
            "Norra在线升级.exe",  "norra"};
  }
  std::string log() const { return window.text(kDownloadLog); }

  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  MemoryView window{downloadManagerLayout()};
  int ends = 0;
  std::vector<int> handedOver;
  bool topmost = false, silentHandler = false;
  long long freeKb = 1 << 30;
};

TEST_F(DownloadManagerTest, RefusesArgumentListsThatAreShortOrWronglyMarked) {
  std::vector<std::string> five = goodArgs();
  five.pop_back();
  std::vector<std::string> upper = goodArgs();
  upper[0] = "Peltouser_platform";
  const std::vector<std::string> cases[] = {{}, five, upper};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    // A fresh window for each case, so each sees only its own box.
    MemoryView shown(downloadManagerLayout());
    ends = 0;
    DownloadManager checked(services(args, &shown));
    checked.OnDownloadManagerCreated();
    ASSERT_EQ(shown.messages().size(), 1u);
    EXPECT_EQ(shown.messages()[0].text, "程序调用参数错误！");
    EXPECT_EQ(shown.messages()[0].style, platform::message_style::kError);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(checked.ended());
    EXPECT_EQ(checked.row(), nullptr);
    EXPECT_EQ(shown.text(kDownloadLog), "");
    EXPECT_FALSE(files->exists(dir.local("update")));
  }
}

TEST_F(DownloadManagerTest, ExactlySixGoodArgumentsStartTheDownload) {
  files->createDirectoryPath(dir.local("update"));
  files->writeFile(packagePath(dir.local(), 1), "an old package");
  DownloadManager manager(services(goodArgs()));
  manager.OnDownloadManagerCreated();
  EXPECT_TRUE(topmost);
  EXPECT_TRUE(silentHandler);
  EXPECT_TRUE(window.messages().empty());
  ASSERT_NE(manager.row(), nullptr);
  EXPECT_TRUE(window.visible(manager.row()->name));
  EXPECT_TRUE(window.visible(manager.row()->status));
  EXPECT_FALSE(window.visible(manager.row()->progress));
  EXPECT_EQ(log().rfind("执行下载任务1", 0), 0u);
  EXPECT_FALSE(files->exists(packagePath(dir.local(), 1)));  // the old one went first
  EXPECT_EQ(ends, 0);
}

TEST_F(DownloadManagerTest, EventsFillTheRowAndTheLog) {
  DownloadManager manager(services(goodArgs()));
  manager.OnDownloadManagerCreated();
  ASSERT_NE(manager.row(), nullptr);
  const DownloadRow& row = *manager.row();
  window.setText(kDownloadLog, "");

  EXPECT_TRUE(manager.OnTransferEvent(1, event(TransferEvent::kStart, 1, 1536000)));
  EXPECT_EQ(window.text(row.name), "Norra在线升级");
  EXPECT_EQ(window.text(row.size), "1536K");
  EXPECT_EQ(window.text(row.status), "下载开始");
  // The speed cell changes on the 4th, 7th, ... data event only.
  std::vector<bool> changed;
  for (int received = 1; received <= 7; ++received) {
    window.setText(row.speed, "-");
    manager.OnTransferEvent(1, event(TransferEvent::kDataReceived, 1, 100));
    changed.push_back(window.text(row.speed) != "-");
  }
  EXPECT_EQ(changed, (std::vector<bool>{false, false, false, true, false, false, true}));
  EXPECT_TRUE(window.visible(row.progress));
  EXPECT_FALSE(window.visible(row.status));
  manager.OnTransferEvent(1, event(TransferEvent::kConnectionStarted, 2));
  manager.OnTransferEvent(1, event(TransferEvent::kSameName, 1, 2));
  EXPECT_EQ(handedOver, std::vector<int>{});
  manager.OnTransferEvent(1, event(TransferEvent::kEnd, 1, 1536000));
  EXPECT_EQ(window.text(row.status), "下载结束");
  EXPECT_EQ(window.text(row.speed), "");
  EXPECT_EQ(handedOver, std::vector<int>{1});
  EXPECT_EQ(ends, 1);
  std::string expected = " #传送常量.下载上传开始\r\n";
  for (int i = 0; i < 7; ++i) expected += " #传送常量.收到数据\r\n";
  expected += "未知消息 5\r\n #传送常量.存在同名文件\r\n #传送常量.下载上传结束\r\n";
  EXPECT_EQ(log(), expected);
}

TEST_F(DownloadManagerTest, TooLittleOrUnknownDiskSpaceStopsTheTaskAndHandsNothingOver) {
  for (long long free : {1000LL, -1LL}) {
    SCOPED_TRACE(free);
    freeKb = free;
    handedOver.clear();
    ends = 0;
    MemoryView shown(downloadManagerLayout());
    DownloadManager manager(services(goodArgs(), &shown));
    manager.OnDownloadManagerCreated();
    EXPECT_FALSE(manager.OnTransferEvent(1, event(TransferEvent::kStart, 1, 1536000)));
    manager.OnTransferEvent(1, event(TransferEvent::kEnd, 1, 0));
    EXPECT_TRUE(handedOver.empty());
    EXPECT_EQ(ends, 0);  // the window stays until the user closes it
    EXPECT_TRUE(manager.MayCloseDownloadManager());
  }
}

TEST_F(DownloadManagerTest, ClosingStopsTheTaskAndItsEndHandsNothingOver) {
  DownloadManager manager(services(goodArgs()));
  manager.OnDownloadManagerCreated();
  EXPECT_TRUE(manager.MayCloseDownloadManager());
  manager.OnTransferEvent(1, event(TransferEvent::kEnd, 1, 0));
  EXPECT_TRUE(handedOver.empty());
}

// The whole self-update against the reference server offering 1.52.
class SelfUpdateRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = environment("NORRA_TEST_SERVER");
    release = environment("NORRA_TEST_RELEASE");
    if (root.empty() || release.find("selfupdate") == std::string::npos) {
      GTEST_SKIP() << "needs with_servers.sh and the self-update sample release";
    }
    files->writeFile(run.local(exe), "old program");
    files->createDirectoryPath(run.local("Norra"));
    registry.values[{kInstallKey, kInstallValue}] = run.local("Norra") + "\\lib\\";
  }

  testing::TempDir run;
  std::string root, release;
  std::string exe = "Norra在线升级.exe";
  MemoryView view{wizard::mainWindowLayout()};
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  std::unique_ptr<platform::HttpFetcher> fetcher = platform::makeSystemHttpFetcher();
  testing::MemoryRegistry registry;
  testing::RecordingOpener opener;
  StartupState state;
};

TEST_F(SelfUpdateRunTest, FindsTheNewUpdaterDownloadsUnpacksAndStartsTheScript) {
  std::vector<std::string> started;
  std::vector<MemoryView::ShownMessage> managerBoxes;
  std::string statusShown, nameShown, managerLog;
  ShellServices services{view,           *files,   *profile,
                         registry,       *fetcher, opener,
                         run.local(exe), root,     [](const std::string&) { return true; },
                         nullptr};
  services.pause = [](std::chrono::milliseconds) {};
  services.openDownloadManager = [&](StartupState& opened) {
    runDownloadManager(opened, *files, started, [&](MemoryView& window) {
      managerBoxes = window.messages();
      statusShown = window.text("标签9_1");
      nameShown = window.text("标签6_1");
      managerLog = window.text(kDownloadLog);
    });
  };

  EXPECT_EQ(RunStartup(state, services), Outcome::EndProcess);

  // The message, "<br>" as a line break, information style, default caption.
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages()[0].text,
            "有新的版本(1.52)要更新，新版本解决如下问题：\r\n修正了自动升级的问题。\r\n"
            "加快了下载速度。");
  EXPECT_EQ(view.messages()[0].style, platform::message_style::kInformation);
  EXPECT_EQ(view.messages()[0].caption, "信息：");
  ASSERT_EQ(state.selfUpdateArgs.size(), 6u);
  EXPECT_EQ(state.selfUpdateArgs[0], "peltouser_platform");
  EXPECT_EQ(state.selfUpdateArgs[2], "Norra在线升级1.52");
  EXPECT_EQ(state.selfUpdateArgs[4], exe);

  // The download manager downloaded the package with the engine and ended.
  EXPECT_TRUE(managerBoxes.empty());
  EXPECT_EQ(nameShown, "Norra在线升级1.52");
  EXPECT_EQ(statusShown, "下载结束");
  // The engine's events in the engine's order; the end comes last.
  EXPECT_EQ(managerLog.rfind("执行下载任务1", 0), 0u);
  EXPECT_NE(managerLog.find(" #传送常量.下载上传开始\r\n"), std::string::npos);
  EXPECT_NE(managerLog.find(" #传送常量.收到数据\r\n"), std::string::npos);
  const std::string end = " #传送常量.下载上传结束\r\n";
  EXPECT_EQ(managerLog.substr(managerLog.size() - std::min(managerLog.size(), end.size())), end);
  std::ifstream published(std::filesystem::path(release) / "update" / "Norra-updater-1.52.zip",
                          std::ios::binary);
  std::stringstream bytes;
  bytes << published.rdbuf();
  EXPECT_EQ(files->readFile(packagePath(run.local(), 1)), bytes.str());

  // Unpacked into the staging folder; the program itself not yet touched.
  EXPECT_EQ(files->readFile(run.local("update\\norra-updater-1.52.txt")), "Norra updater 1.52\n");
  EXPECT_EQ(files->readFile(run.local(exe)), "old program");

  // The script, byte for byte, started once.
  bool batch = platform::replacementScriptKind() == platform::ScriptKind::CmdBatch;
  std::string script = run.local(batch ? "temp.bat" : "temp.sh");
  ASSERT_EQ(started, std::vector<std::string>{script});
  EXPECT_EQ(
      files->readFile(script),
      batch
          ? replacementBatchText(run.local(), 1, exe, platform::shortPathName).value_or("no batch")
          : replacementShellScript(run.local(), 1, exe));
}

// Without a safe short form for every path there is no batch: the user is
// told, nothing is started and the program stays; the staged files stay too.
TEST_F(ReplaceTest, WithoutSafeShortPathsNothingIsReplaced) {
  files->writeFile(packagePath(dir.local(), 1), testing::makeZip({{exe, "new program", true}}));
  ReplaceServices made = services();
  made.scriptKind = platform::ScriptKind::CmdBatch;
  made.shortPath = [this](const std::string& path) -> std::optional<std::string> {
    if (path == dir.local() + "\\") return std::nullopt;  // the program folder has none
    return "C:\\SHORT~1";
  };
  EXPECT_EQ(ReplaceSelf(dir.local(), 1, exe, made), ReplaceResult::UnsafePaths);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(files->exists(dir.local("temp.bat")));
  EXPECT_EQ(files->readFile(dir.local(exe)), "old program");
  EXPECT_EQ(files->readFile(dir.local("update\\" + exe)), "new program");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            "无法取得可写入升级批处理文件的短路径，程序没有更新：\r\n" + dir.local() + "\\");
  EXPECT_EQ(boxes.shown[0].style, platform::message_style::kError);
}

// What an earlier, failed attempt left in the staging folder is never copied
// over the program: the folder is emptied (the package kept) before the
// package is unpacked.
TEST_F(ReplaceTest, LeftoversOfAnEarlierAttemptAreClearedBeforeUnpacking) {
  files->createDirectoryPath(dir.local("update\\lib"));
  files->writeFile(dir.local("update\\stale.dll"), "from an older package");
  files->writeFile(dir.local("update\\lib\\stale.fne"), "from an older package");
  files->writeFile(packagePath(dir.local(), 1),
                   testing::makeZip({{exe, "new program", true}, {"lib/new.fne", "new"}}));
  EXPECT_EQ(ReplaceSelf(dir.local(), 1, exe, services()), ReplaceResult::Started);
  EXPECT_FALSE(files->exists(dir.local("update\\stale.dll")));
  EXPECT_FALSE(files->exists(dir.local("update\\lib\\stale.fne")));
  EXPECT_EQ(files->readFile(dir.local("update\\lib\\new.fne")), "new");
  EXPECT_EQ(files->readFile(dir.local("update\\" + exe)), "new program");
  EXPECT_TRUE(files->exists(packagePath(dir.local(), 1)));  // the script deletes it
}

// A staging folder that is a link would have the script copy files from
// elsewhere over the program and then delete them there.
TEST_F(ReplaceTest, AStagingFolderThatIsALinkIsRefused) {
  testing::TempDir elsewhere;
  files->writeFile(elsewhere.local("keep.txt"), "not ours");
  files->deleteDirectoryTree(dir.local("update"));
  std::error_code error;
  std::filesystem::create_directory_symlink(elsewhere.native(),
                                            platform::nativePath(dir.local("update")), error);
  if (error) GTEST_SKIP() << "no symbolic links here";
  files->writeFile(packagePath(dir.local(), 1), testing::makeZip({{exe, "new program", true}}));
  EXPECT_EQ(ReplaceSelf(dir.local(), 1, exe, services()), ReplaceResult::UnsafePaths);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(files->readFile(elsewhere.local("keep.txt")), "not ours");
  EXPECT_FALSE(files->exists(elsewhere.local(exe)));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text.rfind("升级临时目录是一个链接，程序没有更新：\r\n", 0), 0u);
}

// The script itself, run for real by the system's shell (cmd under Wine):
// after it the program folder holds the new files and the marker, the
// staging folder is gone and the restarted program ran.
TEST_F(ReplaceTest, TheScriptReplacesTheProgramAndStartsTheNewOne) {
  bool batch = platform::replacementScriptKind() == platform::ScriptKind::CmdBatch;
  // The "new program" leaves a trace when it starts: a batch file under cmd,
  // a shell script on Linux.
  std::string program = batch ? "restart.cmd" : "restart.sh";
  std::string body =
      batch ? "@echo started> started.txt\r\n" : "#!/bin/sh\necho started > started.txt\n";
  // The old program is a plain file (0644 on Linux); the package, made on
  // Unix, records the new one and a new tool as executable (0755): the
  // restart works only if those modes reach the program folder.
  files->writeFile(dir.local(program), "old");
  const std::uint16_t madeOnUnix = 0x031E;
  const std::uint32_t executable = 0100755u << 16;
  files->writeFile(packagePath(dir.local(), 1),
                   testing::makeZip({{program, body, true, false, std::nullopt, std::nullopt,
                                      madeOnUnix, executable},
                                     {"marker.txt", "1.52"},
                                     {"lib/new.fne", "library", true},
                                     {"bin/tool", "#!/bin/sh\n", false, false, std::nullopt,
                                      std::nullopt, madeOnUnix, executable}}));
  ReplaceServices real{*files, boxes};
  ASSERT_EQ(ReplaceSelf(dir.local(), 1, program, real), ReplaceResult::Started);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!files->exists(dir.local("started.txt")) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the script's last line
  EXPECT_TRUE(files->exists(dir.local("started.txt")));
  EXPECT_EQ(files->readFile(dir.local(program)), body);
  EXPECT_EQ(files->readFile(dir.local("marker.txt")), "1.52");
  EXPECT_EQ(files->readFile(dir.local("lib\\new.fne")), "library");
  if (!batch) {
    using std::filesystem::perms;
    perms program_ =
        std::filesystem::status(platform::nativePath(dir.local(program))).permissions();
    perms tool =
        std::filesystem::status(platform::nativePath(dir.local("bin\\tool"))).permissions();
    perms library =
        std::filesystem::status(platform::nativePath(dir.local("lib\\new.fne"))).permissions();
    EXPECT_NE(program_ & perms::owner_exec, perms::none);
    EXPECT_NE(tool & perms::owner_exec, perms::none);
    EXPECT_EQ(library & perms::owner_exec, perms::none);
  }
  EXPECT_FALSE(files->exists(packagePath(dir.local(), 1)));
  // Subfolders stay in the staging folder (del /Q/S leaves them), so it
  // stays too, with no file left in it.
  EXPECT_FALSE(files->exists(dir.local("update\\marker.txt")));
  EXPECT_FALSE(files->exists(dir.local("update\\lib\\new.fne")));
  EXPECT_FALSE(files->exists(scriptPath()));
}

// A package that is refused locked every start: the program ended after the
// download manager whatever happened, so each start downloaded the same
// package, refused it and ended before the first page. Now the start goes
// on to the first page, and the same offer is not fetched again; a
// different one is.
class RefusedPackageTest : public ::testing::Test {
 protected:
  RefusedPackageTest() {
    files->writeFile(run.local(exe), "old program");
    files->createDirectoryPath(run.local("Norra"));
    registry.values[{kInstallKey, kInstallValue}] = run.local("Norra") + "\\lib\\";
    protocol::ServerAddresses addresses = protocol::serverAddressesFor(root);
    // A site list of one site, so the start can reach the first page.
    std::string sections =
        "1\xA8\xA2"
        "2\xA8\xA2"
        "3\xA8\xA2"
        "4\xA8\xA2";
    const char* columns[] = {"id",     "站点名称", "城市",     "评分",
                             "提供者", "站点地址", "测速地址", "站点描述"};
    for (std::size_t i = 0; i < std::size(columns); ++i) {
      sections += (i ? std::string(protocol::kFieldSeparator) : "") + columns[i] + "|100|0";
    }
    sections += "\xA8\xA2";
    const char* site[] = {"1", "主站", "北京", "5", "甲", "http://a.example/x", "t", "主站说明"};
    for (std::size_t i = 0; i < std::size(site); ++i) {
      sections += (i ? std::string(protocol::kFieldSeparator) : "") + site[i];
    }
    fetcher.bodies[protocol::siteListUrl(addresses, protocol::kSiteListId)] =
        protocol::scrambleBytes(sections);
    versionFile = addresses.root + "update/update.txt";
  }

  void offer(const std::string& version) {
    fetcher.bodies[versionFile] =
        version + "|" + server.url("/update/p.zip") + "|Norra在线升级" + version + "|norra|修正。";
  }

  // One start of the program: its main window's messages, and whether the
  // download manager opened.
  struct Start {
    Outcome outcome;
    std::vector<std::string> mainMessages;
    std::vector<std::string> managerMessages;
    bool managerOpened = false;
  };
  Start start() {
    Start made;
    MemoryView view(wizard::mainWindowLayout());
    StartupState state;
    ShellServices services{view,           *files,  *profile,
                           registry,       fetcher, opener,
                           run.local(exe), root,    [](const std::string&) { return true; },
                           nullptr};
    services.pause = [](std::chrono::milliseconds) {};
    services.openDownloadManager = [&](StartupState& opened) {
      made.managerOpened = true;
      runDownloadManager(opened, *files, started, [&](MemoryView& window) {
        for (const auto& shown : window.messages()) made.managerMessages.push_back(shown.text);
      });
    };
    made.outcome = RunStartup(state, services);
    for (const auto& shown : view.messages()) made.mainMessages.push_back(shown.text);
    return made;
  }

  std::size_t packageRequests() {
    std::size_t count = 0;
    for (const auto& request : server.requests()) count += request.path == "/update/p.zip";
    return count;
  }

  testing::TempDir run;
  std::string exe = "Norra在线升级.exe";
  std::string root = "http://127.0.0.1:1";
  std::string versionFile;
  // A package that leaves the staging folder: refused whole.
  std::string package = testing::makeZip({{"..\\" + exe, "evil"}});
  testing::TestHttpServer server{testing::serveFile(package)};
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  testing::MemoryRegistry registry;
  testing::TableFetcher fetcher;
  testing::RecordingOpener opener;
  std::vector<std::string> started;
};

TEST_F(RefusedPackageTest, TheStartGoesOnAndTheSameOfferIsNotFetchedAgain) {
  offer("1.52");
  Start first = start();
  EXPECT_EQ(first.outcome, Outcome::Continue);
  EXPECT_TRUE(first.managerOpened);
  ASSERT_EQ(first.managerMessages.size(), 1u);
  EXPECT_EQ(first.managerMessages[0].rfind("升级包解压失败，程序没有更新：\r\n", 0), 0u);
  ASSERT_FALSE(first.mainMessages.empty());
  EXPECT_EQ(first.mainMessages[0].rfind("有新的版本(1.52)", 0), 0u);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(files->readFile(run.local(exe)), "old program");
  const std::size_t fetched = packageRequests();
  EXPECT_GE(fetched, 1u);

  // The same offer: no message, no download manager, no download.
  Start second = start();
  EXPECT_EQ(second.outcome, Outcome::Continue);
  EXPECT_FALSE(second.managerOpened);
  EXPECT_TRUE(second.mainMessages.empty());
  EXPECT_EQ(packageRequests(), fetched);

  // Another version is another offer, tried again.
  offer("1.53");
  Start third = start();
  EXPECT_EQ(third.outcome, Outcome::Continue);
  EXPECT_TRUE(third.managerOpened);
  EXPECT_GT(packageRequests(), fetched);
}

}  // namespace
}  // namespace norra::shell
