#pragma once
// Where the running program lives, as local paths (GBK, "\" separators).
#include <optional>
#include <string>

namespace norra::platform {

struct ExecutableLocation {
  std::string path;      // the full path of the executable file
  std::string folder;    // its folder, without a trailing "\"
  std::string fileName;  // its file name with extension ("Norra在线升级.exe")
};

/// The running executable, found through the OS (GetModuleFileNameW on
/// Windows, any length of path; /proc/self/exe on Linux), not through the
/// command line. folder + "\" + fileName always equals path, so a program in
/// the root folder has folder "C:" on Windows and "" on Linux. Characters that
/// GBK cannot hold become "?". On Linux a program whose file was deleted or
/// replaced since it started gets the kernel's " (deleted)" suffix on its file
/// name. Nothing when the OS cannot tell (no /proc mounted).
std::optional<ExecutableLocation> runningExecutable();

}  // namespace norra::platform
