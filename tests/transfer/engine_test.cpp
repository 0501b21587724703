#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/local_path.h"
#include "transfer/connection_pool.h"
#include "support/temp_dir.h"
#include "test_http_server.h"

namespace norra::transfer {
namespace {

using norra::testing::Exchange;
using norra::testing::FileBehaviour;
using norra::testing::HttpRequest;
using norra::testing::patternBytes;
using norra::testing::serveFile;
using norra::testing::TestHttpServer;

// Time for the engine: sleeps cost nothing but are added up, so a 5,000 ms
// retry wait is checked without being waited.
class FakeClock final : public Clock {
 public:
  std::int64_t nowMs() override { return now_; }
  void sleepMs(int milliseconds) override {
    now_ += milliseconds;
    slept_ += milliseconds;
    std::this_thread::yield();
  }
  std::tm localTime() override {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 12;
    time.tm_hour = 14;
    time.tm_min = 5;
    return time;
  }
  std::int64_t slept() const { return slept_; }

 private:
  std::atomic<std::int64_t> now_{0};
  std::atomic<std::int64_t> slept_{0};
};

std::string readLocal(const std::string& localPath) {
  std::ifstream in(platform::nativePath(localPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool localExists(const std::string& localPath) {
  return std::filesystem::exists(platform::nativePath(localPath));
}

// Records what the callbacks see, and runs a download to its end.
class TransferTest : public ::testing::Test {
 protected:
  TransferParams params(const std::string& url, const std::string& localPath, int threads) {
    TransferParams p;
    p.url = url;
    p.localPath = localPath;
    p.threadCount = threads;
    p.receiveTimeout = 2000;
    p.eventCallback = [this](EventArgs& event) {
      std::lock_guard<std::mutex> guard(mutex_);
      events.push_back(event);
      if (event.code == TransferEvent::kSameName) {
        if (!renameTo.empty()) event.text = renameTo;
        return sameNameAnswer;
      }
      if (event.code == TransferEvent::kEnd) {
        ended_ = true;
        endCv_.notify_all();
      }
      return EventAnswer::kContinue;
    };
    p.statusCallback = [this](int, const std::string& timeText, const std::string& text,
                              StatusLevel level, int) {
      std::lock_guard<std::mutex> guard(mutex_);
      statuses.emplace_back(text, level);
      timeTexts.push_back(timeText);
    };
    return p;
  }

  void run(Transfer& transfer, const TransferParams& p) {
    ASSERT_TRUE(transfer.start(p));
    transfer.wait();
    EXPECT_EQ(transfer.taskHandle(), -1);
  }

  bool hasStatus(const std::string& text, StatusLevel level) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(statuses.begin(), statuses.end(), std::make_pair(text, level)) !=
           statuses.end();
  }
  int count(TransferEvent code) {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const EventArgs& e) { return e.code == code; }));
  }
  std::vector<EventArgs> eventsOf(TransferEvent code) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<EventArgs> found;
    for (const EventArgs& e : events) {
      if (e.code == code) found.push_back(e);
    }
    return found;
  }
  const EventArgs& lastEvent() { return events.back(); }

  FakeClock clock;
  EngineSettings settings{999, 5000, &clock};
  testing::TempDir dir;
  std::mutex mutex_;
  std::condition_variable endCv_;
  bool ended_ = false;
  std::vector<EventArgs> events;
  std::vector<std::pair<std::string, StatusLevel>> statuses;
  std::vector<std::string> timeTexts;
  EventAnswer sameNameAnswer = EventAnswer::kRenameAutomatically;
  std::string renameTo;
};

TEST_F(TransferTest, FiveConnectionsFetchTheFileByteForByteWithEventsInOrder) {
  const std::string content = patternBytes(100000);
  // Answers come in paced pieces so that every connection has work when it
  // starts (on loopback the first one could otherwise fetch everything).
  FileBehaviour paced;
  paced.piecePauseMs = 100;
  TestHttpServer server(serveFile(content, paced));
  Transfer transfer(settings);
  std::string path = dir.local("a b.bin");
  run(transfer, params(server.url("/files/a%20b.bin"), path, 5));
  EXPECT_EQ(readLocal(path), content);

  // One unranged request, then open-ended Range lines at distinct starts
  // inside the file. Which starts depends on the schedule (a connection that
  // finishes early may split another's range), so the property is checked,
  // not one schedule: every byte arrives exactly once (the received count
  // below) and the file is identical.
  auto requests = server.requests();
  ASSERT_GE(requests.size(), 5u);
  std::vector<std::int64_t> starts;
  for (const HttpRequest& request : requests) starts.push_back(request.rangeStart.value_or(-1));
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts[0], -1);
  EXPECT_GT(starts[1], 0);
  EXPECT_LT(starts.back(), 100000);
  EXPECT_EQ(std::adjacent_find(starts.begin(), starts.end()), starts.end());

  // Order: 5, 6 and 3 from the first connection; 5 before 6 for each further
  // one; an end (8) per connection; 4 last, with the file size.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].code, TransferEvent::kConnectionStarted);
  EXPECT_EQ(events[1].code, TransferEvent::kDataRange);
  EXPECT_EQ(events[1].b, 0);
  EXPECT_EQ(events[1].c, 20000);
  EXPECT_EQ(events[2].code, TransferEvent::kStart);
  EXPECT_EQ(events[2].b, 100000);
  EXPECT_EQ(events[2].text, path);
  std::map<int, std::vector<TransferEvent>> perConnection;
  std::int64_t received = 0;
  for (const EventArgs& e : events) {
    if (e.code == TransferEvent::kStart || e.code == TransferEvent::kEnd) continue;
    perConnection[e.a].push_back(e.code);
    if (e.code == TransferEvent::kDataReceived) received += e.b;
  }
  EXPECT_EQ(received, 100000);
  EXPECT_EQ(perConnection.size(), 5u);
  for (auto& [connection, codes] : perConnection) {
    ASSERT_GE(codes.size(), 3u) << connection;
    EXPECT_EQ(codes.front(), TransferEvent::kConnectionStarted);
    EXPECT_EQ(codes[1], TransferEvent::kDataRange);
    EXPECT_EQ(codes.back(), TransferEvent::kConnectionEnded);
  }
  EXPECT_EQ(lastEvent().code, TransferEvent::kEnd);
  EXPECT_EQ(lastEvent().b, 100000);
  EXPECT_EQ(count(TransferEvent::kEnd), 1);
  // Status messages carry the time text of the engine's clock.
  EXPECT_TRUE(
      hasStatus("连接 [127.0.0.1:" + std::to_string(server.port()) + "]成功", StatusLevel::Info));
  EXPECT_EQ(timeTexts.front(), "2026年12月12日14时5分");
}

TEST_F(TransferTest, RequestLineEscapesSpacesAndHostLineKeepsThePort) {
  const std::string content = patternBytes(10000);
  TestHttpServer server(serveFile(content));
  Transfer transfer(settings);
  std::string path = dir.local("x.bin");
  run(transfer, params(server.url("/dir/a b.zip"), path, 5));
  // 10,000 bytes are under one unit: one range, one connection, no Range.
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(requests[0].text, "GET /dir/a%20b.zip HTTP/1.1\r\nHost: " + host +
                                  "\r\nAccept: */*\r\nReferer: http://" + host +
                                  "/dir\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows "
                                  "98)\r\nPragma: no-cache\r\n"
                                  "Cache-Control: no-cache\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(readLocal(path), content);
  EXPECT_EQ(count(TransferEvent::kConnectionStarted), 1);
}

TEST_F(TransferTest, AFileWhoseWholeAnswerIsAtHandIsWrittenRangeByRangeFromIt) {
  // The answer is all there as soon as it is read: the first connection
  // never waits, so it writes the five ranges one after another from it, and
  // no further connection, request or thread is made.
  const std::string content = patternBytes(30000, 11);
  FileBehaviour atOnce;
  atOnce.inOneSend = true;
  TestHttpServer server(serveFile(content, atOnce));
  Transfer transfer(settings);
  std::string path = dir.local("at-once.bin");
  run(transfer, params(server.url("/at-once.bin"), path, 5));
  EXPECT_EQ(readLocal(path), content);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(count(TransferEvent::kConnectionStarted), 1);
  std::vector<std::pair<int, int>> next;
  for (const EventArgs& e : eventsOf(TransferEvent::kNextRange)) next.emplace_back(e.b, e.c);
  EXPECT_EQ(next, (std::vector<std::pair<int, int>>{
                      {6000, 12000}, {12000, 18000}, {18000, 24000}, {24000, 30000}}));
  std::vector<TransferEvent> order;
  for (const EventArgs& e : events) {
    if (e.code != TransferEvent::kDataReceived) order.push_back(e.code);
  }
  using E = TransferEvent;
  EXPECT_EQ(order, (std::vector<E>{E::kConnectionStarted, E::kDataRange, E::kStart, E::kNextRange,
                                   E::kNextRange, E::kNextRange, E::kNextRange, E::kConnectionEnded,
                                   E::kEnd}));
}

TEST_F(TransferTest, ARangeWhoseBytesAreStillToComeIsNotTakenFromTheFirstAnswer) {
  // The first answer brings range 0 and a third of range 1 at once, then
  // nothing for a while, as a server that holds each answer to a rate. The
  // rest of range 1 is asked for by a request of its own rather than
  // awaited on the first answer, whose pace a new request does not share.
  const std::string content = patternBytes(30000, 12);
  auto ranged = serveFile(content);
  TestHttpServer server([&](const HttpRequest& request, Exchange& exchange) {
    if (request.rangeStart) return ranged(request, exchange);
    exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 30000\r\nConnection: close\r\n\r\n" +
                  content.substr(0, 8000));
    exchange.pause(300);
    exchange.send(content.substr(8000));
  });
  Transfer transfer(settings);
  std::string path = dir.local("held.bin");
  run(transfer, params(server.url("/held.bin"), path, 5));
  EXPECT_EQ(readLocal(path), content);
  std::vector<std::int64_t> starts;
  for (const HttpRequest& request : server.requests()) {
    if (request.rangeStart) starts.push_back(*request.rangeStart);
  }
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<std::int64_t>{6000, 12000, 18000, 24000}));
}

TEST_F(TransferTest, ThreeConnectionsCutTheLastRangeLongest) {
  const std::string content = patternBytes(100000, 3);
  FileBehaviour paced;
  paced.piecePauseMs = 100;
  TestHttpServer server(serveFile(content, paced));
  Transfer transfer(settings);
  std::string path = dir.local("three.bin");
  run(transfer, params(server.url("/three.bin"), path, 3));
  std::vector<std::pair<int, int>> ranges;
  for (const EventArgs& e : eventsOf(TransferEvent::kDataRange)) ranges.emplace_back(e.b, e.c);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges,
            (std::vector<std::pair<int, int>>{{0, 33333}, {33333, 66666}, {66666, 100000}}));
  EXPECT_EQ(readLocal(path), content);
}

TEST_F(TransferTest, ConnectionDroppedMidRangeWaitsAndContinuesFromTheWrittenPosition) {
  const std::string content = patternBytes(100000, 4);
  // The first answer breaks off after 30,000 body bytes.
  FileBehaviour behaviour;
  behaviour.dropAfter = 30000;
  behaviour.dropRequests = 1;
  TestHttpServer server(serveFile(content, behaviour));
  Transfer transfer(settings);
  std::string path = dir.local("dropped.bin");
  run(transfer, params(server.url("/dropped.bin"), path, 1));
  EXPECT_EQ(readLocal(path), content);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].rangeStart.has_value());
  EXPECT_EQ(requests[1].rangeStart.value_or(-1), 30000);
  EXPECT_TRUE(hasStatus("有错误发生", StatusLevel::Error));
  EXPECT_TRUE(hasStatus("等待5秒后重试", StatusLevel::RetryWait));
  EXPECT_EQ(clock.slept(), 5000);
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 0);
}

TEST_F(TransferTest, RangedAnswerThatIsNotTheAskedRangeEndsItsConnectionAndWritesNothing) {
  const std::string content = patternBytes(100000, 5);
  // Each case: how the server answers every ranged request. The body always
  // starts 7 bytes after the asked position, so a byte written from it would
  // show in the file.
  struct Case {
    const char* name;
    std::string header;  // before Content-Length and the blank line
  };
  const Case cases[] = {
      {"206 from another place",
       "HTTP/1.1 206 Partial\r\nContent-Range: bytes {from}-99999/100000"},
      {"206 without Content-Range", "HTTP/1.1 206 Partial"},
      {"206 of another file size",
       "HTTP/1.1 206 Partial\r\nContent-Range: bytes {at}-99999/200000"},
      {"206 with an unreadable range", "HTTP/1.1 206 Partial\r\nContent-Range: bytes */100000"},
      {"200 with part of the file", "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    events.clear();
    // The whole answer comes in paced pieces: the first connection waits
    // for them, so the others start and ask for their ranges.
    FileBehaviour paced;
    paced.piecePauseMs = 50;
    auto whole = serveFile(content, paced);
    TestHttpServer server([&](const HttpRequest& request, Exchange& exchange) {
      if (!request.rangeStart) return whole(request, exchange);
      std::int64_t at = *request.rangeStart;
      std::int64_t from = std::min<std::int64_t>(at + 7, 100000);
      std::string header = c.header;
      for (auto [key, value] :
           {std::pair<std::string, std::int64_t>{"{from}", from}, {"{at}", at}}) {
        std::size_t where = header.find(key);
        if (where != std::string::npos) header.replace(where, key.size(), std::to_string(value));
      }
      exchange.send(header + "\r\nContent-Length: " + std::to_string(100000 - from) + "\r\n\r\n" +
                    content.substr(static_cast<std::size_t>(from)));
    });
    Transfer transfer(settings);
    std::string path = dir.local(std::string("wrong-") + std::to_string(&c - cases));
    run(transfer, params(server.url("/shifted.bin"), path, 3));
    EXPECT_TRUE(hasStatus("出现错误", StatusLevel::Error));
    // Final for each connection that got it: no retry, no wait.
    EXPECT_EQ(clock.slept(), 0);
    EXPECT_GE(count(TransferEvent::kConnectionFailed), 2);
    EXPECT_EQ(count(TransferEvent::kEnd), 1);
    // Range 0 came with the first answer and is right; nothing of the wrong
    // answers reached the other ranges: each of their bytes is still zero,
    // or the right one, brought by the first answer running on into them
    // once the failed connections had let them go.
    std::string written = readLocal(path);
    ASSERT_EQ(written.size(), content.size());
    EXPECT_EQ(written.substr(0, 33333), content.substr(0, 33333));
    std::size_t wrong = 0;
    for (std::size_t i = 33333; i < written.size(); ++i) {
      wrong += written[i] != '\0' && written[i] != content[i] ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(TransferTest, ServerIgnoringRangesIsFinishedOverOneWholeFileStream) {
  const std::string content = patternBytes(100000, 6);
  FileBehaviour behaviour;
  behaviour.ignoreRange = true;
  // The first answer breaks off after 30,000 bytes, so the rest is asked
  // for by ranged requests, which the server answers with the whole file.
  behaviour.dropAfter = 30000;
  behaviour.dropRequests = 1;
  TestHttpServer server(serveFile(content, behaviour));
  Transfer transfer(settings);
  std::string path = dir.local("ignored.bin");
  run(transfer, params(server.url("/ignored.bin"), path, 5));
  EXPECT_EQ(readLocal(path), content);
  EXPECT_TRUE(hasStatus("服务器不支持分段下载, 改由一个连接接收整个文件", StatusLevel::Info));
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 0);
  EXPECT_EQ(lastEvent().code, TransferEvent::kEnd);
  EXPECT_EQ(lastEvent().b, 100000);
  // Every byte was counted once, however many the stream read past.
  std::int64_t received = 0;
  for (const EventArgs& e : eventsOf(TransferEvent::kDataReceived)) received += e.b;
  EXPECT_EQ(received, 100000);
  // The last request is the one stream, from the first byte.
  EXPECT_EQ(server.requests().back().rangeStart.value_or(-1), 0);
}

TEST_F(TransferTest, BodyBeyondTheAnnouncedLengthIsNotWritten) {
  const std::string content = patternBytes(50000, 7);
  FileBehaviour behaviour;
  behaviour.trailingJunk = 30000;
  TestHttpServer server(serveFile(content, behaviour));
  Transfer transfer(settings);
  std::string path = dir.local("junk.bin");
  run(transfer, params(server.url("/junk.bin"), path, 1));
  EXPECT_EQ(readLocal(path), content);
}

TEST_F(TransferTest, HeaderInSmallPiecesAndContentDispositionNameInAFolder) {
  const std::string content = patternBytes(30000, 8);
  FileBehaviour behaviour;
  behaviour.headerPiece = 9;
  behaviour.disposition = "attachment; filename=\"abc.exe\"";
  TestHttpServer server(serveFile(content, behaviour));
  Transfer transfer(settings);
  run(transfer, params(server.url("/get?id=1"), dir.local() + "\\", 2));
  EXPECT_EQ(readLocal(dir.local("abc.exe")), content);
  EXPECT_EQ(eventsOf(TransferEvent::kStart).at(0).text, dir.local("abc.exe"));
}

TEST_F(TransferTest, FolderPathTakesTheDecodedNameOfTheAddress) {
  const std::string content = patternBytes(3000, 9);
  TestHttpServer server(serveFile(content));
  Transfer transfer(settings);
  run(transfer, params(server.url("/lib/my%20lib+x.zip"), dir.local() + "\\", 1));
  EXPECT_EQ(readLocal(dir.local("my lib x.zip")), content);
}

TEST_F(TransferTest, RelativeRedirectWithCookieThenTheFile) {
  const std::string content = patternBytes(60000, 10);
  auto file = serveFile(content);
  TestHttpServer server([&](const HttpRequest& request, Exchange& exchange) {
    if (request.path == "/a/x.zip") {
      exchange.send("HTTP/1.1 302 Found\r\nLocation: /b/c.zip\r\nSet-Cookie: id=5; path=/\r\n\r\n");
    } else if (request.path == "/a//b/c.zip") {
      file(request, exchange);
    } else {
      exchange.send("HTTP/1.1 404 Not Found\r\n\r\n");
    }
  });
  Transfer transfer(settings);
  std::string path = dir.local("c.zip");
  run(transfer, params(server.url("/a/x.zip"), path, 1));
  EXPECT_EQ(readLocal(path), content);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].text.find("Cookie: id=5\r\nPragma: no-cache\r\n"), std::string::npos);
  EXPECT_TRUE(hasStatus("重定向到 [/b/c.zip]", StatusLevel::Error));
}

TEST_F(TransferTest, AbsoluteRedirectToAnotherServer) {
  const std::string content = patternBytes(45000, 11);
  TestHttpServer mirror(serveFile(content));
  TestHttpServer origin([&](const HttpRequest&, Exchange& exchange) {
    exchange.send("HTTP/1.1 301 Moved\r\nLocation: " + mirror.url("/pub/y.bin") + "\r\n\r\n");
  });
  Transfer transfer(settings);
  std::string path = dir.local("y.bin");
  run(transfer, params(origin.url("/x.bin"), path, 2));
  EXPECT_EQ(readLocal(path), content);
  EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(TransferTest, FinalFailuresEndWithTheirTexts) {
  struct Case {
    const char* name;
    std::string answer;
    std::string text;
  };
  const Case cases[] = {
      {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", "出现错误"},
      {"short status line", "HTTP/1.1 2\r\n\r\n", "暂时不支持的返回, 返回号[0]"},
      {"unsupported", "HTTP/1.1 500 Oops\r\n\r\n", "暂时不支持的返回, 返回号[500]"},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "无法获得文件大小"},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", "无法获得文件大小"},
      {"no length", "HTTP/1.1 200 OK\r\n\r\nabc", "无法获得文件大小"},
      {"206 to the first request", "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-9/10\r\n\r\n",
       "无法获得文件大小"},
      {"redirect without location", "HTTP/1.1 302 Found\r\n\r\n", "获得重定向信息错误"},
      {"redirect to ftp", "HTTP/1.1 302 Found\r\nLocation: ftp://h/x\r\n\r\n",
       "COOKIE过长或获得重定向信息错误或不支持的协议"},
      {"redirect loop", "HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n", "获得重定向信息错误"},
      {"header too long", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(5000, 'x') + "\r\n\r\n",
       "HTTP返回头部信息过长"},
      // 2 GiB and more does not fit the engine's sizes: no wrapped size, no file.
      {"size of 3 GB", "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n",
       "创建文件错误，超出最大支持下载长度或磁盘是可写或磁盘没有空间"},
      // Chunk framing is not the file: never stored, never a success.
      {"chunked with a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 17\r\nTransfer-Encoding: chunked\r\n\r\n"
       "a\r\n0123456789\r\n0\r\n\r\n",
       "不支持的传输编码 [chunked]"},
      // A look-alike field placed first is not the length.
      {"length only in a look-alike field", "HTTP/1.1 200 OK\r\nX-Content-Length: 999\r\n\r\nabc",
       "无法获得文件大小"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    events.clear();
    TestHttpServer server([&](const HttpRequest&, Exchange& exchange) { exchange.send(c.answer); });
    Transfer transfer(settings);
    std::string path = dir.local(std::string("fail-") + c.name);
    run(transfer, params(server.url("/f"), path, 5));
    EXPECT_TRUE(hasStatus(c.text, StatusLevel::Error));
    EXPECT_EQ(count(TransferEvent::kConnectionFailed), 1);
    EXPECT_EQ(count(TransferEvent::kStart), 0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(lastEvent().code, TransferEvent::kEnd);
    EXPECT_FALSE(localExists(path));
    EXPECT_EQ(clock.slept(), 0);  // final failures are not retried
  }
}

TEST_F(TransferTest, SameNameIsRenamedAutomaticallyOrGivenUp) {
  const std::string content = patternBytes(25000, 12);
  TestHttpServer server(serveFile(content));
  std::string original = dir.local("a.b.zip");
  std::ofstream(platform::nativePath(original)) << "old";
  {
    Transfer transfer(settings);
    run(transfer, params(server.url("/a.b.zip"), original, 2));
  }
  // An answer that decides nothing renames, as having no callback does.
  sameNameAnswer = EventAnswer::kContinue;
  {
    Transfer transfer(settings);
    run(transfer, params(server.url("/a.b.zip"), original, 2));
  }
  EXPECT_EQ(readLocal(original), "old");
  EXPECT_EQ(readLocal(dir.local("a(1).b.zip")), content);
  EXPECT_EQ(readLocal(dir.local("a(2).b.zip")), content);
  auto sameName = eventsOf(TransferEvent::kSameName);
  ASSERT_EQ(sameName.size(), 2u);
  EXPECT_EQ(sameName[0].a, 3);
  EXPECT_EQ(sameName[0].b, 25000);
  EXPECT_TRUE(
      hasStatus("发现同名文件, 系统自动更名为" + dir.local("a(2).b.zip"), StatusLevel::Info));

  sameNameAnswer = EventAnswer::kGiveUp;
  {
    Transfer transfer(settings);
    run(transfer, params(server.url("/a.b.zip"), original, 2));
  }
  EXPECT_TRUE(hasStatus("发现同名文件, 用户选择放弃下载", StatusLevel::Info));
  EXPECT_FALSE(localExists(dir.local("a(3).b.zip")));

  sameNameAnswer = EventAnswer::kCallerRenamed;
  renameTo = dir.local("chosen.zip");
  {
    Transfer transfer(settings);
    run(transfer, params(server.url("/a.b.zip"), original, 2));
  }
  EXPECT_TRUE(hasStatus("发现同名文件, 用户更名为" + renameTo, StatusLevel::Info));
  EXPECT_EQ(readLocal(renameTo), content);
}

TEST_F(TransferTest, StopGivesACheckedSnapshotAndResumeCompletesTheFile) {
  const std::string content = patternBytes(300000, 13);
  // Every answer stalls after 50,000 bytes until the server is told otherwise.
  FileBehaviour stalling;
  stalling.stallAfter = 50000;
  TestHttpServer server(serveFile(content, stalling));
  std::string path = dir.local("resume.bin");
  std::string snapshot;
  {
    // The real clock: the stop gives the connections up to 200 ms to write
    // what they hold (9,040 bytes each, less than a buffer), which the
    // snapshot must count.
    Transfer transfer(EngineSettings{999, 5000, &systemClock()});
    TransferParams p = params(server.url("/resume.bin"), path, 3);
    p.stopWait = 200;
    ASSERT_TRUE(transfer.start(p));
    EXPECT_FALSE(transfer.start(p));  // still running: refused, nothing changes
    // Wait until each of the three connections has its 50,000 bytes.
    for (int i = 0; i < 1000 && transfer.downloadedBytes() < 150000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(transfer.downloadedBytes(), 150000);
    EXPECT_EQ(transfer.takeReceivedSinceLastQuery(), 150000);
    EXPECT_EQ(transfer.takeReceivedSinceLastQuery(), 0);
    snapshot = transfer.stopAndSnapshot();
    transfer.wait();
  }
  ASSERT_GE(snapshot.size(), 2u);
  std::string body = snapshot.substr(0, snapshot.size() - 2);
  std::uint16_t crc = crc16Arc(body);
  EXPECT_EQ(static_cast<unsigned char>(snapshot[snapshot.size() - 2]), crc & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(snapshot[snapshot.size() - 1]), crc >> 8);
  auto summary = readSnapshot(snapshot);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->fileSize, 300000);
  EXPECT_EQ(summary->bytesWritten, 150000);
  ASSERT_EQ(summary->ranges.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(summary->ranges[i].start, 100000 * static_cast<std::int64_t>(i));
    EXPECT_EQ(summary->ranges[i].length, 100000);
    EXPECT_EQ(summary->ranges[i].done, 50000);
  }
  EXPECT_EQ(lastEvent().code, TransferEvent::kEnd);
  EXPECT_EQ(lastEvent().b, 150000);  // the bytes written, after a stop
  std::string tampered = snapshot;
  tampered[20] ^= 1;
  EXPECT_FALSE(readSnapshot(tampered));
  EXPECT_FALSE(readSnapshot(""));

  // Resume on the same address, now served whole.
  server.setHandler(serveFile(content));
  events.clear();
  Transfer resumed(settings);
  TransferParams p = params(server.url("/resume.bin"), path, 3);
  EXPECT_FALSE(resumed.resume(p, tampered));
  ASSERT_TRUE(resumed.resume(p, snapshot));
  resumed.wait();
  EXPECT_EQ(readLocal(path), content);
  std::vector<std::int64_t> starts;
  auto requests = server.requests();
  for (std::size_t i = 3; i < requests.size(); ++i)
    starts.push_back(requests[i].rangeStart.value_or(-1));
  // Each connection takes up where its range stopped. A connection that ends
  // early may split another's remaining bytes (a busy machine makes that
  // happen), so further starts may appear, but none inside the bytes the
  // snapshot says are written.
  for (std::int64_t resumedAt : {50000, 150000, 250000}) {
    EXPECT_NE(std::find(starts.begin(), starts.end(), resumedAt), starts.end()) << resumedAt;
  }
  for (std::int64_t start : starts) {
    EXPECT_GE(start % 100000, 50000) << "a request for bytes already written: " << start;
  }
  EXPECT_EQ(lastEvent().b, 300000);
}

TEST_F(TransferTest, StopWaitsForItsConnectionsOnTheEnginesClock) {
  // The only connection is held in the same-name question, where a stop
  // does not reach it, so the stop waits the whole stopWait: on the fake
  // clock, which passes the minute at once. Then the task ends as usual.
  const std::string content = patternBytes(30000, 24);
  TestHttpServer server(serveFile(content));
  const std::string path = dir.local("held.bin");
  std::ofstream(platform::nativePath(path)) << "old";
  std::mutex heldMutex;
  std::condition_variable heldCv;
  bool asked = false;
  bool released = false;
  auto release = [&] {
    std::lock_guard<std::mutex> guard(heldMutex);
    released = true;
    heldCv.notify_all();
  };
  TransferParams p = params(server.url("/held.bin"), path, 1);
  p.stopWait = 60000;
  auto record = p.eventCallback;
  p.eventCallback = [&](EventArgs& event) {
    if (event.code == TransferEvent::kSameName) {
      std::unique_lock<std::mutex> lock(heldMutex);
      asked = true;
      heldCv.notify_all();
      heldCv.wait(lock, [&] { return released; });
    }
    return record(event);
  };
  sameNameAnswer = EventAnswer::kGiveUp;
  Transfer transfer(settings);
  // Whatever fails below, the callback is let go before the Transfer joins.
  struct Release {
    std::function<void()> run;
    ~Release() { run(); }
  } releaseOnExit{release};
  ASSERT_TRUE(transfer.start(p));
  {
    std::unique_lock<std::mutex> lock(heldMutex);
    ASSERT_TRUE(heldCv.wait_for(lock, std::chrono::seconds(30), [&] { return asked; }));
  }
  transfer.stop();
  EXPECT_EQ(clock.slept(), 60000);
  release();
  transfer.wait();
  EXPECT_EQ(count(TransferEvent::kEnd), 1);
  EXPECT_TRUE(hasStatus("发现同名文件, 用户选择放弃下载", StatusLevel::Info));
  EXPECT_EQ(readLocal(path), "old");
}

TEST_F(TransferTest, StoppingAStalledDownloadJoinsEveryConnection) {
  const std::string content = patternBytes(200000, 14);
  FileBehaviour stalling;
  stalling.stallAfter = 0;
  TestHttpServer server(serveFile(content, stalling));
  Transfer transfer(settings);
  TransferParams p = params(server.url("/stall.bin"), dir.local("stall.bin"), 5);
  p.receiveTimeout = 60000;
  p.stopWait = 50;
  ASSERT_TRUE(transfer.start(p));
  for (int i = 0; i < 500 && eventsOf(TransferEvent::kConnectionStarted).size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  transfer.stop();
  transfer.wait();
  EXPECT_EQ(count(TransferEvent::kEnd), 1);
  EXPECT_EQ(count(TransferEvent::kConnectionEnded) + count(TransferEvent::kConnectionFailed),
            count(TransferEvent::kConnectionStarted));
  EXPECT_EQ(lastEvent().b, 0);
}

TEST_F(TransferTest, ReceiveTimeoutIsRetriedAndUnreachableServersExhaustTheBudget) {
  const std::string content = patternBytes(40000, 15);
  FileBehaviour behaviour;
  behaviour.stallAfter = 10000;
  TestHttpServer server(serveFile(content, behaviour));
  // The first answer stalls; after the time-out the connection goes on from
  // 10,000 bytes, where the second (whole) answer serves it.
  server.setHandler(
      [&, stalled = std::make_shared<std::atomic<int>>(0)](const HttpRequest& r, Exchange& e) {
        if ((*stalled)++ == 0) {
          serveFile(content, behaviour)(r, e);
        } else {
          serveFile(content)(r, e);
        }
      });
  Transfer transfer(settings);
  TransferParams p = params(server.url("/slow.bin"), dir.local("slow.bin"), 1);
  p.receiveTimeout = 200;
  run(transfer, p);
  EXPECT_TRUE(hasStatus("接收数据超时", StatusLevel::Error));
  EXPECT_EQ(readLocal(dir.local("slow.bin")), content);
  EXPECT_EQ(server.requests().back().rangeStart.value_or(-1), 10000);

  // A port nobody listens on: every connect fails; the budget (3 here) ends it.
  std::uint16_t closedPort;
  {
    TestHttpServer gone([](const HttpRequest&, Exchange&) {});
    closedPort = gone.port();
  }
  statuses.clear();
  events.clear();
  FakeClock quick;
  Transfer refused(EngineSettings{3, 5000, &quick});
  run(refused,
      params("http://127.0.0.1:" + std::to_string(closedPort) + "/x", dir.local("none.bin"), 1));
  EXPECT_TRUE(
      hasStatus("连接 [127.0.0.1:" + std::to_string(closedPort) + "]失败", StatusLevel::Error));
  EXPECT_EQ(quick.slept(), 3 * 5000);
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 1);
}

TEST_F(TransferTest, ConnectionWithoutProgressGivesUpAfterItsAttemptsInARow) {
  // Every answer stalls right after its header: the time-outs can heal in
  // principle, but 20 attempts in a row without a byte end the connection
  // long before the budget of 999.
  const std::string content = patternBytes(40000, 21);
  FileBehaviour stalling;
  stalling.stallAfter = 0;
  TestHttpServer server(serveFile(content, stalling));
  Transfer transfer(settings);
  TransferParams p = params(server.url("/stalls.bin"), dir.local("stalls.bin"), 1);
  p.receiveTimeout = 30;
  run(transfer, p);
  EXPECT_EQ(server.requests().size(), 20u);
  EXPECT_TRUE(hasStatus("连续20次尝试没有收到数据, 放弃重试", StatusLevel::Error));
  EXPECT_EQ(clock.slept(), 19 * 5000);
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 1);
}

TEST_F(TransferTest, EveryAttemptThatWritesStartsTheCountAfresh) {
  // Each answer breaks off after 100 bytes: 30 attempts in a row, each with
  // progress, complete the file although only 3 fruitless ones are allowed.
  const std::string content = patternBytes(3000, 22);
  FileBehaviour dropping;
  dropping.dropAfter = 100;
  TestHttpServer server(serveFile(content, dropping));
  FakeClock quick;
  Transfer transfer(EngineSettings{999, 5000, &quick, 3});
  run(transfer, params(server.url("/drops.bin"), dir.local("drops.bin"), 1));
  EXPECT_EQ(readLocal(dir.local("drops.bin")), content);
  EXPECT_EQ(server.requests().size(), 30u);
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 0);
}

TEST_F(TransferTest, LastConnectionFailingBeforeQueuedStartsRunDoesNotEndTheTask) {
  // The first answer announces the size and closes without a byte; with no
  // retries that connection fails while the start messages of the other four
  // are still queued (the task thread is held in the callback of the first
  // range event until then). The task must go on with them.
  const std::string content = patternBytes(100000, 23);
  auto whole = serveFile(content);
  std::atomic<bool> firstClosed{false};
  TestHttpServer server([&](const HttpRequest& request, Exchange& exchange) {
    if (request.index == 0) {
      exchange.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      firstClosed = true;
      return;
    }
    whole(request, exchange);
  });
  Transfer transfer(EngineSettings{0, 5000, &clock});
  std::string path = dir.local("race.bin");
  TransferParams p = params(server.url("/race.bin"), path, 5);
  auto record = p.eventCallback;
  bool held = false;
  p.eventCallback = [&](EventArgs& event) {
    if (event.code == TransferEvent::kDataRange && !held) {
      held = true;
      for (int i = 0; i < 500 && !firstClosed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Long enough for the connection to see the close and leave.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return record(event);
  };
  run(transfer, p);
  EXPECT_EQ(readLocal(path), content);
  EXPECT_EQ(count(TransferEvent::kConnectionFailed), 1);
  EXPECT_EQ(lastEvent().b, 100000);
}

TEST_F(TransferTest, ThroughAProxyEveryRequestNamesTheWholeAddress) {
  const std::string content = patternBytes(90000, 16);
  FileBehaviour paced;
  paced.piecePauseMs = 100;
  // The test server plays the proxy: it answers whatever address it is given.
  TestHttpServer proxy(serveFile(content, paced));
  Transfer transfer(settings);
  TransferParams p = params("http://files.invalid/lib/p.bin", dir.local("p.bin"), 3);
  p.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  run(transfer, p);
  EXPECT_EQ(readLocal(dir.local("p.bin")), content);
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].text,
            "GET http://files.invalid/lib/p.bin HTTP/1.1\r\nHost: files.invalid\r\n"
            "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nProxy-Connection: "
            "Keep-Alive\r\n\r\n");
  EXPECT_TRUE(hasStatus("正在连接代理服务器 [127.0.0.1:" + std::to_string(proxy.port()) + "]",
                        StatusLevel::Info));
}

TEST_F(TransferTest, SpeedLimitIsOneTokenBucketForTheWholeTask) {
  // The engine's clock is the fake one: it only moves when the limit makes a
  // connection wait, so the time the bucket let pass is exact and the rate
  // it allowed can be checked without measuring real time. (The real rates
  // from 10 KB/s to 100 MB/s are measured by the transfer bench.)
  struct Case {
    int limit;
    int connections;
    std::size_t size;
  };
  const Case cases[] = {
      {8000, 3, 60000},     // below one buffer per second, shared by three
      {100000, 1, 300000},  // one connection, several buffers per second
      {1000000, 5, 2500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    events.clear();
    const std::string content = patternBytes(c.size, 17);
    FileBehaviour paced;
    paced.piecePauseMs = 5;
    TestHttpServer server(serveFile(content, paced));
    FakeClock limited;
    Transfer transfer(EngineSettings{999, 5000, &limited});
    std::string path = dir.local("limited-" + std::to_string(c.limit));
    TransferParams p = params(server.url("/limited.bin"), path, c.connections);
    p.speedLimit = c.limit;
    run(transfer, p);
    EXPECT_EQ(readLocal(path), content);
    // size / limit seconds, less the burst of a tenth of a second the bucket
    // starts with; within 10 %.
    double expectedMs = static_cast<double>(c.size) * 1000 / c.limit - 100;
    EXPECT_GE(limited.slept(), expectedMs * 0.9);
    EXPECT_LE(limited.slept(), expectedMs * 1.1);
  }
}

TEST_F(TransferTest, EmptyFileIsCreatedEmpty) {
  const std::string content;
  TestHttpServer server(serveFile(content));
  Transfer transfer(settings);
  run(transfer, params(server.url("/empty.bin"), dir.local("empty.bin"), 5));
  EXPECT_TRUE(localExists(dir.local("empty.bin")));
  EXPECT_EQ(readLocal(dir.local("empty.bin")), "");
  EXPECT_EQ(count(TransferEvent::kConnectionEnded), 1);
}

// A server keeping its connections open serves two files; each request
// goes through `gate` first, which may close the connection unanswered.
class KeepAliveTest : public TransferTest {
 protected:
  void SetUp() override {
    settings.pool = &pool;
    keep.keepAlive = true;
  }
  void serve(std::function<bool(const HttpRequest&)> gate = {}) {
    auto a = serveFile(contentA, keep);
    auto b = serveFile(contentB, keep);
    server = std::make_unique<TestHttpServer>(
        [a, b, gate](const HttpRequest& request, Exchange& exchange) {
          if (gate && !gate(request)) return;
          (request.path == "/a.bin" ? a : b)(request, exchange);
        });
  }
  // Downloads a.bin, then b.bin with another transfer object, as a batch does.
  void downloadBoth() {
    Transfer first(settings);
    run(first, params(server->url("/a.bin"), dir.local("a.bin"), 5));
    Transfer second(settings);
    run(second, params(server->url("/b.bin"), dir.local("b.bin"), 5));
    EXPECT_EQ(readLocal(dir.local("a.bin")), contentA);
    EXPECT_EQ(readLocal(dir.local("b.bin")), contentB);
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::string> found;
    for (const auto& [text, level] : statuses) {
      if (level == StatusLevel::Error || level == StatusLevel::RetryWait) found.push_back(text);
    }
    return found;
  }

  const std::string contentA = patternBytes(100000, 7);
  const std::string contentB = patternBytes(30000, 8);
  FileBehaviour keep;
  ConnectionPool pool;
  std::unique_ptr<TestHttpServer> server;
};

TEST_F(KeepAliveTest, TheNextFileAndRangeGoOutOnKeptConnectionsAndRangesEndWithTheirAnswers) {
  serve();
  downloadBoth();
  auto requests = server->requests();
  std::set<int> connectionsOfA;
  std::set<int> connections;
  for (const HttpRequest& request : requests) {
    EXPECT_NE(request.text.find("\r\nConnection: keep-alive\r\n\r\n"), std::string::npos);
    connections.insert(request.connection);
    if (request.path == "/a.bin") connectionsOfA.insert(request.connection);
  }
  EXPECT_LT(connections.size(), requests.size());
  EXPECT_GT(pool.reused(), 0u);
  // The second file's first request needed no connect.
  auto firstOfB = std::find_if(requests.begin(), requests.end(),
                               [](const HttpRequest& r) { return r.path == "/b.bin"; });
  ASSERT_NE(firstOfB, requests.end());
  EXPECT_FALSE(firstOfB->rangeStart.has_value());
  EXPECT_EQ(connectionsOfA.count(firstOfB->connection), 1u);
  // A ranged request asks exactly for its range, so that its answer ends
  // with it; the range at the file's end stays open-ended.
  std::map<int, int> rangeEnds;  // from -> to, of both files' range events
  for (TransferEvent code : {TransferEvent::kDataRange, TransferEvent::kNextRange}) {
    for (const EventArgs& e : eventsOf(code)) rangeEnds[e.b] = e.c;
  }
  int closed = 0;
  for (const HttpRequest& request : requests) {
    if (!request.rangeStart) continue;
    const std::int64_t size = request.path == "/a.bin" ? 100000 : 30000;
    ASSERT_EQ(rangeEnds.count(static_cast<int>(*request.rangeStart)), 1u) << request.text;
    const int to = rangeEnds[static_cast<int>(*request.rangeStart)];
    if (to < size) {
      EXPECT_EQ(request.rangeEnd.value_or(-1), to - 1) << request.text;
      ++closed;
    } else {
      EXPECT_FALSE(request.rangeEnd.has_value()) << request.text;
    }
  }
  EXPECT_GT(closed, 0);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(KeepAliveTest, AKeptConnectionTheServerClosesIsReplacedAtOnceWithoutARetry) {
  // The server answers one request per connection and closes the
  // connection unanswered when a second one arrives on it, as a server does
  // whose idle time-out ends just as the request comes.
  auto answered = std::make_shared<std::set<int>>();
  auto lock = std::make_shared<std::mutex>();
  serve([answered, lock](const HttpRequest& request) {
    std::lock_guard<std::mutex> guard(*lock);
    return answered->insert(request.connection).second;
  });
  downloadBoth();
  auto requests = server->requests();
  std::set<int> seen;
  int unanswered = 0;
  for (const HttpRequest& request : requests)
    unanswered += seen.insert(request.connection).second ? 0 : 1;
  EXPECT_GT(unanswered, 0);
  // Nothing was reported and nothing waited: the request simply went out
  // again on a new connection.
  EXPECT_EQ(errors(), std::vector<std::string>{});
  EXPECT_EQ(clock.slept(), 0);
}

TEST_F(KeepAliveTest, AConnectionWithBytesBeyondItsAnswerIsNeverReused) {
  // Every answer is followed by bytes its length does not cover: they would
  // stand in front of the next answer on the same connection.
  keep.trailingJunk = 64;
  serve();
  downloadBoth();
  auto requests = server->requests();
  std::set<int> connections;
  for (const HttpRequest& request : requests) connections.insert(request.connection);
  EXPECT_EQ(connections.size(), requests.size());
  EXPECT_EQ(pool.reused(), 0u);
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(TransferTest, StartRefusesInvalidAddresses) {
  Transfer transfer(settings);
  TransferParams p = params("http://host-without-path", dir.local("x"), 1);
  EXPECT_FALSE(transfer.start(p));
  p.url = "ftp://host/x";
  EXPECT_FALSE(transfer.start(p));
  EXPECT_EQ(transfer.taskHandle(), -1);
  EXPECT_EQ(transfer.stopAndSnapshot(), "");
}

}  // namespace
}  // namespace norra::transfer
