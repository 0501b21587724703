#pragma once
// ModeDialog, "选择更新方式": in the custom flow it asks whether the chosen
// files are only downloaded into the storage folder or installed into the
// Norra installation. The choice takes effect on each radio click; the
// window itself only reports whether it was cancelled.
#include <functional>

#include "platform/view.h"
#include "wizard/wizard_state.h"

namespace norra::wizard {

/// The dialog as data: 418 x 171 at (50, 50), its group box, two radio
/// buttons and the 确定 / 取消 buttons.
const platform::WindowLayout& modeDialogLayout();

/// What one showing of the dialog decides.
struct ModeChoice {
  ApplyMode mode = ApplyMode::DownloadOnly;
  bool cancelled = false;
};

/// The created event and the handlers of a view built from
/// modeDialogLayout(): "重新下载" selected and DownloadOnly in force, white
/// backgrounds, focus on 确定; each radio click sets the mode; 确定 closes,
/// 取消 marks the choice cancelled and closes. `close` closes the dialog's
/// window. `choice` is borrowed and must outlive the view's handlers.
void openModeDialog(platform::View& dialog, ModeChoice& choice, std::function<void()> close);

}  // namespace norra::wizard
