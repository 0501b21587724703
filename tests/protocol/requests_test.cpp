#include "protocol/requests.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "protocol/scramble.h"

namespace norra::protocol {
namespace {

using std::chrono::milliseconds;

// Answers from a table of URL -> body, remembering every URL asked for.
class ScriptedFetcher final : public platform::HttpFetcher {
 public:
  std::string fetch(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mutex);
    fetched.push_back(url);
    auto it = bodies.find(url);
    return it == bodies.end() ? std::string() : it->second;
  }
  void useProxy(const platform::ProxyConfig&) override {}

  std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::vector<std::string> fetched;
};

// Records pauses instead of sleeping.
struct PauseLog {
  Pause pause() {
    return [this](milliseconds duration) {
      std::lock_guard<std::mutex> lock(mutex);
      pauses.push_back(duration);
    };
  }
  std::size_t count(milliseconds duration) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(std::count(pauses.begin(), pauses.end(), duration));
  }
  std::mutex mutex;
  std::vector<milliseconds> pauses;
};

const ServerAddresses kAddresses = serverAddressesFor("http://127.0.0.1:9");

std::string wait(RequestChannel& channel) {
  return channel.waitForAnswer([] { std::this_thread::sleep_for(milliseconds(1)); });
}

TEST(ServerAddresses, ReplaceThePrimaryBaseWithTheRootInUse) {
  EXPECT_EQ(kAddresses.siteList, "http://127.0.0.1:9/sitelist.asp");
  EXPECT_EQ(kAddresses.categoryList, "http://127.0.0.1:9/sortlist.asp");
  EXPECT_EQ(kAddresses.fileList, "http://127.0.0.1:9/filelist.asp");
  EXPECT_EQ(kAddresses.libraryList, "http://127.0.0.1:9/liblist.asp");
  EXPECT_EQ(kAddresses.root, "http://127.0.0.1:9/");
  // The root as the server prints it, with a trailing "/".
  ServerAddresses printed = serverAddressesFor("http://127.0.0.1:9/");
  EXPECT_EQ(printed.siteList, "http://127.0.0.1:9/sitelist.asp");
  EXPECT_EQ(printed.root, "http://127.0.0.1:9/");
}

TEST(RequestUrls, SignTheScrambledValuesAndEscapeThemInTheQuery) {
  // Pinned texts: "1" scrambles to "CA==", "kehuduan" to "UlxRTF1MWFc=",
  // "nuolayu" to "V0xWVVhATA==", "7" to "Dg=="; jm is the MD5 of the
  // unescaped scrambled values joined (md5sum of "CA==UlxRTF1MWFc=" gives
  // 85907ced...), and "=" travels as %3D.
  EXPECT_EQ(siteListUrl(kAddresses, 1),
            "http://127.0.0.1:9/sitelist.asp?id=CA%3D%3D&jm=e9eeb55d7126232081510aa00f05765c");
  EXPECT_EQ(categoryListUrl(kAddresses, 1),
            "http://127.0.0.1:9/sortlist.asp?id=CA%3D%3D&work=UlxRTF1MWFc%3D"
            "&jm=85907ced2aad93e90db2202054c3f072");
  EXPECT_EQ(libraryListUrl(kAddresses),
            "http://127.0.0.1:9/liblist.asp?biaoshi=V0xWVVhATA%3D%3D"
            "&jm=720134914cf42943a98dd5642bbd05d2");
  EXPECT_EQ(fileListUrl(kAddresses, 7),
            "http://127.0.0.1:9/filelist.asp?sortid=Dg%3D%3D&jm=09e7f27ee58a5437d087d7f5bfcf0db2");
}

TEST(DescrambleAnswer, WorksInBlocksOfTenThousandBytes) {
  std::atomic<bool> exit{false};
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {1, 1}, {10000, 1}, {10001, 2}, {25000, 3}};
  for (const auto& [size, blocks] : cases) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    PauseLog log;
    EXPECT_EQ(descrambleAnswer(scrambleBytes(text), exit, log.pause()), text) << size;
    EXPECT_EQ(log.count(milliseconds(1)), blocks) << size;
  }
}

TEST(DescrambleAnswer, EndsAtTheFirstNulAndStopsWhenExitIsRequested) {
  std::atomic<bool> exit{false};
  std::string withNul = scrambleBytes(std::string("abc\0def", 7));
  EXPECT_EQ(descrambleAnswer(withNul, exit, [](milliseconds) {}), "abc");

  exit = true;  // set before the first block: that block is still done
  std::string long_(30000, 'z');
  EXPECT_EQ(descrambleAnswer(scrambleBytes(long_), exit, [](milliseconds) {}).size(), 10000u);
}

TEST(RequestChannel, HandsTheAnswerOverAndIsIdleAfterwards) {
  ScriptedFetcher fetcher;
  fetcher.bodies[siteListUrl(kAddresses, kSiteListId)] = scrambleBytes("站点表");
  std::atomic<bool> exit{false};
  PauseLog log;
  RequestChannel channel(fetcher, kAddresses, exit, log.pause());
  EXPECT_TRUE(channel.networkIdle());
  channel.start(RequestKind::SiteList);
  EXPECT_EQ(wait(channel), "站点表");
  EXPECT_TRUE(channel.networkIdle());
  EXPECT_EQ(log.count(milliseconds(30)), 1u);
}

TEST(RequestChannel, FollowsOneRedirectOfTheFileListsOnly) {
  ScriptedFetcher fetcher;
  std::string first = fileListUrl(kAddresses, 3);
  fetcher.bodies[first] = scrambleBytes("http://127.0.0.1:9/answers/1");
  fetcher.bodies["http://127.0.0.1:9/answers/1"] = scrambleBytes("http://127.0.0.1:9/answers/2");
  fetcher.bodies["http://127.0.0.1:9/answers/2"] = scrambleBytes("never fetched");
  fetcher.bodies[libraryListUrl(kAddresses)] = scrambleBytes("http://127.0.0.1:9/answers/2");
  fetcher.bodies[siteListUrl(kAddresses, kSiteListId)] =
      scrambleBytes("http://127.0.0.1:9/answers/2");
  std::atomic<bool> exit{false};
  PauseLog log;
  RequestChannel channel(fetcher, kAddresses, exit, log.pause());

  channel.start(RequestKind::FileList, 3);
  // The second "http://" answer is the answer: followed once, not twice.
  EXPECT_EQ(wait(channel), "http://127.0.0.1:9/answers/2");
  EXPECT_EQ(fetcher.fetched, (std::vector<std::string>{first, "http://127.0.0.1:9/answers/1"}));
  EXPECT_EQ(log.count(milliseconds(30)), 2u);  // before each fetch

  channel.start(RequestKind::LibraryList);
  EXPECT_EQ(wait(channel), "never fetched");
  EXPECT_EQ(log.count(milliseconds(30)), 2u);  // the library list does not pause

  channel.start(RequestKind::SiteList);
  EXPECT_EQ(wait(channel), "http://127.0.0.1:9/answers/2");  // not a redirecting list
}

TEST(RequestChannel, AnUnreachableServerGivesAnEmptyAnswer) {
  ScriptedFetcher fetcher;  // knows no URL: every fetch gives nothing
  std::atomic<bool> exit{false};
  RequestChannel channel(fetcher, kAddresses, exit, [](milliseconds) {});
  channel.start(RequestKind::CategoryList);
  EXPECT_EQ(wait(channel), "");
  EXPECT_TRUE(channel.networkIdle());
  EXPECT_EQ(fetcher.fetched,
            (std::vector<std::string>{categoryListUrl(kAddresses, kCategoryListId)}));
}

}  // namespace
}  // namespace norra::protocol
