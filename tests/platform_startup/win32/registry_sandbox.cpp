#include "registry_sandbox.h"

#include <windows.h>

#include <random>

#include "platform/win32/wide.h"

namespace norra::testing {

struct RegistrySandbox::State {};

std::string uniqueNumber() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  return std::to_string(random());
}

RegistrySandbox::RegistrySandbox() : keyRoot_("Software\\NorraTests\\" + uniqueNumber()) {}

RegistrySandbox::~RegistrySandbox() {
  RegDeleteTreeW(HKEY_CURRENT_USER, platform::win32::wide(keyRoot_).c_str());
  // The parent goes too once no other run's key is left in it.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\NorraTests");
}

}  // namespace norra::testing
