/*
 * Makes the in-memory realisation: make wraps the layout in a MemoryView, and click casts the view
 * back and clicks the named control.
 */
#include "secondary_windows/window_makers.h"

#include "platform/memory_view.h"

namespace norra::testing {

WindowMaker memoryWindowMaker() {
  return {"Memory",
          [](const platform::WindowLayout& layout) -> std::unique_ptr<platform::View> {
            return std::make_unique<platform::MemoryView>(layout);
          },
          [](platform::View& view, const platform::WindowLayout&, const std::string& control) {
            // The cast holds only for views made by the make above.
            static_cast<platform::MemoryView&>(view).click(control);
          }};
}

}  // namespace norra::testing
