#pragma once
// The main window of the updater as data: every control with its kind, page,
// place, caption and initial state, and the six wizard pages. Every view
// builds the window from this one declaration.
#include "platform/view.h"

namespace norra::wizard {

/// The pages of the tab control 选择夹.
enum WizardPage : int {
  kPageSites = 0,     ///< "连接服务器获取信息"
  kPageKind = 1,      ///< "选择升级类型"
  kPageCategory = 2,  ///< "选择升级方案"
  kPageDownload = 3,  ///< "开始升级"
  kPageMove = 4,      ///< "开始移动"
  kPageReport = 5,    ///< "升级报告"
};

/// The status bar part that every status text goes to (the second).
inline constexpr int kStatusPart = 1;

/// The declared main window. Its caption is the design-time one; start-up
/// replaces it.
const platform::WindowLayout& mainWindowLayout();

}  // namespace norra::wizard
