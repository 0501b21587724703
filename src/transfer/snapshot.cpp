/*
 * Writes and reads the snapshot layout. encodeSnapshot lays out the head, every range slot up to
 * capacity, the target words, the address block, the reserved bytes, the file size and the
 * NUL-terminated strings, then appends a CRC-16/ARC. parseSnapshot checks the checksum, the head
 * and that the ranges tile the file exactly; decodeSnapshot and readSnapshot both build on it.
 */
#include "transfer/snapshot.h"

#include <algorithm>
#include <string_view>

#include "transfer/transfer.h"

namespace norra::transfer {
namespace {

constexpr std::size_t kHead = 16;
constexpr std::size_t kRangeBytes = 28;
// The part between the range slots and the strings: seven target words (28 bytes), the address
// block (24), the reserved bytes (52) and the trailing file size (4).
constexpr std::size_t kFixedTail = 28 + 24 + 52 + 4;

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the little-endian word at `at`; the caller must already know that four bytes lie there.
std::uint32_t get32(const std::string& in, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return value;
}

// A snapshot checked for its checksum and layout, with its ranges.
struct ParsedSnapshot {
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int32_t size = 0;
  std::vector<ByteRange> ranges;
  std::size_t targetAt = 0;
};

std::optional<ParsedSnapshot> parseSnapshot(const std::string& bytes) {
  // The smallest snapshot is a head, the fixed tail and the two checksum bytes, with no range
  // slots.
  if (bytes.size() < kHead + kFixedTail + 2) return std::nullopt;
  // The checksum covers everything but its own two trailing bytes, which are stored low byte
  // first.
  std::string_view body(bytes.data(), bytes.size() - 2);
  std::uint16_t stored =
      static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[bytes.size() - 2]) |
                                 static_cast<unsigned char>(bytes[bytes.size() - 1]) << 8);
  if (crc16Arc(body) != stored) return std::nullopt;
  ParsedSnapshot parsed;
  parsed.count = static_cast<std::int32_t>(get32(bytes, 0));
  parsed.capacity = static_cast<std::int32_t>(get32(bytes, 4));
  parsed.size = static_cast<std::int32_t>(get32(bytes, 8));
  // Capacity must be at least count, so every counted entry lies inside the stored slots.
  if (parsed.count < 0 || parsed.capacity < parsed.count || parsed.size < 0) return std::nullopt;
  // The product is taken in 64 bits, so a huge capacity cannot wrap around and pass this size
  // check.
  if (static_cast<std::uint64_t>(parsed.capacity) * kRangeBytes + kHead + kFixedTail >
      body.size()) {
    return std::nullopt;
  }
  // Split ranges are appended to the table, so in start order the ranges
  // must follow each other without gaps or overlaps and end at the file
  // size; anything else would write outside the file.
  for (std::int32_t i = 0; i < parsed.count; ++i) {
    // Entry fields are read at offsets 4 (split), 12 (start), 16 (length) and 20 (done); inUse,
    // owner and connection are not read back.
    std::size_t at = kHead + i * kRangeBytes;
    ByteRange range;
    range.split = static_cast<std::int32_t>(get32(bytes, at + 4));
    range.start = static_cast<std::int32_t>(get32(bytes, at + 12));
    range.length = static_cast<std::int32_t>(get32(bytes, at + 16));
    range.done = static_cast<std::int32_t>(get32(bytes, at + 20));
    if (range.start < 0 || range.length < 0 || range.done < 0 || range.done > range.length)
      return std::nullopt;
    parsed.ranges.push_back(range);
  }
  std::vector<ByteRange> ordered = parsed.ranges;
  std::sort(ordered.begin(), ordered.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  // Example: ranges (0,50) and (50,50), in either table order, pass for size 100. A range at 60
  // after one that ends at 50 leaves a gap and fails. A size of 90 also fails the final check.
  std::int64_t next = 0;
  for (const ByteRange& range : ordered) {
    if (range.start != next) return std::nullopt;
    next = static_cast<std::int64_t>(range.start) + range.length;
  }
  if (next != parsed.size) return std::nullopt;
  // The target words begin after all capacity slots, not after the counted entries, matching
  // encodeSnapshot.
  parsed.targetAt = kHead + parsed.capacity * kRangeBytes;
  return parsed;
}

// The NUL-terminated string at `offset`, when it lies inside the body.
std::optional<std::string> stringAt(const std::string& bytes, std::uint32_t offset) {
  // Offset 0 means the string was never set, and it reads back as empty.
  if (offset == 0) return std::string();
  // The string and its NUL must lie before the two checksum bytes.
  std::size_t end = bytes.size() - 2;
  if (offset >= end) return std::nullopt;
  std::size_t nul = bytes.find('\0', offset);
  if (nul == std::string::npos || nul >= end) return std::nullopt;
  return bytes.substr(offset, nul - offset);
}

}  // namespace

std::string encodeSnapshot(const std::vector<ByteRange>& ranges, int capacity,
                           std::int64_t fileSize, const HttpTarget& target) {
  std::string out;
  put32(out, static_cast<std::uint32_t>(ranges.size()));
  put32(out, static_cast<std::uint32_t>(capacity));
  put32(out, static_cast<std::uint32_t>(fileSize < 0 ? 0 : fileSize));
  put32(out, 0);
  for (int i = 0; i < capacity; ++i) {
    // Slots past the table's entries are written as zeros, so the layout always holds capacity
    // entries.
    ByteRange range = i < static_cast<int>(ranges.size()) ? ranges[i] : ByteRange{};
    for (std::int32_t word : {range.inUse, range.split, range.owner, range.start, range.length,
                              range.done, range.connection}) {
      put32(out, static_cast<std::uint32_t>(word));
    }
  }
  // The strings follow the fixed part in this order: host, request path,
  // referer, user agent, extra line (each only when set).
  std::size_t stringsAt = kHead + capacity * kRangeBytes + kFixedTail;
  std::string strings;
  // Empty text gets offset 0 and takes no space. Other text gets an absolute offset in the whole
  // snapshot, counted from where the strings begin after the fixed tail.
  auto place = [&](const std::string& text) -> std::uint32_t {
    if (text.empty()) return 0;
    std::uint32_t offset = static_cast<std::uint32_t>(stringsAt + strings.size());
    strings += text;
    strings += '\0';
    return offset;
  };
  std::uint32_t host = place(target.host);
  std::uint32_t path = place(target.requestPath);
  std::uint32_t referer = place(target.referer);
  std::uint32_t agent = place(target.userAgent);
  std::uint32_t extra = place(target.extraLine);
  // Proxy (not stored), request path, host, referer, user agent, reserved,
  // extra line.
  for (std::uint32_t word : {0u, path, host, referer, agent, 0u, extra}) put32(out, word);
  // The address block is the family word, 16 address bytes, 2 port bytes (low byte first) and 2
  // zero bytes, 24 bytes in all.
  put32(out, 2);  // IPv4.
  // At most 15 characters are kept, so the 16-byte field always ends in a NUL.
  std::string address = target.resolvedAddress.substr(0, 15);
  address.resize(16, '\0');
  out += address;
  out += static_cast<char>(target.port & 0xFF);
  out += static_cast<char>(target.port >> 8);
  out += std::string(2, '\0');
  out += std::string(52, '\0');
  put32(out, static_cast<std::uint32_t>(fileSize < 0 ? 0 : fileSize));
  out += strings;
  // The checksum covers every byte written so far, the strings included.
  std::uint16_t crc = crc16Arc(out);
  out += static_cast<char>(crc & 0xFF);
  out += static_cast<char>(crc >> 8);
  return out;
}

std::optional<SnapshotContents> decodeSnapshot(const std::string& bytes) {
  auto parsed = parseSnapshot(bytes);
  if (!parsed) return std::nullopt;
  std::size_t at = parsed->targetAt;
  // The word offsets mirror the order of writing: 4 request path, 8 host, 12 referer, 16 user
  // agent, 24 extra line. Words 0 and 20 are not read.
  auto path = stringAt(bytes, get32(bytes, at + 4));
  auto host = stringAt(bytes, get32(bytes, at + 8));
  auto referer = stringAt(bytes, get32(bytes, at + 12));
  auto agent = stringAt(bytes, get32(bytes, at + 16));
  auto extra = stringAt(bytes, get32(bytes, at + 24));
  if (!path || !host || !referer || !agent || !extra || path->empty() || host->empty())
    return std::nullopt;
  // The address follows the seven target words and the family word, at 32 through 47; the port
  // sits at 48 and 49.
  std::string address = bytes.substr(at + 28 + 4, 16);
  address = address.substr(0, address.find('\0'));
  std::uint16_t port = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 48]) |
                                                  static_cast<unsigned char>(bytes[at + 49]) << 8);
  // An address that isDottedIpv4 rejects, or port 0, makes the whole snapshot unusable.
  if (!isDottedIpv4(address) || port == 0) return std::nullopt;
  SnapshotContents contents;
  contents.target.requestPath = *path;
  contents.target.host = *host;
  contents.target.referer = *referer;
  contents.target.userAgent = *agent;
  contents.target.extraLine = *extra;
  contents.target.resolvedAddress = address;
  contents.target.port = port;
  // Only the fields parseSnapshot read come back; inUse, owner and connection are left at zero.
  contents.ranges = std::move(parsed->ranges);
  contents.capacity = parsed->capacity;
  contents.fileSize = parsed->size;
  return contents;
}

std::optional<SnapshotSummary> readSnapshot(const std::string& snapshot) {
  auto parsed = parseSnapshot(snapshot);
  if (!parsed) return std::nullopt;
  SnapshotSummary summary;
  summary.fileSize = parsed->size;
  for (const ByteRange& range : parsed->ranges) {
    summary.ranges.push_back({range.start, range.length, range.done});
    // bytesWritten is the sum of done over every counted range.
    summary.bytesWritten += range.done;
  }
  return summary;
}

}  // namespace norra::transfer
