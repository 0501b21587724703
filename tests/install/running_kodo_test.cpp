// A real process named kodo.exe on either system: a copy of the start-up
// tests' child program under that name, waiting for a file that never
// comes. It is listed by its executable name and ended when the user
// answers OK.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child_program.h"
#include "install/installation.h"
#include "platform/memory_view.h"
#include "platform/process_info.h"
#include "run_program.h"
#include "support/temp_dir.h"
#include "wizard/main_window_layout.h"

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

  platform::MemoryView view(wizard::mainWindowLayout());
  view.addColumn(controls::kDownloadList, {"状态", 70});
  view.addColumn(controls::kDownloadList, {"文件名", 100});
  int row = view.addRow(controls::kDownloadList);
  view.setCell(controls::kDownloadList, row, 1, "core.fne");
  view.setRowChecked(controls::kDownloadList, row, true);
  std::unique_ptr<platform::Processes> processes = platform::makeSystemProcesses();
  view.answerMessages({1});  // OK
  EXPECT_TRUE(checkRunningEnvironment(view, *processes));
  ASSERT_EQ(view.messages().size(), 1u);
  EXPECT_EQ(view.messages()[0].caption, "警告");

  // Ended by us: not by its own one-minute limit (kChildFailed).
  EXPECT_NE(program->wait(), testing::kChildFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace norra::install
