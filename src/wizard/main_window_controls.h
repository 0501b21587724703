/*
 * Names every control of the main window as a string constant. The layout keys each declared
 * control by one of these texts, and views look a control up by the same text, so renaming a
 * constant renames the control everywhere at once.
 */
#pragma once
// The names of the main window's controls, declared once: the layout builds
// the window from them and every other file refers to a control by its
// constant, never by a literal.
#include <string>

namespace norra::wizard::controls {

// Each constant is an inline variable, so every translation unit shares one object at one address.
// Callers can therefore loop over pointers to these constants instead of copying the strings.
inline const std::string kTitlePicture = "图片框1";
// 画板1 and 选择夹 both sit at (0, 80) in the window. 画板1 is 648 x 350 and the page control is 635 x
// 347.
inline const std::string kPagePanel = "画板1";
inline const std::string kPages = "选择夹";
inline const std::string kLiveReport = "标签_实时报告";
inline const std::string kSiteList = "超级列表框_站点";
inline const std::string kChangeStore = "超级按钮_更改本地路径";
// 画板2 and 画板3 are the parents of the two file-type panels' controls declared from 选择列表框_文件类型 on.
// Those children are placed relative to their panel, not to the window or a page.
inline const std::string kDownloadTypePanel = "画板2";
inline const std::string kFileTypePanel = "画板3";
inline const std::string kBusyPicture = "图片框2";
inline const std::string kSeparator = "外形框2";
inline const std::string kBack = "超级按钮_上一步";
inline const std::string kNext = "超级按钮_下一步";
inline const std::string kExit = "超级按钮_退出";
inline const std::string kStatusBar = "状态条1";
inline const std::string kSiteChoiceLabel = "标签_升级站点选择";
inline const std::string kRefreshSites = "超级按钮_刷新站点";
inline const std::string kSpeedTest = "超级按钮_测试速度";
inline const std::string kSiteInfoLabel = "标签_站点信息";
inline const std::string kSiteDescription = "标签_站点信息描述";
inline const std::string kInstallDirLabel = "标签_Norra安装目录";
inline const std::string kInstallDir = "编辑框_安装目录";
inline const std::string kChooseInstallDir = "超级按钮_选择安装目录";
inline const std::string kNoteLabel = "标签1";
// A timer rather than a visible control, so the layout gives it a zero rectangle on the sites
// page.
inline const std::string kSpeedTimer = "时钟1";
inline const std::string kKindLabel = "标签_更新方式";
inline const std::string kLatestButton = "超级按钮_最新版本";
inline const std::string kLatestHint = "标签_最新版本提示";
inline const std::string kCustomButton = "超级按钮_自定义版本";
inline const std::string kCustomHint = "标签_自定义版本提示";
// The two markers sit just left of 最新版本 and 自定义版本 on the kind page, at the same heights as those
// buttons.
inline const std::string kLatestMarker = "单选框_最新版本";
inline const std::string kCustomMarker = "单选框_自定义版本";
inline const std::string kCategoryLabel = "标签_升级方案提示";
inline const std::string kTree = "树型框_类别";
inline const std::string kCategoryRemarkLabel = "标签_升级方案提示1";
inline const std::string kCategoryRemark = "编辑框_类别备注";
inline const std::string kFileListLabel = "标签_文件列表";
inline const std::string kFileList = "超级列表框_下载的文件";
inline const std::string kFileHintLabel = "标签_升级方案提示2";
inline const std::string kFileHint = "编辑框_文件提示";
inline const std::string kFileComboLabel = "标签2";
inline const std::string kFileCombo = "组合框1";
inline const std::string kDownloadComboLabel = "标签3";
inline const std::string kDownloadCombo = "组合框2";
inline const std::string kDownloadList = "超级列表框_开始下载";
inline const std::string kLibraryHint = "编辑框_支持库提示";
inline const std::string kCountLabel = "标签4";
inline const std::string kPause = "超级按钮_暂停";
inline const std::string kStart = "超级按钮_开始下载";
inline const std::string kProgressLabel = "标签_进度提示";
inline const std::string kCurrentBar = "多功能条_当前进度";
inline const std::string kOverallBar = "多功能条_整体进度";
inline const std::string kMoveLabel = "标签_升级报告1";
inline const std::string kMoveList = "超级列表框_文件移动";
inline const std::string kMoveProgressLabel = "标签_移动进度";
inline const std::string kMoveProgress = "进度条_更新进度";
inline const std::string kReportLabel = "标签_升级报告";
inline const std::string kReportList = "列表框_升级报告";
inline const std::string kDownloadTypes = "选择列表框_文件类型";
inline const std::string kDownloadAllTypes = "按钮_全选";
inline const std::string kDownloadNoTypes = "按钮_全不选";
// The texts 按钮_关闭 and 按钮_关闭1 also name the 确定 and 取消 buttons of the mode dialog, and 标签1 names a
// label there. That dialog is built as a separate window from its own layout.
inline const std::string kDownloadCloseTypes = "按钮_关闭";
inline const std::string kFileTypes = "选择列表框_文件类型1";
inline const std::string kFileAllTypes = "按钮_全选1";
inline const std::string kFileNoTypes = "按钮_全不选1";
inline const std::string kFileCloseTypes = "按钮_关闭1";

}  // namespace norra::wizard::controls
