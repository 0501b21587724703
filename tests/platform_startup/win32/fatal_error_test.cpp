// The unhandled-exception filter, seen from outside: the child program
// installs it and then writes through a null pointer.
#include <gtest/gtest.h>
#include <windows.h>

#include "child_program.h"
#include "platform/file_system.h"
#include "run_program.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

TEST(Win32FatalError, HandlerNamesCodeAndAddressThenTheProcessEnds) {
  testing::TempDir dir;
  std::string report = dir.local("fatal.txt");
  int exitCode = testing::runProgram(testing::childProgramPath(), {"crash", report});
  // The process ends with the exception's code once the handler returns.
  EXPECT_EQ(static_cast<DWORD>(exitCode), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  std::optional<std::string> text = makeSystemFileSystem()->readFile(report);
  ASSERT_TRUE(text.has_value()) << "the handler did not run";
  EXPECT_EQ(text->rfind("exception 0xC0000005 at 0x", 0), 0u) << *text;
  EXPECT_NE(text->find("(access violation writing 0x00000000)"), std::string::npos) << *text;
}

}  // namespace
}  // namespace norra::platform
