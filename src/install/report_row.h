#pragma once
// One row of the update report (the move list and updata.log): the installed
// path, whether it was updated, and why not.
#include <string>
#include <vector>

namespace norra::install {

/// Why a file was not installed.
enum class MoveFailure {
  None,
  DownloadFailed,  ///< "文件下载失败。": no verified file to install
  InUse,           ///< "需升级的文件正在被使用，无法移动。": held by a program
  /// "没有写入权限（文件或文件夹只读或受保护），无法移动。"
  AccessDenied,
  DiskFull,     ///< "磁盘空间不足，无法移动。"
  NoFolder,     ///< "需升级文件所在的文件夹无法创建，无法移动。"
  WriteFailed,  ///< "需升级的文件写入失败，无法移动。": any other write error
  /// "无法备份需升级的文件（程序所在磁盘已满、只读或受保护），未移动。"
  BackupFailed,
  /// "安装位置上是一个同名的文件夹，无法更新该文件。": a folder (or a link
  /// to one) stands where the file belongs
  FolderInTheWay,
  /// "备份文件夹是指向别处的链接，为安全起见不进行更新。": the backup folder
  /// (or "temp") leads out of the program's folder
  BackupThroughLink,
};

struct ReportRow {
  std::string installedPath;  ///< installation directory + the file's install path
  MoveFailure failure = MoveFailure::None;
  bool succeeded() const { return failure == MoveFailure::None; }
};

/// The report's column texts: "成功" or "失败", and the reason ("" for none).
const std::string& resultText(const ReportRow& row);
const std::string& reasonText(MoveFailure failure);

/// A column of the report: its title and its width in the move list.
struct ReportColumn {
  std::string title;
  int width;
};

/// The report's three columns (文件名 350, 是否升级成功 100, 失败原因 150);
/// the log names each value by its column's title.
const std::vector<ReportColumn>& reportColumns();

}  // namespace norra::install
