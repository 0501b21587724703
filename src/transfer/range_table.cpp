/*
 * Builds and hands out the range table of one download. firstCut divides the file into equal
 * ranges and gives range 0 to the starting connection. assignRange gives a later connection a free
 * unfinished range through takeFreeRange, or else the upper half of the range with the most bytes
 * left, appended so that every existing index stays valid. takeRangeAt claims an untouched range
 * that begins exactly where a connection's answer goes on.
 */
#include "transfer/range_table.h"

namespace norra::transfer {

RangeTable firstCut(std::int64_t size, int count, int connection) {
  RangeTable table;
  // A count below 1 becomes 1, so the division never divides by zero and range 0 always exists.
  if (count < 1) count = 1;
  table.ranges.assign(static_cast<std::size_t>(count), ByteRange{});
  std::int64_t each = size / count;
  for (int i = 0; i < count; ++i) {
    table.ranges[i].start = static_cast<std::int32_t>(each * i);
    // Example: size 100 with count 3 gives each = 33 and the ranges 0–33, 33–66 and 66–100; the
    // last range takes the remainder and is 34 long.
    table.ranges[i].length = static_cast<std::int32_t>(i == count - 1 ? size - each * i : each);
  }
  table.ranges[0].inUse = 1;
  table.ranges[0].owner = connection;
  table.ranges[0].connection = connection;
  // Rounds the count up to a multiple of ten: 3 gives 10, 10 stays 10, 11 gives 20.
  table.capacity = (count + 9) / 10 * 10;
  return table;
}

int takeFreeRange(RangeTable& table, int connection) {
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    ByteRange& range = table.ranges[i];
    if (!range.inUse && range.done < range.length) {
      range.inUse = 1;
      range.owner = connection;
      range.connection = connection;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int takeRangeAt(RangeTable& table, std::int64_t position, std::int64_t mostBytes, int connection) {
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    ByteRange& range = table.ranges[i];
    if (!range.inUse && range.done == 0 && range.length > 0 && range.start == position &&
        range.length <= mostBytes) {
      range.inUse = 1;
      range.owner = connection;
      range.connection = connection;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int assignRange(RangeTable& table, int connection) {
  int free = takeFreeRange(table, connection);
  if (free >= 0) return free;
  int widest = -1;
  std::int64_t most = 0;
  for (std::size_t i = 0; i < table.ranges.size(); ++i) {
    std::int64_t remainder =
        static_cast<std::int64_t>(table.ranges[i].length) - table.ranges[i].done;
    // The strict comparison keeps the lowest index on a tie. Because most starts at 0, fully
    // written ranges never win, and widest stays -1 when all ranges are done.
    if (remainder > most) {
      most = remainder;
      widest = static_cast<int>(i);
    }
  }
  // Below two units the halves would leave a range less than one buffer
  // beyond its written bytes; not worth a connection.
  if (widest < 0 || most < 2 * kRangeUnit) return -1;
  ByteRange& old = table.ranges[widest];
  std::int32_t newLength = static_cast<std::int32_t>(most / 2);
  std::int32_t kept = static_cast<std::int32_t>(most - newLength);
  ByteRange fresh;
  fresh.inUse = 1;
  fresh.owner = connection;
  fresh.connection = connection;
  fresh.start = old.start + old.done + kept;
  fresh.length = newLength;
  // Example: start 0, done 10,000 and length 60,000 give most 50,000, kept 25,000 and newLength
  // 25,000. The old range shrinks to 35,000 bytes and the fresh range starts at 35,000, so the two
  // still cover the old span.
  old.length = old.done + kept;
  old.split = 1;
  table.ranges.push_back(fresh);
  if (static_cast<int>(table.ranges.size()) > table.capacity) table.capacity += 10;
  return static_cast<int>(table.ranges.size()) - 1;
}

}  // namespace norra::transfer
