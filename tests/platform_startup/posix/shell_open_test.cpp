// The Linux opener against a stand-in `xdg-open` placed first on PATH, which
// records its argument and then waits to be released, so the tests can see
// that the opener neither waits for the handler nor leaves a child behind.
#include "platform/shell_open.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

class FakeHandler {
 public:
  FakeHandler() {
    std::filesystem::path script = dir_.native() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s' \"$1\" > '" << (dir_.native() / "seen.part").string()
                          << "'\n"
                          << "mv '" << (dir_.native() / "seen.part").string() << "' '"
                          << seen().string() << "'\n"
                          << "i=0\n"
                          << "while [ -d '" << dir_.native().string() << "' ] && [ ! -e '"
                          << released().string()
                          << "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                          << "if [ $i -ge 600 ]; then : > '" << gaveUp().string() << "'; fi\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    if (const char* path = std::getenv("PATH")) previousPath_ = path;
    ::setenv("PATH", (dir_.native().string() + ":/usr/bin:/bin").c_str(), 1);
  }
  ~FakeHandler() {
    std::ofstream(released()) << "done";
    ::setenv("PATH", previousPath_.c_str(), 1);
  }

  /// The argument the handler was started with; nothing if it has not
  /// recorded one within a minute.
  std::optional<std::string> argument() {
    for (int i = 0; i < 600 && !std::filesystem::exists(seen()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream in(seen(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const testing::TempDir& dir() const { return dir_; }

  /// True when the handler waited a minute for its release and gave up,
  /// which it can only have done before now if the opener waited for it.
  bool gaveUpWaiting() const { return std::filesystem::exists(gaveUp()); }

 private:
  std::filesystem::path seen() const { return dir_.native() / "seen"; }
  std::filesystem::path released() const { return dir_.native() / "released"; }
  std::filesystem::path gaveUp() const { return dir_.native() / "gave-up"; }

  testing::TempDir dir_;
  std::string previousPath_;
};

bool hasNoChildren() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(PosixShellOpener, HandsAWebAddressOverAsUtf8WithoutWaiting) {
  FakeHandler handler;
  auto opener = makeSystemShellOpener();
  // The handler is still running (waiting for its release) when this returns.
  ASSERT_TRUE(opener->openAddress("http://bbs.example.com/dispbbs.asp?boardid=124&Id=167041&t=中"));
  EXPECT_FALSE(handler.gaveUpWaiting()) << "the opener waited for the handler to end";
  EXPECT_TRUE(hasNoChildren()) << "the handler must not be our child to reap";
  EXPECT_EQ(handler.argument(),
            "http://bbs.example.com/dispbbs.asp?boardid=124&Id=167041&t=\xE4\xB8\xAD");
}

TEST(PosixShellOpener, HandsALocalFolderOverAsANativePath) {
  FakeHandler handler;
  auto files = makeSystemFileSystem();
  std::string folder = handler.dir().local("下载 文件");  // GBK
  ASSERT_TRUE(files->createDirectoryPath(folder));
  ASSERT_TRUE(makeSystemShellOpener()->openAddress(folder));
  EXPECT_FALSE(handler.gaveUpWaiting()) << "the opener waited for the handler to end";
  EXPECT_EQ(handler.argument(), (handler.dir().native() / u8"下载 文件").string());  // UTF-8
}

TEST(PosixShellOpener, ReportsFailureWithoutAHandler) {
  testing::TempDir empty;
  std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.native().c_str(), 1);
  bool opened = makeSystemShellOpener()->openAddress("https://example.com/");
  ::setenv("PATH", previous.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(hasNoChildren());
}

}  // namespace
}  // namespace norra::platform
