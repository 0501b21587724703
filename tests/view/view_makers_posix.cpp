/*
 * Gives the contract suite a single realisation here: the in-memory view built from the layout.
 */
#include "view/view_makers.h"

#include "platform/memory_view.h"

namespace norra::platform::testing {

std::vector<ViewMaker> viewMakers() {
  return {{"Memory", [](const WindowLayout& layout) -> std::unique_ptr<View> {
             return std::make_unique<MemoryView>(layout);
           }}};
}

}  // namespace norra::platform::testing
