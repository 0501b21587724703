#pragma once
// A small ZIP writer for tests: builds archives entry by entry, with every
// field open to tampering, so a test can make the hostile archives an update
// server might send (wrong CRC, wrong sizes, names that leave the folder).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norra::testing {

struct ZipFixtureEntry {
  std::string name;  ///< as stored (GBK unless utf8Name)
  std::string data;
  bool deflate = false;
  bool utf8Name = false;  ///< sets the UTF-8 name flag (bit 11)
  // Overrides of what the writer would store (the central directory and the
  // local header alike).
  std::optional<std::uint32_t> crc = std::nullopt;
  std::optional<std::uint32_t> size = std::nullopt;
};

/// The archive's bytes: local headers and data, the central directory, the
/// end record.
std::string makeZip(const std::vector<ZipFixtureEntry>& entries);

/// Raw deflate of `data` (no zlib header), as ZIP stores it.
std::string rawDeflate(const std::string& data);

}  // namespace norra::testing
