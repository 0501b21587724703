/*
 * Builds ZIP archive bytes in memory, using zlib for raw deflate and CRC-32. makeZip writes each
 * entry's local header and data into one buffer and its central directory record into another. It
 * then appends the directory after the data and closes with the end records; the little-endian put
 * helpers write every field. Crc and size overrides go into both headers as given. In ZIP64 mode
 * the classic fields hold 0xFFFFFFFF or 0xFFFF, and the true values move into 0x0001 extra fields
 * and a ZIP64 end record with its locator.
 */
#include "support/zip_writer.h"

#include <zlib.h>

namespace norra::testing {
namespace {

// Little-endian; bits above the low 16 are dropped.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

std::string rawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits make zlib write a raw stream with no header or trailer. The buffer sized
  // by deflateBound lets one Z_FINISH call finish it, and total_out gives the length.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::uint32_t crc32Of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// The length field is the data size cut to 16 bits by put16.
std::string zipExtraField(std::uint16_t tag, const std::string& data) {
  std::string field;
  put16(field, tag);
  put16(field, static_cast<std::uint32_t>(data.size()));
  return field + data;
}

std::string makeZip(const std::vector<ZipFixtureEntry>& entries, ZipRecords records) {
  const bool zip64 = records == ZipRecords::Zip64;
  const std::uint32_t saturated = 0xFFFFFFFF;
  std::string body, directory;
  for (const ZipFixtureEntry& entry : entries) {
    std::string packed = entry.deflate ? rawDeflate(entry.data) : entry.data;
    // Overrides replace only what the headers store; the stored bytes stay as computed, so a test
    // can make the two disagree.
    std::uint32_t crc = entry.crc.value_or(
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size()))));
    std::uint32_t size = entry.size.value_or(static_cast<std::uint32_t>(entry.data.size()));
    std::uint32_t flags = entry.utf8Name ? 0x0800 : 0;
    std::uint32_t method = entry.deflate ? 8 : 0;
    std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    std::string localExtra = entry.extra, centralExtra = entry.extra;
    // The field order follows the saturated fields: uncompressed size, compressed size, offset.
    // The local field holds the two sizes (4+16 = 20 bytes). The central field reuses that buffer
    // with the offset appended (4+24 = 28 bytes).
    if (zip64) {
      std::string sizes;
      put64(sizes, size);
      put64(sizes, packed.size());
      localExtra = zipExtraField(0x0001, sizes) + localExtra;
      put64(sizes, offset);
      centralExtra = zipExtraField(0x0001, sizes) + centralExtra;
    }

    put32(body, 0x04034b50);
    // Version needed to extract: 45 for ZIP64, 20 otherwise.
    put16(body, zip64 ? 45 : 20);
    put16(body, flags);
    put16(body, method);
    put32(body, 0);  // time and date
    put32(body, crc);
    put32(body, zip64 ? saturated : static_cast<std::uint32_t>(packed.size()));
    put32(body, zip64 ? saturated : size);
    put16(body, static_cast<std::uint32_t>(entry.name.size()));
    put16(body, static_cast<std::uint32_t>(localExtra.size()));
    body += entry.name;
    body += localExtra;
    body += packed;

    put32(directory, 0x02014b50);
    put16(directory, entry.madeBy);
    put16(directory, zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, zip64 ? saturated : static_cast<std::uint32_t>(packed.size()));
    put32(directory, zip64 ? saturated : size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, static_cast<std::uint32_t>(centralExtra.size()));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, entry.externalAttributes);
    put32(directory, zip64 ? saturated : offset);
    directory += entry.name;
    directory += centralExtra;
  }
  // The central directory starts right after the last entry's data, at offset body.size().
  std::string archive = body + directory;
  if (zip64) {
    // The locator below points back to this offset of the ZIP64 end record.
    const std::uint64_t record = archive.size();
    put32(archive, 0x06064b50);
    // 44 = 2+2 versions, 4+4 disk numbers, 8+8 entry counts, 8 directory size, 8 directory offset.
    put64(archive, 44);  // the record's size after this field
    put16(archive, 45);
    put16(archive, 45);
    put32(archive, 0);  // this disk
    put32(archive, 0);  // the directory's disk
    put64(archive, entries.size());
    put64(archive, entries.size());
    put64(archive, directory.size());
    put64(archive, body.size());
    put32(archive, 0x07064b50);  // the locator
    put32(archive, 0);
    put64(archive, record);
    put32(archive, 1);  // disks in all
  }
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  // 0xFFFF tells readers to take the count from the ZIP64 record.
  std::uint32_t count = zip64 ? 0xFFFF : static_cast<std::uint32_t>(entries.size());
  put16(archive, count);
  put16(archive, count);
  put32(archive, zip64 ? saturated : static_cast<std::uint32_t>(directory.size()));
  put32(archive, zip64 ? saturated : static_cast<std::uint32_t>(body.size()));
  // With no archive comment, the classic end record is the archive's final 22 bytes.
  put16(archive, 0);
  return archive;
}

}  // namespace norra::testing
