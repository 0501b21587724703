/*
 * Checks the system process list against the running test program. Every listed executable name
 * must be a bare file name with neither separator, and this program must appear under its own file
 * name. Ending an unknown id must report failure.
 */
#include "platform/processes.h"

#include <gtest/gtest.h>

#include "platform/process_info.h"

namespace norra::platform {
namespace {

TEST(SystemProcesses, ListsThisProgramByItsExecutableFileName) {
  std::optional<ExecutableLocation> self = runningExecutable();
  ASSERT_TRUE(self.has_value());
  std::unique_ptr<Processes> processes = makeSystemProcesses();
  bool found = false;
  for (const ProcessEntry& process : processes->list()) {
    // The name is the file name alone, never a path.
    EXPECT_EQ(process.executableName.find('\\'), std::string::npos) << process.executableName;
    EXPECT_EQ(process.executableName.find('/'), std::string::npos) << process.executableName;
    // Exact comparison with the file name works only because names carry no folder part, as the
    // two checks above require.
    if (process.executableName == self->fileName) found = true;
  }
  EXPECT_TRUE(found) << self->fileName;
}

TEST(SystemProcesses, TerminatingAnUnknownIdFails) {
  std::unique_ptr<Processes> processes = makeSystemProcesses();
  EXPECT_FALSE(processes->terminate(0x7FFFFFF0u));
}

}  // namespace
}  // namespace norra::platform
