/*
 * Starts a child process from a program path and a list of arguments, and hands back an object
 * whose wait() blocks until the process ends and returns its exit code, or -1 when waiting or
 * reading the code fails. runProgram joins both steps and also returns -1 when the process cannot
 * be started.
 */
#include "run_program.h"

#include <windows.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::testing {
namespace {

class Win32Program final : public RunningProgram {
 public:
  explicit Win32Program(platform::win32::Handle process) : process_(std::move(process)) {}
  ~Win32Program() override {
    // Only waits while process_ still holds a handle, that is, when wait() was never called.
    if (process_.valid()) wait();
  }
  int wait() override {
    // wait() takes the handle out of process_ into a local, so process_ no longer holds it
    // afterwards.
    platform::win32::Handle process = std::move(process_);
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode)) return -1;
    return static_cast<int>(exitCode);
  }

 private:
  platform::win32::Handle process_;
};

}  // namespace

std::unique_ptr<RunningProgram> startProgram(const std::string& program,
                                             const std::vector<std::string>& arguments) {
  // The program and each argument are wrapped in double quotes so an argument with spaces stays
  // one argument.
  std::wstring commandLine = L"\"" + platform::win32::wide(program) + L"\"";
  for (const std::string& argument : arguments) {
    commandLine += L" \"" + platform::win32::wide(argument) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // commandLine.data() gives CreateProcessW the writable buffer it requires; inheritable handles
  // of this process pass to the child.
  if (!CreateProcessW(platform::win32::wide(program).c_str(), commandLine.data(), nullptr, nullptr,
                      TRUE /* inherit inheritable handles */, 0, nullptr, nullptr, &startup,
                      &started)) {
    return nullptr;
  }
  // Only the process handle is kept; the thread handle goes to a local Handle that ends with this
  // function.
  platform::win32::Handle thread(started.hThread);
  return std::make_unique<Win32Program>(platform::win32::Handle(started.hProcess));
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::unique_ptr<RunningProgram> started = startProgram(program, arguments);
  return started ? started->wait() : -1;
}

}  // namespace norra::testing
