#include "platform/private_profile.h"

#include <windows.h>

#include <vector>

#include "platform/gbk_text.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

bool holdsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The W profile functions serve rather than the A ones: the A functions read
// the file name in the system's ANSI code page, so a GBK path under a folder
// with Chinese letters would not be found on a system whose code page is not
// 936. Keys and values go through code page 936 both ways, so what we write
// reads back byte for byte.
class Win32PrivateProfile final : public PrivateProfile {
 public:
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    std::vector<wchar_t> buffer(kProfileValueLimit + 1);
    DWORD length = GetPrivateProfileStringW(
        win32::wide(section).c_str(), win32::wide(key).c_str(), win32::wide(defaultValue).c_str(),
        buffer.data(), static_cast<DWORD>(buffer.size()), win32::wide(file).c_str());
    return cutGbkText(win32::narrow(std::wstring_view(buffer.data(), length)), kProfileValueLimit);
  }

  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    if (section.empty() || key.empty() || holdsLineBreakOrNul(section) ||
        holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value)) {
      return false;
    }
    return WritePrivateProfileStringW(win32::wide(section).c_str(), win32::wide(key).c_str(),
                                      win32::wide(value).c_str(), win32::wide(file).c_str()) != 0;
  }
};

}  // namespace

std::unique_ptr<PrivateProfile> makeSystemPrivateProfile() {
  return std::make_unique<Win32PrivateProfile>();
}

}  // namespace norra::platform
