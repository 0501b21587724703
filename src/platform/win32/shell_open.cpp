#include "platform/shell_open.h"

#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

class Win32ShellOpener final : public ShellOpener {
 public:
  bool openAddress(const std::string& address) override {
    if (address.empty()) return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", win32::wide(address).c_str(), nullptr,
                                     nullptr, SW_SHOWNORMAL);
    // ShellExecute's result is an error number when it is 32 or less.
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

}  // namespace

std::unique_ptr<ShellOpener> makeSystemShellOpener() {
  return std::make_unique<Win32ShellOpener>();
}

}  // namespace norra::platform
