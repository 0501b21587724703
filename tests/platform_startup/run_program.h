#pragma once
// Starts other programs for tests that need a second process.
#include <memory>
#include <string>
#include <vector>

namespace norra::testing {

/// A started program. Destroying it waits for the program to end.
class RunningProgram {
 public:
  virtual ~RunningProgram() = default;
  /// Waits for the program to end and gives its exit code (128 + the signal
  /// number for a Linux program killed by a signal); -1 when that cannot be
  /// learned. Call once.
  virtual int wait() = 0;
};

/// Starts the program at local path `program` with `arguments` (plain texts,
/// no quotes). Whatever the parent lets a child inherit, it inherits (Linux:
/// every descriptor without close-on-exec; Windows: every inheritable
/// handle), as a careless launcher would. Nothing when it cannot be started.
std::unique_ptr<RunningProgram> startProgram(const std::string& program,
                                             const std::vector<std::string>& arguments);

/// startProgram and wait: the exit code, or -1 when it could not be started.
int runProgram(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace norra::testing
