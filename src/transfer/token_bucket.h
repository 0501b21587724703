#pragma once
// The engine's own header, not public API: the speed limit of one task.
// One token bucket for all the task's connections. Bytes (tokens) flow in
// at the limit per second and are held up to a tenth of a second's worth
// (at least one byte), so the long-run rate is the limit however the bytes
// are shared between connections and however many a receive brings; the
// short burst keeps the pace even at 10 KB/s.
//
// Threads: called from the task's connection threads; its own lock guards
// the tokens and the time of the last refill. Time comes from the task's
// clock, which must outlive the bucket.
#include <cstdint>
#include <functional>
#include <mutex>

namespace norra::transfer {

class Clock;

class TokenBucket {
 public:
  /// A bucket that starts full (one burst). `bytesPerSecond` must be
  /// positive.
  TokenBucket(Clock& clock, int bytesPerSecond);

  /// Waits until at least one byte may be received and takes from 1 to
  /// `want` bytes. The wait sleeps through the clock in slices of at most
  /// 10 ms and asks `cancelled` before each; 0 once it says so.
  std::int64_t take(std::int64_t want, const std::function<bool()>& cancelled);

  /// Gives back bytes taken but not received, or (negative) charges bytes
  /// that arrived without being taken, such as those behind a header.
  /// Bytes given back are not cut to the burst: they were allowed when
  /// taken, and losing them while the receive waited is what would put the
  /// rate below the limit.
  void adjust(std::int64_t bytes);

 private:
  void refillLocked();

  Clock& clock_;
  const double rate_;
  const double burst_;
  std::mutex mutex_;
  // Guarded by mutex_.
  double tokens_;
  std::int64_t last_;
};

}  // namespace norra::transfer
