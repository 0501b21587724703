#pragma once
// What the wizard's pages share for one run: the kind of update, how its
// files are applied, the busy and progress flags, and the lists that run
// beside the rows of the two file list views.
#include <atomic>
#include <string>
#include <vector>

#include "protocol/records.h"

namespace norra::wizard {

/// The kind of update chosen on page 1.
enum class UpdateKind : int {
  Latest = 0,  ///< bring the installation to the newest release
  Custom = 1,  ///< pick a version or category and its files
};

/// What happens to the downloaded files.
enum class ApplyMode : int {
  DownloadOnly = 0,   ///< they stay in the storage folder
  UpdateInPlace = 1,  ///< they are moved into the installation
};

/// What the wizard keeps beside one row of a file list view. We keep one
/// record per row rather than parallel lists, so entry k always belongs to
/// row k.
struct RowEntry {
  std::string description;  ///< shown under the list when the row is current
  std::string md5;          ///< the published digest, 32 lowercase hex digits
  std::string url;          ///< the full download address (site address joined)
};

/// A file to move into the installation: a file in the storage folder and
/// its path relative to the installation directory.
struct CopyEntry {
  std::string source;  ///< full local path
  std::string target;  ///< relative to InstallDir
};

/// A file found up to date in the installation by the custom list when files
/// are only downloaded: the installed copy and its place in the storage
/// folder, where the download batch copies it.
struct KeepEntry {
  std::string installed;  ///< full local path
  /// Full local path: made in the program's own storage folder (RunDir +
  /// "\kodoLibUpdata\" + the address's path), moved by the storage-folder
  /// button to the folder chosen there.
  std::string libUpdataPath;
};

/// One run's wizard state, owned by whoever owns the main window. Read and
/// written on the user-interface thread only, except moveFinished, which the
/// mover sets.
struct WizardState {
  UpdateKind updateKind = UpdateKind::Latest;
  ApplyMode applyMode = ApplyMode::DownloadOnly;
  bool busy = false;  ///< a list is being built; list views swallow presses
  int copyCount = 0;
  int downloadCount = 0;
  bool downloadsStarted = false;
  std::atomic<bool> moveFinished{false};
  bool listRequestFailed = false;  ///< the latest list's request failed; never cleared
  bool modeDialogCancelled = false;

  /// The category list of the last tree load, sorted.
  std::vector<protocol::CategoryRecord> categories;
  /// Set while showCategory loads a category's files.
  bool categoryLoading = false;

  /// Beside the rows of 超级列表框_下载的文件 (page 2).
  std::vector<RowEntry> fileRows;
  /// Beside the rows of 超级列表框_开始下载 (page 3).
  std::vector<RowEntry> downloadRows;
  /// The custom list's up-to-date files, when files are only downloaded.
  std::vector<KeepEntry> keepList;
  /// The latest list's copy rows, then the downloaded files to move.
  std::vector<CopyEntry> copyList;
  /// The digests of the latest list's ticked rows, in row order.
  std::vector<std::string> tickedMd5s;
  /// The rows to process on leaving page 3, by index.
  std::vector<int> rowsToProcess;

  /// The file types of the two type panels (画板2 for the download list,
  /// 画板3 for the file list of page 2), in the order shown.
  std::vector<std::string> downloadTypes;
  std::vector<std::string> fileTypes;
};

}  // namespace norra::wizard
