#pragma once
// The installation of downloaded files into the Norra environment: closing
// running copies of kodo.exe before a download, moving each downloaded file
// into the installation with a dated backup of the file it replaces, the
// update report of 超级列表框_文件移动, and updata.log.
//
// Everything here runs on the user-interface thread and talks to the main
// window through the abstract view.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/view.h"
#include "transfer/transfer.h"

namespace norra::install {

/// The status bar part that carries the status texts.
inline constexpr int kStatusPart = 1;

/// Control names this layer uses.
namespace controls {
inline const std::string kDownloadList = "超级列表框_开始下载";
inline const std::string kMoveList = "超级列表框_文件移动";
inline const std::string kMoveProgress = "进度条_更新进度";
}  // namespace controls

/// The digest of a file as 32 lowercase hex digits, "" when it cannot be
/// read. Called from worker threads too, so it must be thread-safe.
using FileDigest = std::function<std::string(const std::string& localPath)>;

/// What happens to the downloaded files.
enum class ApplyMode {
  DownloadOnly,   ///< they stay in the storage folder
  UpdateInPlace,  ///< they are moved into the installation
};

/// One file to install.
struct MoveEntry {
  std::string source;  ///< the downloaded (or stored) file, full local path
  std::string target;  ///< its path relative to the installation directory
  /// The published digest the source must have; "" when not known, and the
  /// source is then installed unchecked.
  std::string md5 = {};
};

/// What the installation works with. The references are borrowed and must
/// outlive every call given this record.
struct InstallContext {
  platform::View& view;
  platform::FileSystem& files;
  FileDigest digest;
  /// Gives today's local date for the backup folder's name.
  transfer::Clock& clock;
  std::string runDir;      ///< the updater's folder, no trailing "\"
  std::string installDir;  ///< the installation directory, ending in "\"
};

/// The reasons of a failed report row.
namespace move_reason {
inline const std::string kDownloadFailed = "文件下载失败。";
inline const std::string kInUse = "需升级的文件正在被使用，无法移动。";
}  // namespace move_reason

/// True when the download may start. Applies only when a ticked row of
/// 超级列表框_开始下载 is named (spaces trimmed) exactly "kodo.exe" or ends in
/// ".fn" and one more character, and a process whose lower-cased executable
/// name is "kodo.exe" runs. Then the user is warned (OK / Cancel); OK ends
/// every such process and waits 300 ms (true), Cancel gives false.
bool checkRunningEnvironment(platform::View& view, platform::Processes& processes);

/// "kodo_bak" and the date's year, month and day without leading zeros:
/// 5 November 2009 gives "kodo_bak2009115".
std::string backupName(const std::tm& date);

/// The backup folder of a move: runDir + "\temp\" + backupName + "\".
std::string backupFolder(const InstallContext& context);

/// What a move did.
struct MoveResult {
  bool backupMade = false;  ///< an installed file was backed up
  /// A file could not be installed and its old copy could not be put back
  /// from the backup either, so the backup folder is its only copy and is
  /// kept without asking.
  bool backupKept = false;
  int failed = 0;  ///< rows reading "失败"
};

/// Moves the files into the installation, in order: each installed file is
/// first copied to the backup folder, then the new file replaces it (written
/// beside it and renamed into place). Rebuilds 超级列表框_文件移动 with one
/// row per entry (文件名 350, 是否升级成功 100, 失败原因 150) and advances
/// 进度条_更新进度. A source that is missing or whose digest differs from
/// entry.md5, or a target that is not a plain relative path (one that would
/// leave the installation or name a device), reads "失败" / "文件下载失败。"
/// and the installation is left alone; an installed file that cannot be backed up or replaced reads
/// "失败" / "需升级的文件正在被使用，无法移动。" and stays as it was. When
/// anything was backed up, the user is asked "是否删除以前版本的备份文件？"
/// at the end and Yes deletes the backup folder. The caller sets its
/// move-finished flag afterwards.
MoveResult moveFiles(const InstallContext& context, const std::vector<MoveEntry>& entries);

/// Writes runDir + "\updata.log" from the rows of 超级列表框_文件移动:
/// per row "文件名:" path " 是否升级成功:" result " ", then for a failed row
/// "失败原因:" reason, then "\r\n". No rows write an empty file. False when
/// the file cannot be written.
bool writeUpdateLog(platform::View& view, platform::FileSystem& files, const std::string& runDir);

/// The folder part of a local GBK path, up to and including its last "\"
/// (a trail byte 0x5C of a two-byte character is not a separator); "" when
/// it has none.
std::string parentFolder(const std::string& path);

}  // namespace norra::install
