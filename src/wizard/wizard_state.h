#pragma once
// What the wizard's pages share for one run: the kind of update, how its
// files are applied, the busy and progress flags, and the rows of the file
// lists with the published file each stands for.
#include <atomic>
#include <string>
#include <vector>

#include "install/apply_mode.h"
#include "install/report_row.h"
#include "protocol/records.h"
#include "wizard/download_rows.h"

namespace norra::wizard {

/// The kind of update chosen on the kind page.
enum class UpdateKind : int {
  Latest = 0,  ///< bring the installation to the newest release
  Custom = 1,  ///< pick a version or category and its files
};

using install::ApplyMode;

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

  /// The rows of 超级列表框_下载的文件 (kPageCategory), entry k for row k.
  std::vector<FileRow> fileRows;
  /// The rows of 超级列表框_开始下载 (kPageDownload), entry k for row k.
  std::vector<DownloadRow> downloadRows;
  /// The custom list's up-to-date files, when files are only downloaded.
  std::vector<KeepEntry> keepList;
  /// The outcome of every file the move handled (kPageMove), for the report
  /// and updata.log.
  std::vector<install::ReportRow> reportRows;

  /// The file types of the two type panels (画板2 for the download list,
  /// 画板3 for the file list of the category page), in the order shown.
  std::vector<std::string> downloadTypes;
  std::vector<std::string> fileTypes;
};

}  // namespace norra::wizard
