/*
 * Redirects XDG_CONFIG_HOME to a temporary folder for the sandbox's life and picks a random key
 * root under Software\NorraTests; the destructor restores or unsets the variable before the folder
 * is removed.
 */
#include "registry_sandbox.h"

#include <cstdlib>
#include <optional>
#include <random>

#include "support/temp_dir.h"

namespace norra::testing {

struct RegistrySandbox::State {
  TempDir configHome;
  std::optional<std::string> previous;
};

// Seeds a 64-bit Mersenne Twister from random_device and gives its first output as decimal text.
std::string uniqueNumber() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  return std::to_string(random());
}

RegistrySandbox::RegistrySandbox() : state_(std::make_unique<State>()) {
  if (const char* previous = std::getenv("XDG_CONFIG_HOME")) state_->previous = previous;
  ::setenv("XDG_CONFIG_HOME", state_->configHome.native().c_str(), 1);
  keyRoot_ = "Software\\NorraTests\\" + uniqueNumber();
}

RegistrySandbox::~RegistrySandbox() {
  if (state_->previous) {
    ::setenv("XDG_CONFIG_HOME", state_->previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace norra::testing
