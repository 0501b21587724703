#pragma once
// Keeps the single-instance guards of one test, and of the programs it
// starts, out of the user's real lock folder: on Linux the lock files go to a
// temporary folder (XDG_RUNTIME_DIR) removed at the end; on Windows the
// guards are kernel objects that leave nothing behind, so nothing changes.
#include <memory>

namespace norra::testing {

class InstanceSandbox {
 public:
  InstanceSandbox();
  ~InstanceSandbox();
  InstanceSandbox(const InstanceSandbox&) = delete;
  InstanceSandbox& operator=(const InstanceSandbox&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace norra::testing
