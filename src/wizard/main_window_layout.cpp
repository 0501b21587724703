/*
 * Builds the main window's declaration: a caption, a 640 x 480 frame at (50, 50), six page titles,
 * and a flat list of control records. Each record gives the control's name, kind, page index (-1
 * for a window control), rectangle and caption, plus further fields where the defaults do not
 * serve: two flags, style bits, a parent panel and combo items. makeLayout fills the list and then
 * appends both file-type panels' children through addTypePanel. mainWindowLayout keeps the result
 * in a function-local static and hands out references to it.
 */
#include "wizard/main_window_layout.h"

#include "wizard/main_window_controls.h"

namespace norra::wizard {
namespace {

using platform::ControlKind;
using platform::ControlLayout;
namespace style = platform::control_style;

// These are the three selection modes shared by both combo boxes, 组合框1 and 组合框2. Each combo starts
// with the first mode, 全选, as its caption.
const std::vector<std::string> kSelectionChoices = {"全选", "全不选", "按文件类型"};

// A file-type panel: its check list and three buttons, placed in the panel.
struct TypePanelNames {
  // These are held by reference. The constants are namespace-scope strings that outlive the
  // layout, and the braced temporary passed to addTypePanel lives for the whole call, so no
  // reference dangles.
  const std::string& checkList;
  const std::string& all;
  const std::string& none;
  const std::string& close;
};

// Places are relative to the 224 x 166 panel. The check list fills 218 x 137 from (2, 3). The
// three 55-wide buttons sit at x 8, 83 and 159, 20 apart; with top 143 and height 22 their bottom
// edge is 165, inside the panel's 166. The page index is -1 because the panel, not a page, is
// their parent.
void addTypePanel(std::vector<ControlLayout>& controls, const std::string& panel,
                  const TypePanelNames& names) {
  controls.push_back(
      {names.checkList, ControlKind::CheckList, -1, 2, 3, 218, 137, "", true, true, 0, panel});
  controls.push_back(
      {names.all, ControlKind::Button, -1, 8, 143, 55, 22, "全选", true, true, 0, panel});
  controls.push_back(
      {names.none, ControlKind::Button, -1, 83, 143, 55, 22, "全不选", true, true, 0, panel});
  controls.push_back(
      {names.close, ControlKind::Button, -1, 159, 143, 55, 22, "关闭", true, true, 0, panel});
}

// The page-1 and page-2 labels carry a tail that their width hides.
const std::string kHiddenTail = std::string(19, ' ') + "需要下载的文件列表：";

platform::WindowLayout makeLayout() {
  // The layout starts from a default WindowLayout; only the fields assigned below differ from it.
  platform::WindowLayout layout;
  layout.name = "主窗口";
  layout.caption = "Norra在线升级1.0测试版";
  layout.left = 50;
  layout.top = 50;
  layout.width = 640;
  layout.height = 480;
  // These titles are indexed by WizardPage, and the page numbers 0 to 5 in the records below refer
  // to them in this order. Reordering the titles without the records would leave the controls on
  // pages with other titles.
  layout.pageTitles = {"连接服务器获取信息", "选择升级类型", "选择升级方案",
                       "开始升级",           "开始移动",     "升级报告"};
  // Window controls: places in the window. Page controls: places in the
  // page control, which lies at (0, 80) in the window inside 画板1.
  layout.controls = {
      {controls::kTitlePicture, ControlKind::Picture, -1, -1, -1, 646, 80, ""},
      {controls::kPagePanel, ControlKind::Panel, -1, 0, 80, 648, 350, ""},
      {controls::kPages, ControlKind::Tabs, -1, 0, 80, 635, 347, ""},
      {controls::kLiveReport, ControlKind::Label, -1, 10, 360, 300, 16, "共有四个站点支持升级",
       false},
      {controls::kSiteList, ControlKind::ListView, -1, 5, 118, 622, 106, "", true, true,
       style::kCheckBoxes},
      {controls::kChangeStore, ControlKind::Button, -1, 528, 88, 97, 16, "更改本地存放路径", false},
      {controls::kDownloadTypePanel, ControlKind::Panel, -1, 70, 107, 224, 166, "", false},
      {controls::kFileTypePanel, ControlKind::Panel, -1, 407, 105, 224, 166, "", false},
      {controls::kBusyPicture, ControlKind::Picture, -1, 6, 406, 384, 18, "", false},
      {controls::kSeparator, ControlKind::Line, -1, 6, 395, 621, 1, ""},
      {controls::kBack, ControlKind::Button, -1, 422, 402, 64, 24, "上一步", true, false},
      {controls::kNext, ControlKind::Button, -1, 492, 402, 64, 24, "下一步"},
      {controls::kExit, ControlKind::Button, -1, 562, 402, 64, 24, "退  出"},
      {controls::kStatusBar, ControlKind::StatusBar, -1, 0, 474, 642, 20, ""},

      // kPageSites: sites and the installation directory.
      {controls::kSiteChoiceLabel, ControlKind::Label, 0, 6, 10, 120, 16, "升级站点选择："},
      {controls::kRefreshSites, ControlKind::Button, 0, 494, 8, 64, 22, "刷新站点"},
      {controls::kSpeedTest, ControlKind::Button, 0, 564, 8, 64, 22, "测试速度"},
      {controls::kSiteInfoLabel, ControlKind::Label, 0, 6, 152, 96, 16, "站点信息描述："},
      {controls::kSiteDescription, ControlKind::Edit, 0, 106, 152, 521, 89, "", true, true,
       style::kReadOnly | style::kMultiLine},
      {controls::kInstallDirLabel, ControlKind::Label, 0, 6, 254, 96, 16, "Norra安装目录："},
      {controls::kInstallDir, ControlKind::Edit, 0, 106, 250, 454, 24, "", true, false},
      {controls::kChooseInstallDir, ControlKind::Button, 0, 564, 250, 24, 24, "...", false},
      {controls::kNoteLabel, ControlKind::Label, 0, 6, 282, 621, 36,
       "注：如果您的机器有两个版本的Norra，或者有不同路径的Norra，则取到的是您最后一次使用Norra的路"
       "径。"},
      {controls::kSpeedTimer, ControlKind::Timer, 0, 0, 0, 0, 0, "", false},

      // kPageKind: the kind of update.
      {controls::kKindLabel, ControlKind::Label, 1, 6, 10, 72, 16, "更新方式：" + kHiddenTail},
      {controls::kLatestButton, ControlKind::Button, 1, 115, 82, 100, 28, "最新版本"},
      {controls::kLatestHint, ControlKind::Label, 1, 230, 86, 390, 40,
       "可以根据您机器上现有的版本自动升级到最新版本的Norra。"},
      {controls::kCustomButton, ControlKind::Button, 1, 115, 191, 100, 28, "自定义版本"},
      {controls::kCustomHint, ControlKind::Label, 1, 230, 195, 390, 56,
       "您可以根据需要把您机器上的版本升级到其他任意版本，同时也可以下载第三方支持库、模块、DLL、No"
       "rra开源代码等。"},
      {controls::kLatestMarker, ControlKind::Marker, 1, 88, 84, 24, 20, ""},
      {controls::kCustomMarker, ControlKind::Marker, 1, 88, 193, 24, 20, "", false},

      // kPageCategory: version tree and its files.
      {controls::kCategoryLabel, ControlKind::Label, 2, 6, 10, 72, 16, "分类列表：" + kHiddenTail},
      {controls::kTree, ControlKind::Tree, 2, 6, 31, 174, 177, ""},
      {controls::kCategoryRemarkLabel, ControlKind::Label, 2, 6, 214, 72, 16,
       "版本描述：" + kHiddenTail},
      {controls::kCategoryRemark, ControlKind::Edit, 2, 6, 234, 174, 80,
       "请选择一个您需要的一个版本", true, true, style::kReadOnly | style::kMultiLine},
      {controls::kFileListLabel, ControlKind::Label, 2, 188, 10, 72, 16,
       "文件列表：" + kHiddenTail},
      {controls::kFileList, ControlKind::ListView, 2, 188, 31, 438, 177, "", true, true,
       style::kCheckBoxes},
      {controls::kFileHintLabel, ControlKind::Label, 2, 188, 214, 72, 16,
       "文件描述：" + kHiddenTail},
      {controls::kFileHint, ControlKind::Edit, 2, 188, 234, 438, 52, "", true, true,
       style::kReadOnly | style::kMultiLine},
      {controls::kFileComboLabel, ControlKind::Label, 2, 188, 294, 72, 16, "选择方式："},
      {controls::kFileCombo, ControlKind::Combo, 2, 262, 290, 120, 22, "全选", true, true, 0, "",
       kSelectionChoices},

      // kPageDownload: the download list.
      {controls::kDownloadComboLabel, ControlKind::Label, 3, 6, 10, 72, 16, "选择方式："},
      {controls::kDownloadCombo, ControlKind::Combo, 3, 80, 6, 120, 22, "全选", true, true, 0, "",
       kSelectionChoices},
      {controls::kDownloadList, ControlKind::ListView, 3, 6, 32, 622, 128, "", true, true,
       style::kCheckBoxes},
      {controls::kLibraryHint, ControlKind::Edit, 3, 6, 165, 622, 72, "", true, true,
       style::kReadOnly | style::kMultiLine},
      {controls::kCountLabel, ControlKind::Label, 3, 6, 242, 464, 24, ""},
      {controls::kPause, ControlKind::Button, 3, 480, 242, 64, 24, "暂停", false, false},
      {controls::kStart, ControlKind::Button, 3, 552, 242, 76, 24, "开始下载"},
      {controls::kProgressLabel, ControlKind::Label, 3, 6, 272, 80, 48,
       "当前进度：\r\n\r\n整体进度：", true, true, style::kMultiLine},
      {controls::kCurrentBar, ControlKind::ProgressBar, 3, 90, 272, 538, 16, ""},
      {controls::kOverallBar, ControlKind::ProgressBar, 3, 90, 300, 538, 16, ""},

      // kPageMove: moving files into the installation.
      {controls::kMoveLabel, ControlKind::Label, 4, 6, 6, 120, 16, "升级明细："},
      {controls::kMoveList, ControlKind::ListView, 4, 6, 24, 622, 256, ""},
      {controls::kMoveProgressLabel, ControlKind::Label, 4, 6, 290, 72, 16, "移动进度"},
      {controls::kMoveProgress, ControlKind::ProgressBar, 4, 80, 288, 548, 18, ""},

      // kPageReport: the report.
      {controls::kReportLabel, ControlKind::Label, 5, 6, 8, 120, 16, "更新报告："},
      {controls::kReportList, ControlKind::ListBox, 5, 6, 29, 622, 280, ""},
  };
  // The file-type panels lie over the pages: 画板2 over the download page, 画板3
  // over the category page.
  addTypePanel(layout.controls, controls::kDownloadTypePanel,
               {controls::kDownloadTypes, controls::kDownloadAllTypes, controls::kDownloadNoTypes,
                controls::kDownloadCloseTypes});
  // Both panels' children are appended after the brace list, so each panel's own record comes
  // before its children in layout.controls.
  addTypePanel(layout.controls, controls::kFileTypePanel,
               {controls::kFileTypes, controls::kFileAllTypes, controls::kFileNoTypes,
                controls::kFileCloseTypes});
  return layout;
}

}  // namespace

// Every caller gets the same object, and it lives until program exit, so references to its records
// or titles may be kept.
const platform::WindowLayout& mainWindowLayout() {
  // This is built on the first call only. C++ initializes a function-local static once, even under
  // concurrent first calls.
  static const platform::WindowLayout layout = makeLayout();
  return layout;
}

}  // namespace norra::wizard
