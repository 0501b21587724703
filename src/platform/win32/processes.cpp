/*
 * Lists running processes from a Toolhelp snapshot and ends one by its id, behind the Processes
 * interface that makeSystemProcesses creates.
 */
#include "platform/processes.h"

#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

class Win32Processes final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> found;
    win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return found;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set first, which would leave the list empty.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      // szExeFile is the executable's file name without its folder.
      found.push_back({entry.th32ProcessID, win32::narrow(entry.szExeFile)});
    }
    return found;
  }

  bool terminate(std::uint32_t id) override {
    // When the process cannot be opened for termination, because it has exited or access is
    // denied, terminate returns false.
    win32::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
    if (!process.valid()) return false;
    // The ended process gets exit code 0.
    return TerminateProcess(process.get(), 0) != 0;
  }
};

}  // namespace

std::unique_ptr<Processes> makeSystemProcesses() { return std::make_unique<Win32Processes>(); }

}  // namespace norra::platform
