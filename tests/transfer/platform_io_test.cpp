// The socket and mapped-file realisations, run against whichever the build
// compiled (BSD sockets and mmap on Linux, Winsock and file mappings under
// Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/local_path.h"
#include "platform/mapped_file.h"
#include "platform/socket.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

std::string readNative(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MappedFile, WritesReachTheFileAndAnExistingFileIsNeverReplaced) {
  testing::TempDir dir;
  std::string path = dir.local("映射.bin");
  {
    auto file = createMappedFile(path, 10);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 10u);
    std::memcpy(file->data() + 3, "abc", 3);
  }
  EXPECT_EQ(readNative(nativePath(path)), std::string("\0\0\0abc\0\0\0\0", 10));
  EXPECT_EQ(createMappedFile(path, 10), nullptr);
  EXPECT_EQ(readNative(nativePath(path)).substr(3, 3), "abc");
  {
    auto reopened = openMappedFile(path, 10);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(std::string(reopened->data() + 3, 3), "abc");
    reopened->data()[9] = 'z';
  }
  EXPECT_EQ(readNative(nativePath(path)).back(), 'z');
  EXPECT_EQ(openMappedFile(dir.local("missing.bin"), 10), nullptr);

  auto empty = createMappedFile(dir.local("empty.bin"), 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(std::filesystem::exists(nativePath(dir.local("empty.bin"))));
}

TEST(MappedFile, ASizeBeyondTheAddressSpaceOrDiskFailsAndLeavesNoFile) {
  testing::TempDir dir;
  std::string path = dir.local("huge.bin");
  EXPECT_EQ(createMappedFile(path, std::uint64_t{1} << 50), nullptr);
  EXPECT_FALSE(std::filesystem::exists(nativePath(path)));
}

TEST(Socket, LoopbackConnectSendReceiveAndClose) {
  Socket listener = Socket::openStream();
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(listener.listenLoopback(0, 4));
  std::uint16_t port = listener.localPort();
  ASSERT_NE(port, 0);

  Socket client = Socket::openStream();
  ASSERT_TRUE(client.setNonBlocking(true));
  int state = client.startConnect("127.0.0.1", port);
  for (int i = 0; i < 200 && state == 0; ++i) state = client.pollConnect(10);
  ASSERT_EQ(state, 1);
  ASSERT_TRUE(client.setNonBlocking(false));
  Socket server = listener.accept();
  ASSERT_TRUE(server.valid());

  EXPECT_EQ(server.waitReadable(20), 0);  // nothing sent yet: a time-out
  ASSERT_EQ(client.send("hello", 5), 5);
  ASSERT_EQ(server.waitReadable(1000), 1);
  char buffer[16] = {};
  EXPECT_EQ(server.receive(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  client.reset();
  ASSERT_EQ(server.waitReadable(1000), 1);
  EXPECT_EQ(server.receive(buffer, sizeof buffer), 0);  // the peer closed
}

TEST(Socket, RefusedConnectAndShutdownFromAnotherThread) {
  std::uint16_t port;
  {
    Socket probe = Socket::openStream();
    ASSERT_TRUE(probe.listenLoopback(0, 1));
    port = probe.localPort();
  }
  Socket client = Socket::openStream();
  ASSERT_TRUE(client.setNonBlocking(true));
  int state = client.startConnect("127.0.0.1", port);
  for (int i = 0; i < 300 && state == 0; ++i) state = client.pollConnect(10);
  EXPECT_EQ(state, -socket_error::kConnectionRefused);

  EXPECT_EQ(resolveIpv4("127.0.0.1").value_or(""), "127.0.0.1");

  // Shutting a connection down from another thread ends it for the peer
  // too: how a stop reaches a connection that will not leave. (The engine
  // never blocks in a receive: it waits in 10 ms slices and checks its run
  // flag, because not every platform wakes a blocked receive on shutdown.)
  Socket listener = Socket::openStream();
  ASSERT_TRUE(listener.listenLoopback(0, 1));
  Socket quiet = Socket::openStream();
  ASSERT_EQ(quiet.startConnect("127.0.0.1", listener.localPort()), 1);
  Socket peer = listener.accept();
  std::thread stopper([&] { quiet.shutdownBoth(); });
  stopper.join();
  ASSERT_EQ(peer.waitReadable(2000), 1);
  char buffer[4];
  EXPECT_EQ(peer.receive(buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace norra::platform
