// Throughput of turning a server answer into records: unscrambling a 5 MB
// body (with and without the 1 ms pause before each 10,000-byte block that
// keeps the updater from hogging the machine) and splitting it into its
// 20,000 records. Prints MB/s; run through scripts/bench or directly:
//   build/host/norra-answer-bench
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "protocol/answer.h"
#include "protocol/requests.h"
#include "protocol/scramble.h"

namespace {

using Clock = std::chrono::steady_clock;

// A file-list answer of 20,000 records of about 250 bytes each (5 MB).
std::string makeAnswer() {
  using norra::protocol::kFieldSeparator;
  using norra::protocol::kSectionSeparator;
  // The body starts with "1", then three header sections ("20000", "9", "1") and one more section
  // separator that opens the column rows.
  std::string text = "1";
  for (const char* header : {"20000", "9", "1"}) text += std::string(kSectionSeparator) + header;
  text += kSectionSeparator;
  const char* columns[] = {"id",       "文件名",   "尺寸", "版本",      "发布日期",
                           "文件说明", "下载地址", "md5",  "支持库说明"};
  for (int i = 0; i < 9; ++i) {
    if (i > 0) text += kFieldSeparator;
    // Each of the nine column rows has three "|" parts (name, 80, 0), and the rows are joined by
    // the field separator.
    text += std::string(columns[i]) + "|80|0";
  }
  // Each record is its own section with nine fields joined by the field separator, matching the
  // nine column rows.
  for (int record = 0; record < 20000; ++record) {
    std::string n = std::to_string(record);
    text += kSectionSeparator;
    const std::string fields[] = {n,
                                  "库文件" + n + ".fne",
                                  "123456",
                                  "5.1",
                                  "2026-11-20",
                                  "这是一个用于测试的支持库文件说明文字，长度和真实的说明差不多。" +
                                      n + " (a description of about the length of a real one)",
                                  "file/lib/5.1/lib/库文件" + n + ".fne",
                                  "0123456789abcdef0123456789abcdef",
                                  "支持库说明" + n};
    for (int i = 0; i < 9; ++i) {
      if (i > 0) text += kFieldSeparator;
      text += fields[i];
    }
  }
  return text;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  std::string text = makeAnswer();
  // The scrambled size is the one measured, so the MB/s figures below are per byte of the
  // scrambled body.
  std::string body = norra::protocol::scrambleBytes(text);
  double megabytes = static_cast<double>(body.size()) / 1e6;
  // Nothing ever sets this flag, so every unscramble runs to the end of the body.
  std::atomic<bool> exit{false};
  std::printf("answer: %.2f MB, 20000 records\n", megabytes);

  const int runs = 5;
  // Starting at 1e9 seconds lets the first run's time replace each slot; after that, each slot
  // keeps the fastest of the five runs.
  double best[3] = {1e9, 1e9, 1e9};
  for (int run = 0; run < runs; ++run) {
    auto t0 = Clock::now();
    std::string paused = norra::protocol::descrambleAnswer(body, exit);
    auto t1 = Clock::now();
    // An empty callback is passed instead of the default, and this timing is reported as the run
    // without pauses.
    std::string unpaused = norra::protocol::descrambleAnswer(body, exit, [](auto) {});
    auto t2 = Clock::now();
    norra::protocol::ServerRecordSet set = norra::protocol::splitAnswer(unpaused);
    auto t3 = Clock::now();
    // Both unscrambled copies must equal the original text before any time counts; a mismatch
    // exits with 1 and prints no figures.
    if (paused != text || unpaused != text || set.records.size() != 20000) {
      std::fprintf(stderr, "wrong result\n");
      return 1;
    }
    best[0] = std::min(best[0], seconds(t1 - t0));
    best[1] = std::min(best[1], seconds(t2 - t1));
    best[2] = std::min(best[2], seconds(t3 - t2));
  }
  std::printf("%-44s %8.1f MB/s (%.3f s)\n",
              "unscramble, 1 ms pause per 10,000 bytes:", megabytes / best[0], best[0]);
  std::printf("%-44s %8.1f MB/s (%.3f s)\n", "unscramble, no pauses:", megabytes / best[1],
              best[1]);
  std::printf("%-44s %8.1f MB/s (%.3f s)\n", "split into records:", megabytes / best[2], best[2]);
  // Times are added before dividing: 5 MB with 1.0 s plus 0.25 s gives 4.0 MB/s.
  std::printf("%-44s %8.1f MB/s\n",
              "unscramble (paused) + split:", megabytes / (best[0] + best[2]));
  return 0;
}
