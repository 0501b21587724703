#pragma once
// Digests of the files a file list will compare, computed ahead of the
// comparison on a few worker threads, so that hashing a large installation
// uses every core while the user-interface thread keeps serving the window.
//
// Threads: the pool is made, read and destroyed on the user-interface
// thread. Its workers only call the digest function and store results; they
// never touch the view except through View::post, to wake a waiting
// pumpEvents() when a result arrives. Workers take jobs in order, stop early
// when the stop flag (the program's ExitRequested) is set, and are joined by
// the destructor, which serves the window while the last files are read.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/view.h"
#include "wizard/wizard_context.h"

namespace norra::wizard {

/// One worker per core (at least one, at most 16): hashing is one core's
/// work per file (MD5 cannot be split), so files are hashed side by side, as
/// many at once as there are cores; the user-interface thread mostly waits
/// meanwhile. More workers than cores would only fight over them.
int defaultDigestThreads();

class DigestPool {
 public:
  /// Starts hashing `paths` in order with `threads` workers (0: one per
  /// core, defaultDigestThreads()). `view`, `digest` and `stop` are
  /// borrowed and must outlive the pool.
  DigestPool(platform::View& view, FileDigest digest, const std::atomic<bool>& stop,
             std::vector<std::string> paths, int threads = 0);
  ~DigestPool();
  DigestPool(const DigestPool&) = delete;
  DigestPool& operator=(const DigestPool&) = delete;

  /// The digest of job `index` (spaces trimmed), waiting for it while the
  /// view pumps its events. "" when the stop flag ended the wait first or
  /// the file could not be read.
  std::string result(std::size_t index);

  std::size_t size() const { return paths_.size(); }

 private:
  void work();

  platform::View& view_;
  FileDigest digest_;
  const std::atomic<bool>& stop_;
  std::vector<std::string> paths_;
  std::vector<std::string> results_;           // results_[i] written before done_[i]
  std::unique_ptr<std::atomic<bool>[]> done_;  // one flag per job
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> closing_{false};
  std::atomic<int> working_{0};  // workers not yet returned from work()
  std::vector<std::thread> workers_;
};

}  // namespace norra::wizard
