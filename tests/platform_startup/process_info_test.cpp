// Where the running program lives: this test program itself, and a copy of
// the child program under a Chinese folder and file name like the updater's.
#include "platform/process_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "child_program.h"
#include "platform/file_system.h"
#include "platform/local_path.h"
#include "run_program.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

TEST(ProcessInfo, NamesTheRunningTestProgram) {
  std::optional<ExecutableLocation> self = runningExecutable();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->fileName, NORRA_TEST_FILE_NAME);
  EXPECT_EQ(self->folder + "\\" + self->fileName, self->path);
  ASSERT_FALSE(self->folder.empty());
  EXPECT_NE(self->folder.back(), '\\');

  auto files = makeSystemFileSystem();
  std::uint32_t fileAttributes = files->attributesOf(self->path);
  ASSERT_NE(fileAttributes, attributes::kInvalid) << self->path;
  EXPECT_EQ(fileAttributes & attributes::kDirectory, 0u) << self->path;
  EXPECT_NE(files->attributesOf(self->folder) & attributes::kDirectory, 0u) << self->folder;
}

TEST(ProcessInfo, ReportsChineseFolderAndFileName) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  std::string folder = dir.local("升级 目录");
  ASSERT_TRUE(files->createDirectoryPath(folder));
  std::string copy = folder + "\\Norra在线升级.exe";
  std::filesystem::copy_file(nativePath(testing::childProgramPath()), nativePath(copy));

  std::string report = dir.local("where.txt");
  ASSERT_EQ(testing::runProgram(copy, {"where", report}), 0);
  std::optional<std::string> text = files->readFile(report);
  ASSERT_TRUE(text.has_value());
  std::istringstream lines(*text);
  std::string path, reportedFolder, fileName;
  std::getline(lines, path);
  std::getline(lines, reportedFolder);
  std::getline(lines, fileName);

  EXPECT_EQ(fileName, "Norra在线升级.exe");
  EXPECT_EQ(path, reportedFolder + "\\" + fileName);
  // The temporary folder may be reached by another spelling (a link, a short
  // name), so the folders are compared as the files they name.
  EXPECT_TRUE(std::filesystem::equivalent(nativePath(reportedFolder), nativePath(folder)))
      << reportedFolder;
}

}  // namespace
}  // namespace norra::platform
