#pragma once
// The rows of the two file list views and how the user ticks them: the state
// texts of the download list, the check-box strip, select all / none / by
// file type, the count texts and the start button.
#include <string>
#include <vector>

#include "platform/view.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

/// The state texts of the download list's first column.
namespace file_state {
inline const std::string kWaitDownload = "等待下载";
inline const std::string kCancelDownload = "取消下载";
inline const std::string kWaitCopy = "等待复制文件";
inline const std::string kCancelCopy = "取消复制文件";
inline const std::string kDownloaded = "已下载";
inline const std::string kDownloadFailed = "下载失败";
}  // namespace file_state

/// The item data of a copy row: a file already in the storage folder.
inline constexpr long long kCopyRow = -1;

/// The file type of a name: the name split at "." as every list text is split
/// (a single empty piece after a final "." is dropped), its last piece, ASCII
/// letters lower-cased (the bytes of two-byte GBK characters kept as they are).
/// So "A.EXE" gives "exe", "a.b.c" gives "c", "readme" gives "readme", "abc."
/// gives "abc", and "" or "." gives "".
std::string fileTypeOf(const std::string& name);

/// A press on the download list: swallowed while busy; a left press or double
/// click inside the check-box strip (x 3 to 20) of a row toggles the row and
/// its state itself, refreshes the start button and the "目前共有" count, and
/// swallows the press; anything else (right presses included) passes.
platform::EventResult toggleRow(const WizardContext& context, const platform::MousePress& press);

/// Enables 超级按钮_开始下载 when any row of the download list is ticked.
void refreshStartButton(platform::View& view);

/// Shows the current row's description in `target`, "<p>" as line breaks;
/// clears it when there is no current row or no entry for it.
void showDescription(platform::View& view, const std::string& list,
                     const std::vector<RowEntry>& rows, const std::string& target);

/// The choice of 组合框2 (page 3): 全选, 全不选 or 按文件类型.
void selectDownloadRows(const WizardContext& context);
/// The choice of 组合框1 (page 2).
void selectFileRows(const WizardContext& context);

/// Fills a type panel's check list with the types of `column` of `list`,
/// sorted; a type is ticked when a ticked row has it.
void fillTypes(const WizardContext& context, const std::string& list, int column,
               const std::string& checkList, std::vector<std::string>& types);
/// Ticks each row of `list` whose type is ticked in the check list.
void applyTypes(const WizardContext& context, const std::string& list, int column,
                const std::string& checkList, const std::vector<std::string>& types);

/// Page 2 to 3 of the custom flow: the download list's columns (any old ones
/// deleted first), then one row per ticked row of the file list appended to
/// the download list and to state.downloadRows (the caller empties both
/// first). Column 4 is the file's storage folder, created on the way; "" when
/// the address is refused. True when any row was copied.
void insertDownloadColumns(platform::View& view);
/// The 本地路径 of a custom download row: the storage folder of the file at
/// `url` (the address cut after its last "/", mapped below the current
/// StoreFolder), created on the way; "" after the mapping's message for a
/// refused or missing address.
std::string localFolderFor(const WizardContext& context, const std::string& url);
bool copyCheckedFiles(const WizardContext& context);
/// The custom download list's column widths once rows exist.
void sizeDownloadColumns(platform::View& view);
/// The width in pixels that fits the longest text of `column` over the rows
/// of `list` (the header not included); 12 for a list without rows.
int contentWidth(const platform::View& view, const std::string& list, int column);

/// Page 3 on: every row's state from its box, and the rows to process.
void classifyRows(const WizardContext& context);

/// Registers the handlers of both lists, both combos and both type panels.
void wireFileListEvents(const WizardContext& context);

}  // namespace norra::wizard
