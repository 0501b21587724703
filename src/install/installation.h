#pragma once
// The installation of downloaded files into the Norra environment: each file
// moved in with a dated backup of the file it replaces, one report row per
// file, and updata.log written from those rows.
//
// A service without a view: it takes the files to install and tells what
// happened through MoveEvents. It runs on the user-interface thread and keeps
// that thread's window served between files through platform::UiThread.
#include <ctime>
#include <string>
#include <vector>

#include "install/report_row.h"
#include "platform/file_system.h"
#include "platform/md5.h"
#include "platform/ui_thread.h"
#include "protocol/published_file.h"
#include "transfer/transfer.h"

namespace norra::install {

/// One file to install: where its bytes are now, and the published file they
/// must be (its install path and digest).
struct MoveEntry {
  std::string source;  ///< the downloaded (or stored) file, full local path
  protocol::PublishedFile file;
  /// A copy row: the storage folder held the file already, nothing was
  /// downloaded for it in this run.
  bool copied = false;
};

/// What the installation works with. The references are borrowed and must
/// outlive every call given this record. `files` and `digest` are also called
/// from a worker thread (the check of a file's digests runs off the window's
/// thread), one call at a time.
struct InstallContext {
  platform::UiThread& ui;
  platform::FileSystem& files;
  platform::FileDigest digest;
  /// Gives today's local date for the backup folder's name.
  transfer::Clock& clock;
  std::string runDir;      ///< the updater's folder, no trailing "\"
  std::string installDir;  ///< the installation directory, ending in "\"
};

/// What the move tells as it goes, on the user-interface thread.
class MoveEvents {
 public:
  virtual ~MoveEvents() = default;
  /// The move begins with `total` files.
  virtual void moveStarted(int total) = 0;
  /// File number `done` (from 1) was handled with this outcome.
  virtual void fileMoved(int done, const ReportRow& row) = 0;
  /// Files were backed up: true deletes the backup folder.
  virtual bool deleteBackups() = 0;
};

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
  int failed = 0;               ///< rows that failed
  std::vector<ReportRow> rows;  ///< one per entry, in order
};

/// Moves the files into the installation, in order: each installed file is
/// first backed up into the backup folder, then the new file replaces it
/// (written beside it and renamed into place). A source that is missing, a
/// file whose published digest is not 32 lowercase hex digits or differs from
/// the source's, or an install path that is not a plain relative path (one
/// that would leave the installation or name a device) fails with
/// "文件下载失败。" and the installation is left alone; a folder in the file's
/// place fails with its own reason and is not touched, and so does a file
/// whose backup would be written through a link in "temp" or the backup
/// folder; an installed file that cannot be backed up or replaced stays as
/// it was and fails with the reason the system gave: "in use" only for a
/// file a program holds, others for a read-only or protected place, a full
/// disk, a missing folder, or a backup that could not be made. When anything was backed up,
/// events.deleteBackups() is asked at the end and true deletes the backup folder.
MoveResult moveFiles(const InstallContext& context, const std::vector<MoveEntry>& entries,
                     MoveEvents& events);

/// Writes runDir + "\updata.log" from report rows: per row "文件名:" path
/// " 是否升级成功:" result " ", then for a failed row "失败原因:" reason, then
/// "\r\n". No rows (nothing was installed) leave any earlier log as it was.
/// The log replaces the earlier one only whole; false when it cannot be
/// written, and the earlier log is then as it was.
bool writeUpdateLog(platform::FileSystem& files, const std::string& runDir,
                    const std::vector<ReportRow>& rows);

/// The folder part of a local GBK path, up to and including its last "\"
/// (a trail byte 0x5C of a two-byte character is not a separator); "" when
/// it has none.
std::string parentFolder(const std::string& path);

}  // namespace norra::install
