#pragma once
// The byte ranges of one download and the two rules that hand them out: the
// first cut and the assignment (with splitting) for a new connection. Pure
// functions over a table; the task guards the table with its lock.
#include <cstdint>
#include <vector>

namespace norra::transfer {

/// One range: seven 32-bit fields, in the order snapshots store them.
struct ByteRange {
  std::int32_t inUse = 0;
  std::int32_t split = 0;
  std::int32_t owner = 0;
  std::int32_t start = 0;
  std::int32_t length = 0;
  /// Bytes written to the file; never more than length.
  std::int32_t done = 0;
  std::int32_t connection = 0;
};

/// The split unit and connection buffer size.
inline constexpr int kRangeUnit = 20480;

struct RangeTable {
  std::vector<ByteRange> ranges;
  /// A multiple of ten at the first cut, grown by ten as splits need.
  int capacity = 0;
};

/// Cuts a file of `size` bytes into `count` (at least 1) ranges of size ÷
/// count bytes, the last taking the remainder; range 0 goes to `connection`.
RangeTable firstCut(std::int64_t size, int count, int connection);

/// A range for a new connection: the lowest free incomplete range; else the
/// range with the largest remainder (lowest index on a tie) is split and the
/// new connection gets its upper half, appended to the table (entries never
/// move, connections hold them by index). -1 when the largest remainder is
/// under two units (40,960 bytes).
int assignRange(RangeTable& table, int connection);

/// The lowest free incomplete range, now owned by `connection`; -1.
int takeFreeRange(RangeTable& table, int connection);

/// The free range that starts at `position` with nothing written yet and is
/// at most `mostBytes` long, now owned by `connection`; -1 when there is
/// none. For a connection whose
/// answer runs on past its own range: the bytes it brings next are exactly
/// that range's.
int takeRangeAt(RangeTable& table, std::int64_t position, std::int64_t mostBytes, int connection);

}  // namespace norra::transfer
