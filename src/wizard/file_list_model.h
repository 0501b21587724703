#pragma once
// The rows of the two file list views and how the user ticks them: the state
// texts of the download list, the check-box strip, select all / none / by
// file type, the count texts and the start button.
#include <string>
#include <vector>

#include "platform/view.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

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

/// Shows the description of the current row of the download list (or of the
/// file list) in its hint box, "<p>" as line breaks; clears it when there is
/// no current row or no entry for it.
void showDownloadDescription(const WizardContext& context);
void showFileDescription(const WizardContext& context);

/// The choice of 组合框2 (the download page): 全选, 全不选 or 按文件类型.
void selectDownloadRows(const WizardContext& context);
/// The choice of 组合框1 (the category page).
void selectFileRows(const WizardContext& context);

/// Fills a type panel's check list with the types of the files of `list`,
/// sorted; a type is ticked when a ticked row has it.
void fillTypes(const WizardContext& context, const std::string& list, const std::string& checkList,
               std::vector<std::string>& types);
/// Ticks each row of `list` whose type is ticked in the check list.
void applyTypes(const WizardContext& context, const std::string& list, const std::string& checkList,
                const std::vector<std::string>& types);

/// The download list's columns of the custom flow (any old ones deleted
/// first).
void insertDownloadColumns(platform::View& view);
/// The 本地路径 of a custom download row: the storage folder of the file at
/// `url` (the address cut after its last "/", mapped below the current
/// StoreFolder), created on the way; "" after the mapping's message for a
/// refused or missing address.
std::string localFolderFor(const WizardContext& context, const std::string& url);
/// From the category page to the download page of the custom flow: one row
/// per ticked row of the file list appended to the download list and to
/// state.downloadRows (the caller empties both first). Column 4 is the
/// file's storage folder, created on the way; "" when the address is refused,
/// and the file then cannot be downloaded. True when any row was copied.
bool copyCheckedFiles(const WizardContext& context);
/// The custom download list's column widths once rows exist.
void sizeDownloadColumns(platform::View& view);
/// The width in pixels that fits the longest text of `column` of a list with
/// check boxes, its title and every row's cell (counted up to 200 bytes), and
/// in column 0 the row's check box too.
int contentWidth(platform::View& view, const std::string& list, int column);

/// Leaving the download page: every row's state from its box.
void classifyRows(const WizardContext& context);

/// Shows a download row's state in the list and keeps it in the row.
void setRowState(const WizardContext& context, int row, FileState state);

/// Registers the handlers of both lists, both combos and both type panels.
void wireFileListEvents(const WizardContext& context);

}  // namespace norra::wizard
