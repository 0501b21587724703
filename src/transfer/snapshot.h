#pragma once
// The snapshot of a download: the byte array a stop hands back and a resume
// starts from. All integers are 32-bit little-endian: a 16-byte head (range
// count, capacity, file size, an unused word), capacity x 28 bytes of range
// entries, seven target words (string offsets), 24 bytes of address, 52
// bytes kept for the other protocols, the file size, the strings, and a
// CRC-16/ARC of everything before it. Pure functions, no I/O.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transfer/http.h"
#include "transfer/range_table.h"

namespace norra::transfer {

/// What a sound snapshot holds.
struct SnapshotContents {
  /// In table order; only split, start, length and done are restored.
  std::vector<ByteRange> ranges;
  int capacity = 0;
  std::int64_t fileSize = 0;
  /// Everything but the proxy, which a snapshot does not keep.
  HttpTarget target;
};

/// The snapshot of a task: its range table (`capacity` entries, unused ones
/// zero), its file size (a negative size is stored as 0) and its target.
std::string encodeSnapshot(const std::vector<ByteRange>& ranges, int capacity,
                           std::int64_t fileSize, const HttpTarget& target);

/// Reads a snapshot back. Nothing when the checksum does not match, the
/// layout does not fit the bytes, the ranges do not cover the file exactly
/// once, or the target has no request path, host or usable address.
std::optional<SnapshotContents> decodeSnapshot(const std::string& bytes);

}  // namespace norra::transfer
