#pragma once
// A corner of the user's registry that belongs to one test: a fresh key path
// under Software\NorraTests. On Windows the key is deleted with everything in
// it when the sandbox ends; on Linux the whole store is redirected into a
// temporary folder (XDG_CONFIG_HOME) for the sandbox's life.
#include <memory>
#include <string>

namespace norra::testing {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  /// "Software\NorraTests\<random number>": no key exists there yet.
  const std::string& keyRoot() const { return keyRoot_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string keyRoot_;
};

/// A number unlikely to repeat between runs, for names of the test's own.
std::string uniqueNumber();

}  // namespace norra::testing
