// A real process named kodo.exe on either system: a copy of the start-up
// tests' child program under that name, waiting for a file that never
// comes. It is listed by its executable name and ended when the user
// answers OK.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child_program.h"
#include "install/running_environment.h"
#include "platform/file_system.h"
#include "platform/process_info.h"
#include "run_program.h"
#include "support/temp_dir.h"

namespace norra::install {
namespace {

TEST(RunningKodoProgram, IsListedAndEndedWhenTheUserAgrees) {
  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  std::optional<platform::ExecutableLocation> self = platform::runningExecutable();
  ASSERT_TRUE(self.has_value());
  const std::string kodo = dir.local("kodo.exe");
  ASSERT_TRUE(files->copyFile(self->folder + "\\" + NORRA_KODO_CHILD, kodo));
  // Copies carry no execute bit on Linux; Windows has none to set.
  std::error_code ignored;
  std::filesystem::permissions(dir.native() / "kodo.exe", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add, ignored);
  const std::string never = dir.local("never");
  auto started = std::chrono::steady_clock::now();
  std::unique_ptr<testing::RunningProgram> program =
      testing::startProgram(kodo, {"wait-for", never});
  ASSERT_TRUE(program);
  for (int i = 0; i < 500 && !files->exists(never + ".started"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(files->exists(never + ".started"));

  std::unique_ptr<platform::Processes> processes = platform::makeSystemProcesses();
  int asked = 0;
  EXPECT_TRUE(checkRunningEnvironment({"core.fne"}, *processes, transfer::systemClock(), [&] {
    ++asked;
    return true;  // OK
  }));
  EXPECT_EQ(asked, 1);

  // Ended by us: not by its own one-minute limit (kChildFailed).
  EXPECT_NE(program->wait(), testing::kChildFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace norra::install
