#include "install/installation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "install/running_environment.h"
#include "install_fakes.h"
#include "platform/local_path.h"
#include "platform/md5.h"
#include "platform/sha256.h"
#include "platform/memory_view.h"
#include "support/queue_ui_thread.h"
#include "support/temp_dir.h"

namespace norra::install {
namespace {

using testing::FakeProcesses;
using testing::FaultyFileSystem;
using testing::PinnedClock;

// ---- The running-environment check --------------------------------------

TEST(RunningEnvironment, AppliesToKodoAndFnLibrariesOnlyWhileKodoRuns) {
  struct Case {
    std::vector<std::string> chosen;
    bool kodoRunning;
    bool asks;
  };
  const Case cases[] = {
      {{"a.dll", "kodo.exe"}, true, true},      // the environment itself
      {{"  kodo.exe "}, true, true},            // spaces trimmed
      {{"abc.fnx"}, true, true},                // ".fn" and one more
      {{"readme.fn"}, true, false},             // nothing after ".fn"
      {{"abc.fnxx"}, true, false},              // two more
      {{"KODO.EXE"}, true, false},              // the file name counts exactly
      {{"a.dll"}, true, false},                 // no environment file chosen
      {{"kodo.exe", "abc.fnx"}, false, false},  // no kodo.exe running
  };
  for (const Case& c : cases) {
    FakeProcesses processes;
    PinnedClock clock(2026, 12, 13);
    processes.running = {{11, "explorer.exe"}};
    // The process name is compared lower-cased.
    if (c.kodoRunning) processes.running.push_back({42, "Kodo.EXE"});
    int asked = 0;
    EXPECT_TRUE(checkRunningEnvironment(c.chosen, processes, clock, [&] {
      ++asked;
      return true;
    })) << c.chosen[0];
    EXPECT_EQ(asked == 1, c.asks) << c.chosen[0];
    EXPECT_EQ(processes.terminated,
              c.asks ? std::vector<std::uint32_t>{42} : std::vector<std::uint32_t>{})
        << c.chosen[0];
  }
}

TEST(RunningEnvironment, NoKeepsKodoRunningAndRefusesTheStart) {
  FakeProcesses processes;
  PinnedClock clock(2026, 12, 13);
  processes.running = {{7, "kodo.exe"}, {8, "kodo.exe"}};
  EXPECT_FALSE(checkRunningEnvironment({"kodo.exe"}, processes, clock, [] { return false; }));
  EXPECT_TRUE(processes.terminated.empty());
  // Yes ends every copy, then waits for the system to release their files.
  const std::int64_t before = clock.nowMs();
  EXPECT_TRUE(checkRunningEnvironment({"kodo.exe"}, processes, clock, [] { return true; }));
  EXPECT_EQ(processes.terminated, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_GE(clock.nowMs() - before, 300);
}

// ---- The move, as a service ----------------------------------------------

// Remembers what the move told, and answers the backup question.
class RecordedMove final : public MoveEvents {
 public:
  void moveStarted(int count) override {
    total = count;
    rows.clear();
  }
  void fileMoved(int done, const ReportRow& row) override {
    EXPECT_EQ(done, static_cast<int>(rows.size()) + 1);
    rows.push_back(row);
  }
  bool deleteBackups() override {
    ++asked;
    return deleteAnswer;
  }
  int total = -1;
  std::vector<ReportRow> rows;
  int asked = 0;
  bool deleteAnswer = false;
};

class MoveTest : public ::testing::Test {
 public:  // the table of cases below builds its fixtures through these
  MoveTest() { files.real->createDirectoryPath(installDir); }

  std::string put(const std::string& path, const std::string& bytes) {
    files.real->createDirectoryPath(parentFolder(path));
    EXPECT_TRUE(files.real->writeFile(path, bytes)) << path;
    return path;
  }
  std::string read(const std::string& path) {
    return files.real->readFile(path).value_or("<none>");
  }
  // A file to install from `source`, published as `target` with the digest
  // of `published` (the source's own bytes unless given).
  MoveEntry entry(const std::string& source, const std::string& target,
                  std::optional<std::string> published = std::nullopt) {
    protocol::PublishedFile file;
    file.installPath = target;
    file.md5 = published ? platform::md5Hex(*published) : platform::fileMd5Hex(source);
    return {source, file};
  }
  MoveResult move(const std::vector<MoveEntry>& entries) {
    return moveFiles(context, entries, events);
  }

  testing::TempDir dir;
  FaultyFileSystem files;
  testing::QueueUiThread ui;
  RecordedMove events;
  PinnedClock clock{2009, 11, 5};
  std::string runDir = dir.local("run");
  std::string installDir = dir.local("Norra") + "\\";
  std::string store = dir.local("run\\kodoLibUpdata") + "\\";
  InstallContext context{ui, files, platform::fileMd5Hex, clock, runDir, installDir};
  std::string backups = runDir + "\\temp\\kodo_bak2009115\\";
};

TEST_F(MoveTest, BackupFolderNameHasNoLeadingZeros) {
  std::tm date{};
  date.tm_year = 2026 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 12;
  EXPECT_EQ(backupName(date), "kodo_bak20261212");
  date.tm_year = 2009 - 1900;
  date.tm_mon = 0;
  date.tm_mday = 1;
  EXPECT_EQ(backupName(date), "kodo_bak200911");
  EXPECT_EQ(backupFolder(context), backups);
}

TEST_F(MoveTest, OutcomesOfOneFileByWhatIsAtHand) {
  // Each case: one file to install over an installed "old" copy, and what
  // the move must make of it. The installation keeps its file in every case
  // that fails.
  struct Case {
    const char* what;
    std::function<MoveEntry(MoveTest&)> make;
    std::function<void(MoveTest&)> harm;  // done before the move, may be empty
    MoveFailure failure;
  };
  const Case cases[] = {
      {"verified download",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       {},
       MoveFailure::None},
      {"digest mismatch",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "tampered"), "a.dll", "new"); },
       {},
       MoveFailure::DownloadFailed},
      {"empty published digest",
       [](MoveTest& t) {
         MoveEntry e = t.entry(t.put(t.store + "a.dll", "new"), "a.dll");
         e.file.md5.clear();
         return e;
       },
       {},
       MoveFailure::DownloadFailed},
      {"digest in capitals",
       [](MoveTest& t) {
         MoveEntry e = t.entry(t.put(t.store + "a.dll", "new"), "a.dll");
         for (char& c : e.file.md5) c = static_cast<char>(std::toupper(c));
         return e;
       },
       {},
       MoveFailure::DownloadFailed},
      {"signed SHA-256 matches",
       [](MoveTest& t) {
         MoveEntry e = t.entry(t.put(t.store + "a.dll", "new"), "a.dll");
         e.file.sha256 = platform::sha256Hex("new");
         return e;
       },
       {},
       MoveFailure::None},
      {"MD5 matches, signed SHA-256 does not (a file swapped with its MD5)",
       [](MoveTest& t) {
         MoveEntry e = t.entry(t.put(t.store + "a.dll", "new"), "a.dll");
         e.file.sha256 = platform::sha256Hex("what the publisher signed");
         return e;
       },
       {},
       MoveFailure::DownloadFailed},
      {"download missing",
       [](MoveTest& t) { return t.entry(t.store + "gone.dll", "a.dll", "new"); },
       {},
       MoveFailure::DownloadFailed},
      {"backup cannot be made",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.copyHook = [&t](const std::string& source, const std::string&) {
           return source != t.installDir + "a.dll";
         };
       },
       MoveFailure::InUse},
      {"locked target",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.copyHook = [&t](const std::string&, const std::string& target) {
           return target != t.installDir + "a.dll";
         };
       },
       MoveFailure::InUse},
      {"read-only or protected target",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.refusedAs = platform::CopyFailure::kAccessDenied;
         t.files.copyHook = [&t](const std::string&, const std::string& target) {
           return target != t.installDir + "a.dll";
         };
       },
       MoveFailure::AccessDenied},
      {"installation's disk full",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.refusedAs = platform::CopyFailure::kDiskFull;
         t.files.copyHook = [&t](const std::string&, const std::string& target) {
           return target != t.installDir + "a.dll";
         };
       },
       MoveFailure::DiskFull},
      {"any other write error",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.refusedAs = platform::CopyFailure::kOther;
         t.files.copyHook = [&t](const std::string&, const std::string& target) {
           return target != t.installDir + "a.dll";
         };
       },
       MoveFailure::WriteFailed},
      {"backup folder full",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "a.dll"); },
       [](MoveTest& t) {
         t.files.refusedAs = platform::CopyFailure::kDiskFull;
         t.files.copyHook = [&t](const std::string&, const std::string& target) {
           return target.rfind(t.backups, 0) != 0;
         };
       },
       MoveFailure::BackupFailed},
      {"path out of the installation",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "..\\a.dll"); },
       {},
       MoveFailure::DownloadFailed},
      {"path naming a device",
       [](MoveTest& t) { return t.entry(t.put(t.store + "a.dll", "new"), "sub\\NUL.dll"); },
       {},
       MoveFailure::DownloadFailed},
  };
  for (const Case& c : cases) {
    files.real->deleteDirectoryTree(dir.local(""));
    files.real->createDirectoryPath(installDir);
    put(installDir + "a.dll", "old");
    files.copyHook = nullptr;
    files.refusedAs = platform::CopyFailure::kInUse;
    events = RecordedMove();
    MoveEntry e = c.make(*this);
    if (c.harm) c.harm(*this);
    MoveResult result = move({e});
    ASSERT_EQ(result.rows.size(), 1u) << c.what;
    EXPECT_EQ(result.rows[0].failure, c.failure) << c.what;
    EXPECT_EQ(result.rows[0].installedPath, installDir + e.file.installPath) << c.what;
    EXPECT_EQ(events.rows.size(), 1u) << c.what;
    EXPECT_EQ(events.total, 1) << c.what;
    EXPECT_EQ(result.failed, c.failure == MoveFailure::None ? 0 : 1) << c.what;
    EXPECT_EQ(read(installDir + "a.dll"), c.failure == MoveFailure::None ? "new" : "old") << c.what;
    EXPECT_FALSE(files.real->exists(dir.local("a.dll"))) << c.what;
    EXPECT_FALSE(files.real->exists(installDir + "sub")) << c.what;
  }
}

TEST_F(MoveTest, AFolderInTheFilesPlaceFailsWithItsReasonAndIsLeftAlone) {
  put(installDir + "tools\\mine.txt", "the user's own");
  put(store + "tools", "new");
  MoveResult result = move({entry(store + "tools", "tools")});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].failure, MoveFailure::FolderInTheWay);
  EXPECT_EQ(reasonText(result.rows[0].failure), "安装位置上是一个同名的文件夹，无法更新该文件。");
  EXPECT_EQ(result.failed, 1);
  EXPECT_EQ(read(installDir + "tools\\mine.txt"), "the user's own");
  EXPECT_FALSE(result.backupMade);
  EXPECT_FALSE(files.real->exists(runDir + "\\temp"));
}

// A link at "temp" had every original written outside the program's folder
// (and deleted there with the backups). The file is not replaced without its
// backup; the installation and the place the link names stay as they were.
TEST_F(MoveTest, BackupsAreNeverWrittenThroughALinkInTemp) {
  testing::TempDir outside;
  put(installDir + "a.dll", "old");
  put(store + "a.dll", "new");
  files.real->createDirectoryPath(runDir);
  std::error_code error;
  std::filesystem::create_directory_symlink(outside.native(),
                                            platform::nativePath(runDir + "\\temp"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  events.deleteAnswer = true;
  MoveResult result = move({entry(store + "a.dll", "a.dll")});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].failure, MoveFailure::BackupThroughLink);
  EXPECT_EQ(read(installDir + "a.dll"), "old");
  EXPECT_TRUE(std::filesystem::is_empty(outside.native()));
}

// A linked folder inside the installation is followed: it is how its owner
// laid the installation out (a folder moved to another disk).
TEST_F(MoveTest, ALinkedFolderOfTheInstallationIsFollowed) {
  testing::TempDir elsewhere;
  files.real->writeFile(elsewhere.local("core.fne"), "old");
  std::error_code error;
  std::filesystem::create_directory_symlink(elsewhere.native(),
                                            platform::nativePath(installDir + "lib"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  put(store + "core.fne", "new");
  MoveResult result = move({entry(store + "core.fne", "lib\\core.fne")});
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].failure, MoveFailure::None);
  EXPECT_EQ(read(elsewhere.local("core.fne")), "new");
  EXPECT_EQ(read(backups + "lib\\core.fne"), "old");
}

TEST_F(MoveTest, NewFileWithoutInstalledCopyGetsItsFoldersAndNoBackup) {
  put(store + "5.0\\lib\\新.fne", "new library");
  MoveResult result = move({entry(store + "5.0\\lib\\新.fne", "lib\\新.fne")});
  EXPECT_EQ(read(installDir + "lib\\新.fne"), "new library");
  EXPECT_FALSE(result.backupMade);
  EXPECT_FALSE(files.real->exists(runDir + "\\temp"));
  EXPECT_EQ(events.asked, 0);  // no backup, no question
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_TRUE(result.rows[0].succeeded());
  // The downloaded file stays where it was downloaded.
  EXPECT_TRUE(files.real->exists(store + "5.0\\lib\\新.fne"));
}

TEST_F(MoveTest, ReplacedFilesAreBackedUpAndOneQuestionRemovesTheBackups) {
  put(installDir + "kodo.exe", "old kodo");
  put(installDir + "lib\\a.fne", "old a");
  put(store + "5.0\\kodo.exe", "new kodo");
  put(store + "5.0\\lib\\a.fne", "new a");
  std::vector<MoveEntry> entries = {entry(store + "5.0\\kodo.exe", "kodo.exe"),
                                    entry(store + "5.0\\lib\\a.fne", "lib\\a.fne")};
  // Answer No first: the backups stay, with the old files.
  MoveResult kept = move(entries);
  EXPECT_TRUE(kept.backupMade);
  EXPECT_EQ(read(installDir + "kodo.exe"), "new kodo");
  EXPECT_EQ(read(installDir + "lib\\a.fne"), "new a");
  EXPECT_EQ(read(backups + "kodo.exe"), "old kodo");
  EXPECT_EQ(read(backups + "lib\\a.fne"), "old a");
  EXPECT_EQ(events.asked, 1);

  // The same day again: the same folder, the backup of the same path
  // replaced by what was installed before this move. Yes removes it.
  put(store + "5.0\\kodo.exe", "newer kodo");
  entries[0] = entry(store + "5.0\\kodo.exe", "kodo.exe");
  RecordedMove again;
  again.deleteAnswer = true;
  moveFiles(context, entries, again);
  EXPECT_EQ(again.asked, 1);
  EXPECT_EQ(read(installDir + "kodo.exe"), "newer kodo");
  EXPECT_FALSE(files.real->exists(backups));
  EXPECT_TRUE(files.real->exists(runDir + "\\temp"));
}

TEST_F(MoveTest, ALockedInstalledFileStaysAndTheMoveGoesOn) {
  put(installDir + "kodo.exe", "running kodo");
  put(installDir + "b.dll", "old b");
  put(store + "kodo.exe", "new kodo");
  put(store + "b.dll", "new b");
  // The installed kodo.exe cannot be replaced (open without sharing).
  files.copyHook = [&](const std::string&, const std::string& target) {
    return target != installDir + "kodo.exe";
  };
  MoveResult result =
      move({entry(store + "kodo.exe", "kodo.exe"), entry(store + "b.dll", "b.dll")});
  EXPECT_EQ(result.rows[0].failure, MoveFailure::InUse);
  EXPECT_EQ(read(installDir + "kodo.exe"), "running kodo");
  EXPECT_TRUE(result.rows[1].succeeded());
  EXPECT_EQ(read(installDir + "b.dll"), "new b");
  EXPECT_EQ(result.failed, 1);
  // Answered No: both backups stay, whole.
  EXPECT_EQ(read(backups + "kodo.exe"), "running kodo");
  EXPECT_EQ(read(backups + "b.dll"), "old b");
}

TEST_F(MoveTest, AReplacementThatLosesTheInstalledFileRestoresItFromTheBackup) {
  put(installDir + "a.dll", "old a");
  put(store + "a.dll", "new a");
  // A replacement that removes the target and then fails.
  files.copyHook = [&](const std::string& source, const std::string& target) {
    if (source == store + "a.dll") {
      files.real->deleteFile(target);
      return false;
    }
    return true;
  };
  events.deleteAnswer = true;
  MoveResult result = move({entry(store + "a.dll", "a.dll")});
  EXPECT_EQ(result.rows[0].failure, MoveFailure::InUse);
  EXPECT_EQ(read(installDir + "a.dll"), "old a");
  EXPECT_FALSE(result.backupKept);

  // When even the restore fails, the backup is the only copy: no question,
  // the folder stays.
  put(installDir + "a.dll", "old a");
  files.copyHook = [&](const std::string&, const std::string& target) {
    if (target == installDir + "a.dll") {
      files.real->deleteFile(target);
      return false;
    }
    return true;
  };
  const int asked = events.asked;
  result = move({entry(store + "a.dll", "a.dll")});
  EXPECT_TRUE(result.backupKept);
  EXPECT_EQ(events.asked, asked);
  EXPECT_EQ(read(backups + "a.dll"), "old a");
}

TEST_F(MoveTest, AFileNamedTwiceKeepsTheOriginalBackup) {
  put(installDir + "a.dll", "original a");
  put(store + "a.dll", "new a");
  MoveResult result = move({entry(store + "a.dll", "a.dll"), entry(store + "a.dll", "a.dll")});
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(read(installDir + "a.dll"), "new a");
  EXPECT_EQ(read(backups + "a.dll"), "original a");
}

// The digests of a large file to install are read off the window's thread:
// work posted to the window while it is checked runs before the check ends. Here the digest itself
// waits for its posted work; read on the window's thread it would wait in vain and fail the file
// after 10 s.
TEST_F(MoveTest, TheWindowIsServedWhileAFileIsChecked) {
  put(store + "big.dll", "new");
  MoveEntry e = entry(store + "big.dll", "big.dll");
  e.file.size = 100LL << 20;  // as the list publishes it: a large file
  InstallContext waiting = context;
  waiting.digest = [this](const std::string& path) {
    auto served = std::make_shared<std::promise<void>>();
    ui.post([served] { served->set_value(); });
    if (served->get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return std::string();  // the window was not served meanwhile
    }
    return platform::fileMd5Hex(path);
  };
  MoveResult result = moveFiles(waiting, {e}, events);
  ASSERT_EQ(result.rows.size(), 1u);
  EXPECT_EQ(result.rows[0].failure, MoveFailure::None);
  EXPECT_EQ(read(installDir + "big.dll"), "new");
}

TEST_F(MoveTest, AMoveOfManyFilesKeepsTheWindowServed) {
  std::vector<MoveEntry> entries;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f" + std::to_string(i) + ".dll";
    entries.push_back(entry(put(store + name, name), name));
  }
  move(entries);
  EXPECT_EQ(events.rows.size(), 40u);
  EXPECT_GE(ui.pendingPumps, 1);
}

// ---- The log ---------------------------------------------------------------

TEST_F(MoveTest, LogHoldsOneLineARowByteForByte) {
  put(installDir + "a.dll", "old a");
  put(store + "a.dll", "new a");
  put(runDir + "\\updata.log", "an older, longer log that must go entirely");
  MoveResult result = move(
      {entry(store + "a.dll", "a.dll"), entry(store + "missing.dll", "sub\\missing.dll", "x")});
  ASSERT_TRUE(writeUpdateLog(files, runDir, result.rows));
  const std::string expected = "文件名:" + installDir + "a.dll 是否升级成功:成功 \r\n" +
                               "文件名:" + installDir +
                               "sub\\missing.dll 是否升级成功:失败 失败原因:文件下载失败。\r\n";
  EXPECT_EQ(read(runDir + "\\updata.log"), expected);

  // No rows (download only): the log of the last update stays.
  ASSERT_TRUE(writeUpdateLog(files, runDir, {}));
  EXPECT_EQ(read(runDir + "\\updata.log"), expected);

  // A log that cannot be written (a full disk) says so and leaves the
  // earlier log whole.
  files.writeFails = true;
  EXPECT_FALSE(writeUpdateLog(files, runDir, result.rows));
  EXPECT_EQ(read(runDir + "\\updata.log"), expected);
}

TEST(ParentFolder, KeepsTwoByteCharactersWhole) {
  EXPECT_EQ(parentFolder("C:\\a\\b.dll"), "C:\\a\\");
  EXPECT_EQ(parentFolder("b.dll"), "");
  // A4 5C is one character whose second byte is that of "\".
  EXPECT_EQ(parentFolder("C:\\x\\\xA4\x5C.dll"), "C:\\x\\");
}

}  // namespace
}  // namespace norra::install
