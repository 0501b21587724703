#include "shell/proxy_window.h"

namespace norra::shell {
namespace {

using platform::ControlKind;

using namespace proxy_controls;

// The group shows 5 pixels under the toggle button and keeps 5 pixels of
// window below it when unfolded.
constexpr int kGap = 5;

platform::WindowLayout makeLayout() {
  platform::WindowLayout layout;
  layout.name = "代理设置窗口";
  layout.caption = "代理设置";
  layout.left = 50;
  layout.top = 50;
  layout.width = 365;
  layout.height = 358;
  // Nothing but the banner lies above the toggle button, which sits 6
  // pixels under it; the fields lie in the group, at places relative to it.
  layout.controls = {
      {"图片框1", ControlKind::Picture, -1, 0, 0, 360, 60, ""},
      {kToggle, ControlKind::Button, -1, 6, 66, 72, 24, "代理设置"},
      {kGroup, ControlKind::GroupBox, -1, 5, 66 + 24 + kGap, 349, 104, ""},
      {"标签_登录方式3", ControlKind::Label, -1, 4, 12, 76, 24, "服务器地址：", true, true, 0,
       kGroup},
      {kServer, ControlKind::Edit, -1, 83, 12, 162, 24, "", true, true, 0, kGroup},
      {"标签_登录方式4", ControlKind::Label, -1, 248, 12, 40, 24, "端口：", true, true, 0, kGroup},
      {kPort, ControlKind::Edit, -1, 292, 12, 49, 24, "", true, true, 0, kGroup},
      {"标签_登录方式5", ControlKind::Label, -1, 4, 45, 76, 24, "登录名：", true, true, 0, kGroup},
      {kUser, ControlKind::Edit, -1, 83, 45, 105, 24, "", true, true, 0, kGroup},
      {"标签_登录方式6", ControlKind::Label, -1, 208, 45, 40, 24, "密码：", true, true, 0, kGroup},
      // The password is typed blind, as in every password field.
      {kPassword, ControlKind::Edit, -1, 253, 45, 88, 24, "", true, true,
       platform::control_style::kPassword, kGroup},
      {kUseProxy, ControlKind::CheckBox, -1, 8, 72, 74, 24, "使用代理", true, true, 0, kGroup},
      {kSave, ControlKind::Button, -1, 269, 75, 72, 24, "保存设置", true, true, 0, kGroup},
  };
  return layout;
}

int toggleBottom(const platform::View& window) {
  platform::Place button = window.place(kToggle);
  return button.top + button.height;
}

// Gives the window the outer height that leaves `clientHeight` inside.
void setClientHeight(platform::View& window, int clientHeight) {
  platform::Place outer = window.windowPlace();
  int frame = outer.height - window.clientPlace().height;
  window.setWindowSize(outer.width, clientHeight + frame);
}

int unfoldedClientHeight(const platform::View& window) {
  return toggleBottom(window) + window.place(kGroup).height + 2 * kGap;
}

}  // namespace

const platform::WindowLayout& proxySettingsWindowLayout() {
  static const platform::WindowLayout layout = makeLayout();
  return layout;
}

void showProxySettings(platform::View& window, const Settings& settings) {
  window.setText(kServer, settings.server);
  window.setText(kPort, settings.port);
  window.setText(kUser, settings.user);
  window.setText(kPassword, settings.pwd);
  window.setChecked(kUseProxy, settings.memory);
}

Settings proxySettingsShown(const platform::View& window) {
  Settings settings;
  settings.server = window.text(kServer);
  settings.port = window.text(kPort);
  settings.user = window.text(kUser);
  settings.pwd = window.text(kPassword);
  settings.memory = window.checked(kUseProxy);
  return settings;
}

void openProxySettingsWindow(platform::View& window, const std::string& runDir,
                             platform::PrivateProfile& profile, platform::FileSystem& files,
                             Settings& shown) {
  showProxySettings(window, shown);
  // The window opens unfolded: the user opened it to see the proxy.
  setClientHeight(window, unfoldedClientHeight(window));
  window.setFocus(kServer);

  SettingsPlace place{runDir, profile, files, window};
  window.onClick(kToggle, [&window] { toggleProxyWindowHeight(window); });
  window.onClick(kSave, [&window, &shown, place] {
    Settings fields = proxySettingsShown(window);
    SaveProxySettings(place, fields);
    // What VOV.ini holds now, key by key; a key whose write failed keeps
    // its old value there, and so here.
    shown = ReadProxySettings(place);
  });
  window.onClick(kUseProxy, [&window, &shown, place] {
    SaveUseProxy(place, window.checked(kUseProxy));
    shown.memory = ReadProxySettings(place).memory;
  });
}

void toggleProxyWindowHeight(platform::View& window) {
  int bottom = toggleBottom(window);
  if (window.clientPlace().height == bottom + kGap) {
    setClientHeight(window, unfoldedClientHeight(window));
  } else {
    setClientHeight(window, bottom + kGap);
  }
}

}  // namespace norra::shell
