// The start-up child program; see child_program.h for what each mode does.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "child_program.h"
#include "platform/fatal_error.h"
#include "platform/file_system.h"
#include "platform/process_info.h"
#include "platform/single_instance.h"

namespace {

using namespace norra;

int exitCodeFor(platform::InstanceClaimResult result) {
  switch (result) {
    case platform::InstanceClaimResult::kClaimed:
      return testing::kChildClaimed;
    case platform::InstanceClaimResult::kAnotherInstanceRuns:
      return testing::kChildAnotherInstance;
    case platform::InstanceClaimResult::kGuardUnavailable:
      break;
  }
  return testing::kChildGuardUnavailable;
}

[[noreturn]] void fault() {
  // The address comes from a volatile so that the compiler cannot see the
  // null pointer and put a trap instruction in place of the store.
  volatile std::uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
  std::_Exit(testing::kChildFailed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return testing::kChildBadArguments;
  std::string mode = argv[1];
  std::string operand = argv[2];
  if (mode == "claim") {
    return exitCodeFor(platform::claimSingleInstance(operand).result);
  }
  if (mode == "claim-and-exit") {
    platform::InstanceClaim claim = platform::claimSingleInstance(operand);
    // Leaked on purpose: only the end of the process may free the name.
    static_cast<void>(claim.guard.release());
    std::_Exit(exitCodeFor(claim.result));
  }
  if (mode == "lock") {
    return exitCodeFor(platform::claimLockFile(operand).result);
  }
  if (mode == "lock-and-exit") {
    platform::InstanceClaim claim = platform::claimLockFile(operand);
    // Leaked on purpose: only the end of the process may free the lock.
    static_cast<void>(claim.guard.release());
    std::_Exit(exitCodeFor(claim.result));
  }
  if (mode == "where") {
    std::optional<platform::ExecutableLocation> self = platform::runningExecutable();
    if (!self) return testing::kChildFailed;
    bool written = platform::makeSystemFileSystem()->writeFile(
        operand, self->path + "\n" + self->folder + "\n" + self->fileName);
    return written ? 0 : testing::kChildFailed;
  }
  if (mode == "wait-for") {
    // Bounded, so that a test that fails before it writes the file still ends.
    auto files = platform::makeSystemFileSystem();
    if (!files->writeFile(operand + ".started", "")) return testing::kChildFailed;
    for (int i = 0; i < 600; ++i) {
      if (files->exists(operand)) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return testing::kChildFailed;
  }
  if (mode == "crash") {
    platform::installUnhandledErrorFilter([operand](const std::string& errorText) {
      platform::makeSystemFileSystem()->writeFile(operand, errorText);
    });
    fault();
  }
  return testing::kChildBadArguments;
}
