// What the desktop opener refuses before any handler starts.
#include "platform/shell_open.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norra::platform {
namespace {

TEST(ShellOpener, OpensNothingForAMissingPathOrAnEmptyText) {
  testing::TempDir dir;
  auto opener = makeSystemShellOpener();
  EXPECT_FALSE(opener->openAddress(dir.local("没有这个目录")));
  EXPECT_FALSE(opener->openAddress(""));
}

}  // namespace
}  // namespace norra::platform
