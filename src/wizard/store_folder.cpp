#include "wizard/store_folder.h"

#include <algorithm>
#include <cassert>

#include "wizard/file_list_model.h"

namespace norra::wizard {
namespace {

constexpr int kLocalPathColumn = 4;  // 本地路径 of the custom download list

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

    // The rows' local folders: each row's file goes where it went when the
    // row was made, below the new StoreFolder, and makeStoreDirectories
    // creates the folders. The rows hold their files, so nothing is read
    // back from the list.
    const std::string& list = controls::kDownloadList;
    for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
      const std::size_t entry = static_cast<std::size_t>(row);
      if (entry >= context.state.downloadRows.size()) break;
      protocol::PublishedFile& file = context.state.downloadRows[entry].file;
      std::string folder = localFolderFor(context, file.url);
      if (folder.empty()) file.storeFolder.clear();
      view.setCell(list, row, kLocalPathColumn, folder);
    }

    // The kept copies of up-to-date files were placed in the program's own
    // storage folder (RunDir\kodoLibUpdata\) when the list was built. They
    // move to the new folder with the downloads. Only the leading folder is
    // replaced: a path that merely contains the folder's text further on is
    // left alone. We also move those under the previous choice, not only
    // those under the program's folder; otherwise a second change would
    // leave them in the first chosen folder while the downloads go to the
    // second.
    // The longer of the two prefixes decides: a list rebuilt after an
    // earlier change places its kept copies below the program's storage
    // folder again, and when the previous choice was the program folder (or
    // a parent of it) both prefixes match; replacing the shorter one would
    // put them in New\kodoLibUpdata\ rather than New\.
    const std::string programStore = context.runDir + "\\kodoLibUpdata\\";
    for (KeepEntry& keep : context.state.keepList) {
      std::string& path = keep.libUpdataPath;
      std::size_t cut = 0;
      if (startsWith(path, previous)) cut = previous.size();
      if (startsWith(path, programStore)) cut = std::max(cut, programStore.size());
      if (cut > 0) path = storeFolder + path.substr(cut);
    }
  }
  view.setVisible(controls::kPages, false);
  view.setVisible(controls::kPages, true);
}

}  // namespace norra::wizard
