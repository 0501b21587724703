#include "wizard/file_list_model.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "platform/gbk_text.h"
#include "platform/ui_pacer.h"
#include "protocol/gbk_split.h"

namespace norra::wizard {
namespace {

using platform::EventResult;
using platform::MouseButton;
using platform::MousePress;
using platform::View;

// The check-box strip at the left end of a row: a press between these x
// positions (inclusive) toggles the row's box.
constexpr int kCheckStripLeft = 3;
constexpr int kCheckStripRight = 20;
constexpr int kSpaceKey = 32;

// The abstract view cannot measure text, so a column sized "to its content"
// gets 7 pixels per byte of its longest text, title included (a GBK
// character, two bytes, is about 14 pixels wide in the list's font), plus 16
// for the cell's margins. The first column of these lists also holds the
// row's check box: without its room "等待下载" ran into the file name.
constexpr int kPixelsPerByte = 7;
constexpr int kCellMargin = 16;
constexpr int kCheckBoxRoom = 18;
// A 100 KB field must not give a column miles wide.
constexpr std::size_t kWidestCountedBytes = 200;

// The default column widths of the custom download list, and the size column.
constexpr int kDefaultColumnWidth = 50;
constexpr int kSizeColumnWidth = 90;

const std::string kSelectAll = "全选";
const std::string kSelectNone = "全不选";
const std::string kSelectByType = "按文件类型";

// The row of the download list that stands for `row`, or null for a row the
// model does not hold (none, when lists and rows are rebuilt together).
DownloadRow* downloadRowAt(WizardState& state, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= state.downloadRows.size()) return nullptr;
  return &state.downloadRows[static_cast<std::size_t>(row)];
}

void setDownloadRow(const WizardContext& context, int row, bool checked) {
  context.view.setRowChecked(controls::kDownloadList, row, checked);
  DownloadRow* model = downloadRowAt(context.state, row);
  setRowState(context, row, stateForBox(model ? model->kind : RowKind::Download, checked));
}

// The listed name of a row of either list, as its name column shows it.
std::string nameOf(const WizardContext& context, const std::string& list, int row) {
  const std::size_t index = static_cast<std::size_t>(row);
  if (list == controls::kDownloadList) {
    return index < context.state.downloadRows.size() ? context.state.downloadRows[index].file.name
                                                     : std::string();
  }
  return index < context.state.fileRows.size()
             ? platform::lowerAscii(context.state.fileRows[index].file.name)
             : std::string();
}

int checkedRowCount(const View& view, const std::string& list) {
  int count = 0;
  for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
    if (view.rowChecked(list, row)) ++count;
  }
  return count;
}

// The directory part of an address: everything up to and including its last
// "/"; "" when it has none.
std::string directoryOf(const std::string& url) {
  std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
}

void setAllItems(View& view, const std::string& checkList, bool checked) {
  for (int item = 0, items = view.itemCount(checkList); item < items; ++item) {
    view.setItemChecked(checkList, item, checked);
  }
}

// The chosen item's text of a combo, "" when none is chosen.
std::string chosenText(const View& view, const std::string& combo) {
  int item = view.currentItem(combo);
  return item < 0 ? std::string() : view.itemText(combo, item);
}

std::string countText(int count) { return "目前选定文件数为" + std::to_string(count) + "个"; }

// A long list's types are filled while the window is served: the combo that
// chose them waits, and the panel shows only once it is whole, so that no
// press acts on half a list.
void fillTypesHeldStill(const WizardContext& context, const std::string& list,
                        const std::string& combo, const std::string& checkList,
                        std::vector<std::string>& types) {
  bool comboEnabled = context.view.enabled(combo);
  context.view.setEnabled(combo, false);
  fillTypes(context, list, checkList, types);
  context.view.setEnabled(combo, comboEnabled);
}

}  // namespace

std::string fileTypeOf(const std::string& name) {
  // Split as the lists split every text, so "abc." gives the piece "abc".
  // A "." is never the trail byte of a GBK character, so no character is cut.
  std::vector<std::string> pieces = protocol::splitGbk(name, ".");
  return pieces.empty() ? std::string() : platform::lowerAscii(pieces.back());
}

EventResult toggleRow(const WizardContext& context, const MousePress& press) {
  View& view = context.view;
  const std::string& list = controls::kDownloadList;
  // While a list is being built no press reaches it.
  if (context.state.busy) return EventResult::Swallow;
  if (press.button == MouseButton::Right) return EventResult::Pass;

  int row = view.rowAtPoint(list, press.x, press.y);
  if (row < 0 || press.x < kCheckStripLeft || press.x > kCheckStripRight) {
    return EventResult::Pass;  // the list selects the row as usual
  }
  // We set the box and the state together and keep the press from the list,
  // which would otherwise toggle the box a second time.
  setDownloadRow(context, row, !view.rowChecked(list, row));
  refreshStartButton(view);

  // Only rows to download are counted; copy rows wait for no download.
  int waiting = 0;
  for (const DownloadRow& model : context.state.downloadRows) {
    if (model.state == FileState::WaitDownload) ++waiting;
  }
  view.setText(controls::kCountLabel, "目前共有" + std::to_string(waiting) + "个文件等待下载");
  return EventResult::Swallow;
}

void refreshStartButton(View& view) {
  view.setEnabled(controls::kStart, checkedRowCount(view, controls::kDownloadList) > 0);
}

namespace {

void showDescriptionOf(View& view, const std::string* description, const std::string& target) {
  if (!description) {
    view.setText(target, "");
    return;
  }
  view.setText(target, protocol::replaceAllGbk(*description, "<p>", "\r\n"));
}

}  // namespace

void showDownloadDescription(const WizardContext& context) {
  int row = context.view.currentRow(controls::kDownloadList);
  const DownloadRow* model = downloadRowAt(context.state, row);
  showDescriptionOf(context.view, model ? &model->description : nullptr, controls::kLibraryHint);
}

void showFileDescription(const WizardContext& context) {
  const std::vector<FileRow>& rows = context.state.fileRows;
  int row = context.view.currentRow(controls::kFileList);
  const bool held = row >= 0 && static_cast<std::size_t>(row) < rows.size();
  showDescriptionOf(context.view, held ? &rows[static_cast<std::size_t>(row)].description : nullptr,
                    controls::kFileHint);
}

void selectDownloadRows(const WizardContext& context) {
  View& view = context.view;
  const std::string& list = controls::kDownloadList;
  std::string choice = chosenText(view, controls::kDownloadCombo);
  if (choice == kSelectAll || choice == kSelectNone) {
    bool checked = choice == kSelectAll;
    view.setVisible(controls::kDownloadTypePanel, false);
    int rows = view.rowCount(list);
    for (int row = 0; row < rows; ++row) setDownloadRow(context, row, checked);
    view.setText(controls::kCountLabel, countText(checked ? rows : 0));
    view.setEnabled(controls::kStart, checked);
  } else if (choice == kSelectByType) {
    fillTypesHeldStill(context, list, controls::kDownloadCombo, controls::kDownloadTypes,
                       context.state.downloadTypes);
    view.setVisible(controls::kDownloadTypePanel, true);
    view.setText(controls::kCountLabel, countText(checkedRowCount(view, list)));
  }
}

void selectFileRows(const WizardContext& context) {
  View& view = context.view;
  const std::string& list = controls::kFileList;
  std::string choice = chosenText(view, controls::kFileCombo);
  if (choice == kSelectAll || choice == kSelectNone) {
    view.setVisible(controls::kFileTypePanel, false);
    for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
      view.setRowChecked(list, row, choice == kSelectAll);
    }
  } else if (choice == kSelectByType) {
    fillTypesHeldStill(context, list, controls::kFileCombo, controls::kFileTypes,
                       context.state.fileTypes);
    view.setVisible(controls::kFileTypePanel, true);
  }
}

void fillTypes(const WizardContext& context, const std::string& list, const std::string& checkList,
               std::vector<std::string>& types) {
  View& view = context.view;
  view.deleteAllItems(checkList);
  int rows = view.rowCount(list);
  // Each distinct type once, in ascending byte order (std::string compares
  // its bytes as unsigned), ticked when any ticked row has it. A map keeps
  // this n log n: a list of a hundred thousand types was a quadratic hang.
  std::map<std::string, bool> tickedOfType;
  platform::UiPacer pacer(view);
  for (int row = 0; row < rows; ++row) {
    pacer.serve();
    bool& ticked = tickedOfType[fileTypeOf(nameOf(context, list, row))];
    ticked = ticked || view.rowChecked(list, row);
  }
  types.clear();
  types.reserve(tickedOfType.size());
  for (const auto& [type, ticked] : tickedOfType) {
    pacer.serve();
    int item = view.addItem(checkList, type);
    view.setItemChecked(checkList, item, ticked);
    types.push_back(type);
  }
}

void applyTypes(const WizardContext& context, const std::string& list, const std::string& checkList,
                const std::vector<std::string>& types) {
  View& view = context.view;
  bool downloadList = list == controls::kDownloadList;
  int items = view.itemCount(checkList);
  platform::UiPacer pacer(view);
  for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
    pacer.serve();
    // Case is folded here as in fillTypes: the panel lists "exe" for a row
    // named A.EXE and shows it ticked when that row is, so the row must match
    // "exe" too. Comparing the raw "EXE" would untick every row whose
    // extension has capitals, whatever the user left ticked.
    std::string type = fileTypeOf(nameOf(context, list, row));
    // fillTypes left the types sorted and distinct.
    auto found = std::lower_bound(types.begin(), types.end(), type);
    int item = static_cast<int>(found - types.begin());
    bool checked = found != types.end() && *found == type && item < items &&
                   view.itemChecked(checkList, item);
    if (downloadList) {
      setDownloadRow(context, row, checked);
    } else {
      view.setRowChecked(list, row, checked);
    }
  }
}

void insertDownloadColumns(View& view) {
  const std::string& list = controls::kDownloadList;
  view.deleteAllColumns(list);
  view.addColumn(list, {"状态", kDefaultColumnWidth});
  view.addColumn(list, {"文件名", kDefaultColumnWidth});
  view.addColumn(list, {"尺寸(字节)", kSizeColumnWidth});
  view.addColumn(list, {"发布日期", kDefaultColumnWidth});
  view.addColumn(list, {"本地路径", kDefaultColumnWidth});
}

std::string localFolderFor(const WizardContext& context, const std::string& url) {
  return protocol::makeStoreDirectories(context.paths(), directoryOf(url));
}

bool copyCheckedFiles(const WizardContext& context) {
  View& view = context.view;
  WizardState& state = context.state;
  const std::string& from = controls::kFileList;
  const std::string& to = controls::kDownloadList;
  bool copied = false;
  for (int i = 0, rows = view.rowCount(from); i < rows; ++i) {
    if (!view.rowChecked(from, i)) continue;
    const std::size_t entry = static_cast<std::size_t>(i);
    // The file list's rows and its model are built together, so every
    // ticked row has its file.
    if (entry >= state.fileRows.size()) continue;
    const FileRow& source = state.fileRows[entry];
    DownloadRow row{source.file, source.description, RowKind::Download, FileState::WaitDownload};
    // The file's folder below the storage folder, created now. A refused or
    // missing address has been reported by the mapping and leaves "" here.
    std::string folder = localFolderFor(context, row.file.url);
    if (folder.empty()) row.file.storeFolder.clear();
    int index = view.addRow(to);
    view.setRowData(to, index, view.rowData(from, i));
    view.setCell(to, index, 0, fileStateText(row.state));
    view.setCell(to, index, 1, view.cell(from, i, 0));
    view.setCell(to, index, 2, view.cell(from, i, 1));
    view.setCell(to, index, 3, view.cell(from, i, 3));
    view.setCell(to, index, 4, folder);
    view.setRowChecked(to, index, true);
    state.downloadRows.push_back(std::move(row));
    copied = true;
  }
  return copied;
}

int contentWidth(View& view, const std::string& list, int column) {
  std::vector<platform::ListColumn> columns = view.columns(list);
  std::size_t widest = static_cast<std::size_t>(column) < columns.size()
                           ? columns[static_cast<std::size_t>(column)].title.size()
                           : 0;
  // Reading a hundred thousand cells takes a while: the window is served.
  platform::UiPacer pacer(view);
  for (int row = 0, rows = view.rowCount(list); row < rows; ++row) {
    pacer.serve();
    widest = std::max(widest, view.cell(list, row, column).size());
  }
  widest = std::min(widest, kWidestCountedBytes);
  return static_cast<int>(widest) * kPixelsPerByte + kCellMargin + (column == 0 ? kCheckBoxRoom : 0);
}

void sizeDownloadColumns(View& view) {
  const std::string& list = controls::kDownloadList;
  for (int column : {0, 1, 3, 4})
    view.setColumnWidth(list, column, contentWidth(view, list, column));
  view.setColumnWidth(list, 2, kSizeColumnWidth);
}

void classifyRows(const WizardContext& context) {
  View& view = context.view;
  for (int row = 0, rows = view.rowCount(controls::kDownloadList); row < rows; ++row) {
    setDownloadRow(context, row, view.rowChecked(controls::kDownloadList, row));
  }
}

void setRowState(const WizardContext& context, int row, FileState state) {
  if (DownloadRow* model = downloadRowAt(context.state, row)) model->state = state;
  context.view.setCell(controls::kDownloadList, row, 0, fileStateText(state));
}

void wireFileListEvents(const WizardContext& context) {
  View& view = context.view;
  // The handlers keep a copy of the context: its references stay borrowed
  // from whoever owns the window, which outlives the handlers.
  view.onMousePress(controls::kDownloadList,
                    [context](const MousePress& press) { return toggleRow(context, press); });
  view.onMousePress(controls::kFileList, [context](const MousePress&) {
    return context.state.busy ? EventResult::Swallow : EventResult::Pass;
  });
  // Space would toggle the current row's box behind the state column's back.
  view.onKey(controls::kDownloadList,
             [](int key) { return key == kSpaceKey ? EventResult::Swallow : EventResult::Pass; });
  view.onCurrentRowChanged(controls::kDownloadList,
                           [context] { showDownloadDescription(context); });
  view.onCurrentRowChanged(controls::kFileList, [context] { showFileDescription(context); });
  view.onSelectionChanged(controls::kDownloadCombo, [context] { selectDownloadRows(context); });
  view.onSelectionChanged(controls::kFileCombo, [context] { selectFileRows(context); });

  struct Panel {
    const std::string& panel;
    const std::string& checkList;
    const std::string& all;
    const std::string& none;
    const std::string& close;
    const std::string& list;
    std::vector<std::string> WizardState::*types;
  };
  const Panel panels[] = {
      {controls::kDownloadTypePanel, controls::kDownloadTypes, controls::kDownloadAllTypes,
       controls::kDownloadNoTypes, controls::kDownloadCloseTypes, controls::kDownloadList,
       &WizardState::downloadTypes},
      {controls::kFileTypePanel, controls::kFileTypes, controls::kFileAllTypes,
       controls::kFileNoTypes, controls::kFileCloseTypes, controls::kFileList,
       &WizardState::fileTypes},
  };
  for (const Panel& p : panels) {
    view.onClick(p.all, [context, p] { setAllItems(context.view, p.checkList, true); });
    view.onClick(p.none, [context, p] { setAllItems(context.view, p.checkList, false); });
    view.onClick(p.close, [context, p] {
      applyTypes(context, p.list, p.checkList, context.state.*(p.types));
      context.view.setVisible(p.panel, false);
    });
  }
}

}  // namespace norra::wizard
