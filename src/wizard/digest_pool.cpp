#include "wizard/digest_pool.h"

#include <algorithm>
#include <utility>

#include "platform/gbk_text.h"

namespace norra::wizard {

int defaultDigestThreads() {
  // 0 when the count is not known: one worker then, as on a single core.
  unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 16u));
}

DigestPool::DigestPool(platform::View& view, FileDigest digest, const std::atomic<bool>& stop,
                       std::vector<std::string> paths, int threads)
    : view_(view),
      digest_(std::move(digest)),
      stop_(stop),
      paths_(std::move(paths)),
      results_(paths_.size()),
      done_(new std::atomic<bool>[paths_.size()]) {
  for (std::size_t i = 0; i < paths_.size(); ++i) done_[i].store(false);
  std::size_t wanted = static_cast<std::size_t>(threads < 1 ? defaultDigestThreads() : threads);
  if (wanted > paths_.size()) wanted = paths_.size();
  working_.store(static_cast<int>(wanted));
  for (std::size_t i = 0; i < wanted; ++i) {
    workers_.emplace_back([this] {
      work();
      working_.fetch_sub(1);
      view_.post([] {});  // wakes the destructor's wait
    });
  }
}

DigestPool::~DigestPool() {
  closing_.store(true);
  // A worker ends after the file it is reading, which for a large file takes
  // a second or more: the window is served until every worker has ended.
  while (working_.load() > 0) view_.pumpEvents();
  for (std::thread& worker : workers_) worker.join();
}

void DigestPool::work() {
  for (;;) {
    if (closing_.load() || stop_.load()) return;
    std::size_t index = next_.fetch_add(1);
    if (index >= paths_.size()) return;
    results_[index] = platform::trimSpaces(digest_(paths_[index]));
    done_[index].store(true, std::memory_order_release);
    // Wakes the user-interface thread if it waits in pumpEvents for this.
    view_.post([] {});
  }
}

std::string DigestPool::result(std::size_t index) {
  if (index >= paths_.size()) return {};
  while (!done_[index].load(std::memory_order_acquire)) {
    if (stop_.load()) return {};
    view_.pumpEvents();
  }
  return results_[index];
}

}  // namespace norra::wizard
