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

TEST_F(FileSystemTest, CopyReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
  std::string bytes = std::string(200000, 'x') + std::string("\0\xFF", 2);
  ASSERT_TRUE(files->writeFile(dir.local("新.dll"), bytes));
  ASSERT_TRUE(files->writeFile(dir.local("installed.dll"), "old"));
  EXPECT_TRUE(files->copyFile(dir.local("新.dll"), dir.local("installed.dll")));
  EXPECT_EQ(files->readFile(dir.local("installed.dll")), bytes);
  EXPECT_TRUE(files->copyFile(dir.local("新.dll"), dir.local("fresh.dll")));  // a new target
  EXPECT_EQ(files->readFile(dir.local("fresh.dll")), bytes);
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.native());
       it != std::filesystem::directory_iterator(); ++it) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // no temporary file left beside the targets
}

TEST_F(FileSystemTest, FailedCopyLeavesTheTargetAsItWas) {
  ASSERT_TRUE(files->writeFile(dir.local("installed.dll"), "old"));
  EXPECT_FALSE(files->copyFile(dir.local("missing.dll"), dir.local("installed.dll")));
  EXPECT_EQ(files->readFile(dir.local("installed.dll")), "old");
  ASSERT_TRUE(files->createDirectoryPath(dir.local("folder")));
  EXPECT_FALSE(files->copyFile(dir.local("folder"), dir.local("installed.dll")));
  EXPECT_EQ(files->readFile(dir.local("installed.dll")), "old");
  EXPECT_FALSE(files->copyFile(dir.local("installed.dll"), dir.local("no\\such\\x.dll")));
}

// A backup made as a link keeps the old bytes once the installed name is
// replaced the usual way (a copy renamed over it); a link over an earlier
// backup replaces it; what cannot be linked leaves the target as it was.
TEST_F(FileSystemTest, LinkKeepsTheOldBytesWhenTheFirstNameIsReplaced) {
  ASSERT_TRUE(files->writeFile(dir.local("installed.dll"), "old"));
  ASSERT_TRUE(files->writeFile(dir.local("新.dll"), "new"));
  ASSERT_TRUE(files->writeFile(dir.local("备份.dll"), "earlier backup"));
  ASSERT_TRUE(files->linkFile(dir.local("installed.dll"), dir.local("备份.dll")));
  EXPECT_EQ(files->readFile(dir.local("备份.dll")), "old");
  ASSERT_TRUE(files->copyFile(dir.local("新.dll"), dir.local("installed.dll")));
  EXPECT_EQ(files->readFile(dir.local("installed.dll")), "new");
  EXPECT_EQ(files->readFile(dir.local("备份.dll")), "old");
  // Linking a name to itself, or to another name of the same file, keeps it.
  EXPECT_TRUE(files->linkFile(dir.local("备份.dll"), dir.local("备份.dll")));
  EXPECT_EQ(files->readFile(dir.local("备份.dll")), "old");

  EXPECT_FALSE(files->linkFile(dir.local("missing.dll"), dir.local("备份.dll")));
  ASSERT_TRUE(files->createDirectoryPath(dir.local("folder")));
  EXPECT_FALSE(files->linkFile(dir.local("folder"), dir.local("备份.dll")));
  EXPECT_EQ(files->readFile(dir.local("备份.dll")), "old");
  EXPECT_FALSE(files->linkFile(dir.local("installed.dll"), dir.local("no\\such\\x.dll")));
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.native());
       it != std::filesystem::directory_iterator(); ++it) {
    ++entries;
  }
  EXPECT_EQ(entries, 4u);  // installed, 新, 备份 and folder: no temporary name left
}

TEST_F(FileSystemTest, DeletesAFolderTreeButNotAFile) {
  ASSERT_TRUE(files->createDirectoryPath(dir.local("temp\\kodo_bak2009115\\lib\\子")));
  ASSERT_TRUE(files->writeFile(dir.local("temp\\kodo_bak2009115\\kodo.exe"), "a"));
  ASSERT_TRUE(files->writeFile(dir.local("temp\\kodo_bak2009115\\lib\\子\\b.fne"), "b"));
  ASSERT_TRUE(files->writeFile(dir.local("temp\\keep.txt"), "c"));
  EXPECT_TRUE(files->deleteDirectoryTree(dir.local("temp\\kodo_bak2009115\\")));
  EXPECT_FALSE(files->exists(dir.local("temp\\kodo_bak2009115")));
  EXPECT_TRUE(files->exists(dir.local("temp\\keep.txt")));
  EXPECT_FALSE(files->deleteDirectoryTree(dir.local("temp\\keep.txt")));
  EXPECT_TRUE(files->exists(dir.local("temp\\keep.txt")));
  EXPECT_FALSE(files->deleteDirectoryTree(dir.local("missing")));
}

}  // namespace
}  // namespace norra::platform
