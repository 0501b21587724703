/*
 * Finds the install folder at start-up. It reads the folder from the registry, where a regular
 * value ends in "lib\"; that suffix is dropped, and for any other value the user is offered a
 * folder choice. The result must then be a plain directory; if it is not, the user picks one, and
 * the choice is stored back with "lib\" appended. On success the path is shown and the site list
 * is loaded. ChooseInstallDir stores a newly chosen folder and ends the process, so the change
 * applies on the next start.
 */
#include "shell/install_dir.h"

#include "wizard/main_window_controls.h"
#include "platform/message_box.h"
#include "wizard/main_window_layout.h"

namespace norra::shell {
namespace {

constexpr const char* kIrregularPrompt =
    "系统检测到您的机器中有Norra安装迹象，但是路径不符合规范，为了保证最小的下载量，"
    "您是否重新选择确认您的Norra安装目录，选择确认则重新选择目录，选择取消保持当前获取的路径。";
constexpr const char* kMissingPrompt = "没有找到Norra安装路径，请选择Norra路径";

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// "D:\\Norra" becomes "D:\\Norra\\"; empty text becomes "\\".
std::string withTrailingBackslash(std::string text) {
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

Outcome DiscoverInstallDir(StartupState& state, const ShellServices& services) {
  platform::View& view = services.view;
  state.installDir = services.registry.readText(kInstallKey, kInstallValue);

  // Regular values end in "lib\" (case-sensitive).
  bool irregular = !state.installDir.empty() && !endsWith(state.installDir, "lib\\");
  if (irregular) {
    std::string kept = withTrailingBackslash(state.installDir);
    std::string chosen = view.chooseFolder(kIrregularPrompt);
    // A cancelled dialog keeps the registry's path, with a backslash added.
    state.installDir = chosen.empty() ? kept : withTrailingBackslash(chosen);
  } else if (!state.installDir.empty()) {
    // "D:\\Norra\\lib\\" becomes "D:\\Norra\\", keeping the trailing backslash that the folder
    // check below strips.
    state.installDir.resize(state.installDir.size() - 4);  // drop "lib\"
  }

  // Only a plain directory passes: missing, a file, or a directory with any
  // further attribute (read-only, hidden...) fails.
  std::string folder = state.installDir.empty()
                           ? std::string()
                           : state.installDir.substr(0, state.installDir.size() - 1);
  // The folder is checked without its trailing backslash, so "D:\\Norra\\" is checked as
  // "D:\\Norra". An empty path is checked as empty text.
  if (services.files.attributesOf(folder) != platform::attributes::kDirectory) {
    view.setVisible(wizard::controls::kChooseInstallDir, true);
    std::string chosen = view.chooseFolder(kMissingPrompt);
    if (chosen.empty()) {
      view.showMessage("Norra不存在！", platform::message_style::kWarning,
                       platform::kDefaultMessageCaption);
      return Outcome::EndProcess;
    }
    // The stored value gets "lib\" appended, so the next run takes the regular path.
    state.installDir = withTrailingBackslash(chosen);
    // A failed write is not reported: the folder serves this run anyway.
    services.registry.writeText(kInstallKey, kInstallValue, state.installDir + "lib\\");
  }

  view.setText(wizard::controls::kInstallDir, state.installDir);
  view.pumpEvents();
  wizard::loadSiteList({view, *state.requests, state.sites});
  return Outcome::Continue;
}

Outcome ChooseInstallDir(StartupState& state, const ShellServices& services) {
  platform::View& view = services.view;
  std::string chosen = view.chooseFolder("请选择Norra路径");
  if (chosen.empty()) {
    // Cancelling keeps the path the window shows and leaves the registry unchanged.
    state.installDir = view.text(wizard::controls::kInstallDir);
    return Outcome::Continue;
  }
  services.registry.writeText(kInstallKey, kInstallValue, withTrailingBackslash(chosen) + "lib\\");
  view.showMessage("Norra安装目录被改变，请重新启动升级程序！", platform::message_style::kWarning,
                   platform::kDefaultMessageCaption);
  return Outcome::EndProcess;
}

}  // namespace norra::shell
