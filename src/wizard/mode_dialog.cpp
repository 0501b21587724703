/*
 * Declares the update-mode dialog as data and wires up a view built from it. openModeDialog resets
 * the radio buttons and the borrowed ModeChoice, whitens the window and its group, and focuses 确定.
 * It then registers click handlers that write the mode or the cancel flag into that choice and
 * call `close`.
 */
#include "wizard/mode_dialog.h"

namespace norra::wizard {
namespace {

using platform::ControlKind;

const std::string kDownloadRadio = "单选框2";
const std::string kUpdateRadio = "单选框1";
const std::string kGroup = "分组框1";
const std::string kConfirm = "按钮_关闭";
const std::string kCancel = "按钮_关闭1";

platform::WindowLayout makeLayout() {
  platform::WindowLayout layout;
  layout.name = "选择更新方式窗口";
  layout.caption = "选择更新方式";
  layout.left = 50;
  layout.top = 50;
  layout.width = 418;
  layout.height = 171;
  // The radio buttons lie in the group box, at places relative to it.
  layout.controls = {
      {"标签1", ControlKind::Label, -1, 33, 9, 191, 47,
       "您是要重新下载呢？还是要更新程序呢？\r\n\r\n提示：\r\n\r\n如要重新下载，则文件被下载到本程"
       "序目"
       "录里 “kodoLibUpdata”文件夹下。\r\n\r\n如果是更新，则将替换本地的Norra程序。",
       true, true, platform::control_style::kMultiLine},
      {kGroup, ControlKind::GroupBox, -1, 8, 8, 398, 96, "请选择更新方式："},
      {kDownloadRadio, ControlKind::RadioButton, -1, 8, 28, 387, 24,
       "重新下载　（将文件下载到本程序目录 “kodoLibUpdata”的文件夹下）", true, true, 0, kGroup},
      {kUpdateRadio, ControlKind::RadioButton, -1, 8, 64, 387, 24,
       "更新程序　（将替换本地安装目录中的文件）", true, true, 0, kGroup},
      {kConfirm, ControlKind::Button, -1, 270, 109, 64, 24, "确定", true, true,
       platform::control_style::kDefault},
      {kCancel, ControlKind::Button, -1, 341, 109, 64, 24, "取消"},
  };
  return layout;
}

}  // namespace

const platform::WindowLayout& modeDialogLayout() {
  static const platform::WindowLayout layout = makeLayout();
  return layout;
}

void openModeDialog(platform::View& dialog, ModeChoice& choice, std::function<void()> close) {
  // Created: each showing starts from "重新下载", whatever an earlier one chose.
  dialog.setChecked(kDownloadRadio, true);
  dialog.setChecked(kUpdateRadio, false);
  choice = ModeChoice{};
  // The loop runs over pointers so the names are not copied. The window's own name is in the list,
  // so the dialog's background turns white along with the group and radios.
  for (const std::string* white :
       {&modeDialogLayout().name, &kGroup, &kDownloadRadio, &kUpdateRadio}) {
    dialog.setBackground(*white, 0xFFFFFF);
  }
  dialog.setFocus(kConfirm);

  dialog.onClick(kDownloadRadio, [&dialog, &choice] {
    if (dialog.checked(kDownloadRadio)) choice.mode = ApplyMode::DownloadOnly;
  });
  dialog.onClick(kUpdateRadio, [&dialog, &choice] {
    // The mode follows the download radio's state, not this radio's own: it becomes UpdateInPlace
    // only when 单选框2 reads unchecked.
    if (!dialog.checked(kDownloadRadio)) choice.mode = ApplyMode::UpdateInPlace;
  });
  dialog.onClick(kConfirm, [close] { close(); });
  // Cancelling leaves the mode as the last radio click set it; only the flag changes.
  dialog.onClick(kCancel, [&choice, close] {
    choice.cancelled = true;
    close();
  });
}

}  // namespace norra::wizard
