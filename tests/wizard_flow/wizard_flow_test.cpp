// The wizard's pages as a user walks them: the start-up against the
// reference server, then Next, Back and Finish on the in-memory view, with
// an outdated installation made from the sample release.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/memory_view.h"
#include "platform/private_profile.h"
#include "platform/processes.h"
#include "transfer/transfer.h"
#include "protocol/requests.h"
#include "shell/install_dir.h"
#include "shell/updater_run.h"
#include "shell_startup/fakes.h"
#include "support/temp_dir.h"
#include "wizard/file_list_model.h"
#include "wizard/main_window_layout.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {
namespace {

using platform::EventResult;
using platform::MemoryView;
using platform::MouseButton;
using platform::PointerShape;
namespace names = controls;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kNo = 7;

// No kodo.exe runs: the machine's own processes stay out of the tests.
class NoProcesses final : public platform::Processes {
 public:
  std::vector<platform::ProcessEntry> list() override { return {}; }
  bool terminate(std::uint32_t) override { return false; }
};

// The real clock, but always on 5 November 2009 for the backup folder.
class FixedDateClock final : public transfer::Clock {
 public:
  std::int64_t nowMs() override { return transfer::systemClock().nowMs(); }
  void sleepMs(int milliseconds) override { transfer::systemClock().sleepMs(milliseconds); }
  std::tm localTime() override {
    std::tm date{};
    date.tm_year = 2009 - 1900;
    date.tm_mon = 10;
    date.tm_mday = 5;
    return date;
  }
};

// The newest release of the sample is 5.1; what its files become in the
// installation the fixture makes.
enum class Installed { Outdated, Current, Missing };

class WizardFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = environment("NORRA_TEST_SERVER");
    if (server.empty()) GTEST_SKIP() << "run through with_servers.sh";
    installDir = run.local("Norra");
    ASSERT_TRUE(files->createDirectoryPath(installDir));
    registry.values[{shell::kInstallKey, shell::kInstallValue}] = installDir + "\\lib\\";
    fetcher.real = real.get();
  }

  // The release's bytes of a published file, through the server.
  std::string releaseFile(const std::string& path) { return real->fetch(server + "/" + path); }

  void install(const std::string& relative, const std::string& bytes) {
    std::string path = installDir + "\\" + relative;
    files->createDirectoryPath(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(files->writeFile(path, bytes)) << path;
  }
  void store(const std::string& relative, const std::string& bytes) {
    std::string path = run.local("kodoLibUpdata\\" + relative);
    files->createDirectoryPath(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(files->writeFile(path, bytes)) << path;
  }

  // kodo.exe, help\说明.txt and lib\net.fne as asked; lib\core.fne current.
  void makeInstallation(Installed kodo, Installed help, bool netInStore) {
    if (kodo == Installed::Outdated) install("kodo.exe", releaseFile("file/lib/5.0/kodo.exe"));
    if (kodo == Installed::Current) install("kodo.exe", releaseFile("file/lib/5.1/kodo.exe"));
    if (help == Installed::Current)
      install("help\\说明.txt", releaseFile("file/lib/5.1/help/说明.txt"));
    if (help == Installed::Outdated) install("help\\说明.txt", "old notes");
    install("lib\\core.fne", releaseFile("file/lib/5.1/lib/core.fne"));
    if (netInStore) store("5.1\\lib\\net.fne", releaseFile("file/lib/5.1/lib/net.fne"));
  }

  void start() {
    services = std::make_unique<shell::ShellServices>(shell::ShellServices{
        view, *files, *profile, registry, fetcher, opener, run.local("Norra在线升级.exe"), server,
        [](const std::string&) { return true; }, nullptr});
    services->pause = [](std::chrono::milliseconds) {};
    services->releasePublicKey = releaseKey;
    shell::RunServices extra;
    extra.chooseMode = [this](ApplyMode& mode) {
      ++modeQuestions;
      if (!modeAnswer) return false;
      mode = *modeAnswer;
      return true;
    };
    extra.endProgram = [this] { ++ends; };
    extra.processes = &processes;
    extra.clock = &clock;
    runner = std::make_unique<shell::UpdaterRun>(*services, extra);
    ASSERT_EQ(runner->start(), shell::Outcome::Continue);
  }

  WizardState& state() { return runner->wizardState(); }

  // The download list's rows as "state|name|data|ticked" lines.
  std::vector<std::string> downloadRows() {
    std::vector<std::string> rows;
    for (int row = 0; row < view.rowCount(names::kDownloadList); ++row) {
      rows.push_back(view.cell(names::kDownloadList, row, 0) + "|" +
                     view.cell(names::kDownloadList, row, 1) + "|" +
                     std::to_string(view.rowData(names::kDownloadList, row)) + "|" +
                     (view.rowChecked(names::kDownloadList, row) ? "x" : ""));
    }
    return rows;
  }

  std::vector<std::string> messageTexts() {
    std::vector<std::string> texts;
    for (const auto& shown : view.messages()) texts.push_back(shown.text);
    return texts;
  }

  bool sawStatus(const std::string& text) {
    const auto& history = view.statusHistory();
    return std::find(history.begin(), history.end(), text) != history.end();
  }

  void toLatestList() {
    view.click(names::kNext);
    ASSERT_EQ(view.page(), kPageKind);
    view.click(names::kLatestButton);
    view.click(names::kNext);
  }

  std::string server;
  testing::TempDir run;
  std::string installDir;
  MemoryView view{mainWindowLayout()};
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  std::unique_ptr<platform::HttpFetcher> real = platform::makeSystemHttpFetcher();
  norra::testing::MemoryRegistry registry;
  norra::testing::TableFetcher fetcher;
  norra::testing::RecordingOpener opener;
  NoProcesses processes;
  FixedDateClock clock;
  std::unique_ptr<shell::ShellServices> services;
  std::unique_ptr<shell::UpdaterRun> runner;
  std::optional<ApplyMode> modeAnswer = ApplyMode::DownloadOnly;
  /// The release key the run trusts; "" checks no statement.
  std::string releaseKey;
  int modeQuestions = 0;
  int ends = 0;
};

TEST_F(WizardFlowTest, LatestFlowListsDownloadsAndCopiesAndCountsFromZeroAgain) {
  makeInstallation(Installed::Outdated, Installed::Missing, true);
  start();
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageKind);
  EXPECT_FALSE(view.visible(names::kSiteList));
  EXPECT_TRUE(view.enabled(names::kBack));
  EXPECT_EQ(runner->state().sites.siteBase, server + "/");

  view.click(names::kLatestButton);
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageDownload);
  std::vector<std::string> rows = downloadRows();
  ASSERT_EQ(rows.size(), 3u);
  // The outdated kodo.exe and the missing notes are downloaded; net.fne, in
  // the storage folder already, is copied; core.fne is current and left out.
  int copies = 0;
  for (const std::string& row : rows) {
    EXPECT_EQ(row.find("core.fne"), std::string::npos) << row;
    if (row.find("net.fne") != std::string::npos) {
      EXPECT_EQ(row, "等待复制文件|net.fne|-1|x");
      ++copies;
    } else {
      EXPECT_EQ(row.rfind("等待下载|", 0), 0u) << row;
    }
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(view.text(names::kCountLabel), "目前选定下载文件数为2个，选定复制文件数为1个");
  EXPECT_TRUE(view.enabled(names::kStart));
  EXPECT_TRUE(view.enabled(names::kNext));
  EXPECT_FALSE(view.enabled(names::kPause));
  EXPECT_EQ(state().applyMode, ApplyMode::UpdateInPlace);
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(view.visible(names::kBusyPicture));

  view.click(names::kBack);
  EXPECT_EQ(view.page(), kPageKind);
  EXPECT_EQ(view.status(kStatusPart), "请选择下载类型");
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageDownload);
  EXPECT_EQ(state().downloadCount, 2);
  EXPECT_EQ(state().copyCount, 1);
  EXPECT_EQ(view.text(names::kCountLabel), "目前选定下载文件数为2个，选定复制文件数为1个");
}

TEST_F(WizardFlowTest, OnlyCopyRowsNeedNoDownloadAndNextMovesOn) {
  makeInstallation(Installed::Current, Installed::Current, true);
  start();
  toLatestList();
  ASSERT_EQ(view.page(), kPageDownload);
  EXPECT_EQ(downloadRows(), std::vector<std::string>{"等待复制文件|net.fne|-1|x"});
  EXPECT_EQ(view.status(kStatusPart), "系统检测到您有部分文件不须下载可以直接更新，请点击下一步");
  EXPECT_FALSE(view.enabled(names::kStart));
  EXPECT_EQ(view.text(names::kCountLabel), "目前选定下载文件数为0个，选定复制文件数为1个");

  // No download is owed, so Next asks nothing and moves the files.
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageMove);
  EXPECT_TRUE(messageTexts().empty());
  EXPECT_EQ(view.status(kStatusPart), "移动文件完成");
  EXPECT_TRUE(view.enabled(names::kNext));
  EXPECT_FALSE(view.enabled(names::kBack));
  ASSERT_EQ(state().downloadRows.size(), 1u);
  EXPECT_EQ(state().downloadRows[0].state, FileState::WaitCopy);
  // The report page tells the copied file too: nothing was downloaded.
  ASSERT_EQ(view.itemCount(names::kReportList), 1);
  EXPECT_EQ(view.itemText(names::kReportList, 0), installDir + "\\lib\\net.fne    复制成功");
}

TEST_F(WizardFlowTest, AnUpdateLogThatCannotBeWrittenIsToldAtFinish) {
  makeInstallation(Installed::Current, Installed::Current, true);
  // A folder in the log's place: the log cannot replace it.
  ASSERT_TRUE(files->createDirectoryPath(run.local("updata.log\\x")));
  start();
  toLatestList();
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageMove);
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageReport);
  view.click(names::kNext);
  ASSERT_EQ(
      messageTexts(),
      std::vector<std::string>{"升级日志updata.log保存失败，请检查程序所在的磁盘是否已满或只读。"});
  EXPECT_EQ(view.messages()[0].caption, "错误");
  EXPECT_EQ(ends, 1);
}

// A double click on Next: the second press is queued while the first step
// runs, and the step pumps the window's events (it shows the download page,
// then builds the list). It used to run as a second step inside the first:
// on the download page already, it asked about downloads not yet made and,
// answered, installed only the copy row. It is ignored now.
TEST_F(WizardFlowTest, ASecondPressOfNextWhileAStepWorksIsIgnored) {
  makeInstallation(Installed::Outdated, Installed::Missing, true);
  start();
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageKind);
  view.click(names::kLatestButton);
  view.post([this] { view.click(names::kNext); });  // the double click's second press
  view.click(names::kNext);
  view.pumpPendingEvents();
  EXPECT_EQ(view.page(), kPageDownload);
  EXPECT_TRUE(messageTexts().empty()) << messageTexts().front();
  EXPECT_EQ(downloadRows().size(), 3u);
  EXPECT_EQ(view.rowCount(names::kMoveList), 0);
}

TEST_F(WizardFlowTest, AnUpToDateInstallationSwitchesToTheCustomKind) {
  makeInstallation(Installed::Current, Installed::Current, false);
  install("lib\\net.fne", releaseFile("file/lib/5.1/lib/net.fne"));
  start();
  toLatestList();
  EXPECT_EQ(view.page(), kPageKind);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "您已经是目前最新版本");
  EXPECT_EQ(view.messages()[0].caption, "警告");
  EXPECT_EQ(view.messages()[0].style, 48);
  EXPECT_EQ(state().updateKind, UpdateKind::Custom);
  EXPECT_TRUE(view.visible("单选框_自定义版本"));
  EXPECT_FALSE(view.visible("单选框_最新版本"));
  EXPECT_EQ(view.status(kStatusPart), "请重新选择下载类型");
  EXPECT_TRUE(view.enabled(names::kNext));
}

TEST_F(WizardFlowTest, LeavingUnstartedDownloadsAsksAndFinishEndsWithTheLog) {
  makeInstallation(Installed::Outdated, Installed::Missing, true);
  start();
  toLatestList();
  ASSERT_EQ(view.page(), kPageDownload);
  // Untick the notes' row: it is not processed.
  int notes = -1;
  for (int row = 0; row < view.rowCount(names::kDownloadList); ++row) {
    if (view.cell(names::kDownloadList, row, 1) == "说明.txt") notes = row;
  }
  ASSERT_GE(notes, 0);
  view.pressRow(names::kDownloadList, notes, 10);
  EXPECT_EQ(view.cell(names::kDownloadList, notes, 0), fileStateText(FileState::CancelDownload));

  view.answerMessages({kCancel});
  view.click(names::kNext);
  ASSERT_EQ(messageTexts(),
            std::vector<std::string>{"您还有没下载的文件，确定放弃对这些文件进行下载更新吗？"});
  EXPECT_EQ(view.messages()[0].caption, "询问");
  EXPECT_EQ(view.page(), kPageDownload);

  view.answerMessages({kOk});
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageMove);
  EXPECT_EQ(view.status(kStatusPart), "移动文件完成");
  int waiting = 0;
  for (const DownloadRow& row : state().downloadRows) {
    if (row.state == FileState::WaitDownload || row.state == FileState::WaitCopy) ++waiting;
  }
  EXPECT_EQ(waiting, 2);
  EXPECT_EQ(view.cell(names::kDownloadList, notes, 0), fileStateText(FileState::CancelDownload));
  // Nothing was downloaded: the move installs the stored net.fne alone.
  ASSERT_EQ(view.rowCount(names::kMoveList), 1);
  EXPECT_EQ(view.cell(names::kMoveList, 0, 0), installDir + "\\lib\\net.fne");
  EXPECT_EQ(view.cell(names::kMoveList, 0, 1), "成功");
  EXPECT_EQ(files->readFile(installDir + "\\lib\\net.fne"),
            releaseFile("file/lib/5.1/lib/net.fne"));

  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageReport);
  EXPECT_EQ(view.text(names::kNext), "完 成");
  EXPECT_EQ(view.place(names::kNext).left, view.place(names::kExit).left);
  EXPECT_FALSE(view.visible(names::kExit));
  EXPECT_FALSE(view.visible(names::kBack));
  EXPECT_EQ(view.status(kStatusPart), "升级完成报告");

  // Files were moved into the installation: Finish offers no folder.
  std::size_t asked = view.messages().size();
  view.click(names::kNext);
  EXPECT_EQ(view.messages().size(), asked);
  EXPECT_EQ(files->readFile(run.local("updata.log")),
            "文件名:" + installDir + "\\lib\\net.fne 是否升级成功:成功 \r\n");
  EXPECT_EQ(ends, 1);
}

TEST_F(WizardFlowTest, LatestUpdateInstallsTheReleaseWithBackupsAndTheLog) {
  makeInstallation(Installed::Outdated, Installed::Missing, true);
  std::string oldKodo = releaseFile("file/lib/5.0/kodo.exe");
  start();
  toLatestList();
  ASSERT_EQ(view.page(), kPageDownload);
  view.click(names::kStart);
  for (int i = 0; i < 30000 && runner->downloads().busy(); ++i) view.pumpEvents();
  ASSERT_FALSE(runner->downloads().busy());
  EXPECT_EQ(view.status(kStatusPart), "");
  EXPECT_EQ(view.text(names::kCountLabel), "下载成功：2个，下载失败：0个。");
  EXPECT_TRUE(view.enabled(names::kNext));
  EXPECT_TRUE(state().downloadsStarted);

  // No question: the downloads were started. Keep the backups.
  view.answerMessages({kNo});
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageMove);
  ASSERT_EQ(messageTexts(), std::vector<std::string>{"是否删除以前版本的备份文件？"});
  // The copy row first, then the downloads in batch order.
  const std::vector<std::string> installed = {"lib\\net.fne", "kodo.exe", "help\\说明.txt"};
  ASSERT_EQ(view.rowCount(names::kMoveList), 3);
  std::string log;
  for (int row = 0; row < 3; ++row) {
    std::string path = installDir + "\\" + installed[static_cast<std::size_t>(row)];
    EXPECT_EQ(view.cell(names::kMoveList, row, 0), path);
    EXPECT_EQ(view.cell(names::kMoveList, row, 1), "成功");
    log += "文件名:" + path + " 是否升级成功:成功 \r\n";
  }
  // The installation is the release, byte for byte.
  for (const char* file : {"kodo.exe", "lib/core.fne", "lib/net.fne", "help/说明.txt"}) {
    std::string local = file;
    std::replace(local.begin(), local.end(), '/', '\\');
    EXPECT_EQ(files->readFile(installDir + "\\" + local),
              releaseFile(std::string("file/lib/5.1/") + file))
        << file;
  }
  // The replaced kodo.exe waits in the dated backup folder.
  EXPECT_EQ(files->readFile(run.local("temp\\kodo_bak2009115\\kodo.exe")), oldKodo);

  view.click(names::kNext);
  view.click(names::kNext);  // 完 成
  EXPECT_EQ(files->readFile(run.local("updata.log")), log);
  EXPECT_EQ(ends, 1);
}

// The server signs its statement with the test key: a run that trusts that
// key checks it with the system's provider, finds every listed file in it,
// and installs only bytes with the signed SHA-256.
TEST_F(WizardFlowTest, ASignedReleaseIsCheckedAndInstalled) {
  makeInstallation(Installed::Outdated, Installed::Missing, true);
  releaseKey = NORRA_RELEASE_TEST_PUB;
  start();
  ASSERT_TRUE(runner->state().release.has_value());
  toLatestList();
  ASSERT_EQ(view.page(), kPageDownload) << ::testing::PrintToString(messageTexts());
  ASSERT_EQ(state().downloadRows.size(), 3u);
  for (const DownloadRow& row : state().downloadRows) {
    EXPECT_EQ(row.file.sha256.size(), 64u) << row.file.name;
  }
  view.click(names::kStart);
  for (int i = 0; i < 30000 && runner->downloads().busy(); ++i) view.pumpEvents();
  ASSERT_FALSE(runner->downloads().busy());
  EXPECT_EQ(view.text(names::kCountLabel), "下载成功：2个，下载失败：0个。");
  view.answerMessages({kNo});
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageMove);
  ASSERT_EQ(view.rowCount(names::kMoveList), 3);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(view.cell(names::kMoveList, row, 1), "成功");
  EXPECT_EQ(files->readFile(installDir + "\\kodo.exe"), releaseFile("file/lib/5.1/kodo.exe"));
}

TEST_F(WizardFlowTest, CustomFlowChoosesAModeAVersionAndItsFiles) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  start();
  view.click(names::kNext);
  view.click(names::kCustomButton);
  EXPECT_EQ(state().updateKind, UpdateKind::Custom);

  // A cancelled choice window keeps page 1.
  modeAnswer.reset();
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageKind);
  EXPECT_TRUE(state().modeDialogCancelled);

  modeAnswer = ApplyMode::DownloadOnly;
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageCategory);
  EXPECT_EQ(modeQuestions, 2);
  EXPECT_EQ(state().applyMode, ApplyMode::DownloadOnly);
  ASSERT_GE(view.nodeCount(names::kTree), 4);
  EXPECT_EQ(view.status(kStatusPart), "请选择版本。");
  EXPECT_EQ(view.pointer(), PointerShape::Default);
  EXPECT_NE(
      std::find(view.pointerHistory().begin(), view.pointerHistory().end(), PointerShape::Wait),
      view.pointerHistory().end());

  int version51 = -1;
  for (int node = 0; node < view.nodeCount(names::kTree); ++node) {
    if (view.nodeText(names::kTree, node) == "5.1") version51 = node;
  }
  ASSERT_GE(version51, 0);
  view.pickNode(names::kTree, version51);
  // kodo.exe is outdated and help\说明.txt missing: both are listed; core.fne
  // is current; net.fne is missing from the installation.
  ASSERT_EQ(view.rowCount(names::kFileList), 3);
  EXPECT_EQ(view.text(names::kCategoryRemark), "Norra 5.1 正式版，修正了若干问题");

  view.chooseItem(names::kFileCombo, 1);  // 全不选
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageCategory);
  EXPECT_EQ(messageTexts().back(), "请在要下载文件前面的□中打勾");
  EXPECT_FALSE(view.visible(names::kChangeStore));

  view.chooseItem(names::kFileCombo, 0);  // 全选
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageDownload);
  EXPECT_EQ(view.rowCount(names::kDownloadList), 3);
  EXPECT_EQ(view.cell(names::kDownloadList, 0, 0), fileStateText(FileState::WaitDownload));
  EXPECT_EQ(view.text(names::kCountLabel), "目前选定下载的文件数为3个");
  EXPECT_FALSE(view.enabled(names::kNext));
  EXPECT_TRUE(view.enabled(names::kStart));
  EXPECT_TRUE(view.visible(names::kChangeStore));

  view.click(names::kBack);
  EXPECT_EQ(view.page(), kPageCategory);
  EXPECT_EQ(view.status(kStatusPart), "请选择版本");
  view.click(names::kBack);
  EXPECT_EQ(view.page(), kPageKind);
  EXPECT_EQ(view.status(kStatusPart), "请选择您要下载的版本");
}

TEST_F(WizardFlowTest, DownloadOnlySkipsTheMoveAndFinishOffersTheStorageFolder) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  const std::string previousLog = "文件名:x 是否升级成功:成功 \r\n";
  ASSERT_TRUE(files->writeFile(run.local("updata.log"), previousLog));
  start();
  view.click(names::kNext);
  view.click(names::kCustomButton);
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageCategory);
  ASSERT_GT(view.rowCount(names::kFileList), 0);
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageDownload) << ::testing::PrintToString(messageTexts());
  // The download batch enables Next when it ends; it is not part of this
  // test. The custom list counts no downloads before the batch, so leaving
  // the page asks nothing.
  view.setEnabled(names::kNext, true);
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageReport);
  std::vector<int> pages = view.pageHistory();
  EXPECT_EQ(std::count(pages.begin(), pages.end(), kPageMove), 0);

  view.answerMessages({platform::kMessageResultYes});
  view.click(names::kNext);
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages().back().text, "是否要打开下载的文件夹？");
  EXPECT_EQ(view.messages().back().caption, "询问：");
  EXPECT_EQ(view.messages().back().style, 292);
  EXPECT_EQ(opener.opened, std::vector<std::string>{runner->state().storeFolder});
  // Nothing was moved: the last update's log stays as it was.
  EXPECT_EQ(files->readFile(run.local("updata.log")), previousLog);
  EXPECT_EQ(ends, 1);
}

TEST_F(WizardFlowTest, NoCategoriesRefusesTheCustomKind) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  start();
  // The category list now fails; the tree stays empty.
  fetcher.bodies[protocol::categoryListUrl(protocol::serverAddressesFor(server),
                                           protocol::kCategoryListId)] = "";
  view.click(names::kNext);
  view.click(names::kCustomButton);
  view.click(names::kNext);
  EXPECT_EQ(view.nodeCount(names::kTree), 0);
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages().back().text, "没有取到版本列表，暂时不可以自定义升级");
  EXPECT_EQ(view.messages().back().caption, "ERROR");
  EXPECT_EQ(view.status(kStatusPart), "请重新选择更新类型");
  EXPECT_NE(view.page(), kPageCategory);
}

TEST_F(WizardFlowTest, SiteListKeepsOneSiteTickedAndNextNeedsOne) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  start();
  ASSERT_EQ(view.rowCount(names::kSiteList), 2);
  // A press in the strip ticks that row alone and is swallowed; outside it
  // passes to the list; a right press is always swallowed.
  EXPECT_EQ(view.pressRow(names::kSiteList, 1, 3), EventResult::Swallow);
  EXPECT_FALSE(view.rowChecked(names::kSiteList, 0));
  EXPECT_TRUE(view.rowChecked(names::kSiteList, 1));
  EXPECT_EQ(view.pressRow(names::kSiteList, 1, 20), EventResult::Swallow);
  EXPECT_TRUE(view.rowChecked(names::kSiteList, 1));
  EXPECT_EQ(view.pressRow(names::kSiteList, 0, 21), EventResult::Pass);
  EXPECT_EQ(view.pressRow(names::kSiteList, 0, 2), EventResult::Pass);
  EXPECT_EQ(view.pressRow(names::kSiteList, 0, 10, MouseButton::Right), EventResult::Swallow);

  for (int row = 0; row < view.rowCount(names::kSiteList); ++row) {
    view.setRowChecked(names::kSiteList, row, false);
  }
  view.click(names::kNext);
  EXPECT_EQ(view.page(), kPageSites);
  EXPECT_FALSE(view.visible(names::kSiteList));
  EXPECT_EQ(view.status(kStatusPart), "请选择要下载的类型");
}

TEST_F(WizardFlowTest, SpeedTestWritesEverySiteAndPicksTheFastest) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  start();
  // The sites share the sample's speed-test file; make the second one's
  // answer much bigger so it is the faster.
  const auto& sites = runner->state().sites.sites;
  ASSERT_EQ(sites.size(), 2u);
  runner->state().sites.sites[1].speedTestAddress = server + "/file/lib/5.1/kodo.exe";
  view.click("超级按钮_测试速度");
  long long first = std::atoll(view.cell(names::kSiteList, 0, 4).c_str());
  long long second = std::atoll(view.cell(names::kSiteList, 1, 4).c_str());
  EXPECT_GT(second, 0);
  EXPECT_GT(second, first);
  EXPECT_EQ(view.currentRow(names::kSiteList), 1);
  EXPECT_TRUE(view.rowChecked(names::kSiteList, 1));
  EXPECT_FALSE(view.rowChecked(names::kSiteList, 0));
  EXPECT_EQ(view.focused(), names::kSiteList);

  // With nothing measured (no addresses) every speed is 0 and row 0 wins.
  for (auto& site : runner->state().sites.sites) site.speedTestAddress.clear();
  view.click("超级按钮_测试速度");
  EXPECT_EQ(view.cell(names::kSiteList, 0, 4), "0");
  EXPECT_EQ(view.cell(names::kSiteList, 1, 4), "0");
  EXPECT_EQ(view.currentRow(names::kSiteList), 0);
}

// A list of many sites: a few workers measure them all, and while they do,
// nothing can refresh the list under them or leave the page.
TEST_F(WizardFlowTest, ASpeedTestOfManySitesRunsOnAFewThreadsAndHoldsThePage) {
  makeInstallation(Installed::Outdated, Installed::Missing, false);
  start();
  auto& sites = runner->state().sites.sites;
  for (auto& site : sites) site.speedTestAddress.clear();  // the sample's two measure 0
  constexpr int kSites = 40;
  while (static_cast<int>(sites.size()) < kSites) {
    protocol::SiteRecord site = sites[0];
    site.speedTestAddress = "speed://" + std::to_string(sites.size());
    // The last site answers with the most bytes: it is the fastest.
    fetcher.bodies[site.speedTestAddress] =
        std::string(sites.size() == kSites - 1 ? 100000 : 10, 'x');
    sites.push_back(site);
    view.addRow(names::kSiteList);
  }
  std::mutex seenMutex;
  std::set<std::thread::id> threads;
  std::set<std::string> heldControls;  // any control seen enabled while measuring
  fetcher.beforeAnswer = [&](const std::string& url) {
    if (url.rfind("speed://", 0) != 0) return;
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      threads.insert(std::this_thread::get_id());
    }
    view.invoke([&] {
      for (const std::string& control :
           {names::kNext, std::string("超级按钮_刷新站点"), std::string("超级按钮_测试速度")}) {
        if (view.enabled(control)) heldControls.insert(control);
      }
    });
  };
  view.click("超级按钮_测试速度");
  EXPECT_LE(threads.size(), 4u);
  EXPECT_TRUE(heldControls.empty()) << *heldControls.begin() << " was usable during the test";
  for (int row = 2; row < kSites; ++row) {
    EXPECT_FALSE(view.cell(names::kSiteList, row, 4).empty()) << row;
  }
  EXPECT_EQ(view.currentRow(names::kSiteList), kSites - 1);
  EXPECT_TRUE(view.enabled(names::kNext));
  EXPECT_TRUE(view.enabled("超级按钮_刷新站点"));
  EXPECT_TRUE(view.enabled("超级按钮_测试速度"));
}

// The storage-folder button of page 3. The custom list of 5.1 for an
// installation with an outdated kodo.exe, no notes and no net.fne: three
// rows to download, and the current core.fne kept for a download-only batch.
class StoreFolderTest : public WizardFlowTest {
 protected:
  void toCustomDownloadList() {
    makeInstallation(Installed::Outdated, Installed::Missing, false);
    start();
    view.click(names::kNext);
    view.click(names::kCustomButton);
    modeAnswer = ApplyMode::DownloadOnly;
    view.click(names::kNext);
    ASSERT_EQ(view.page(), kPageCategory);
    for (int node = 0; node < view.nodeCount(names::kTree); ++node) {
      if (view.nodeText(names::kTree, node) == "5.1") view.pickNode(names::kTree, node);
    }
    ASSERT_EQ(view.rowCount(names::kFileList), 3);
    view.click(names::kNext);
    ASSERT_EQ(view.page(), kPageDownload);
    ASSERT_EQ(view.rowCount(names::kDownloadList), 3);
    ASSERT_TRUE(view.visible(names::kChangeStore));
    ASSERT_TRUE(view.enabled(names::kChangeStore));
  }

  std::vector<std::string> localFolders() {
    std::vector<std::string> folders;
    for (int row = 0; row < view.rowCount(names::kDownloadList); ++row) {
      folders.push_back(view.cell(names::kDownloadList, row, 4));
    }
    return folders;
  }
  // What each row's 本地路径 is under a storage folder `store`, by file name.
  std::vector<std::string> foldersUnder(const std::string& store) {
    std::vector<std::string> folders;
    for (int row = 0; row < view.rowCount(names::kDownloadList); ++row) {
      std::string name = view.cell(names::kDownloadList, row, 1);
      folders.push_back(store + (name == "kodo.exe"  ? "5.1\\"
                                 : name == "net.fne" ? "5.1\\lib\\"
                                                     : "5.1\\help\\"));
    }
    return folders;
  }
  std::string storeFolder() { return runner->state().storeFolder; }
};

TEST_F(StoreFolderTest, TheChosenFolderReceivesTheDownloadsAndTheKeptCopies) {
  toCustomDownloadList();
  const std::string programStore = run.local("kodoLibUpdata\\");
  EXPECT_EQ(storeFolder(), programStore);
  EXPECT_EQ(localFolders(), foldersUnder(programStore));
  ASSERT_EQ(state().keepList.size(), 1u);

  const std::string chosen = run.local("下载 存放");  // no trailing "\"
  view.chooseFolders({chosen});
  view.click(names::kChangeStore);
  EXPECT_EQ(view.folderPrompts().back(), "请选择本地存放的路径");
  EXPECT_EQ(storeFolder(), chosen + "\\");
  EXPECT_EQ(localFolders(), foldersUnder(chosen + "\\"));
  // The mapping made the folders.
  std::uint32_t made = files->attributesOf(chosen + "\\5.1\\lib");
  EXPECT_NE(made, platform::attributes::kInvalid);
  EXPECT_NE(made & platform::attributes::kDirectory, 0u);
  EXPECT_EQ(state().keepList[0].libUpdataPath, chosen + "\\5.1\\lib\\core.fne");
  EXPECT_TRUE(view.visible("选择夹"));
  EXPECT_TRUE(view.messages().empty()) << view.messages().front().text;

  view.click(names::kStart);
  for (int i = 0; i < 30000 && runner->downloads().busy(); ++i) view.pumpEvents();
  ASSERT_FALSE(runner->downloads().busy());
  EXPECT_EQ(view.text(names::kCountLabel), "下载成功：3个，下载失败：0个。");
  for (const char* file : {"kodo.exe", "lib/net.fne", "help/说明.txt", "lib/core.fne"}) {
    std::string local = file;
    std::replace(local.begin(), local.end(), '/', '\\');
    EXPECT_EQ(files->readFile(chosen + "\\5.1\\" + local),
              releaseFile(std::string("file/lib/5.1/") + file))
        << file;
    EXPECT_FALSE(files->exists(programStore + "5.1\\" + local)) << file;
  }
}

TEST_F(StoreFolderTest, ACancelledDialogChangesNothingAndATrailingBackslashIsKept) {
  toCustomDownloadList();
  const std::string programStore = run.local("kodoLibUpdata\\");
  const std::string first = run.local("first\\");  // ends with "\" already
  const std::string second = run.local("second");
  struct Step {
    std::string answer;  // "" cancels
    std::string store;   // StoreFolder afterwards
  } steps[] = {
      {"", programStore},       // cancelled: nothing moves
      {first, first},           // used unchanged, no "\\" at the end
      {second, second + "\\"},  // "\" appended; the kept copy follows from first
      {"", second + "\\"},
  };
  for (const Step& step : steps) {
    view.chooseFolders({step.answer});
    view.click(names::kChangeStore);
    EXPECT_EQ(storeFolder(), step.store) << step.answer;
    EXPECT_EQ(localFolders(), foldersUnder(step.store)) << step.answer;
    EXPECT_EQ(state().keepList[0].libUpdataPath, step.store + "5.1\\lib\\core.fne") << step.answer;
  }
  EXPECT_EQ(view.folderPrompts().size(), 4u);
  EXPECT_TRUE(view.messages().empty());
  EXPECT_FALSE(files->exists(run.local("kodoLibUpdata\\5.1\\kodo.exe")));
}

// The program folder chosen first, the list built again (its kept copies
// are placed below RunDir\kodoLibUpdata\ once more), then another folder:
// both the previous choice and the program's storage folder are prefixes of
// the kept copy, and the longer one decides. It used to end up in
// New\kodoLibUpdata\5.1\... instead of New\5.1\....
TEST_F(StoreFolderTest, KeptCopiesFollowTheNextChoiceAfterTheProgramFolderWasChosen) {
  toCustomDownloadList();
  view.chooseFolders({run.local()});
  view.click(names::kChangeStore);
  ASSERT_EQ(storeFolder(), run.local() + "\\");
  view.click(names::kBack);
  ASSERT_EQ(view.page(), kPageCategory);
  for (int node = 0; node < view.nodeCount(names::kTree); ++node) {
    if (view.nodeText(names::kTree, node) == "5.1") view.pickNode(names::kTree, node);
  }
  view.click(names::kNext);
  ASSERT_EQ(view.page(), kPageDownload);
  ASSERT_EQ(state().keepList.size(), 1u);
  const std::string next = run.local("新的");
  view.chooseFolders({next});
  view.click(names::kChangeStore);
  EXPECT_EQ(state().keepList[0].libUpdataPath, next + "\\5.1\\lib\\core.fne");
}

TEST(WizardPointer, ShapeFollowsTheEdgesFirstMatchWins) {
  struct Case {
    int x, y;
    PointerShape shape;
  } cases[] = {
      {0, 473, PointerShape::SizeNeSw},       // bottom-left corner
      {7, 480, PointerShape::SizeNeSw},       //
      {633, 475, PointerShape::SizeNwSe},     // bottom-right corner
      {2, 200, PointerShape::SizeWestEast},   // left edge
      {5, 200, PointerShape::Default},        // just inside
      {637, 10, PointerShape::SizeWestEast},  // right edge
      {300, 477, PointerShape::SizeNorthSouth}, {300, 475, PointerShape::Default},
      {300, 200, PointerShape::Default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointerFor(c.x, c.y, 640, 480), c.shape) << c.x << "," << c.y;
  }
}

TEST(WizardFinish, CaptionWithoutSpacesDecides) {
  EXPECT_TRUE(isFinishCaption("完 成"));
  EXPECT_TRUE(isFinishCaption("完成"));
  EXPECT_TRUE(isFinishCaption(" 完\xA1\xA1成 "));  // a full-width space
  EXPECT_FALSE(isFinishCaption("下一步"));
  EXPECT_FALSE(isFinishCaption("完"));
}

}  // namespace
}  // namespace norra::wizard
