#pragma once
// What every wizard operation works with: the view, the services below it
// and the run's values. All borrowed: the referenced objects must outlive
// every call that is given the context.
#include <atomic>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/view.h"
#include "protocol/path_mapping.h"
#include "protocol/requests.h"
#include "wizard/site_list.h"
#include "wizard/wizard_state.h"

namespace norra::wizard {

/// The digest of a file as 32 lowercase hex digits, "" when it cannot be
/// read. Called from worker threads too, so it must be thread-safe.
using FileDigest = std::function<std::string(const std::string& localPath)>;

struct WizardContext {
  platform::View& view;
  platform::FileSystem& files;
  protocol::RequestChannel& requests;
  SiteListState& sites;  ///< siteBase is the chosen site's address
  WizardState& state;
  const std::string& runDir;       ///< no trailing "\"
  const std::string& installDir;   ///< ends with "\"
  const std::string& storeFolder;  ///< ends with "\"; the storage-folder window changes it
  const std::atomic<bool>& exitRequested;
  FileDigest digest;

  /// The path mappings' view of the same values.
  protocol::PathMappingContext paths() const {
    return {sites.siteBase, storeFolder, runDir, files, view};
  }
};

/// Control names the wizard's files share.
namespace controls {
inline const std::string kSiteList = "超级列表框_站点";
inline const std::string kFileList = "超级列表框_下载的文件";
inline const std::string kDownloadList = "超级列表框_开始下载";
inline const std::string kMoveList = "超级列表框_文件移动";
inline const std::string kReportList = "列表框_升级报告";
inline const std::string kTree = "树型框_类别";
inline const std::string kNext = "超级按钮_下一步";
inline const std::string kBack = "超级按钮_上一步";
inline const std::string kExit = "超级按钮_退出";
inline const std::string kStart = "超级按钮_开始下载";
inline const std::string kPause = "超级按钮_暂停";
inline const std::string kChangeStore = "超级按钮_更改本地路径";
inline const std::string kFileCombo = "组合框1";
inline const std::string kDownloadCombo = "组合框2";
inline const std::string kBusyPicture = "图片框2";
inline const std::string kCountLabel = "标签4";
inline const std::string kCategoryRemark = "编辑框_类别备注";
inline const std::string kFileHint = "编辑框_文件提示";
inline const std::string kLibraryHint = "编辑框_支持库提示";
inline const std::string kLatestButton = "超级按钮_最新版本";
inline const std::string kCustomButton = "超级按钮_自定义版本";
inline const std::string kDownloadTypePanel = "画板2";
inline const std::string kFileTypePanel = "画板3";
inline const std::string kDownloadTypes = "选择列表框_文件类型";
inline const std::string kFileTypes = "选择列表框_文件类型1";
}  // namespace controls

}  // namespace norra::wizard
