// The download batch: as a service without a view (jobs in, events out),
// and through the download page's controller on the in-memory main window,
// against files on a scripted loopback server.
#include "install/download_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "install_fakes.h"
#include "platform/local_path.h"
#include "platform/md5.h"
#include "platform/sha256.h"
#include "platform/memory_view.h"
#include "protocol/requests.h"
#include "support/queue_ui_thread.h"
#include "support/temp_dir.h"
#include "transfer/test_http_server.h"
#include "wizard/download_page.h"
#include "wizard/main_window_layout.h"
#include "wizard/move_page.h"

namespace norra::install {
namespace {

namespace controls = wizard::controls;
using testing::Exchange;
using testing::FileBehaviour;
using testing::HttpRequest;
using testing::patternBytes;
using testing::PinnedClock;
using testing::serveFile;
using wizard::FileState;
using wizard::kStatusPart;

const std::string& kList = controls::kDownloadList;
const std::string& kStart = controls::kStart;
const std::string& kPause = controls::kPause;
const std::string& kNext = controls::kNext;
const std::string& kCombo = controls::kDownloadCombo;
const std::string& kCurrentBar = controls::kCurrentBar;
const std::string& kOverallBar = controls::kOverallBar;
const std::string& kCountLabel = controls::kCountLabel;
const std::string& kReportList = controls::kReportList;
const std::string& kSpeedTimer = controls::kSpeedTimer;
const std::string& kBusyPicture = controls::kBusyPicture;

// The lists never ask the server in these tests; a fetch would be a fault.
class NoFetcher final : public platform::HttpFetcher {
 public:
  std::string fetch(const std::string& url) override {
    ADD_FAILURE() << "unexpected fetch of " << url;
    return {};
  }
  void useProxy(const platform::ProxyConfig&) override {}
};

// Files on a scripted loopback server, published at /file/lib/5.0/<name>.
class PublishedFiles {
 public:
  // Publishes `content` (once per name) and answers its published file:
  // the content's digest unless `md5` is given.
  protocol::PublishedFile publish(const std::string& name, std::string content,
                                  FileBehaviour behaviour = {},
                                  std::optional<std::string> md5 = std::nullopt) {
    const std::string path = "/file/lib/5.0/" + name;
    std::lock_guard<std::mutex> lock(mutex_);
    if (contents.count(path) == 0) {
      const std::string& kept = contents[path] = std::move(content);
      handlers_[path] = serveFile(kept, behaviour);
    }
    const std::string& served = contents[path];
    protocol::PublishedFile file;
    file.name = name;
    file.sizeText = std::to_string(served.size());
    file.size = static_cast<long long>(served.size());
    file.publishDate = "2026-12-12";
    file.address = "file/lib/5.0/" + name;
    file.url = server.url(path);
    file.storeFolder = "5.0\\";
    file.storeName = name;
    file.installPath = name;
    file.md5 = md5.value_or(platform::md5Hex(served));
    return file;
  }
  // Serves `name`, published before, with another behaviour from now on.
  void setBehaviour(const std::string& name, FileBehaviour behaviour) {
    const std::string path = "/file/lib/5.0/" + name;
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = serveFile(contents[path], behaviour);
  }
  int requestsFor(const std::string& name, bool ranged) {
    int count = 0;
    for (const HttpRequest& request : server.requests()) {
      if (request.path == "/file/lib/5.0/" + name && request.rangeStart.has_value() == ranged)
        ++count;
    }
    return count;
  }
  int requestsFor(const std::string& name) {
    return requestsFor(name, false) + requestsFor(name, true);
  }

  std::map<std::string, std::string> contents;
  testing::TestHttpServer server{[this](const HttpRequest& request, Exchange& exchange) {
    testing::Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = handlers_.find(request.path);
      if (found != handlers_.end()) handler = found->second;
    }
    if (handler) {
      handler(request, exchange);
    } else {
      exchange.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }};

 private:
  std::mutex mutex_;
  std::map<std::string, testing::Handler> handlers_;
};

// ---- The batch as a service, without any view ---------------------------

// What a batch told, in order, one word per event.
class RecordedBatch final : public BatchEvents {
 public:
  void jobReached(std::size_t) override {}
  void jobPresent(std::size_t job) override { add(job, "present"); }
  void jobStarted(std::size_t job) override { add(job, "started"); }
  void jobProgress(std::size_t, long long) override {}
  void jobFailed(std::size_t job, DownloadFailure why) override {
    add(job, "failed");
    failures[job] = why;
  }
  void jobEnded(std::size_t job) override { add(job, "ended"); }
  void jobVerified(std::size_t job) override { add(job, "verified"); }
  void jobDone(std::size_t job) override { add(job, "done"); }
  void jobStopped(std::size_t job) override { add(job, "stopped"); }
  void jobRetrying(std::size_t job) override { ++retries[job]; }
  void siteUnreachable() override { ++unreachable; }
  void digesting(bool) override {}
  void ranOut() override { idle = true; }
  void lastDownloadEnded() override {}
  void waitingForCopies(int) override {}
  void finished() override { idle = true; }

  std::map<std::size_t, std::vector<std::string>> told;
  std::map<std::size_t, DownloadFailure> failures;
  std::map<std::size_t, int> retries;
  int unreachable = 0;
  bool idle = false;

 private:
  void add(std::size_t job, const char* word) { told[job].push_back(word); }
};

TEST(BatchService, EachFileEndsVerifiedPresentOrFailedWithItsReason) {
  testing::TempDir dir;
  PublishedFiles published;
  const std::string store = dir.local("store") + "\\";
  FileBehaviour cut;  // every connection closes after 5000 bytes
  cut.dropAfter = 5000;
  struct Case {
    const char* what;
    protocol::PublishedFile file;
    std::vector<std::string> told;
    std::optional<DownloadFailure> failure;
    bool fetched;
  };
  protocol::PublishedFile emptyDigest = published.publish("empty.dll", "e");
  emptyDigest.md5.clear();
  // The list's MD5 matches what arrives, the statement's SHA-256 does not:
  // a mirror that swapped the file and its MD5 together.
  protocol::PublishedFile swapped = published.publish("swapped.dll", "the mirror's bytes");
  swapped.sha256 = platform::sha256Hex("the publisher's bytes");
  protocol::PublishedFile refused = published.publish("refused.dll", "r");
  refused.storeFolder.clear();  // the list refused its address
  const Case cases[] = {
      {"verified",
       published.publish("a.dll", patternBytes(30000, 1)),
       {"started", "ended", "verified", "done"},
       std::nullopt,
       true},
      {"listed twice: found stored",
       published.publish("a.dll", ""),
       {"present", "done"},
       std::nullopt,
       false},
      {"digest mismatch",
       published.publish("bad.dll", "served", {}, platform::md5Hex("published")),
       {"started", "ended", "failed", "done"},
       DownloadFailure::DigestMismatch,
       true},
      {"a connection failed",
       published.publish("cut.dll", patternBytes(100000, 2), cut),
       {"started", "failed", "ended", "done"},
       DownloadFailure::Transfer,
       true},
      {"signed SHA-256 mismatch",
       swapped,
       {"started", "ended", "failed", "done"},
       DownloadFailure::DigestMismatch,
       true},
      {"empty digest", emptyDigest, {"failed", "done"}, DownloadFailure::Refused, false},
      {"refused address", refused, {"failed", "done"}, DownloadFailure::Refused, false},
  };
  testing::QueueUiThread ui;
  testing::FaultyFileSystem files;
  RecordedBatch events;
  DownloadBatch batch(ui, files, events, platform::fileMd5Hex,
                      transfer::EngineSettings{0, 10, &transfer::systemClock()});
  BatchPlan plan;
  plan.storeFolder = store;
  for (const Case& c : cases) plan.jobs.push_back(jobFor(c.file, store));
  batch.start(plan);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!events.idle && std::chrono::steady_clock::now() < deadline) ui.pumpEvents();
  ASSERT_TRUE(events.idle);
  for (std::size_t job = 0; job < std::size(cases); ++job) {
    const Case& c = cases[job];
    EXPECT_EQ(events.told[job], c.told) << c.what;
    if (c.failure) {
      EXPECT_EQ(events.failures[job], *c.failure) << c.what;
      // A failed file's bytes are never left to be taken for the file: a
      // transfer that failed keeps them only beside the resume file that
      // says which bytes they are, for the next batch to continue (and
      // check); wrong bytes go.
      const std::string path = store + "5.0\\" + c.file.name;
      const bool kept = *c.failure == DownloadFailure::Transfer;
      EXPECT_EQ(files.real->exists(path), kept) << c.what;
      EXPECT_EQ(files.real->exists(resumeFileOf(path)), kept) << c.what;
    } else {
      EXPECT_EQ(events.failures.count(job), 0u) << c.what;
      EXPECT_EQ(files.real->readFile(store + "5.0\\" + c.file.name),
                published.contents["/file/lib/5.0/" + c.file.name])
          << c.what;
    }
    if (!c.fetched && c.file.name != "a.dll") {
      EXPECT_EQ(published.requestsFor(c.file.name), 0) << c.what;
    }
  }
  EXPECT_EQ(published.requestsFor("a.dll", false), 1);  // the second listing fetched nothing
  EXPECT_FALSE(batch.busy());
}

// A download whose connections all broke off keeps its bytes; the next
// batch asks only for the rest, and the file is the published one. Kept
// bytes that changed meanwhile fail the digest check, and the file is
// fetched once more from its first byte.
TEST(BatchService, AFailedDownloadIsContinuedByTheNextBatchFromTheBytesItKept) {
  testing::TempDir dir;
  PublishedFiles published;
  const std::string store = dir.local("store") + "\\";
  auto systemFiles = platform::makeSystemFileSystem();
  auto runBatch = [&](const protocol::PublishedFile& file, RecordedBatch& events) {
    testing::QueueUiThread ui;
    testing::FaultyFileSystem files;
    DownloadBatch batch(ui, files, events, platform::fileMd5Hex,
                        transfer::EngineSettings{0, 10, &transfer::systemClock()});
    BatchPlan plan;
    plan.storeFolder = store;
    plan.jobs.push_back(jobFor(file, store));
    batch.start(plan);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!events.idle && std::chrono::steady_clock::now() < deadline) ui.pumpEvents();
    ASSERT_TRUE(events.idle);
  };
  for (bool touched : {false, true}) {
    SCOPED_TRACE(touched ? "kept bytes changed meanwhile" : "kept bytes intact");
    // 300,000 bytes in five ranges of 60,000. In the first batch every
    // answer breaks off after 40,000 bytes, and without retries each
    // connection fails there (a connection that completes its range takes a
    // failed one and breaks off in turn).
    FileBehaviour cut;
    cut.dropAfter = 40000;
    const std::string name = touched ? "touched.dll" : "big.dll";
    const protocol::PublishedFile file =
        published.publish(name, patternBytes(300000, touched ? 10 : 9), cut);
    const std::string path = store + "5.0\\" + name;
    RecordedBatch first;
    runBatch(file, first);
    EXPECT_EQ(first.failures[0], DownloadFailure::Transfer);
    std::optional<std::string> resumeFile = systemFiles->readFile(resumeFileOf(path));
    ASSERT_TRUE(resumeFile.has_value());
    std::optional<std::string> snapshot = resumableSnapshot(*resumeFile, file.md5, 300000);
    ASSERT_TRUE(snapshot.has_value());
    const std::int64_t kept = transfer::readSnapshot(*snapshot)->bytesWritten;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 300000);
    if (touched) {
      // The first byte is written in every run of this case.
      std::string bytes = systemFiles->readFile(path).value();
      bytes[0] = static_cast<char>(bytes[0] ^ 0x55);
      ASSERT_TRUE(systemFiles->writeFile(path, bytes));
    }
    const std::size_t before = published.server.requests().size();

    published.setBehaviour(name, {});
    RecordedBatch second;
    runBatch(file, second);
    EXPECT_EQ(systemFiles->readFile(path), published.contents["/file/lib/5.0/" + name]);
    EXPECT_FALSE(systemFiles->exists(resumeFileOf(path)));
    std::vector<HttpRequest> requests = published.server.requests();
    ASSERT_GT(requests.size(), before);
    if (touched) {
      EXPECT_EQ(second.told[0], (std::vector<std::string>{"started", "ended", "started", "ended",
                                                          "verified", "done"}));
      // The second start is a whole download: its first request has no range.
      int whole = 0;
      for (std::size_t i = before; i < requests.size(); ++i)
        whole += requests[i].rangeStart ? 0 : 1;
      EXPECT_EQ(whole, 1);
      continue;
    }
    EXPECT_EQ(second.told[0], (std::vector<std::string>{"started", "ended", "verified", "done"}));
    // Only what was missing was asked for, each range from its written
    // position to its end: nothing from the first byte, nothing twice.
    std::int64_t asked = 0;
    for (std::size_t i = before; i < requests.size(); ++i) {
      ASSERT_TRUE(requests[i].rangeStart.has_value()) << requests[i].text;
      EXPECT_GT(*requests[i].rangeStart, 0);
      asked += requests[i].rangeEnd.value_or(300000 - 1) + 1 - *requests[i].rangeStart;
    }
    EXPECT_EQ(asked, 300000 - kept);
  }
}

// A resume file is taken only for the published file it was written for.
TEST(BatchService, AResumeFileCountsOnlyForItsPublishedFileAndASoundSnapshot) {
  const std::string md5 = platform::md5Hex("x");
  // A snapshot of a 1000-byte file: one range, 400 bytes written.
  std::string snapshot;
  {
    testing::TempDir dir;
    FileBehaviour stall;
    stall.stallAfter = 400;
    const std::string content = patternBytes(1000, 3);
    testing::TestHttpServer server(serveFile(content, stall));
    transfer::Transfer transfer;
    transfer::TransferParams params;
    params.url = server.url("/x.dll");
    params.localPath = dir.local("x.dll");
    ASSERT_TRUE(transfer.start(params));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (transfer.downloadedBytes() < 400 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    snapshot = transfer.stopAndSnapshot();
    transfer.wait();
    server.stop();
  }
  ASSERT_FALSE(snapshot.empty());
  struct Case {
    const char* what;
    std::string bytes;
    std::string md5;
    long long size;
    bool taken;
  };
  std::string broken = snapshot;
  broken[20] ^= 1;
  const Case cases[] = {
      {"its file", md5 + "\n" + snapshot, md5, 1000, true},
      {"another published digest (a new release)", md5 + "\n" + snapshot, platform::md5Hex("y"),
       1000, false},
      {"another published size", md5 + "\n" + snapshot, md5, 1001, false},
      {"a snapshot whose checksum fails", md5 + "\n" + broken, md5, 1000, false},
      {"no line feed after the digest", md5 + snapshot, md5, 1000, false},
      {"cut short", md5.substr(0, 20), md5, 1000, false},
      {"a published digest that is none", "\n" + snapshot, "", 1000, false},
  };
  for (const Case& c : cases) {
    std::optional<std::string> taken = resumableSnapshot(c.bytes, c.md5, c.size);
    EXPECT_EQ(taken.has_value(), c.taken) << c.what;
    if (taken) {
      EXPECT_EQ(*taken, snapshot) << c.what;
    }
  }
}

// A site that has gone: the first file rides out its retries (the window is
// told it retries), then, nothing having arrived for longer than the bound,
// the files not yet tried fail at once with one notice, instead of each
// waiting through its own retries (about 100 s a file). Time is the engine's
// fake clock, which each retry wait advances.
TEST(BatchService, ASiteThatIsGoneFailsTheRestOfTheBatchAtOnce) {
  testing::TempDir dir;
  const std::string store = dir.local("store") + "\\";
  // A port nothing listens on: taken and closed again.
  int closedPort = 0;
  {
    testing::TestHttpServer probe([](const HttpRequest&, Exchange&) {});
    closedPort = std::stoi(probe.url("/").substr(probe.url("/").rfind(':') + 1));
  }
  std::vector<protocol::PublishedFile> files;
  for (int i = 0; i < 5; ++i) {
    protocol::PublishedFile file;
    file.name = "f" + std::to_string(i) + ".dll";
    file.address = "file/lib/5.0/" + file.name;
    file.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/" + file.address;
    file.storeFolder = "5.0\\";
    file.storeName = file.name;
    file.installPath = file.name;
    file.md5 = platform::md5Hex(file.name);
    files.push_back(file);
  }
  testing::QueueUiThread ui;
  testing::FaultyFileSystem fileSystem;
  RecordedBatch events;
  PinnedClock clock{2026, 12, 12};
  transfer::EngineSettings engine;  // 5 s waits, 20 fruitless attempts
  engine.clock = &clock;
  DownloadBatch batch(ui, fileSystem, events, platform::fileMd5Hex, engine);
  BatchPlan plan;
  plan.storeFolder = store;
  for (const protocol::PublishedFile& file : files) plan.jobs.push_back(jobFor(file, store));
  batch.start(plan);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!events.idle && std::chrono::steady_clock::now() < deadline) ui.pumpEvents();
  ASSERT_TRUE(events.idle);
  EXPECT_EQ(events.failures[0], DownloadFailure::Transfer);
  EXPECT_GT(events.retries[0], 0);
  EXPECT_EQ(events.unreachable, 1);
  for (std::size_t job = 1; job < 5; ++job) {
    EXPECT_EQ(events.failures[job], DownloadFailure::SiteUnreachable) << job;
    EXPECT_EQ(events.told[job], (std::vector<std::string>{"failed", "done"})) << job;
  }
  EXPECT_FALSE(batch.busy());
}

// A link in the storage folder (a planted one, or an edition folder someone
// pointed elsewhere) had the batch delete and write files outside it: the
// file now fails with its reason, and nothing outside is deleted, made or
// fetched.
TEST(BatchService, AStorageFolderThatLeadsElsewhereThroughALinkIsNeverWrittenThrough) {
  testing::TempDir dir;
  testing::TempDir outside;
  PublishedFiles published;
  const std::string store = dir.local("store") + "\\";
  testing::FaultyFileSystem files;
  ASSERT_TRUE(files.real->createDirectoryPath(store));
  ASSERT_TRUE(files.real->writeFile(outside.local("a.dll"), "someone else's file"));
  std::error_code error;
  std::filesystem::create_directory_symlink(outside.native(), platform::nativePath(store + "5.0"),
                                            error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();

  testing::QueueUiThread ui;
  RecordedBatch events;
  DownloadBatch batch(ui, files, events, platform::fileMd5Hex,
                      transfer::EngineSettings{0, 10, &transfer::systemClock()});
  BatchPlan plan;
  plan.storeFolder = store;
  plan.jobs.push_back(jobFor(published.publish("a.dll", patternBytes(20000, 3)), store));
  plan.jobs.push_back(jobFor(published.publish("b.dll", patternBytes(20000, 4)), store));
  batch.start(plan);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!events.idle && std::chrono::steady_clock::now() < deadline) ui.pumpEvents();
  ASSERT_TRUE(events.idle);
  for (std::size_t job = 0; job < 2; ++job) {
    EXPECT_EQ(events.told[job], (std::vector<std::string>{"failed", "done"})) << job;
    EXPECT_EQ(events.failures[job], DownloadFailure::ThroughLink) << job;
  }
  EXPECT_EQ(files.real->readFile(outside.local("a.dll")), "someone else's file");
  EXPECT_FALSE(files.real->exists(outside.local("b.dll")));
  EXPECT_EQ(published.requestsFor("a.dll") + published.requestsFor("b.dll"), 0);
}

// ---- The download page's controller on the in-memory main window --------

// The download list as the wizard leaves it on the download page, the files
// on a scripted loopback server, and the page's controller.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() {
    for (const char* title : {"状态", "文件名", "尺寸(字节)", "发布日期", "本地路径"}) {
      view.addColumn(kList, {title, 80});
    }
    files.real->createDirectoryPath(installDir);
    page.wire();
  }

  // Publishes `content` at /file/lib/5.0/<name> and adds its row. `md5` is
  // the published digest (the content's unless given).
  int addFile(const std::string& name, std::string content, FileBehaviour behaviour = {},
              bool ticked = true, std::optional<std::string> md5 = std::nullopt) {
    return addRow(published.publish(name, std::move(content), behaviour, md5), ticked,
                  wizard::RowKind::Download);
  }
  int addRow(const protocol::PublishedFile& file, bool ticked, wizard::RowKind kind) {
    int row = view.addRow(kList);
    view.setRowChecked(kList, row, ticked);
    view.setRowData(kList, row, kind == wizard::RowKind::Copy ? wizard::kCopyRowData : row + 1);
    wizard::DownloadRow model{file, "", kind, wizard::stateForBox(kind, ticked)};
    view.setCell(kList, row, 0, wizard::fileStateText(model.state));
    view.setCell(kList, row, 1, file.name);
    view.setCell(kList, row, 2, file.sizeText);
    view.setCell(kList, row, 3, file.publishDate);
    view.setCell(kList, row, 4, store + file.storeFolder);
    state.downloadRows.push_back(model);
    return row;
  }

  void start(ApplyMode mode = ApplyMode::DownloadOnly) {
    state.applyMode = mode;
    page.startDownloads();
  }

  // Pumps until the batch is idle; false after a minute.
  bool finish() {
    return pumpUntil([&] { return !page.busy(); });
  }

  bool pumpUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      view.pumpEvents();
    }
    return true;
  }

  // Installs what the page hands to the move, as the move page does.
  void moveFiles() {
    wizard::MovePage movePage(context, clock);
    movePage.run(page.moveEntries());
  }

  std::string stateText(int row) { return view.cell(kList, row, 0); }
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
  std::string served(const std::string& name) {
    return published.contents["/file/lib/5.0/" + name];
  }
  std::string moveCell(int row, int column) { return view.cell(controls::kMoveList, row, column); }

  testing::TempDir dir;
  std::string runDir = dir.local("run");
  std::string store = dir.local("run\\kodoLibUpdata") + "\\";
  std::string installDir = dir.local("Norra") + "\\";
  PublishedFiles published;
  testing::FaultyFileSystem files;
  testing::FakeProcesses processes;
  PinnedClock clock{2026, 12, 12};
  platform::MemoryView view{wizard::mainWindowLayout()};
  std::atomic<bool> exitRequested{false};
  NoFetcher fetcher;
  protocol::RequestChannel requests{fetcher, protocol::ServerAddresses{}, exitRequested};
  wizard::SiteListState sites{{}, {}, published.server.url("/")};
  wizard::WizardState state;
  // The batch reads digests through this when a test sets it (before the
  // batch starts; it is called on the batch's digest thread).
  std::function<std::string(const std::string&)> digestHook;
  wizard::WizardContext context{view,
                                files,
                                requests,
                                sites,
                                state,
                                runDir,
                                installDir,
                                store,
                                exitRequested,
                                [this](const std::string& path) {
                                  return digestHook ? digestHook(path) : platform::fileMd5Hex(path);
                                }};
  // No retries: a connection that fails gives up at once.
  wizard::DownloadPage page{
      context,
      wizard::DownloadPageServices{
          processes, clock, transfer::EngineSettings{0, 10, &transfer::systemClock()}, {}}};
};

TEST_F(BatchTest, TickedRowsDownloadUntickedAreCancelledCopyRowsAreLeftAlone) {
  addFile("a.dll", patternBytes(30000, 1));
  addFile("b.fne", patternBytes(120000, 2));
  addFile("skip.dll", "never fetched", {}, false);
  addFile("d.txt", "small");
  int copyRow = addRow(published.publish("copy.dll", "x"), true, wizard::RowKind::Copy);
  // A copy into the storage folder that takes a while: the end waits for it
  // and shows the dots meanwhile.
  files.real->writeFile(dir.local("kept.dll"), "kept");
  state.keepList.push_back({dir.local("kept.dll"), store + "lib\\kept.dll"});
  files.copyHook = [](const std::string&, const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    return true;
  };

  view.click(kStart);
  EXPECT_EQ(stateText(1), "等待下载");
  EXPECT_EQ(stateText(2), "取消下载");
  EXPECT_EQ(stateText(3), "等待下载");
  EXPECT_TRUE(view.enabled(kPause));
  EXPECT_FALSE(view.enabled(kNext));
  ASSERT_TRUE(finish());

  EXPECT_EQ(stateText(0), "下载成功");
  EXPECT_EQ(stateText(1), "下载成功");
  EXPECT_EQ(stateText(2), "取消下载");
  EXPECT_EQ(stateText(3), "下载成功");
  EXPECT_EQ(stateText(copyRow), "等待复制文件");
  EXPECT_TRUE(stored("a.dll") == served("a.dll"));
  EXPECT_TRUE(stored("b.fne") == served("b.fne"));
  EXPECT_EQ(stored("d.txt"), "small");
  EXPECT_EQ(published.requestsFor("skip.dll", false) + published.requestsFor("skip.dll", true), 0);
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
  start();
  ASSERT_TRUE(pumpUntil([&] {
    std::string label = view.text(kCountLabel);
    if (labels.empty() || labels.back() != label) labels.push_back(label);
    return !page.busy();
  }));
  EXPECT_NE(std::find(labels.begin(), labels.end(), "目前选定下载的文件数为5个，目前已下载 2 个"),
            labels.end());
  EXPECT_EQ(labels.back(), "下载成功：5个，下载失败：0个。");
}

TEST_F(BatchTest, NoTickedRowWarnsAndStartsNothing) {
  addFile("a.dll", "a", {}, false);
  start();
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "请在要下载文件的前面打勾。");
  EXPECT_EQ(view.messages()[0].style, 48);
  EXPECT_EQ(view.messages()[0].caption, "警告");
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(published.server.requests().empty());
}

TEST_F(BatchTest, CancelInTheRunningEnvironmentWarningChangesNoRowAndDownloadsNothing) {
  addFile("kodo.exe", "new kodo");
  addFile("a.dll", "a", {}, false);
  view.setCell(kList, 1, 0, "等待下载");  // a state the start would change
  processes.running = {{5, "kodo.exe"}};
  view.answerMessages({2});  // Cancel
  start(ApplyMode::UpdateInPlace);
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].caption, "警告");
  EXPECT_EQ(stateText(0), "等待下载");
  EXPECT_EQ(stateText(1), "等待下载");
  EXPECT_FALSE(page.started());
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(page.moveEntries().empty());
  for (int i = 0; i < 20; ++i) view.pumpEvents();
  EXPECT_TRUE(published.server.requests().empty());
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
  start();
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载失败");
  EXPECT_EQ(stateText(1), "下载成功");
  const std::string folder = store + "5.0\\";
  // Each line names its file: the folder alone read alike for every file.
  EXPECT_EQ(report(), (std::vector<std::string>{folder + "a.dll    下载失败",
                                                folder + "b.dll    下载成功"}));
  // A failed file's bytes are never left to be taken for the file: they
  // stay only beside their resume file, for the next batch to continue and
  // check.
  EXPECT_EQ(files.real->exists(folder + "a.dll"),
            files.real->exists(resumeFileOf(folder + "a.dll")));
  EXPECT_FALSE(files.real->exists(resumeFileOf(folder + "b.dll")));
  EXPECT_EQ(view.text(kCountLabel), "下载成功：1个，下载失败：1个。");
}

TEST_F(BatchTest, AFileWithoutThePublishedDigestFailsAndIsNeverInstalled) {
  addFile("a.dll", "what a corrupt mirror serves", {}, true, platform::md5Hex("published"));
  addFile("b.dll", "b");
  files.real->writeFile(installDir + "a.dll", "installed a");
  start(ApplyMode::UpdateInPlace);
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载失败");
  EXPECT_EQ(stateText(1), "下载成功");
  EXPECT_EQ(report()[0], store + "5.0\\a.dll    下载失败");
  EXPECT_FALSE(files.real->exists(store + "5.0\\a.dll"));

  moveFiles();
  EXPECT_EQ(moveCell(0, 1), "失败");
  EXPECT_EQ(moveCell(0, 2), "文件下载失败。");
  EXPECT_EQ(files.real->readFile(installDir + "a.dll"), "installed a");
  EXPECT_EQ(files.real->readFile(installDir + "b.dll"), "b");
}

TEST_F(BatchTest, PauseDeletesThePartialFileAndContinueStartsAgainFromByteZero) {
  FileBehaviour slow;
  slow.piecePauseMs = 30;
  addFile("big.bin", patternBytes(1500000, 5), slow);
  start();
  ASSERT_TRUE(pumpUntil([&] { return stateText(0) == "开始下载"; }));
  page.togglePause();
  EXPECT_EQ(view.text(kPause), "继续");
  ASSERT_TRUE(pumpUntil([&] { return stateText(0) == "等待下载"; }));
  EXPECT_FALSE(files.real->exists(store + "5.0\\big.bin"));
  EXPECT_EQ(published.requestsFor("big.bin", false), 1);
  EXPECT_TRUE(page.busy());

  page.togglePause();
  EXPECT_EQ(view.text(kPause), "暂停");
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载成功");
  // A second request without a range: the file came again from byte 0.
  EXPECT_EQ(published.requestsFor("big.bin", false), 2);
  EXPECT_TRUE(stored("big.bin") == served("big.bin"));
}

TEST_F(BatchTest, WhileAFileIsDigestedWindowEventsRunAndPauseIsOff) {
  // A big file's digest takes most of a second: the window must go on
  // meanwhile, and a continue must not restart the file under the reader.
  // Both digests are read that way: the file just downloaded, and the same
  // file found stored already when the list names it a second time. (Only
  // a file over kDigestInPlaceBytes is read on another thread.)
  addFile("a.dll", patternBytes(static_cast<std::size_t>(kDigestInPlaceBytes) + 1, 11));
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
  start();
  ASSERT_TRUE(finish());
  ASSERT_EQ(digests.size(), 2u);
  for (const auto& [ran, pauseEnabled] : digests) {
    EXPECT_TRUE(ran) << "no window event ran during a digest";
    EXPECT_FALSE(pauseEnabled) << "pause was enabled during a digest";
  }
  EXPECT_EQ(stateText(0), "下载成功");
  EXPECT_EQ(stateText(1), "已下载");
  EXPECT_FALSE(view.enabled(kPause));  // the batch is over
}

TEST_F(BatchTest, SpeedIsTheBytesOfTwoSecondsInThousandsPerSecond) {
  // Five ranges of 163840 bytes, each stalled after 81920: 409600 bytes.
  FileBehaviour stall;
  stall.stallAfter = 81920;
  addFile("big.bin", patternBytes(819200, 6), stall);
  start();
  ASSERT_TRUE(pumpUntil([&] { return view.progress(kCurrentBar) == 409600; }));
  EXPECT_TRUE(view.timerRunning(kSpeedTimer));
  EXPECT_EQ(view.timerInterval(kSpeedTimer), 2000);
  ASSERT_TRUE(view.tick(kSpeedTimer));
  EXPECT_EQ(view.status(kStatusPart), "正在下载文件“big.bin”......  目前下载速度为： 204.80KB/S");
  published.server.stop();
}

TEST_F(BatchTest, ServerGoneMidFileFailsTheRestAndTheInstallationKeepsItsFiles) {
  FileBehaviour stall;
  stall.stallAfter = 30000;
  addFile("a.dll", patternBytes(200000, 7), stall);
  addFile("b.dll", patternBytes(1000, 8));
  files.real->writeFile(installDir + "a.dll", "installed a");
  files.real->writeFile(installDir + "b.dll", "installed b");
  start(ApplyMode::UpdateInPlace);
  ASSERT_TRUE(pumpUntil([&] { return view.progress(kCurrentBar) > 0; }));
  published.server.stop();
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载失败");
  EXPECT_EQ(stateText(1), "下载失败");
  EXPECT_EQ(view.text(kCountLabel), "下载成功：0个，下载失败：2个。");

  moveFiles();
  EXPECT_EQ(moveCell(0, 1), "失败");
  EXPECT_EQ(moveCell(1, 1), "失败");
  EXPECT_EQ(files.real->readFile(installDir + "a.dll"), "installed a");
  EXPECT_EQ(files.real->readFile(installDir + "b.dll"), "installed b");
}

TEST_F(BatchTest, AFileListedTwiceIsDownloadedOnceAndItsBackupIsTheOriginal) {
  addFile("a.dll", patternBytes(50000, 9));
  addFile("a.dll", "");  // the same address again
  files.real->writeFile(installDir + "a.dll", "original a");
  start(ApplyMode::UpdateInPlace);
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载成功");
  EXPECT_EQ(stateText(1), "已下载");
  EXPECT_EQ(published.requestsFor("a.dll", false), 1);

  // Both rows' files go to the move, each with its row's published file.
  std::vector<MoveEntry> entries = page.moveEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].file.md5, state.downloadRows[0].file.md5);
  EXPECT_EQ(entries[0].source, store + "5.0\\a.dll");
  moveFiles();  // No: the backups stay
  EXPECT_EQ(moveCell(0, 1), "成功");
  EXPECT_EQ(moveCell(1, 1), "成功");
  EXPECT_TRUE(files.real->readFile(installDir + "a.dll") == served("a.dll"));
  EXPECT_EQ(files.real->readFile(runDir + "\\temp\\kodo_bak20261212\\a.dll"), "original a");
}

TEST_F(BatchTest, AFileWhoseAddressTheListRefusedIsNeverDownloaded) {
  // The list leaves no stored name for an address whose last part Windows
  // would not write as named (a device).
  protocol::PublishedFile device = published.publish("CON.dll", "device");
  device.storeName.clear();
  addRow(device, true, wizard::RowKind::Download);
  addFile("b.dll", "b");
  start();
  ASSERT_TRUE(finish());
  EXPECT_EQ(stateText(0), "下载失败");
  EXPECT_EQ(stateText(1), "下载成功");
  ASSERT_FALSE(view.messages().empty());
  EXPECT_EQ(view.messages()[0].text, "传输文件格式错误！");
  EXPECT_EQ(published.requestsFor("CON.dll", false) + published.requestsFor("CON.dll", true), 0);
}

}  // namespace
}  // namespace norra::install

namespace norra::install {
namespace {

TEST_F(BatchTest, MovePageShowsOneReportRowAFileAndAsksOnceAboutTheBackups) {
  // Two files to install: one over an installed copy, one whose download is
  // missing. The page shows the report's columns and rows, advances its bar,
  // asks about the backups once, and keeps the rows for updata.log.
  files.real->writeFile(installDir + "a.dll", "old a");
  protocol::PublishedFile a = published.publish("a.dll", "new a");
  protocol::PublishedFile gone = published.publish("gone.dll", "never downloaded");
  files.real->createDirectoryPath(store + "5.0\\");
  files.real->writeFile(store + "5.0\\a.dll", "new a");
  view.answerMessages({platform::kMessageResultYes});
  wizard::MovePage movePage(context, clock);
  movePage.run({{store + "5.0\\a.dll", a}, {store + "5.0\\gone.dll", gone}});

  std::vector<platform::ListColumn> columns = view.columns(controls::kMoveList);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].title, "文件名");
  EXPECT_EQ(columns[0].width, 350);
  EXPECT_EQ(columns[1].title, "是否升级成功");
  EXPECT_EQ(columns[1].width, 100);
  EXPECT_EQ(columns[2].title, "失败原因");
  EXPECT_EQ(columns[2].width, 150);
  ASSERT_EQ(view.rowCount(controls::kMoveList), 2);
  EXPECT_EQ(moveCell(0, 0), installDir + "a.dll");
  EXPECT_EQ(moveCell(0, 1), "成功");
  EXPECT_EQ(moveCell(0, 2), "");
  EXPECT_EQ(moveCell(1, 0), installDir + "gone.dll");
  EXPECT_EQ(moveCell(1, 1), "失败");
  EXPECT_EQ(moveCell(1, 2), "文件下载失败。");
  EXPECT_EQ(view.progress(controls::kMoveProgress), 2);
  // The report page tells the file that did not reach the installation,
  // beside whatever the downloads told: a failed update never reads as a
  // success there.
  ASSERT_EQ(view.itemCount(controls::kReportList), 1);
  EXPECT_EQ(view.itemText(controls::kReportList, 0),
            installDir + "gone.dll    升级失败：文件下载失败。");
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "是否删除以前版本的备份文件？");
  EXPECT_EQ(view.messages()[0].style, 0x24);
  EXPECT_EQ(view.messages()[0].caption, "询问");
  EXPECT_FALSE(files.real->exists(runDir + "\\temp\\kodo_bak20261212"));  // Yes
  EXPECT_TRUE(state.moveFinished.load());

  ASSERT_TRUE(movePage.writeLog());
  EXPECT_EQ(files.real->readFile(runDir + "\\updata.log"),
            "文件名:" + installDir + "a.dll 是否升级成功:成功 \r\n" + "文件名:" + installDir +
                "gone.dll 是否升级成功:失败 失败原因:文件下载失败。\r\n");
}

TEST_F(BatchTest, ACopyRowPublishedWithoutAUsableDigestIsNeverInstalled) {
  // A copy row stands for a file the storage folder holds already; the move
  // installs it only when its bytes verify against the published digest.
  files.real->writeFile(installDir + "lib.fne", "installed");
  files.real->createDirectoryPath(store + "5.0\\");
  files.real->writeFile(store + "5.0\\lib.fne", "stored");
  protocol::PublishedFile copy = published.publish("lib.fne", "stored");
  copy.md5.clear();
  addRow(copy, true, wizard::RowKind::Copy);
  std::vector<MoveEntry> entries = page.moveEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, store + "5.0\\lib.fne");
  moveFiles();
  EXPECT_EQ(moveCell(0, 1), "失败");
  EXPECT_EQ(moveCell(0, 2), "文件下载失败。");
  EXPECT_EQ(files.real->readFile(installDir + "lib.fne"), "installed");
}

}  // namespace
}  // namespace norra::install
