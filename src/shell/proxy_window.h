#pragma once
// ProxySettingsWindow: the HTTP proxy of VOV.ini (settings.h) in a small
// window. A banner at the top, the 代理设置 button below it that folds and
// unfolds the window, and the group 分组框2 with the server, port, user and
// password fields, the 使用代理 box and 保存设置. The window lives in the shell
// beside the settings operations its buttons call; the wizard below knows no
// settings.
//
// When it shows: on demand, never by itself. The Windows program puts
// "代理设置..." into the main window's system menu (title bar, Alt+Space),
// which opens the window modally over the main window at any time; closing it
// from its title bar returns to the wizard where the user left it. The
// console reaches the same handlers with --set-proxy and --use-proxy. We do
// not show it at every start: the proxy is needed only on networks that have
// one, and its values persist in VOV.ini.
#include <string>

#include "platform/view.h"
#include "shell/settings.h"

namespace norra::shell {

/// The window's controls that its handlers and its users name.
namespace proxy_controls {
inline const std::string kToggle = "超级按钮_登陆1";
inline const std::string kGroup = "分组框2";
inline const std::string kServer = "编辑框_服务器地址";
inline const std::string kPort = "编辑框_端口";
inline const std::string kUser = "编辑框_登录名";
inline const std::string kPassword = "编辑框_代理密码";
inline const std::string kUseProxy = "选择框_使用代理";
inline const std::string kSave = "超级按钮_登陆2";
}  // namespace proxy_controls

/// The WM_SYSCOMMAND code of the main window's system-menu item that opens
/// the window in the Windows program, and the item's text.
inline constexpr int kProxyWindowMenuCommand = 0x0110;
inline const std::string kProxyWindowMenuText = "代理设置...";

/// The window as data: 365 wide (358 high at design time; it opens
/// unfolded), the banner 图片框1, the toggle 超级按钮_登陆1 and the group
/// 分组框2 with its labels, four edit boxes, the check box and 保存设置.
const platform::WindowLayout& proxySettingsWindowLayout();

/// Shows the five values in the fields: 编辑框_服务器地址, 编辑框_端口,
/// 编辑框_登录名, 编辑框_代理密码 and the box 选择框_使用代理.
void showProxySettings(platform::View& window, const Settings& settings);

/// The five values as the fields show them now.
Settings proxySettingsShown(const platform::View& window);

/// The window's created event and its handlers, on a view built from
/// proxySettingsWindowLayout(): the fields show `shown`, the window opens
/// unfolded; 保存设置 saves the five fields with SaveProxySettings, a click on
/// 使用代理 writes the use-proxy setting at once with SaveUseProxy, and
/// 代理设置 folds or unfolds the window. Failures show their message on
/// `window`. `shown` is borrowed and must outlive the handlers: it starts as
/// the settings loaded at start-up and follows every write, so the window
/// opened again shows what VOV.ini holds. `profile` and `files` are borrowed
/// likewise.
void openProxySettingsWindow(platform::View& window, const std::string& runDir,
                             platform::PrivateProfile& profile, platform::FileSystem& files,
                             Settings& shown);

/// The 代理设置 toggle. With B the bottom of 超级按钮_登陆1 and F the frame's
/// share of the window's height: a window whose client area ends 5 pixels
/// under the button is folded and unfolds to show 分组框2 with 5 pixels below
/// it; any other height folds it to 5 pixels under the button.
void toggleProxyWindowHeight(platform::View& window);

}  // namespace norra::shell
