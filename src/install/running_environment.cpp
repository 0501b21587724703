/*
 * Checks whether any chosen name is an environment file and, if a kodo.exe process runs, asks
 * before ending each one. The process list is read a second time after the answer, so the
 * processes ended are those running then.
 */
#include "install/running_environment.h"

#include "platform/gbk_text.h"

namespace norra::install {
namespace {

const std::string kKodo = "kodo.exe";

bool isKodo(const platform::ProcessEntry& process) {
  return platform::lowerAscii(process.executableName) == kKodo;
}

// The system needs a moment to release the ended programs' files.
constexpr int kReleaseWaitMs = 300;

}  // namespace

bool isEnvironmentFile(const std::string& listedName) {
  const std::string name = platform::trimSpaces(listedName);
  if (name == kKodo) return true;
  // The three bytes before the last must be ".fn": "a.fne" (size 5, bytes 1 to 3) passes, while
  // "x.fn" compares "x.f" and fails.
  return name.size() >= 4 && name.compare(name.size() - 4, 3, ".fn") == 0;
}

bool checkRunningEnvironment(const std::vector<std::string>& chosenNames,
                             platform::Processes& processes, transfer::Clock& clock,
                             const std::function<bool()>& confirmClose) {
  bool applies = false;
  for (const std::string& name : chosenNames) {
    if (isEnvironmentFile(name)) {
      applies = true;
      break;
    }
  }
  if (!applies) return true;
  bool running = false;
  for (const platform::ProcessEntry& process : processes.list())
    running = running || isKodo(process);
  if (!running) return true;

  if (!confirmClose()) return false;
  for (const platform::ProcessEntry& process : processes.list()) {
    if (isKodo(process)) processes.terminate(process.id);
  }
  clock.sleepMs(kReleaseWaitMs);
  return true;
}

}  // namespace norra::install
