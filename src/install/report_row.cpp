/*
 * Maps a report row or a failure to the texts shown in the move list and in updata.log, and gives
 * the list's three columns. Every text is a function-local static built on first use, so each
 * returned reference stays valid after the call returns.
 */
#include "install/report_row.h"

namespace norra::install {

const std::string& resultText(const ReportRow& row) {
  static const std::string kSucceeded = "成功";
  static const std::string kFailed = "失败";
  return row.succeeded() ? kSucceeded : kFailed;
}

// MoveFailure::None leaves the switch and gets the empty string; writeUpdateLog asks for a reason
// only on a failed row.
const std::string& reasonText(MoveFailure failure) {
  static const std::string kNone;
  static const std::string kDownloadFailed = "文件下载失败。";
  static const std::string kInUse = "需升级的文件正在被使用，无法移动。";
  static const std::string kAccessDenied = "没有写入权限（文件或文件夹只读或受保护），无法移动。";
  static const std::string kDiskFull = "磁盘空间不足，无法移动。";
  static const std::string kNoFolder = "需升级文件所在的文件夹无法创建，无法移动。";
  static const std::string kWriteFailed = "需升级的文件写入失败，无法移动。";
  static const std::string kBackupFailed =
      "无法备份需升级的文件（程序所在磁盘已满、只读或受保护），未移动。";
  static const std::string kFolderInTheWay = "安装位置上是一个同名的文件夹，无法更新该文件。";
  static const std::string kBackupThroughLink =
      "备份文件夹是指向别处的链接，为安全起见不进行更新。";
  switch (failure) {
    case MoveFailure::DownloadFailed:
      return kDownloadFailed;
    case MoveFailure::InUse:
      return kInUse;
    case MoveFailure::AccessDenied:
      return kAccessDenied;
    case MoveFailure::DiskFull:
      return kDiskFull;
    case MoveFailure::NoFolder:
      return kNoFolder;
    case MoveFailure::WriteFailed:
      return kWriteFailed;
    case MoveFailure::BackupFailed:
      return kBackupFailed;
    case MoveFailure::FolderInTheWay:
      return kFolderInTheWay;
    case MoveFailure::BackupThroughLink:
      return kBackupThroughLink;
    case MoveFailure::None:
      break;
  }
  return kNone;
}

// The order is relied on: writeUpdateLog takes entries 0, 1 and 2 as the name, result and reason
// titles.
const std::vector<ReportColumn>& reportColumns() {
  static const std::vector<ReportColumn> columns = {
      {"文件名", 350}, {"是否升级成功", 100}, {"失败原因", 150}};
  return columns;
}

}  // namespace norra::install
