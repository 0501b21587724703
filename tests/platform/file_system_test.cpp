#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace norra::platform {
namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<FileSystem> files = makeSystemFileSystem();
};

TEST_F(FileSystemTest, CreatesEveryMissingFolderOfAPath) {
  // Chinese names, a trailing "\", and a second call on what now exists.
  std::string path = dir.local("升级\\备份\\2026-12-12\\");
  EXPECT_TRUE(files->createDirectoryPath(path));
  EXPECT_TRUE(files->createDirectoryPath(path));
  EXPECT_EQ(files->attributesOf(dir.local("升级\\备份\\2026-12-12")), attributes::kDirectory);
}

TEST_F(FileSystemTest, RefusesAFolderPathThroughAFile) {
  ASSERT_TRUE(files->writeFile(dir.local("kodoLibUpdata"), "not a folder"));
  EXPECT_FALSE(files->createDirectoryPath(dir.local("kodoLibUpdata")));
  EXPECT_FALSE(files->createDirectoryPath(dir.local("kodoLibUpdata\\lib")));
}

TEST_F(FileSystemTest, AttributesTellFoldersFilesAndMissingPaths) {
  ASSERT_TRUE(files->writeFile(dir.local("a.txt"), "x"));
  EXPECT_EQ(files->attributesOf(dir.local()), attributes::kDirectory);
  std::uint32_t file = files->attributesOf(dir.local("a.txt"));
  EXPECT_NE(file, attributes::kInvalid);
  EXPECT_EQ(file & attributes::kDirectory, 0u);
  EXPECT_EQ(file & attributes::kReadOnly, 0u);
  EXPECT_EQ(files->attributesOf(dir.local("missing")), attributes::kInvalid);
  EXPECT_TRUE(files->exists(dir.local("a.txt")));
  EXPECT_FALSE(files->exists(dir.local("missing")));
}

TEST_F(FileSystemTest, AReadOnlyFileCarriesTheReadOnlyBit) {
  ASSERT_TRUE(files->writeFile(dir.local("locked.txt"), "x"));
  std::filesystem::permissions(dir.native() / "locked.txt",
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_NE(files->attributesOf(dir.local("locked.txt")) & attributes::kReadOnly, 0u);
}

TEST_F(FileSystemTest, WritesReplacesAndReadsWholeFiles) {
  std::string bytes("binary\0\xFF\r\n", 10);
  std::string path = dir.local("中文.bin");
  EXPECT_TRUE(files->writeFile(path, bytes));
  EXPECT_EQ(files->readFile(path), bytes);
  EXPECT_TRUE(files->writeFile(path, "shorter"));
  EXPECT_EQ(files->readFile(path), "shorter");
  EXPECT_FALSE(files->readFile(dir.local("missing")).has_value());
  EXPECT_FALSE(files->writeFile(dir.local("no\\such\\folder\\x"), "x"));
}

TEST_F(FileSystemTest, DeletesFilesOnly) {
  ASSERT_TRUE(files->writeFile(dir.local("down.ini"), "x"));
  EXPECT_TRUE(files->deleteFile(dir.local("down.ini")));
  EXPECT_FALSE(files->exists(dir.local("down.ini")));
  EXPECT_FALSE(files->deleteFile(dir.local("down.ini")));  // already gone
  ASSERT_TRUE(files->createDirectoryPath(dir.local("folder")));
  EXPECT_FALSE(files->deleteFile(dir.local("folder")));
  EXPECT_TRUE(files->exists(dir.local("folder")));
}

}  // namespace
}  // namespace norra::platform
