/*
 * Gives the contract suite two realisations: the in-memory view and the Win32 window view, the
 * latter shown before use.
 */
#include "view/view_makers.h"

#include "platform/memory_view.h"
#include "platform/window_view.h"

namespace norra::platform::testing {

std::vector<ViewMaker> viewMakers() {
  return {{"Memory",
           [](const WindowLayout& layout) -> std::unique_ptr<View> {
             return std::make_unique<MemoryView>(layout);
           }},
          {"Window", [](const WindowLayout& layout) -> std::unique_ptr<View> {
             std::unique_ptr<WindowView> view = makeWindowView(layout);
             // makeWindowView may give null, and the contract fixture's null check then fails the
             // test.
             if (view) view->showWindow(true);
             return view;
           }}};
}

}  // namespace norra::platform::testing
