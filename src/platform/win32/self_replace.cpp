#include "platform/self_replace.h"

#include <windows.h>

#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {

std::optional<std::string> shortPathName(const std::string& localPath) {
  std::wstring path = win32::wide(localPath);
  DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::vector<wchar_t> buffer(needed);
  DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  return win32::narrow(std::wstring_view(buffer.data(), length));
}

ScriptKind replacementScriptKind() { return ScriptKind::CmdBatch; }

bool startHiddenScript(const std::string& localPath) {
  // cmd runs the batch; the short path needs no quotes, the long one gets
  // them in case the short form is not available on this volume.
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  std::wstring cmd =
      (length > 0 && length < MAX_PATH ? std::wstring(system, length) : L"C:\\Windows\\system32") +
      L"\\cmd.exe";
  std::wstring commandLine = L"\"" + cmd + L"\" /c \"" + win32::wide(localPath) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // The batch runs in its own folder (the program folder). Its "cd" line has
  // no /d, so from a working folder on another drive it would not move there,
  // and the restarted program would start in the old updater's folder.
  std::wstring script = win32::wide(localPath);
  std::size_t slash = script.find_last_of(L'\\');
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : script.substr(0, slash);
  // A console of its own that is never shown (not DETACHED_PROCESS: the
  // programs the batch runs would then each open a visible console).
  if (!CreateProcessW(cmd.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    return false;
  }
  win32::Handle thread(process.hThread);
  win32::Handle owned(process.hProcess);
  // At most a second for its start-up, then it runs on its own.
  WaitForInputIdle(owned.get(), 1000);
  return true;
}

long long freeDiskSpaceKb(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(win32::wide(folder).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<long long>(available.QuadPart / 1024);
}

}  // namespace norra::platform
