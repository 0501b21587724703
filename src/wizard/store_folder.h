#pragma once
// The storage-folder button of the download page (超级按钮_更改本地路径,
// "更改本地存放路径", shown there only in the custom flow): the user points StoreFolder at
// another folder, and the download list and the records made for it follow.
#include <string>

#include "wizard/wizard_context.h"

namespace norra::wizard {

/// The folder dialog's title.
inline const std::string kStoreFolderPrompt = "请选择本地存放的路径";

/// ChangeStoreFolder, on the user-interface thread. Asks for a folder; when
/// the user chose one:
/// - `storeFolder` becomes it, with "\" appended unless it ends with one;
/// - every row of the download list gets in 本地路径 (column 4) its file's
///   folder below the new StoreFolder, made from the row's download address
///   and created on the way; a refused address shows the mapping's message,
///   leaves "" and the file then cannot be downloaded;
/// - the up-to-date files that a download-only batch copies into the storage
///   folder (WizardState::keepList) move with it.
/// Then, chosen or not, the page control is hidden and shown to repaint. A
/// cancelled dialog (or an empty answer) changes nothing else.
/// `storeFolder` is the run's StoreFolder, the very text context.storeFolder
/// refers to, so every later mapping and the download batch use the new one.
void changeStoreFolder(const WizardContext& context, std::string& storeFolder);

}  // namespace norra::wizard
