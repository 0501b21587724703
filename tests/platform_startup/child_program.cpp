/*
 * Builds the child program's path from the running program's folder, or gives the bare file name
 * when that folder is unknown.
 */
#include "child_program.h"

#include "platform/process_info.h"

namespace norra::testing {

std::string childProgramPath() {
  std::optional<platform::ExecutableLocation> self = platform::runningExecutable();
  return self ? self->folder + "\\" + NORRA_CHILD_FILE_NAME : std::string(NORRA_CHILD_FILE_NAME);
}

}  // namespace norra::testing
