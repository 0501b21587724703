// Test tool for the Windows program's unattended runs:
//   unattended-probe run [--stop-after MS] EXE [ARGS...]
//       starts EXE with ARGS (the rest of this tool's command line, quoting
//       kept) handing it this tool's standard handles, and lists every
//       top-level window that belongs to its process while it runs, looking
//       every 2 ms (a window that lives a shorter time can slip through; the
//       main window and a message box live until someone answers them). With
//       --stop-after the process is ended after MS milliseconds if it still
//       runs. Prints "window: CLASS | TITLE" once per window seen, then
//       "windows: N" and "exit code: C" on standard error (so that standard
//       output carries only the program's own), and exits with EXE's exit
//       code (99 when it was stopped).
//   unattended-probe hold-lock FILE UNTIL
//       holds the program folder's lock file FILE as a running updater does
//       until the file UNTIL exists (at most 120 s); writes FILE.held once it
//       holds it.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "utf8_text.h"

namespace {

using norra::testing::toUtf8;

constexpr int kStoppedExitCode = 99;

struct Seen {
  DWORD process = 0;
  std::set<HWND> windows;
  std::set<std::pair<std::wstring, std::wstring>> described;
};

BOOL CALLBACK noteWindow(HWND window, LPARAM context) {
  Seen& seen = *reinterpret_cast<Seen*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != seen.process) return TRUE;
  if (seen.windows.insert(window).second) {
    wchar_t className[256] = {};
    wchar_t title[512] = {};
    GetClassNameW(window, className, 256);
    GetWindowTextW(window, title, 512);
    seen.described.emplace(className, title);
  }
  return TRUE;
}

// The command line after its first `count` words, exactly as written.
const wchar_t* afterWords(const wchar_t* line, int count) {
  for (int word = 0; word < count; ++word) {
    while (*line == L' ' || *line == L'\t') ++line;
    bool quoted = false;
    while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
      if (*line == L'"') quoted = !quoted;
      ++line;
    }
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

int run(int skipWords, DWORD stopAfterMs) {
  std::wstring commandLine = afterWords(GetCommandLineW(), skipWords);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "unattended-probe: cannot start %s: error %lu\n",
                 toUtf8(commandLine).c_str(), GetLastError());
    return 1;
  }
  Seen seen;
  seen.process = process.dwProcessId;
  DWORD started = GetTickCount();
  bool stopped = false;
  while (WaitForSingleObject(process.hProcess, 2) == WAIT_TIMEOUT) {
    EnumWindows(noteWindow, reinterpret_cast<LPARAM>(&seen));
    if (stopAfterMs != 0 && GetTickCount() - started >= stopAfterMs) {
      TerminateProcess(process.hProcess, kStoppedExitCode);
      WaitForSingleObject(process.hProcess, INFINITE);
      stopped = true;
    }
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (const auto& [className, title] : seen.described) {
    std::fprintf(stderr, "window: %s | %s\n", toUtf8(className).c_str(), toUtf8(title).c_str());
  }
  std::fprintf(stderr, "windows: %u\n", static_cast<unsigned>(seen.windows.size()));
  std::fprintf(stderr, "exit code: %lu%s\n", exitCode, stopped ? " (stopped)" : "");
  return static_cast<int>(exitCode);
}

int holdLock(const std::string& lockFile, const std::string& until) {
  norra::platform::InstanceClaim claim = norra::platform::claimLockFile(lockFile);
  if (claim.result != norra::platform::InstanceClaimResult::kClaimed) {
    std::fprintf(stderr, "unattended-probe: the lock is not ours\n");
    return 1;
  }
  auto files = norra::platform::makeSystemFileSystem();
  if (!files->writeFile(lockFile + ".held", "")) return 1;
  for (int i = 0; i < 1200 && !files->exists(until); ++i) Sleep(100);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "run" && argc > 2) {
    if (std::string(argv[2]) == "--stop-after" && argc > 4) {
      return run(4, static_cast<DWORD>(std::stoul(argv[3])));
    }
    return run(2, 0);
  }
  if (mode == "hold-lock" && argc == 4) {
    // Paths in the ANSI code page (936 in the tests), which is GBK.
    return holdLock(argv[2], argv[3]);
  }
  std::fprintf(stderr,
               "usage: unattended-probe run [--stop-after MS] EXE [ARGS...]\n"
               "       unattended-probe hold-lock FILE UNTIL\n");
  return 2;
}
