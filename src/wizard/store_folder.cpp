#include "wizard/store_folder.h"

#include <cassert>

#include "wizard/file_list_model.h"

namespace norra::wizard {
namespace {

constexpr int kLocalPathColumn = 4;  // 本地路径 of the custom download list
const std::string kPages = "选择夹";

bool startsWith(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void changeStoreFolder(const WizardContext& context, std::string& storeFolder) {
  // The context's mappings read the folder through its reference, so it must
  // be this very text.
  assert(&storeFolder == &context.storeFolder);
  platform::View& view = context.view;
  std::string chosen = view.chooseFolder(kStoreFolderPrompt);
  if (!chosen.empty()) {
    if (chosen.back() != '\\') chosen += '\\';
    const std::string previous = storeFolder;
    storeFolder = chosen;

    // The rows' local folders. The button shows only on page 3 of the
    // custom flow, whose list holds the local folder in column 4 and has no
    // address column. Each row's download address is kept beside it
    // (WizardState::downloadRows), so the row gets what it got when it was
    // made: the address cut after its last "/", mapped below the new
    // StoreFolder by makeStoreDirectories, which creates the folders. A row
    // without an address gets "" after the mapping's message, as then.
    const std::string& list = controls::kDownloadList;
    for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
      const std::size_t entry = static_cast<std::size_t>(row);
      std::string url =
          entry < context.state.downloadRows.size() ? context.state.downloadRows[entry].url : "";
      view.setCell(list, row, kLocalPathColumn, localFolderFor(context, url));
    }

    // The kept copies of up-to-date files were placed in the program's own
    // storage folder (RunDir\kodoLibUpdata\) when the list was built. They
    // move to the new folder with the downloads. Only the leading folder is
    // replaced: a path that merely contains the folder's text further on is
    // left alone. We also move those under the previous choice, not only
    // those under the program's folder; otherwise a second change would
    // leave them in the first chosen folder while the downloads go to the
    // second.
    const std::string programStore = context.runDir + "\\kodoLibUpdata\\";
    for (KeepEntry& keep : context.state.keepList) {
      std::string& path = keep.libUpdataPath;
      if (startsWith(path, previous)) {
        path = storeFolder + path.substr(previous.size());
      } else if (startsWith(path, programStore)) {
        path = storeFolder + path.substr(programStore.size());
      }
    }
  }
  view.setVisible(kPages, false);
  view.setVisible(kPages, true);
}

}  // namespace norra::wizard
