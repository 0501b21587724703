#include "install/download_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "install_fakes.h"
#include "platform/md5.h"
#include "platform/memory_view.h"
#include "support/temp_dir.h"
#include "transfer/test_http_server.h"
#include "wizard/main_window_layout.h"

namespace norra::install {
namespace {

using namespace batch_controls;
using testing::Exchange;
using testing::FileBehaviour;
using testing::HttpRequest;
using testing::patternBytes;
using testing::PinnedClock;
using testing::serveFile;

const std::string& kList = controls::kDownloadList;

// The download list as the wizard leaves it on page 3, the files on a
// scripted loopback server, and a batch on the in-memory main window.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    for (const char* title : {"状态", "文件名", "尺寸(字节)", "发布日期", "本地路径"}) {
      view.addColumn(kList, {title, 80});
    }
    files.real->createDirectoryPath(installDir);
  }

  // Publishes `content` at /file/lib/5.0/<name> and adds its row. `md5` is
  // the published digest (the content's unless given).
  int addFile(const std::string& name, std::string content, FileBehaviour behaviour = {},
              bool ticked = true, std::optional<std::string> md5 = std::nullopt) {
    const std::string path = "/file/lib/5.0/" + name;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (contents.count(path) == 0) {
        const std::string& kept = contents[path] = std::move(content);
        handlers[path] = serveFile(kept, behaviour);
      }
    }
    const std::string& served = contents[path];
    int row = view.addRow(kList);
    view.setRowChecked(kList, row, ticked);
    view.setRowData(kList, row, row + 1);
    view.setCell(kList, row, 0, ticked ? "等待下载" : "取消下载");
    view.setCell(kList, row, 1, name);
    view.setCell(kList, row, 2, std::to_string(served.size()));
    view.setCell(kList, row, 3, "2026-12-12");
    view.setCell(kList, row, 4, store + "5.0\\");
    rows.push_back({server.url(path), md5.value_or(platform::md5Hex(served))});
    return row;
  }

  BatchInput input(ApplyMode mode = ApplyMode::DownloadOnly) {
    BatchInput values;
    values.applyMode = mode;
    values.siteBase = server.url("/");
    values.storeFolder = store;
    values.runDir = runDir;
    values.rows = rows;
    values.localCopies = localCopies;
    values.buildMoveList = [this](const std::vector<std::string>& addresses) {
      // As the wizard builds it: the stored file and its installed place.
      for (const std::string& address : addresses) {
        std::string relative = address.substr(server.url("/file/lib/5.0/").size());
        moveList.push_back({store + "5.0\\" + relative, relative});
      }
    };
    return values;
  }

  // Pumps until the batch is idle; false after a minute.
  bool finish() {
    return pumpUntil([&] { return !batch.busy(); });
  }

  bool pumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      view.pumpEvents();
    }
    return true;
  }

  std::string state(int row) { return view.cell(kList, row, 0); }
  std::string stored(const std::string& name) {
    return files.real->readFile(store + "5.0\\" + name).value_or("<none>");
  }
  std::vector<std::string> report() {
    std::vector<std::string> lines;
    for (int i = 0; i < view.itemCount(kReportList); ++i) {
      lines.push_back(view.itemText(kReportList, i));
    }
    return lines;
  }
  int requestsFor(const std::string& name, bool ranged) {
    int count = 0;
    for (const HttpRequest& request : server.requests()) {
      if (request.path == "/file/lib/5.0/" + name && request.rangeStart.has_value() == ranged)
        ++count;
    }
    return count;
  }

  testing::TempDir dir;
  std::string runDir = dir.local("run");
  std::string store = dir.local("run\\kodoLibUpdata") + "\\";
  std::string installDir = dir.local("Norra") + "\\";
  std::mutex mutex;
  std::map<std::string, std::string> contents;
  std::map<std::string, testing::Handler> handlers;
  testing::TestHttpServer server{[this](const HttpRequest& request, Exchange& exchange) {
    testing::Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = handlers.find(request.path);
      if (found != handlers.end()) handler = found->second;
    }
    if (handler) {
      handler(request, exchange);
    } else {
      exchange.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }};
  std::vector<BatchRow> rows;
  std::vector<LocalCopy> localCopies;
  std::vector<MoveEntry> moveList;
  testing::FaultyFileSystem files;
  testing::FakeProcesses processes;
  platform::MemoryView view{wizard::mainWindowLayout()};
  // The batch reads digests through this when a test sets it (before the
  // batch starts; it is called on the batch's digest thread).
  std::function<std::string(const std::string&)> digestHook;
  // No retries: a connection that fails gives up at once.
  DownloadBatch batch{view, files, processes,
                      [this](const std::string& path) {
                        return digestHook ? digestHook(path) : platform::fileMd5Hex(path);
                      },
                      transfer::EngineSettings{0, 10, &transfer::systemClock()}};
};

TEST_F(BatchTest, TickedRowsDownloadUntickedAreCancelledCopyRowsAreLeftAlone) {
  addFile("a.dll", patternBytes(30000, 1));
  addFile("b.fne", patternBytes(120000, 2));
  addFile("skip.dll", "never fetched", {}, false);
  addFile("d.txt", "small");
  int copyRow = view.addRow(kList);
  view.setRowChecked(kList, copyRow, true);
  view.setRowData(kList, copyRow, kCopyRowData);
  view.setCell(kList, copyRow, 0, "等待复制文件");
  rows.push_back({server.url("/file/lib/5.0/copy.dll"), platform::md5Hex("x")});
  // A copy into the storage folder that takes a while: the end waits for it
  // and shows the dots meanwhile.
  files.real->writeFile(dir.local("kept.dll"), "kept");
  localCopies.push_back({dir.local("kept.dll"), store + "lib\\kept.dll"});
  files.copyHook = [](const std::string&, const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return true;
  };

  batch.wire([this] { return input(); });
  view.click(kStart);
  EXPECT_EQ(state(1), "等待下载");
  EXPECT_EQ(state(2), "取消下载");
  EXPECT_EQ(state(3), "等待下载");
  EXPECT_TRUE(view.enabled(kPause));
  EXPECT_FALSE(view.enabled(kNext));
  ASSERT_TRUE(finish());

  EXPECT_EQ(state(0), "下载成功");
  EXPECT_EQ(state(1), "下载成功");
  EXPECT_EQ(state(2), "取消下载");
  EXPECT_EQ(state(3), "下载成功");
  EXPECT_EQ(state(copyRow), "等待复制文件");
  EXPECT_TRUE(stored("a.dll") == contents["/file/lib/5.0/a.dll"]);
  EXPECT_TRUE(stored("b.fne") == contents["/file/lib/5.0/b.fne"]);
  EXPECT_EQ(stored("d.txt"), "small");
  EXPECT_EQ(requestsFor("skip.dll", false) + requestsFor("skip.dll", true), 0);
  EXPECT_EQ(files.real->readFile(store + "lib\\kept.dll"), "kept");

  // The overall bar counted three files and is full.
  EXPECT_EQ(view.progress(kOverallBar), 3);
  const std::string folder = store + "5.0\\";
  EXPECT_EQ(report(),
            (std::vector<std::string>{folder + "a.dll    下载成功", folder + "b.fne    下载成功",
                                      folder + "d.txt    下载成功"}));
  EXPECT_EQ(view.text(kCountLabel), "下载成功：3个，下载失败：0个。");
  const std::vector<std::string>& history = view.statusHistory();
  auto shown = [&](const std::string& text) {
    return std::find(history.begin(), history.end(), text) != history.end();
  };
  EXPECT_TRUE(shown("正在下载文件“b.fne”......"));
  EXPECT_TRUE(shown("文件“b.fne”下载结束"));
  EXPECT_TRUE(shown("已完成下载，请点击下一步"));
  EXPECT_TRUE(shown("正在复制文件."));
  EXPECT_TRUE(shown("正在复制文件.."));
  EXPECT_EQ(view.status(kStatusPart), "");
  EXPECT_FALSE(view.visible(kBusyPicture));
  EXPECT_FALSE(view.enabled(kPause));
  EXPECT_TRUE(view.enabled(kNext));
  EXPECT_TRUE(view.enabled(kStart));
  EXPECT_TRUE(view.enabled(kCombo));
}

TEST_F(BatchTest, CountLineAfterEachFile) {
  for (int i = 1; i <= 5; ++i) addFile("f" + std::to_string(i) + ".dll", patternBytes(5000, i));
  std::vector<std::string> labels;
  batch.startBatch(input());
  ASSERT_TRUE(pumpUntil([&] {
    std::string label = view.text(kCountLabel);
    if (labels.empty() || labels.back() != label) labels.push_back(label);
    return !batch.busy();
  }));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "目前选定下载的文件数为5个，目前已下载 2 个"),
            labels.end());
  EXPECT_EQ(labels.back(), "下载成功：5个，下载失败：0个。");
}

TEST_F(BatchTest, NoTickedRowWarnsAndStartsNothing) {
  addFile("a.dll", "a", {}, false);
  batch.startBatch(input());
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "请在要下载文件的前面打勾。");
  EXPECT_EQ(view.messages()[0].style, 48);
  EXPECT_EQ(view.messages()[0].caption, "警告");
  EXPECT_FALSE(batch.busy());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BatchTest, CancelInTheRunningEnvironmentWarningChangesNoRowAndDownloadsNothing) {
  addFile("kodo.exe", "new kodo");
  addFile("a.dll", "a", {}, false);
  view.setCell(kList, 1, 0, "等待下载");  // a state the start would change
  processes.running = {{5, "kodo.exe"}};
  view.answerMessages({2});  // Cancel
  batch.startBatch(input(ApplyMode::UpdateInPlace));
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].caption, "警告");
  EXPECT_EQ(state(0), "等待下载");
  EXPECT_EQ(state(1), "等待下载");
  EXPECT_FALSE(batch.started());
  EXPECT_FALSE(batch.busy());
  EXPECT_TRUE(moveList.empty());
  for (int i = 0; i < 20; ++i) view.pumpEvents();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(processes.terminated.empty());
}

TEST_F(BatchTest, OneFailedConnectionFailsTheFileAndTheBatchGoesOn) {
  // The first connection is cut after 5000 bytes and, without retries,
  // fails; the other four finish their ranges and then complete its range,
  // so every byte arrives. The file still fails.
  FileBehaviour cut;
  cut.dropAfter = 5000;
  cut.dropRequests = 1;
  addFile("a.dll", patternBytes(100000, 3), cut);
  addFile("b.dll", patternBytes(25000, 4));
  batch.startBatch(input());
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载失败");
  EXPECT_EQ(state(1), "下载成功");
  const std::string folder = store + "5.0\\";
  EXPECT_EQ(report(),
            (std::vector<std::string>{folder + "    下载失败", folder + "b.dll    下载成功"}));
  // A failed file's bytes are never left to be taken for the file.
  EXPECT_FALSE(files.real->exists(folder + "a.dll"));
  EXPECT_EQ(view.text(kCountLabel), "下载成功：1个，下载失败：1个。");
}

TEST_F(BatchTest, AFileWithoutThePublishedDigestFailsAndIsNeverInstalled) {
  addFile("a.dll", "what a corrupt mirror serves", {}, true, platform::md5Hex("published"));
  addFile("b.dll", "b");
  files.real->writeFile(installDir + "a.dll", "installed a");
  batch.startBatch(input(ApplyMode::UpdateInPlace));
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载失败");
  EXPECT_EQ(state(1), "下载成功");
  EXPECT_EQ(report()[0], store + "5.0\\    下载失败");
  EXPECT_FALSE(files.real->exists(store + "5.0\\a.dll"));

  PinnedClock clock(2026, 12, 12);
  InstallContext install{view, files, platform::fileMd5Hex, clock, runDir, installDir};
  attachDigests(moveList, rows, server.url("/"), store);
  moveFiles(install, moveList);
  EXPECT_EQ(view.cell(controls::kMoveList, 0, 1), "失败");
  EXPECT_EQ(view.cell(controls::kMoveList, 0, 2), "文件下载失败。");
  EXPECT_EQ(files.real->readFile(installDir + "a.dll"), "installed a");
  EXPECT_EQ(files.real->readFile(installDir + "b.dll"), "b");
}

TEST_F(BatchTest, PauseDeletesThePartialFileAndContinueStartsAgainFromByteZero) {
  FileBehaviour slow;
  slow.piecePauseMs = 30;
  addFile("big.bin", patternBytes(1500000, 5), slow);
  batch.startBatch(input());
  ASSERT_TRUE(pumpUntil([&] { return state(0) == "开始下载"; }));
  batch.togglePause();
  EXPECT_EQ(view.text(kPause), "继续");
  ASSERT_TRUE(pumpUntil([&] { return state(0) == "等待下载"; }));
  EXPECT_FALSE(files.real->exists(store + "5.0\\big.bin"));
  EXPECT_EQ(requestsFor("big.bin", false), 1);
  EXPECT_TRUE(batch.busy());

  batch.togglePause();
  EXPECT_EQ(view.text(kPause), "暂停");
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载成功");
  // A second request without a range: the file came again from byte 0.
  EXPECT_EQ(requestsFor("big.bin", false), 2);
  EXPECT_TRUE(stored("big.bin") == contents["/file/lib/5.0/big.bin"]);
}

TEST_F(BatchTest, WhileAFileIsDigestedWindowEventsRunAndPauseIsOff) {
  // A big file's digest takes most of a second: the window must go on
  // meanwhile, and a continue must not restart the file under the reader.
  // Both digests are read that way: the file just downloaded, and the same
  // file found stored already when the list names it a second time.
  addFile("a.dll", patternBytes(30000, 11));
  addFile("a.dll", "");
  std::mutex digestMutex;
  std::vector<std::pair<bool, bool>> digests;  // ran during it, pause enabled during it
  digestHook = [&](const std::string& path) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto pauseEnabled = std::make_shared<std::atomic<bool>>(true);
    view.post([&, ran, pauseEnabled] {
      *pauseEnabled = view.enabled(kPause);
      *ran = true;
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!*ran && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> lock(digestMutex);
    digests.emplace_back(ran->load(), pauseEnabled->load());
    return platform::fileMd5Hex(path);
  };
  batch.startBatch(input());
  ASSERT_TRUE(finish());
  ASSERT_EQ(digests.size(), 2u);
  for (const auto& [ran, pauseEnabled] : digests) {
    EXPECT_TRUE(ran) << "no window event ran during a digest";
    EXPECT_FALSE(pauseEnabled) << "pause was enabled during a digest";
  }
  EXPECT_EQ(state(0), "下载成功");
  EXPECT_EQ(state(1), "已下载");
  EXPECT_FALSE(view.enabled(kPause));  // the batch is over
}

TEST_F(BatchTest, SpeedIsTheBytesOfTwoSecondsInThousandsPerSecond) {
  // Five ranges of 163840 bytes, each stalled after 81920: 409600 bytes.
  FileBehaviour stall;
  stall.stallAfter = 81920;
  addFile("big.bin", patternBytes(819200, 6), stall);
  batch.wire([this] { return input(); });
  batch.startBatch(input());
  ASSERT_TRUE(pumpUntil([&] { return view.progress(kCurrentBar) == 409600; }));
  EXPECT_TRUE(view.timerRunning(kSpeedTimer));
  EXPECT_EQ(view.timerInterval(kSpeedTimer), 2000);
  ASSERT_TRUE(view.tick(kSpeedTimer));
  EXPECT_EQ(view.status(kStatusPart), "正在下载文件“big.bin”......  目前下载速度为： 204.80KB/S");
  server.stop();
}

TEST_F(BatchTest, ServerGoneMidFileFailsTheRestAndTheInstallationKeepsItsFiles) {
  FileBehaviour stall;
  stall.stallAfter = 30000;
  addFile("a.dll", patternBytes(200000, 7), stall);
  addFile("b.dll", patternBytes(1000, 8));
  files.real->writeFile(installDir + "a.dll", "installed a");
  files.real->writeFile(installDir + "b.dll", "installed b");
  batch.startBatch(input(ApplyMode::UpdateInPlace));
  ASSERT_TRUE(pumpUntil([&] { return view.progress(kCurrentBar) > 0; }));
  server.stop();
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载失败");
  EXPECT_EQ(state(1), "下载失败");
  EXPECT_EQ(view.text(kCountLabel), "下载成功：0个，下载失败：2个。");

  PinnedClock clock(2026, 12, 12);
  InstallContext install{view, files, platform::fileMd5Hex, clock, runDir, installDir};
  MoveResult result = moveFiles(install, moveList);
  EXPECT_EQ(result.failed, 2);
  EXPECT_EQ(files.real->readFile(installDir + "a.dll"), "installed a");
  EXPECT_EQ(files.real->readFile(installDir + "b.dll"), "installed b");
}

TEST_F(BatchTest, AFileListedTwiceIsDownloadedOnceAndItsBackupIsTheOriginal) {
  addFile("a.dll", patternBytes(50000, 9));
  addFile("a.dll", "");  // the same address again
  files.real->writeFile(installDir + "a.dll", "original a");
  batch.startBatch(input(ApplyMode::UpdateInPlace));
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载成功");
  EXPECT_EQ(state(1), "已下载");
  EXPECT_EQ(requestsFor("a.dll", false), 1);

  PinnedClock clock(2026, 12, 12);
  InstallContext install{view, files, platform::fileMd5Hex, clock, runDir, installDir};
  attachDigests(moveList, rows, server.url("/"), store);
  ASSERT_EQ(moveList.size(), 2u);
  EXPECT_EQ(moveList[0].md5, rows[0].md5);
  MoveResult result = moveFiles(install, moveList);  // No: the backups stay
  EXPECT_EQ(result.failed, 0);
  EXPECT_TRUE(files.real->readFile(installDir + "a.dll") == contents["/file/lib/5.0/a.dll"]);
  EXPECT_EQ(files.real->readFile(backupFolder(install) + "a.dll"), "original a");
}

TEST_F(BatchTest, AnAddressNamingADeviceIsRefusedWithoutADownload) {
  addFile("CON.dll", "device");
  addFile("b.dll", "b");
  batch.startBatch(input());
  ASSERT_TRUE(finish());
  EXPECT_EQ(state(0), "下载失败");
  EXPECT_EQ(state(1), "下载成功");
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages()[0].text, "传输文件格式错误！");
  EXPECT_EQ(requestsFor("CON.dll", false) + requestsFor("CON.dll", true), 0);
}

}  // namespace
}  // namespace norra::install
