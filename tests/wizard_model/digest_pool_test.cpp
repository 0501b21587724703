// The comparison's digest pool against the in-memory view: results in job
// order, and a window that is served while the pool waits for its workers.
#include "wizard/digest_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_view.h"
#include "wizard/main_window_layout.h"

namespace norra::wizard {
namespace {

using namespace std::chrono_literals;

TEST(DigestPool, GivesEachJobItsOwnDigestWhateverWorkerTookIt) {
  platform::MemoryView view{mainWindowLayout()};
  std::atomic<bool> stop{false};
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) paths.push_back("f" + std::to_string(i));
  DigestPool pool(view, [](const std::string& path) { return " md5-" + path + " "; }, stop,
                  paths, 3);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(pool.result(i), "md5-" + paths[i]);
  }
  EXPECT_EQ(pool.result(paths.size()), "");
}

// Ending the comparison early (the user left, a list disagreed) while a
// worker still reads a large file: the window is served until it ends.
TEST(DigestPool, ServesTheWindowWhileItWaitsForAWorkerToEnd) {
  platform::MemoryView view{mainWindowLayout()};
  std::atomic<bool> stop{false};
  std::promise<void> reading;
  std::atomic<bool> servedWhileReading{false};
  {
    DigestPool pool(
        view,
        [&](const std::string&) {
          // The read of a large file, which ends only once the window has
          // taken the work it was handed (or gives up after 5 s).
          auto served = std::make_shared<std::promise<void>>();
          view.post([served] { served->set_value(); });
          reading.set_value();
          servedWhileReading = served->get_future().wait_for(5s) == std::future_status::ready;
          return std::string("digest");
        },
        stop, {"big.bin", "next.bin"}, 1);
    reading.get_future().wait();
  }
  EXPECT_TRUE(servedWhileReading.load());
}

}  // namespace
}  // namespace norra::wizard
