#pragma once
// Running processes: list them with their executable file names, and end one
// by its id. The installation closes running copies of the environment
// through this; tests pass a recording fake.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norra::platform {

/// One running process.
struct ProcessEntry {
  std::uint32_t id = 0;
  /// The file name of the executable the process was started from, without
  /// its folder ("kodo.exe"), GBK, letter case as the system gives it.
  std::string executableName;
};

class Processes {
 public:
  virtual ~Processes() = default;

  /// Every process the system lets us see, in the system's order; empty when
  /// the list cannot be had. Processes that end while the list is being made
  /// may be missing.
  virtual std::vector<ProcessEntry> list() = 0;

  /// Ends the process at once (it gets no chance to save anything). True
  /// when the system accepted the request; false for an unknown id or when
  /// we may not end it.
  virtual bool terminate(std::uint32_t id) = 0;
};

/// The operating system's processes: Toolhelp snapshots and TerminateProcess
/// on Windows; /proc and SIGKILL on Linux, where the name is the file name of
/// the process's executable (/proc/<id>/exe), or of its first argument when
/// the executable cannot be read.
std::unique_ptr<Processes> makeSystemProcesses();

}  // namespace norra::platform
