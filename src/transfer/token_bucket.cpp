/*
 * Paces a task's received bytes: take() refills tokens from the clock's elapsed time under the
 * lock, then grants what is on hand or sleeps in short slices until a byte is due, and adjust()
 * corrects the count after a receive.
 */
#include "transfer/token_bucket.h"

#include <algorithm>
#include <cmath>

#include "transfer/transfer.h"

namespace norra::transfer {

TokenBucket::TokenBucket(Clock& clock, int bytesPerSecond)
    : clock_(clock),
      rate_(bytesPerSecond),
      burst_(std::max(1.0, bytesPerSecond / 10.0)),
      tokens_(burst_),
      last_(clock.nowMs()) {}

std::int64_t TokenBucket::take(std::int64_t want, const std::function<bool()>& cancelled) {
  for (;;) {
    int wait;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      refillLocked();
      if (tokens_ >= 1) {
        // Only whole tokens are granted: with 250.7 tokens and want 1000, 250 are taken and 0.7
        // stays.
        std::int64_t granted = std::min<std::int64_t>(want, static_cast<std::int64_t>(tokens_));
        tokens_ -= static_cast<double>(granted);
        return granted;
      }
      // The time until one byte is due, waited in slices of at most 10 ms
      // so that a stop is seen quickly.
      wait = static_cast<int>(std::ceil((1 - tokens_) * 1000 / rate_));
    }
    if (cancelled()) return 0;
    // At 100 bytes per second with 0.2 tokens, the wait is ceil(0.8 * 1000 / 100) = 8 ms.
    clock_.sleepMs(std::clamp(wait, 1, 10));
  }
}

void TokenBucket::adjust(std::int64_t bytes) {
  std::lock_guard<std::mutex> guard(mutex_);
  tokens_ += static_cast<double>(bytes);
}

void TokenBucket::refillLocked() {
  std::int64_t now = clock_.nowMs();
  // Tokens above the burst, given back by adjust(), are left uncut, but last_ still moves so that
  // the time spent there is never credited later.
  if (tokens_ < burst_)
    tokens_ = std::min(burst_, tokens_ + static_cast<double>(now - last_) * rate_ / 1000);
  last_ = now;
}

}  // namespace norra::transfer
