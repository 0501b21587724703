#pragma once
// A user-interface thread without any window, for the services below the
// wizard: work handed over from any thread waits in a queue until the test's
// thread pumps it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/ui_thread.h"

namespace norra::testing {

class QueueUiThread final : public platform::UiThread {
 public:
  void post(std::function<void()> work) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }
  void invoke(std::function<void()> work) override {
    if (std::this_thread::get_id() == owner_) {
      work();
      return;
    }
    std::promise<void> done;
    post([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }
  void pumpEvents() override {
    if (runPending() == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !queue_.empty(); });
    }
  }
  void pumpPendingEvents() override {
    runPending();
    ++pendingPumps;
  }
  /// How often a long job asked to run what was pending.
  int pendingPumps = 0;

 private:
  int runPending() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work.swap(queue_);
    }
    for (auto& item : work) item();
    return static_cast<int>(work.size());
  }

  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace norra::testing
