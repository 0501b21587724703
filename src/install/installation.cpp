#include "install/installation.h"

#include <chrono>
#include <set>
#include <thread>

#include "protocol/path_mapping.h"

namespace norra::install {
namespace {

const std::string kKodo = "kodo.exe";

std::string trimSpaces(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The column of `list` with the given title, or `fallback` when none has it.
int columnTitled(platform::View& view, const std::string& list, const std::string& title,
                 int fallback) {
  std::vector<platform::ListColumn> columns = view.columns(list);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].title == title) return static_cast<int>(i);
  }
  return fallback;
}

// An environment file: kodo.exe itself, or a name whose last four bytes are
// ".fn" and one more character (the environment's .fne/.fnr libraries).
bool isEnvironmentFile(const std::string& name) {
  if (name == kKodo) return true;
  return name.size() >= 4 && name.compare(name.size() - 4, 3, ".fn") == 0;
}

bool anyKodoRunning(platform::Processes& processes) {
  for (const platform::ProcessEntry& process : processes.list()) {
    if (lowerAscii(process.executableName) == kKodo) return true;
  }
  return false;
}

const std::vector<platform::ListColumn> kReportColumns = {
    {"文件名", 350}, {"是否升级成功", 100}, {"失败原因", 150}};

// The window's events run between files at most this often. A pump with
// nothing pending blocks briefly (a few milliseconds, more where the system
// timer is coarse), which after every file of a move of many small files
// would cost more than the copies; every 15 ms keeps the progress bar as
// lively as a screen refresh.
constexpr std::chrono::milliseconds kPumpInterval{15};

const std::string kSucceeded = "成功";
const std::string kFailed = "失败";

}  // namespace

std::string parentFolder(const std::string& path) {
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to its character, even when it is 0x5C
      continue;
    }
    if (c == '\\') cut = i;
  }
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool checkRunningEnvironment(platform::View& view, platform::Processes& processes) {
  const std::string& list = controls::kDownloadList;
  int nameColumn = columnTitled(view, list, "文件名", 1);
  bool applies = false;
  for (int row = 0; row < view.rowCount(list) && !applies; ++row) {
    if (!view.rowChecked(list, row)) continue;
    applies = isEnvironmentFile(trimSpaces(view.cell(list, row, nameColumn)));
  }
  if (!applies || !anyKodoRunning(processes)) return true;

  // 0x31: OK and Cancel with the warning icon; OK answers 1.
  int answer = view.showMessage(
      "程序即将升级更新Norra，为了保证升级成功，程序需要关闭已运行的Norra环境，请确认您的程序已"
      "经保存，点击确定按钮，程序将强制关闭所有Norra运行环境[慎用]，点击取消按钮，将暂时放弃更"
      "新，等待您自行关闭所有Norra运行环境后再更新。",
      0x31, "警告");
  if (answer != 1) return false;
  for (const platform::ProcessEntry& process : processes.list()) {
    if (lowerAscii(process.executableName) == kKodo) processes.terminate(process.id);
  }
  // The system needs a moment to release the ended programs' files.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return true;
}

std::string backupName(const std::tm& date) {
  return "kodo_bak" + std::to_string(date.tm_year + 1900) + std::to_string(date.tm_mon + 1) +
         std::to_string(date.tm_mday);
}

std::string backupFolder(const InstallContext& context) {
  return context.runDir + "\\temp\\" + backupName(context.clock.localTime()) + "\\";
}

MoveResult moveFiles(const InstallContext& context, const std::vector<MoveEntry>& entries) {
  platform::View& view = context.view;
  platform::FileSystem& files = context.files;
  const std::string& list = controls::kMoveList;
  MoveResult result;
  const std::string backups = backupFolder(context);

  view.deleteAllColumns(list);
  view.deleteAllRows(list);
  for (const platform::ListColumn& column : kReportColumns) view.addColumn(list, column);
  const int total = static_cast<int>(entries.size());
  int done = 0;
  view.setProgress(controls::kMoveProgress, 0, total);

  // Relative paths backed up by this move. A list that names a file twice
  // must not back up the just-installed copy over the original's backup.
  std::set<std::string> backedUp;
  std::chrono::steady_clock::time_point lastPump{};  // long ago: the first file pumps

  for (const MoveEntry& entry : entries) {
    const std::string installed = context.installDir + entry.target;
    const std::string backup = backups + entry.target;
    std::string reason;

    if (!protocol::isSafeRelativeAddress(entry.target)) {
      // A target that climbs out of the installation or names a device was
      // never downloaded (the batch refuses its address); nothing is written.
      reason = move_reason::kDownloadFailed;
    } else if (!files.exists(entry.source)) {
      reason = move_reason::kDownloadFailed;
    } else if (!entry.md5.empty() && context.digest(entry.source) != entry.md5) {
      // A stored file that changed since it was checked, or a download that
      // was not what the server published: never installed.
      reason = move_reason::kDownloadFailed;
    }

    bool hadInstalled = false;
    bool haveBackup = false;
    if (reason.empty()) {
      hadInstalled = files.exists(installed);
      if (hadInstalled && backedUp.count(entry.target) != 0) {
        haveBackup = true;  // the backup already holds the original
      } else if (hadInstalled) {
        files.createDirectoryPath(parentFolder(backup));
        // The backup is a second name of the installed file where the file
        // system allows (no bytes copied, nothing to flush: the file's data
        // is on disk already); the new file then gets a name of its own by
        // its rename, and the backup keeps the old one. Elsewhere (another
        // volume) it is a copy. Either replaces an earlier backup of the
        // same file (a move made earlier today) only once the new one is
        // whole: deleting the earlier one first would lose it for good when
        // the copy fails, say on a full disk.
        haveBackup = files.linkFile(installed, backup) || files.copyFile(installed, backup);
        if (haveBackup) {
          backedUp.insert(entry.target);
          result.backupMade = true;
        } else {
          // Without a backup the installed file is not replaced: a file that
          // cannot even be read is in use, and replacing it unsaved would
          // lose it for good.
          reason = move_reason::kInUse;
        }
      } else {
        files.createDirectoryPath(parentFolder(installed));
      }
    }

    if (reason.empty()) {
      // The new file is written beside the installed one and renamed over
      // it, so the installed file is never deleted first and never left half
      // written. One more try, as a virus scanner or indexer may hold the
      // file for a moment.
      if (!files.copyFile(entry.source, installed) && !files.copyFile(entry.source, installed)) {
        reason = move_reason::kInUse;
        if (hadInstalled && !files.exists(installed)) {
          // The replacement failed after the old file went: put it back.
          if (!haveBackup || !files.copyFile(backup, installed)) result.backupKept = true;
        }
      }
    }

    int row = view.addRow(list);
    view.setCell(list, row, 0, installed);
    if (reason.empty()) {
      view.setCell(list, row, 1, kSucceeded);
    } else {
      view.setCell(list, row, 1, kFailed);
      view.setCell(list, row, 2, reason);
      ++result.failed;
    }
    view.setProgress(controls::kMoveProgress, ++done, total);
    auto now = std::chrono::steady_clock::now();
    if (now - lastPump >= kPumpInterval) {
      view.pumpPendingEvents();  // the move goes on at once
      lastPump = std::chrono::steady_clock::now();
    }
  }

  // The question is not asked while an installed file exists only as its
  // backup: that folder must stay.
  if (result.backupMade && !result.backupKept) {
    // 0x24: Yes and No with the question icon; Yes answers 6.
    if (view.showMessage("是否删除以前版本的备份文件？", 0x24, "询问") ==
        platform::kMessageResultYes) {
      files.deleteDirectoryTree(backups);
    }
  }
  return result;
}

bool writeUpdateLog(platform::View& view, platform::FileSystem& files, const std::string& runDir) {
  const std::string& list = controls::kMoveList;
  std::vector<platform::ListColumn> columns = view.columns(list);
  auto title = [&](std::size_t index) {
    return index < columns.size() ? columns[index].title : kReportColumns[index].title;
  };
  std::string text;
  for (int row = 0; row < view.rowCount(list); ++row) {
    std::string result = view.cell(list, row, 1);
    text += title(0) + ":" + view.cell(list, row, 0) + " " + title(1) + ":" + result + " ";
    std::string compact;
    for (char c : result) {
      if (c != ' ') compact += c;
    }
    if (compact == kFailed) text += title(2) + ":" + view.cell(list, row, 2);
    text += "\r\n";
  }
  const std::string path = runDir + "\\updata.log";
  files.deleteFile(path);
  return files.writeFile(path, text);
}

}  // namespace norra::install
