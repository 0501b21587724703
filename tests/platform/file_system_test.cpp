#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/local_path.h"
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

// A copy tells why it failed, so that the user learns a read-only place or a
// missing folder apart from a file held by a program.
TEST_F(FileSystemTest, ACopyTellsWhyItFailed) {
  ASSERT_TRUE(files->writeFile(dir.local("new.dll"), "new"));
  EXPECT_EQ(files->copyFileTelling(dir.local("new.dll"), dir.local("x.dll")), CopyFailure::kNone);
  EXPECT_EQ(files->copyFileTelling(dir.local("new.dll"), dir.local("no\\such\\x.dll")),
            CopyFailure::kNoFolder);
  EXPECT_EQ(files->copyFileTelling(dir.local("missing.dll"), dir.local("x.dll")),
            CopyFailure::kOther);

  // A read-only place: the file read-only (what stops Windows) in a
  // read-only folder (what stops Linux).
  namespace fs = std::filesystem;
  ASSERT_TRUE(files->createDirectoryPath(dir.local("locked")));
  ASSERT_TRUE(files->writeFile(dir.local("locked\\a.dll"), "old"));
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  const fs::path file = nativePath(dir.local("locked\\a.dll"));
  const fs::path folder = nativePath(dir.local("locked"));
  fs::permissions(file, write, fs::perm_options::remove);
  fs::permissions(folder, write, fs::perm_options::remove);
  CopyFailure why = files->copyFileTelling(dir.local("new.dll"), dir.local("locked\\a.dll"));
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  if (why == CopyFailure::kNone) GTEST_SKIP() << "this user may write anywhere";
  EXPECT_EQ(why, CopyFailure::kAccessDenied);
  EXPECT_EQ(files->readFile(dir.local("locked\\a.dll")), "old");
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

// A symbolic link at `link` to `target` (both local paths); false where the
// system makes none (a Windows account without the right to, a Wine that
// lacks them).
bool makeLink(const std::string& target, const std::string& link, bool folder = false) {
  std::error_code error;
  if (folder) {
    std::filesystem::create_directory_symlink(nativePath(target), nativePath(link), error);
  } else {
    std::filesystem::create_symlink(nativePath(target), nativePath(link), error);
  }
  return !error;
}

bool isLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(nativePath(path), error));
}

// The temporary file beside a target had one fixed name, opened with create
// and truncate: a link planted under that name made a write or a copy into
// the program folder overwrite whatever file the link named, anywhere. Each
// write now goes to a file created new under a name of its own. A link at the
// target itself is replaced by a regular file, and what it named is kept.
TEST_F(FileSystemTest, NeverWritesThroughALinkBesideOrAtTheTarget) {
  testing::TempDir outside;
  const std::string victim = outside.local("victim.txt");
  ASSERT_TRUE(files->writeFile(dir.local("source.dll"), "new bytes"));
  struct Case {
    const char* why;
    std::function<bool(FileSystem&, const std::string& target)> write;
  };
  const Case cases[] = {
      {"writeFile",
       [](FileSystem& fs, const std::string& t) { return fs.writeFile(t, "new bytes"); }},
      {"copyFile",
       [this](FileSystem& fs, const std::string& t) {
         return fs.copyFile(dir.local("source.dll"), t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(files->writeFile(victim, "outside the installation"));
    const std::string target = dir.local(std::string("installed-") + c.why + ".dll");
    ASSERT_TRUE(files->writeFile(target, "old bytes"));
    if (!makeLink(victim, target + ".norra-tmp")) GTEST_SKIP() << "no symbolic links here";
    EXPECT_TRUE(c.write(*files, target));
    EXPECT_EQ(files->readFile(target), "new bytes");
    EXPECT_EQ(files->readFile(victim), "outside the installation");
    EXPECT_TRUE(isLink(target + ".norra-tmp"));  // left alone, not ours

    // A link in place of the target becomes a regular file.
    const std::string linked = dir.local(std::string("linked-") + c.why + ".dll");
    ASSERT_TRUE(makeLink(victim, linked));
    EXPECT_TRUE(c.write(*files, linked));
    EXPECT_FALSE(isLink(linked));
    EXPECT_EQ(files->readFile(linked), "new bytes");
    EXPECT_EQ(files->readFile(victim), "outside the installation");
  }
  // Nothing of ours is left beside the targets: the two planted links, the
  // two targets, the two replaced links and the source.
  std::size_t entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.native());
       it != std::filesystem::directory_iterator(); ++it) {
    ++entries;
  }
  EXPECT_EQ(entries, 7u);
}

// The updater's own folders (storage, "temp", backups) must not lead out of
// the folder they belong to: the question is asked of every component below
// the base, without following any.
TEST_F(FileSystemTest, TellsWhetherAPathPassesThroughALinkBelowItsBase) {
  testing::TempDir outside;
  ASSERT_TRUE(files->createDirectoryPath(dir.local("temp\\kodo_bak2026101\\lib")));
  ASSERT_TRUE(files->createDirectoryPath(dir.local("誠\\子")));  // D5 5C: no separator
  ASSERT_TRUE(files->writeFile(outside.local("file.txt"), "x"));
  bool links = makeLink(outside.local(), dir.local("kodoLibUpdata"), true) &&
               makeLink(outside.local("file.txt"), dir.local("temp\\kodo_bak2026101\\a.fne")) &&
               makeLink(outside.local("gone"), dir.local("temp\\dangling"));
  struct Case {
    std::string path;
    bool passes;
    bool needsLinks;
  };
  const Case cases[] = {
      // Real folders and files, existing or not.
      {dir.local("temp\\kodo_bak2026101\\lib"), false, false},
      {dir.local("temp\\kodo_bak2026101\\lib\\"), false, false},
      {dir.local("temp\\missing\\deeper\\x.fne"), false, false},
      {dir.local("誠\\子"), false, false},
      {dir.local(), false, false},  // the base itself is not looked at
      {dir.local() + "\\", false, false},
      // Leaving the base, or not inside it at all.
      {dir.local("temp\\..\\..\\elsewhere"), true, false},
      {outside.local("file.txt"), true, false},
      {dir.local() + "-sibling\\x", true, false},
      // Links at any level: a folder, a file, one that names nothing.
      {dir.local("kodoLibUpdata"), true, true},
      {dir.local("kodoLibUpdata\\5.0\\lib\\a.fne"), true, true},
      {dir.local("temp\\kodo_bak2026101\\a.fne"), true, true},
      {dir.local("temp\\dangling"), true, true},
      {dir.local("temp\\dangling\\below"), true, true},
  };
  for (const Case& c : cases) {
    if (c.needsLinks && !links) continue;
    EXPECT_EQ(files->passesThroughLink(dir.local(), c.path), c.passes) << c.path;
    EXPECT_EQ(files->passesThroughLink(dir.local() + "\\", c.path), c.passes) << c.path;
  }
  // A link above the base is the user's own choice of folder.
  if (links) {
    EXPECT_FALSE(
        files->passesThroughLink(dir.local("kodoLibUpdata"), dir.local("kodoLibUpdata\\5.0")));
  }
  if (!links) GTEST_SKIP() << "no symbolic links here: only the cases without links ran";
}

}  // namespace
}  // namespace norra::platform
