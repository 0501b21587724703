#include "install/installation.h"

#include <gtest/gtest.h>

#include "install_fakes.h"
#include "platform/md5.h"
#include "platform/memory_view.h"
#include "support/temp_dir.h"
#include "wizard/main_window_layout.h"

namespace norra::install {
namespace {

using testing::FakeProcesses;
using testing::FaultyFileSystem;
using testing::PinnedClock;

const std::string kWarningText =
    "程序即将升级更新Norra，为了保证升级成功，程序需要关闭已运行的Norra环境，请确认您的程序已经保存"
    "，点击确定按钮，程序将强制关闭所有Norra运行环境[慎用]，点击取消按钮，将暂时放弃更新，等待您"
    "自行关闭所有Norra运行环境后再更新。";

// ---- The running-environment check --------------------------------------

class RunningEnvironmentTest : public ::testing::Test {
 protected:
  // One ticked row per name, in the download list's own columns.
  void listFiles(const std::vector<std::pair<std::string, bool>>& names) {
    const std::string& list = controls::kDownloadList;
    view.deleteAllColumns(list);
    view.deleteAllRows(list);
    for (const char* title : {"状态", "文件名", "尺寸(字节)", "发布日期", "本地路径"}) {
      view.addColumn(list, {title, 80});
    }
    for (const auto& [name, ticked] : names) {
      int row = view.addRow(list);
      view.setCell(list, row, 1, name);
      view.setRowChecked(list, row, ticked);
    }
  }

  platform::MemoryView view{wizard::mainWindowLayout()};
  FakeProcesses processes;
};

TEST_F(RunningEnvironmentTest, AppliesToKodoAndFnLibrariesOnlyWhileKodoRuns) {
  struct Case {
    std::vector<std::pair<std::string, bool>> files;
    bool kodoRunning;
    bool warns;
  };
  const Case cases[] = {
      {{{"a.dll", true}, {"kodo.exe", true}}, true, true},      // the environment itself
      {{{"  kodo.exe ", true}}, true, true},                    // spaces trimmed
      {{{"abc.fnx", true}}, true, true},                        // ".fn" and one more
      {{{"readme.fn", true}}, true, false},                     // nothing after ".fn"
      {{{"abc.fnxx", true}}, true, false},                      // two more
      {{{"KODO.EXE", true}}, true, false},                      // the file name counts exactly
      {{{"kodo.exe", false}, {"a.dll", true}}, true, false},    // unticked rows do not count
      {{{"kodo.exe", true}, {"abc.fnx", true}}, false, false},  // no kodo.exe running
  };
  for (const Case& c : cases) {
    listFiles(c.files);
    processes = {};
    processes.running = {{11, "explorer.exe"}};
    // The process name is compared lower-cased.
    if (c.kodoRunning) processes.running.push_back({42, "Kodo.EXE"});
    const std::size_t shownBefore = view.messages().size();
    view.answerMessages({1});  // OK, should a box show
    EXPECT_TRUE(checkRunningEnvironment(view, processes)) << c.files[0].first;
    const bool warned = view.messages().size() > shownBefore;
    EXPECT_EQ(warned, c.warns) << c.files[0].first;
    if (warned) {
      EXPECT_EQ(view.messages().back().text, kWarningText);
      EXPECT_EQ(view.messages().back().style, 0x31);
      EXPECT_EQ(view.messages().back().caption, "警告");
      EXPECT_EQ(processes.terminated, std::vector<std::uint32_t>{42});
    } else {
      view.answerMessages({});
      EXPECT_TRUE(processes.terminated.empty());
    }
  }
}

TEST_F(RunningEnvironmentTest, CancelKeepsKodoRunningAndRefusesTheStart) {
  listFiles({{"kodo.exe", true}});
  processes.running = {{7, "kodo.exe"}, {8, "kodo.exe"}};
  view.answerMessages({2});  // Cancel
  EXPECT_FALSE(checkRunningEnvironment(view, processes));
  EXPECT_TRUE(processes.terminated.empty());
  // OK ends every copy.
  view.answerMessages({1});
  EXPECT_TRUE(checkRunningEnvironment(view, processes));
  EXPECT_EQ(processes.terminated, (std::vector<std::uint32_t>{7, 8}));
}

// ---- The move ------------------------------------------------------------

class MoveTest : public ::testing::Test {
 protected:
  MoveTest() { files.real->createDirectoryPath(installDir); }

  std::string put(const std::string& path, const std::string& bytes) {
    files.real->createDirectoryPath(parentFolder(path));
    EXPECT_TRUE(files.real->writeFile(path, bytes)) << path;
    return path;
  }
  std::string read(const std::string& path) {
    return files.real->readFile(path).value_or("<none>");
  }
  std::string cell(int row, int column) { return view.cell(controls::kMoveList, row, column); }

  testing::TempDir dir;
  FaultyFileSystem files;
  platform::MemoryView view{wizard::mainWindowLayout()};
  PinnedClock clock{2009, 11, 5};
  std::string runDir = dir.local("run");
  std::string installDir = dir.local("Norra") + "\\";
  std::string store = dir.local("run\\kodoLibUpdata") + "\\";
  InstallContext context{view, files, platform::fileMd5Hex, clock, runDir, installDir};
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

TEST_F(MoveTest, NewFileWithoutInstalledCopyGetsItsFoldersAndNoBackup) {
  put(store + "5.0\\lib\\新.fne", "new library");
  MoveResult result = moveFiles(context, {{store + "5.0\\lib\\新.fne", "lib\\新.fne"}});
  EXPECT_EQ(read(installDir + "lib\\新.fne"), "new library");
  EXPECT_FALSE(result.backupMade);
  EXPECT_FALSE(files.real->exists(runDir + "\\temp"));
  EXPECT_TRUE(view.messages().empty());  // no backup, no question
  // The report's columns and its one row.
  std::vector<platform::ListColumn> columns = view.columns(controls::kMoveList);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0].title, "文件名");
  EXPECT_EQ(columns[0].width, 350);
  EXPECT_EQ(columns[1].title, "是否升级成功");
  EXPECT_EQ(columns[1].width, 100);
  EXPECT_EQ(columns[2].title, "失败原因");
  EXPECT_EQ(columns[2].width, 150);
  ASSERT_EQ(view.rowCount(controls::kMoveList), 1);
  EXPECT_EQ(cell(0, 0), installDir + "lib\\新.fne");
  EXPECT_EQ(cell(0, 1), "成功");
  EXPECT_EQ(cell(0, 2), "");
  EXPECT_EQ(view.progress(controls::kMoveProgress), 1);
  // The downloaded file stays where it was downloaded.
  EXPECT_TRUE(files.real->exists(store + "5.0\\lib\\新.fne"));
}

TEST_F(MoveTest, ReplacedFilesAreBackedUpAndOneQuestionRemovesTheBackups) {
  put(installDir + "kodo.exe", "old kodo");
  put(installDir + "lib\\a.fne", "old a");
  put(store + "5.0\\kodo.exe", "new kodo");
  put(store + "5.0\\lib\\a.fne", "new a");
  std::vector<MoveEntry> entries = {{store + "5.0\\kodo.exe", "kodo.exe"},
                                    {store + "5.0\\lib\\a.fne", "lib\\a.fne"}};
  // Answer No first: the backups stay, with the old files.
  MoveResult kept = moveFiles(context, entries);
  EXPECT_TRUE(kept.backupMade);
  EXPECT_EQ(read(installDir + "kodo.exe"), "new kodo");
  EXPECT_EQ(read(installDir + "lib\\a.fne"), "new a");
  EXPECT_EQ(read(backups + "kodo.exe"), "old kodo");
  EXPECT_EQ(read(backups + "lib\\a.fne"), "old a");
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].text, "是否删除以前版本的备份文件？");
  EXPECT_EQ(view.messages()[0].style, 0x24);
  EXPECT_EQ(view.messages()[0].caption, "询问");

  // The same day again: the same folder, the backup of the same path
  // replaced by what was installed before this move. Yes removes it.
  put(store + "5.0\\kodo.exe", "newer kodo");
  view.answerMessages({6});
  view.onMessageShown([&](const platform::MemoryView::ShownMessage&) {
    EXPECT_EQ(read(backups + "kodo.exe"), "new kodo");  // while the box is up
  });
  moveFiles(context, entries);
  EXPECT_EQ(view.messages().size(), 2u);
  EXPECT_EQ(read(installDir + "kodo.exe"), "newer kodo");
  EXPECT_FALSE(files.real->exists(backups));
  EXPECT_TRUE(files.real->exists(runDir + "\\temp"));
}

TEST_F(MoveTest, MissingOrUnverifiedDownloadsAreNeverInstalled) {
  put(installDir + "a.dll", "old a");
  put(installDir + "b.dll", "old b");
  put(store + "5.0\\b.dll", "tampered b");
  put(store + "5.0\\evil.dll", "evil");
  MoveResult result =
      moveFiles(context, {{store + "5.0\\a.dll", "a.dll"},  // the download failed: no file
                          {store + "5.0\\b.dll", "b.dll", platform::md5Hex("published b")},
                          {store + "5.0\\evil.dll", "..\\evil.dll"},    // out of the installation
                          {store + "5.0\\evil.dll", "sub\\NUL.dll"}});  // a device
  EXPECT_EQ(result.failed, 4);
  EXPECT_FALSE(files.real->exists(dir.local("evil.dll")));
  EXPECT_FALSE(files.real->exists(installDir + "sub"));
  for (int row : {0, 1, 2, 3}) {
    EXPECT_EQ(cell(row, 1), "失败");
    EXPECT_EQ(cell(row, 2), "文件下载失败。");
  }
  EXPECT_EQ(read(installDir + "a.dll"), "old a");
  EXPECT_EQ(read(installDir + "b.dll"), "old b");
  EXPECT_FALSE(result.backupMade);
  EXPECT_TRUE(view.messages().empty());
  // The right digest installs.
  put(store + "5.0\\b.dll", "published b");
  moveFiles(context, {{store + "5.0\\b.dll", "b.dll", platform::md5Hex("published b")}});
  EXPECT_EQ(read(installDir + "b.dll"), "published b");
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
      moveFiles(context, {{store + "kodo.exe", "kodo.exe"}, {store + "b.dll", "b.dll"}});
  EXPECT_EQ(cell(0, 1), "失败");
  EXPECT_EQ(cell(0, 2), "需升级的文件正在被使用，无法移动。");
  EXPECT_EQ(read(installDir + "kodo.exe"), "running kodo");
  EXPECT_EQ(cell(1, 1), "成功");
  EXPECT_EQ(read(installDir + "b.dll"), "new b");
  EXPECT_EQ(result.failed, 1);
  // Answered No: both backups stay, whole.
  EXPECT_EQ(read(backups + "kodo.exe"), "running kodo");
  EXPECT_EQ(read(backups + "b.dll"), "old b");
}

TEST_F(MoveTest, AFileThatCannotBeBackedUpIsNotReplaced) {
  put(installDir + "kodo.exe", "unreadable kodo");
  put(store + "kodo.exe", "new kodo");
  files.copyHook = [&](const std::string& source, const std::string&) {
    return source != installDir + "kodo.exe";  // the backup copy fails
  };
  MoveResult result = moveFiles(context, {{store + "kodo.exe", "kodo.exe"}});
  EXPECT_EQ(cell(0, 1), "失败");
  EXPECT_EQ(cell(0, 2), "需升级的文件正在被使用，无法移动。");
  EXPECT_EQ(read(installDir + "kodo.exe"), "unreadable kodo");
  EXPECT_FALSE(result.backupMade);
  EXPECT_TRUE(view.messages().empty());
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
  view.answerMessages({6});
  MoveResult result = moveFiles(context, {{store + "a.dll", "a.dll"}});
  EXPECT_EQ(cell(0, 1), "失败");
  EXPECT_EQ(cell(0, 2), "需升级的文件正在被使用，无法移动。");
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
  const std::size_t asked = view.messages().size();
  view.answerMessages({6});
  result = moveFiles(context, {{store + "a.dll", "a.dll"}});
  EXPECT_TRUE(result.backupKept);
  EXPECT_EQ(view.messages().size(), asked);
  EXPECT_EQ(read(backups + "a.dll"), "old a");
}

TEST_F(MoveTest, AFileNamedTwiceKeepsTheOriginalBackup) {
  put(installDir + "a.dll", "original a");
  put(store + "a.dll", "new a");
  MoveResult result = moveFiles(context, {{store + "a.dll", "a.dll"}, {store + "a.dll", "a.dll"}});
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(read(installDir + "a.dll"), "new a");
  EXPECT_EQ(read(backups + "a.dll"), "original a");
}

// ---- The log ---------------------------------------------------------------

TEST_F(MoveTest, LogHoldsOneLineARowByteForByte) {
  put(installDir + "a.dll", "old a");
  put(store + "a.dll", "new a");
  put(runDir + "\\updata.log", "an older, longer log that must go entirely");
  moveFiles(context, {{store + "a.dll", "a.dll"}, {store + "missing.dll", "sub\\missing.dll"}});
  ASSERT_TRUE(writeUpdateLog(view, files, runDir));
  const std::string expected = "文件名:" + installDir + "a.dll 是否升级成功:成功 \r\n" +
                               "文件名:" + installDir +
                               "sub\\missing.dll 是否升级成功:失败 失败原因:文件下载失败。\r\n";
  EXPECT_EQ(read(runDir + "\\updata.log"), expected);

  // No rows (download only): an empty log.
  view.deleteAllRows(controls::kMoveList);
  ASSERT_TRUE(writeUpdateLog(view, files, runDir));
  EXPECT_EQ(read(runDir + "\\updata.log"), "");
}

TEST(ParentFolder, KeepsTwoByteCharactersWhole) {
  EXPECT_EQ(parentFolder("C:\\a\\b.dll"), "C:\\a\\");
  EXPECT_EQ(parentFolder("b.dll"), "");
  // A4 5C is one character whose second byte is that of "\".
  EXPECT_EQ(parentFolder("C:\\x\\\xA4\x5C.dll"), "C:\\x\\");
}

}  // namespace
}  // namespace norra::install
