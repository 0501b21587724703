#pragma once
// Long loops on the user-interface thread (filling a list of ten thousand
// rows, mapping a file list, checking files) keep the window served by
// running its pending events between steps. Running them before every step
// would cost more than the steps; every 15 ms keeps the window as lively as a
// screen refresh and costs nothing measurable.
#include <chrono>

#include "platform/ui_thread.h"

namespace norra::platform {

/// How often, at most, a long loop on the user-interface thread lets the
/// window's pending events run.
inline constexpr std::chrono::milliseconds kServeWindowEvery{15};

/// Lets the window's pending events run at most every kServeWindowEvery.
/// Borrows `ui`, which must outlive it; used on the user-interface thread only.
class UiPacer {
 public:
  explicit UiPacer(UiThread& ui) : ui_(ui) {}

  /// Runs the pending events (never waiting for more) when the last run is
  /// kServeWindowEvery ago or longer; the first call always runs them.
  void serve() {
    auto now = std::chrono::steady_clock::now();
    if (served_ && now - last_ < kServeWindowEvery) return;
    ui_.pumpPendingEvents();
    served_ = true;
    last_ = std::chrono::steady_clock::now();
  }

 private:
  UiThread& ui_;
  bool served_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace norra::platform
