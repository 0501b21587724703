#pragma once
// The view realisations this build has, for the shared contract suite.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view.h"

namespace norra::platform::testing {

struct ViewMaker {
  std::string name;
  std::function<std::unique_ptr<View>(const WindowLayout&)> make;
};

/// Every realisation of the view in this build.
std::vector<ViewMaker> viewMakers();

}  // namespace norra::platform::testing
