#pragma once
// The one byte range a file request may ask for ("Range: bytes=..."), decided
// before any byte is sent.
#include <cstdint>
#include <string_view>

namespace norra::server {

struct RangeDecision {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;  ///< first byte sent
  std::uint64_t last = 0;   ///< last byte sent (inclusive); meaningful for Partial
};

/// Decides how to answer a request for a file of `size` bytes with the given
/// Range header value (empty when there is none):
/// - no header, another unit, several ranges, or a malformed value: Whole
///   (ignoring a Range header is always allowed);
/// - "a-", "a-b" (b cut to the end) and "-n" (the last n bytes): Partial;
/// - a start at or past the end, or "-0": Unsatisfiable (416).
RangeDecision decideRange(std::string_view header, std::uint64_t size);

}  // namespace norra::server
