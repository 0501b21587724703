#include "platform/registry.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/win32/registry_key.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The environment-expanded form of a REG_EXPAND_SZ text; the text itself when
// expansion fails.
std::wstring expanded(const std::wstring& text) {
  std::vector<wchar_t> buffer(text.size() + 64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed =
        ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (needed == 0) return text;
    if (needed <= buffer.size()) return std::wstring(buffer.data());
    buffer.resize(needed);
  }
  return text;
}

class Win32UserRegistry final : public UserRegistry {
 public:
  std::string readText(const std::string& keyPath, const std::string& valueName) override {
    if (holdsNul(keyPath) || holdsNul(valueName)) return "";
    win32::RegistryKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, win32::wide(keyPath).c_str(), 0, KEY_QUERY_VALUE,
                      key.receive()) != ERROR_SUCCESS) {
      return "";
    }
    std::wstring name = win32::wide(valueName);
    // Another program may lengthen the value between asking for its size and
    // reading it; ERROR_MORE_DATA then asks for another round.
    std::vector<wchar_t> buffer(256);
    for (int attempt = 0; attempt < 8; ++attempt) {
      DWORD type = 0;
      DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
      LONG status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(buffer.data()), &bytes);
      if (status == ERROR_MORE_DATA) {
        buffer.resize(bytes / sizeof(wchar_t) + 2);
        continue;
      }
      if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
      // A stored text need not end with a NUL, and may hold one early; it
      // ends at the first NUL or at the stored length, whichever comes first.
      std::wstring text(buffer.data(), bytes / sizeof(wchar_t));
      text = text.substr(0, text.find(L'\0'));
      return win32::narrow(type == REG_EXPAND_SZ ? expanded(text) : text);
    }
    return "";
  }

  bool writeText(const std::string& keyPath, const std::string& valueName,
                 const std::string& value) override {
    if (holdsNul(keyPath) || holdsNul(valueName) || holdsNul(value)) return false;
    win32::RegistryKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, win32::wide(keyPath).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.receive(),
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    std::wstring text = win32::wide(value);
    DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));  // with its NUL
    return RegSetValueExW(key.get(), win32::wide(valueName).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
  }
};

}  // namespace

std::unique_ptr<UserRegistry> makeSystemRegistry() { return std::make_unique<Win32UserRegistry>(); }

}  // namespace norra::platform
