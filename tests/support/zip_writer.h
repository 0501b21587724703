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
  /// "Version made by": the host system in the high byte (0 MS-DOS, 3 Unix).
  std::uint16_t madeBy = 20;
  /// External attributes; made on Unix, st_mode in the high half.
  std::uint32_t externalAttributes = 0;
  /// Extra fields, stored in the central directory and the local header.
  std::string extra = {};
};

/// The records the archive ends with.
enum class ZipRecords {
  Classic,  ///< 16- and 32-bit counts, sizes and offsets
  /// Every size, offset and count is 0xFFFF or 0xFFFFFFFF in the classic
  /// fields, the true values in ZIP64 extra fields and a ZIP64 end record
  /// with its locator (what an archive past 4 GiB or 65,535 entries needs).
  Zip64,
};

/// Raw bytes of a ZIP extra field: tag, length, data.
std::string zipExtraField(std::uint16_t tag, const std::string& data);

/// The archive's bytes: local headers and data, the central directory, the
/// end record.
std::string makeZip(const std::vector<ZipFixtureEntry>& entries,
                    ZipRecords records = ZipRecords::Classic);

/// The CRC-32 of `data`, as ZIP records it.
std::uint32_t crc32Of(const std::string& data);

/// Raw deflate of `data` (no zlib header), as ZIP stores it.
std::string rawDeflate(const std::string& data);

}  // namespace norra::testing
