#include "platform/private_profile.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/gbk_text.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

bool holdsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// True when the file exists and is larger than we read or edit. The profile
// functions read the whole file, so its size is asked of the system first.
bool pastTheLimit(const std::wstring& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return false;
  std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return size > kProfileFileLimit;
}

std::string defaultOf(std::string text) {
  // As the profile functions give a default: trailing spaces removed.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return cutGbkText(text, kProfileValueLimit);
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
    return readStrings(file, section, {{key, defaultValue}}).front();
  }

  std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                       const std::vector<ProfileKey>& keys) override {
    std::wstring wideFile = win32::wide(file);
    std::vector<std::string> values;
    if (pastTheLimit(wideFile)) {
      for (const ProfileKey& key : keys) values.push_back(defaultOf(key.defaultValue));
      return values;
    }
    std::vector<wchar_t> buffer(kProfileValueLimit + 1);
    for (const ProfileKey& key : keys) {
      DWORD length =
          GetPrivateProfileStringW(win32::wide(section).c_str(), win32::wide(key.key).c_str(),
                                   win32::wide(key.defaultValue).c_str(), buffer.data(),
                                   static_cast<DWORD>(buffer.size()), wideFile.c_str());
      values.push_back(
          cutGbkText(win32::narrow(std::wstring_view(buffer.data(), length)), kProfileValueLimit));
    }
    return values;
  }

  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    if (section.empty() || key.empty() || holdsLineBreakOrNul(section) ||
        holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value)) {
      return false;
    }
    if (pastTheLimit(win32::wide(file))) return false;
    return WritePrivateProfileStringW(win32::wide(section).c_str(), win32::wide(key).c_str(),
                                      win32::wide(value).c_str(), win32::wide(file).c_str()) != 0;
  }
};

}  // namespace

std::unique_ptr<PrivateProfile> makeSystemPrivateProfile() {
  return std::make_unique<Win32PrivateProfile>();
}

}  // namespace norra::platform
