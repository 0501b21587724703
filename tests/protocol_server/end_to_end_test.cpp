// The updater's client side against the reference update server, over real
// HTTP (libcurl on Linux, WinINet on Windows): all four requests end to end.
// with_servers.sh starts the servers and names them in the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/http_fetch.h"
#include "platform/md5.h"
#include "protocol/answer.h"
#include "protocol/records.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"

namespace norra::protocol {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    root = environment("NORRA_TEST_SERVER");
    ASSERT_FALSE(root.empty()) << "run through with_servers.sh";
  }

  std::string ask(const std::string& serverRoot, RequestKind kind, int categoryId = 0) {
    RequestChannel channel(*fetcher, serverAddressesFor(serverRoot), exit);
    channel.start(kind, categoryId);
    return channel.waitForAnswer([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  }

  std::string root;
  std::atomic<bool> exit{false};
  std::unique_ptr<platform::HttpFetcher> fetcher = platform::makeSystemHttpFetcher();
};

TEST_F(EndToEnd, SiteListNamesTheSitesOfTheRelease) {
  std::string answer = ask(root, RequestKind::SiteList);
  ASSERT_FALSE(isFailureAnswer(answer, "获取生级站点列表失败")) << answer;
  ServerRecordSet set = splitAnswer(answer);
  ASSERT_TRUE(set.hasTable());
  ASSERT_EQ(set.records.size(), 2u);
  ASSERT_TRUE(set.usable(set.records[0]));
  SiteRecord site = siteRecordFrom(set.columnNames, set.records[0]);
  EXPECT_EQ(site.id, 1);
  EXPECT_EQ(site.name, "本地主站");
  EXPECT_EQ(site.city, "北京");
  EXPECT_EQ(site.address, root + "/");
  EXPECT_EQ(site.description, "本机的参考升级服务器，提供全部版本和支持库。");
  EXPECT_EQ(set.columnWidths.at("站点名称"), 150);
}

TEST_F(EndToEnd, CategoryListHoldsTheVersionTree) {
  ServerRecordSet set = splitAnswer(ask(root, RequestKind::CategoryList));
  ASSERT_EQ(set.records.size(), 4u);
  CategoryRecord child = categoryRecordFrom(set.columnNames, set.records[3]);
  EXPECT_EQ(child.id, 4);
  EXPECT_EQ(child.name, "模块");
  EXPECT_EQ(child.parent, "3");
}

TEST_F(EndToEnd, FileListsCarryAddressesAndDigestsOfTheServedFiles) {
  for (RequestKind kind : {RequestKind::FileList, RequestKind::LibraryList}) {
    ServerRecordSet set = splitAnswer(ask(root, kind, 2));
    ASSERT_EQ(set.records.size(), 4u);
    for (const auto& fields : set.records) {
      ASSERT_TRUE(set.usable(fields));
      FileRecord file = fileRecordFrom(set.columnNames, fields);
      EXPECT_EQ(file.addressField, file.downloadUrl);
      // The published digest is that of the bytes the server sends.
      std::string bytes = fetcher->fetch(root + "/" + file.addressField);
      EXPECT_EQ(std::to_string(bytes.size()), file.size) << file.addressField;
      EXPECT_EQ(platform::md5Hex(bytes), file.md5Field) << file.addressField;
    }
  }
}

TEST_F(EndToEnd, AnUnknownCategoryHasNoFiles) {
  ServerRecordSet set = splitAnswer(ask(root, RequestKind::FileList, 999));
  EXPECT_TRUE(set.hasTable());
  EXPECT_TRUE(set.records.empty());
}

TEST_F(EndToEnd, AWrongSignatureGetsTheFailureText) {
  std::string url = fileListUrl(serverAddressesFor(root), 2);
  url.replace(url.find("&jm=") + 4, 32, std::string(32, '0'));
  EXPECT_EQ(descrambleAnswer(fetcher->fetch(url), exit), "获取文件列表失败");
  std::string site = siteListUrl(serverAddressesFor(root), 1) + "x";  // digest of another value
  EXPECT_EQ(descrambleAnswer(fetcher->fetch(site), exit), "获取生级站点列表失败");
}

TEST_F(EndToEnd, FileListHandOverIsFollowedOnceNotTwice) {
  ServerRecordSet once =
      splitAnswer(ask(environment("NORRA_TEST_SERVER_REDIRECT"), RequestKind::FileList, 2));
  EXPECT_EQ(once.records.size(), 4u);
  std::string twice = ask(environment("NORRA_TEST_SERVER_REDIRECT2"), RequestKind::LibraryList);
  EXPECT_EQ(twice.rfind("http://", 0), 0u) << twice;  // the second hand-over is the answer
}

TEST_F(EndToEnd, AnUnreachableServerLeavesAnEmptyAnswer) {
  // Port 1 on loopback: nothing listens there.
  RequestChannel channel(*fetcher, serverAddressesFor("http://127.0.0.1:1"), exit);
  channel.start(RequestKind::SiteList);
  EXPECT_EQ(
      channel.waitForAnswer([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }), "");
  EXPECT_TRUE(channel.networkIdle());
}

TEST_F(EndToEnd, VersionFileIsPlainGbk) {
  std::string text = fetcher->fetch(root + "/update/update.txt");
  EXPECT_EQ(text,
            "1.51|" + root +
                "/update/Norra-updater-1.51.zip|Norra在线升级|norra|当前版本。<br>没有新的更新。");
}

}  // namespace
}  // namespace norra::protocol
