// A real running kodo.exe: a copy of /bin/sleep under that name is found by
// its executable name and ended when the user answers OK.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "install/running_environment.h"
#include "support/temp_dir.h"

namespace norra::install {
namespace {

TEST(RunningKodo, IsFoundByItsExecutableNameAndEndedOnOk) {
  testing::TempDir dir;
  std::filesystem::path kodo = dir.native() / "kodo.exe";
  std::filesystem::copy_file("/bin/sleep", kodo);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(kodo.c_str(), "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::unique_ptr<platform::Processes> processes = platform::makeSystemProcesses();
  // exec replaces the forked copy of this program shortly after fork.
  bool listed = false;
  for (int tries = 0; tries < 200 && !listed; ++tries) {
    for (const platform::ProcessEntry& process : processes->list()) {
      if (process.id == static_cast<std::uint32_t>(child) && process.executableName == "kodo.exe")
        listed = true;
    }
    if (!listed) ::usleep(10000);
  }
  ASSERT_TRUE(listed);

  transfer::Clock& clock = transfer::systemClock();
  int asked = 0;
  // No: it keeps running.
  EXPECT_FALSE(checkRunningEnvironment({"kodo.exe"}, *processes, clock, [&] {
    ++asked;
    return false;
  }));
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);

  EXPECT_TRUE(checkRunningEnvironment({"kodo.exe"}, *processes, clock, [&] {
    ++asked;
    return true;
  }));
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace norra::install
