/*
 * Finds a control's window id by its name: kFirstControlId plus the control's index in the layout.
 */
#include "platform/window_view.h"

namespace norra::platform {

int controlId(const WindowLayout& layout, const std::string& name) {
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    // The first match wins if names repeat; the control at index 2 gets id 1002.
    if (layout.controls[i].name == name) return kFirstControlId + static_cast<int>(i);
  }
  return -1;
}

}  // namespace norra::platform
