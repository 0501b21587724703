#pragma once
// The user-interface thread as the services below the wizard see it: a place
// to hand work to, and a loop they can keep turning while they wait, so that
// the window stays served. The view is one; tests of the services use a
// plain queue.
#include <functional>

namespace norra::platform {

class UiThread {
 public:
  virtual ~UiThread() = default;
  /// Runs `work` on the user-interface thread later; callable from any thread.
  virtual void post(std::function<void()> work) = 0;
  /// Runs `work` on the user-interface thread and waits until it has run;
  /// callable from any thread (on the user-interface thread it runs at once).
  virtual void invoke(std::function<void()> work) = 0;
  /// Runs what is pending (window events and handed-over work), then blocks
  /// briefly when there was nothing to do.
  virtual void pumpEvents() = 0;
  /// Runs what is pending, and never waits: for a long job on the
  /// user-interface thread that keeps the window alive between its steps.
  virtual void pumpPendingEvents() = 0;
};

}  // namespace norra::platform
