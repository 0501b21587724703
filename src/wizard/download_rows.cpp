/*
 * Turns a download row's state into its first-column text, and a row's kind and tick into its
 * waiting or cancelled state.
 */
#include "wizard/download_rows.h"

namespace norra::wizard {

const std::string& fileStateText(FileState state) {
  // Indexed by the enum's value, so these texts must stay in FileState's declaration order.
  static const std::string kTexts[] = {"等待下载", "取消下载", "等待复制文件", "取消复制文件",
                                       "开始下载", "下载成功", "下载失败",     "已下载"};
  return kTexts[static_cast<int>(state)];
}

FileState stateForBox(RowKind kind, bool checked) {
  if (kind == RowKind::Copy) return checked ? FileState::WaitCopy : FileState::CancelCopy;
  return checked ? FileState::WaitDownload : FileState::CancelDownload;
}

}  // namespace norra::wizard
