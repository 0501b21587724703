// Linux only: the permission bits a replaced file keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/file_system.h"
#include "platform/local_path.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat info {};
  if (::stat(nativePath(path).c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The replacement was created 0644 whatever the file it replaced: an
// installed program lost its execute bits, a read-only file became writable.
// It now takes the replaced file's permission bits; a new file still gets
// 0644 less the umask.
TEST(FileModes, AReplacedFileKeepsItsPermissionBits) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  ASSERT_TRUE(files->writeFile(dir.local("source"), "new bytes"));
  struct Operation {
    const char* name;
    std::function<bool(const std::string& target)> replace;
  };
  const Operation operations[] = {
      {"writeFile", [&](const std::string& t) { return files->writeFile(t, "new bytes"); }},
      {"copyFile", [&](const std::string& t) { return files->copyFile(dir.local("source"), t); }},
  };
  const mode_t modes[] = {0755, 0444, 0600, 0700, 0640, 0775};
  for (const Operation& operation : operations) {
    for (mode_t mode : modes) {
      SCOPED_TRACE(std::string(operation.name) + " over mode " + std::to_string(mode));
      std::string target = dir.local(std::string(operation.name) + std::to_string(mode));
      ASSERT_TRUE(files->writeFile(target, "old bytes"));
      ASSERT_EQ(::chmod(nativePath(target).c_str(), mode), 0);
      EXPECT_TRUE(operation.replace(target));
      EXPECT_EQ(files->readFile(target), "new bytes");
      EXPECT_EQ(modeOf(target), mode);
    }
    std::string fresh = dir.local(std::string(operation.name) + "-new");
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_TRUE(operation.replace(fresh));
    EXPECT_EQ(modeOf(fresh), 0644 & ~mask) << operation.name;
  }
}

}  // namespace
}  // namespace norra::platform

namespace norra::platform {
namespace {

// The bits a package records reach the file; a link at the name is not
// followed (its target keeps its bits) and set-id bits are never set.
TEST(FileModes, SetPermissionBitsSetsTheFileAndNeverALinksTarget) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  ASSERT_TRUE(files->writeFile(dir.local("run.sh"), "#!/bin/sh\n"));
  EXPECT_TRUE(files->setPermissionBits(dir.local("run.sh"), 0755));
  EXPECT_EQ(modeOf(dir.local("run.sh")), 0755u);
  EXPECT_TRUE(files->setPermissionBits(dir.local("run.sh"), 04755));
  EXPECT_EQ(modeOf(dir.local("run.sh")), 0755u);

  ASSERT_TRUE(files->writeFile(dir.local("target"), "not ours"));
  ASSERT_TRUE(files->setPermissionBits(dir.local("target"), 0600));
  ASSERT_EQ(
      ::symlink(nativePath(dir.local("target")).c_str(), nativePath(dir.local("link")).c_str()), 0);
  EXPECT_FALSE(files->setPermissionBits(dir.local("link"), 0777));
  EXPECT_EQ(modeOf(dir.local("target")), 0600u);
  EXPECT_FALSE(files->setPermissionBits(dir.local("missing"), 0755));
}

}  // namespace
}  // namespace norra::platform
