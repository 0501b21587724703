/*
 * Points XDG_RUNTIME_DIR at a fresh temporary folder for the sandbox's life and saves any earlier
 * value, so the destructor can put it back or unset the variable again.
 */
#include "instance_sandbox.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace norra::testing {

struct InstanceSandbox::State {
  TempDir runtime;
  std::optional<std::string> previous;
};

InstanceSandbox::InstanceSandbox() : state_(std::make_unique<State>()) {
  if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) state_->previous = previous;
  ::setenv("XDG_RUNTIME_DIR", state_->runtime.native().c_str(), 1);
}

// Runs before state_ is destroyed, so the variable is restored before the temporary folder it
// named is removed.
InstanceSandbox::~InstanceSandbox() {
  if (state_->previous) {
    ::setenv("XDG_RUNTIME_DIR", state_->previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace norra::testing
