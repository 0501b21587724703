#pragma once
// What the rows of the two file lists carry: the published file each row
// shows, and for the download list the row's kind and state. The views only
// render these; every decision reads them here, never a cell.
#include <string>

#include "protocol/published_file.h"

namespace norra::wizard {

/// The state of a row of the download list.
enum class FileState {
  WaitDownload,    ///< "等待下载": ticked, to be downloaded
  CancelDownload,  ///< "取消下载": unticked
  WaitCopy,        ///< "等待复制文件": a ticked copy row
  CancelCopy,      ///< "取消复制文件": an unticked copy row
  Started,         ///< "开始下载"
  Succeeded,       ///< "下载成功": downloaded and verified
  Failed,          ///< "下载失败"
  Present,         ///< "已下载": found stored and verified
};

/// The text a state shows in the list's first column.
const std::string& fileStateText(FileState state);

/// What a download row stands for.
enum class RowKind {
  Download,  ///< a file to download
  Copy,      ///< a file the storage folder holds already, only to install
};

/// The item data a copy row shows in the list (the list's marker for rows
/// that need no download); download rows show the file's id.
inline constexpr long long kCopyRowData = -1;

/// One row of the file list of a chosen category (kPageCategory).
struct FileRow {
  protocol::PublishedFile file;
  std::string description;  ///< shown under the list when the row is current
};

/// One row of the download list (kPageDownload).
struct DownloadRow {
  protocol::PublishedFile file;
  std::string description;  ///< shown under the list when the row is current
  RowKind kind = RowKind::Download;
  FileState state = FileState::WaitDownload;

  bool isCopy() const { return kind == RowKind::Copy; }
};

/// The state a row shows for its check box: waiting or cancelled, by kind.
FileState stateForBox(RowKind kind, bool checked);

}  // namespace norra::wizard
