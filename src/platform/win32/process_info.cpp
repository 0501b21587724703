#include "platform/process_info.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/wide.h"

namespace norra::platform {

std::optional<ExecutableLocation> runningExecutable() {
  // GetModuleFileNameW cuts a path that does not fit and returns the buffer's
  // size (older systems without saying so), so a full buffer means "grow".
  // 32,768 UTF-16 units is the longest path Windows has.
  std::vector<wchar_t> buffer(MAX_PATH);
  std::wstring native;
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      native.assign(buffer.data(), length);
      break;
    }
    if (buffer.size() > 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  std::size_t separator = native.rfind(L'\\');
  if (separator == std::wstring::npos) return std::nullopt;
  // Split in UTF-16, where "\" is never part of another character, and build
  // the full path from the parts so that folder + "\" + fileName is the path.
  ExecutableLocation location;
  location.folder = win32::narrow(std::wstring_view(native).substr(0, separator));
  location.fileName = win32::narrow(std::wstring_view(native).substr(separator + 1));
  location.path = location.folder + "\\" + location.fileName;
  return location;
}

}  // namespace norra::platform
