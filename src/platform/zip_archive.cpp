#include "platform/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/device_name.h"
#include "platform/gbk_text.h"
#include "platform/text_encoding.h"

namespace norra::platform {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kUnicodePathTag = 0x7075;  // Info-ZIP Unicode Path
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;
// The host system in the high byte of "version made by".
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostOsX = 19;
// Unix file types in the high half of the external attributes.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegular = 0100000;
constexpr std::uint32_t kUnixLink = 0120000;
// Deflate cannot expand data by more than about 1,032 to 1; an entry that
// claims more than that for its compressed bytes is a bomb, refused before
// any memory is taken for it.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

std::uint16_t read16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t read32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read16(bytes, at)) |
         static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

std::uint64_t read64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(read32(bytes, at)) |
         static_cast<std::uint64_t>(read32(bytes, at + 4)) << 32;
}

struct Entry {
  std::string name;  // GBK, as checked
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;
  std::uint64_t dataOffset = 0;
  bool folder = false;
  /// The permission bits recorded for a file made on Unix.
  std::optional<std::uint32_t> permissions;
};

ZipResult fail(std::string reason) {
  ZipResult result;
  result.error = std::move(reason);
  return result;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The data of the first extra field with `tag`, or nothing. Extra fields are
// (tag, length, data) blocks; a block that overruns the area ends the walk.
std::optional<std::string_view> findExtra(std::string_view extra, std::uint16_t tag) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t length = read16(extra, at + 2);
    if (at + 4 + length > extra.size()) break;
    if (read16(extra, at) == tag) return extra.substr(at + 4, length);
    at += 4 + length;
  }
  return std::nullopt;
}

// The code point of the UTF-8 sequence at `at` and its length, or nothing
// for a sequence that is not valid UTF-8 (overlong, surrogate, past U+10FFFF,
// cut short).
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view text, std::size_t at) {
  auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return std::nullopt;
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair<char32_t, std::size_t>{point, length};
}

bool isUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    auto sequence = utf8At(text, at);
    if (!sequence) return false;
    at += sequence->second;
  }
  return true;
}

// A name read as UTF-8 becomes GBK whole, or the reason it cannot.
std::string utf8Name(std::string_view utf8, std::string& gbk) {
  if (!isUtf8(utf8)) return "ZIP文件中的文件名不是有效的UTF-8：" + utf8ToGbk(utf8);
  if (std::optional<std::string> converted = utf8ToGbkExact(utf8)) {
    gbk = std::move(*converted);
    return {};
  }
  // Said with the first character GBK lacks, since the name itself can
  // only be shown with "?" in its place.
  std::string character;
  for (std::size_t at = 0; at < utf8.size();) {
    auto [point, length] = *utf8At(utf8, at);
    if (!utf8ToGbkExact(utf8.substr(at, length))) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
      character = code;
      break;
    }
    at += length;
  }
  return "ZIP文件中的文件名含有GBK无法表示的字符（" + character + "）：" + utf8ToGbk(utf8);
}

// Decodes an entry's name by what the archive says of it; `gbk` receives the
// name, the result is the reason it has none, or "".
// The UTF-8 flag (bit 11) settles it first. Without it, an Info-ZIP Unicode
// Path extra field (0x7075, version 1) gives the UTF-8 name when its CRC-32
// matches the stored name: Info-ZIP on Windows writes one beside the OEM
// name, and a CRC that does not match means a later tool renamed the entry,
// so the stored name wins. A name made on Unix (host 3) or OS X (19) is read
// as UTF-8 when it is valid UTF-8, because Info-ZIP, bsdtar and 7-Zip store a
// Linux name's bytes as they are, without the flag, and Linux names are UTF-8
// today; bytes that are not UTF-8 there come from a legacy locale and are
// taken as GBK. Every other host (0 MS-DOS/FAT, 10 NTFS, 14 VFAT...) wrote
// the OEM code page of its Windows, which for our packages, made on Chinese
// Windows, is GBK (code page 936).
std::string decodeName(std::string_view raw, std::uint16_t flags, unsigned host,
                       std::string_view extra, std::string& gbk) {
  if (flags & kUtf8NameFlag) return utf8Name(raw, gbk);
  if (std::optional<std::string_view> unicode = findExtra(extra, kUnicodePathTag);
      unicode && unicode->size() >= 5 && (*unicode)[0] == 1 &&
      read32(*unicode, 1) ==
          static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(raw.data()),
                                           static_cast<uInt>(raw.size())))) {
    return utf8Name(unicode->substr(5), gbk);
  }
  if ((host == kHostUnix || host == kHostOsX) && isUtf8(raw)) return utf8Name(raw, gbk);
  gbk.assign(raw);
  return {};
}

bool isSeparator16(char16_t c) { return c == u'/' || c == u'\\'; }

bool isSafePart(const std::u16string& part) {
  if (part.empty() || part == u"." || part == u"..") return false;
  if (part.back() == u'.' || part.back() == u' ') return false;
  // Exact: the part came from GBK that converted both ways.
  return !isWindowsDeviceName(utf16ToGbk(part));
}

// The check of a name as the file system writes it: characters, not bytes,
// so that no byte of a two-byte character counts as a separator and no
// separator hides inside one.
bool isSafeWideName(const std::u16string& name) {
  if (name.empty() || isSeparator16(name.front())) return false;
  std::u16string part;
  bool lastWasSeparator = false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u':' || c == u'<' || c == u'>' || c == u'"' || c == u'|' ||
        c == u'?' || c == u'*') {
      return false;
    }
    if (isSeparator16(c)) {
      if (!isSafePart(part)) return false;
      part.clear();
      lastWasSeparator = true;
      continue;
    }
    part += c;
    lastWasSeparator = false;
  }
  return lastWasSeparator || isSafePart(part);
}

// The local path of a checked name below `folder`, with "\" separators.
std::string localTarget(const std::string& folder, std::string name) {
  for (std::size_t at = 0; at < name.size(); at += gbkCharacterWidth(name, at)) {
    if (name[at] == '/') name[at] = '\\';
  }
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return folder + "\\" + name;
}

std::string folderOf(const std::string& path) {
  std::size_t at = 0, last = std::string::npos;
  for (; at < path.size(); at += gbkCharacterWidth(path, at)) {
    if (path[at] == '\\') last = at;
  }
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Where the central directory lies and how many entries it holds, from the
// end record and, when the archive has them, the ZIP64 end record and its
// locator, which sit just before the end record.
struct Directory {
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t limit = 0;  // where the directory must end by
};

std::string findDirectory(std::string_view archive, Directory& directory) {
  if (archive.size() < kEndSize) return "不是ZIP文件（文件过短）";
  std::size_t end = std::string::npos;
  std::size_t lowest = archive.size() > kEndSize + 65535 ? archive.size() - kEndSize - 65535 : 0;
  for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
    if (read32(archive, at) == kEndSignature &&
        at + kEndSize + read16(archive, at + 20) <= archive.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return "不是ZIP文件（找不到目录结尾）";
  std::uint32_t disk = read16(archive, end + 4), directoryDisk = read16(archive, end + 6);
  std::uint64_t entriesHere = read16(archive, end + 8);
  directory.count = read16(archive, end + 10);
  directory.size = read32(archive, end + 12);
  directory.offset = read32(archive, end + 16);
  directory.limit = end;
  // A ZIP64 archive (past 65,535 entries or 4 GiB, or made so on purpose)
  // keeps the true numbers in the ZIP64 end record; the classic one then
  // holds 0xFFFF or 0xFFFFFFFF, or a copy. Without a locator the classic
  // numbers are the numbers, 65,535 entries included.
  if (end >= kZip64LocatorSize &&
      read32(archive, end - kZip64LocatorSize) == kZip64LocatorSignature) {
    std::size_t locator = end - kZip64LocatorSize;
    std::uint64_t record = read64(archive, locator + 8);
    if (read32(archive, locator + 4) != 0 || read32(archive, locator + 16) > 1) {
      return "不支持分卷ZIP文件";
    }
    if (locator < kZip64EndSize || record > locator - kZip64EndSize ||
        read32(archive, static_cast<std::size_t>(record)) != kZip64EndSignature) {
      return "ZIP文件已损坏（找不到ZIP64目录结尾）";
    }
    std::size_t at = static_cast<std::size_t>(record);
    disk = read32(archive, at + 16);
    directoryDisk = read32(archive, at + 20);
    entriesHere = read64(archive, at + 24);
    directory.count = read64(archive, at + 32);
    directory.size = read64(archive, at + 40);
    directory.offset = read64(archive, at + 48);
    directory.limit = record;
  }
  if (disk != 0 || directoryDisk != 0 || entriesHere != directory.count) {
    return "不支持分卷ZIP文件";
  }
  if (directory.offset > directory.limit || directory.size > directory.limit - directory.offset) {
    return "ZIP文件已损坏（目录超出文件）";
  }
  // Every directory entry takes at least 46 bytes, so a count the directory
  // cannot hold is a lie, found before any work is done for it.
  if (directory.count > directory.size / kCentralSize) {
    return "ZIP文件已损坏（目录条目不完整）";
  }
  return {};
}

// Reads the central directory into entries; an empty text when it is sound.
std::string readDirectory(std::string_view archive, const ZipLimits& limits,
                          std::vector<Entry>& entries) {
  Directory directory;
  std::string error = findDirectory(archive, directory);
  if (!error.empty()) return error;
  if (directory.count > limits.maxEntries) return "ZIP文件的条目过多";

  std::uint64_t total = 0;
  std::size_t at = static_cast<std::size_t>(directory.offset);
  const std::size_t directoryEnd = static_cast<std::size_t>(directory.offset + directory.size);
  for (std::uint64_t index = 0; index < directory.count; ++index) {
    if (at + kCentralSize > directoryEnd || read32(archive, at) != kCentralSignature) {
      return "ZIP文件已损坏（目录条目不完整）";
    }
    Entry entry;
    const unsigned host = read16(archive, at + 4) >> 8;
    std::uint16_t flags = read16(archive, at + 8);
    entry.method = read16(archive, at + 10);
    entry.crc = read32(archive, at + 16);
    entry.compressedSize = read32(archive, at + 20);
    entry.size = read32(archive, at + 24);
    std::size_t nameLength = read16(archive, at + 28);
    std::size_t extraLength = read16(archive, at + 30);
    std::size_t commentLength = read16(archive, at + 32);
    std::uint32_t unixMode = read32(archive, at + 38) >> 16;
    std::uint64_t localOffset = read32(archive, at + 42);
    if (at + kCentralSize + nameLength + extraLength + commentLength > directoryEnd) {
      return "ZIP文件已损坏（目录条目不完整）";
    }
    std::string_view raw = archive.substr(at + kCentralSize, nameLength);
    std::string_view extra = archive.substr(at + kCentralSize + nameLength, extraLength);
    at += kCentralSize + nameLength + extraLength + commentLength;

    if (raw.find('\0') != std::string_view::npos) {
      return "ZIP文件中的文件名不安全：" + std::string(raw.substr(0, raw.find('\0')));
    }
    error = decodeName(raw, flags, host, extra, entry.name);
    if (!error.empty()) return error;
    // An archive made over "." (bsdtar, find .) names everything "./...":
    // the prefix means the folder itself and is dropped; "./" alone is that
    // folder, which exists already.
    while (entry.name.size() >= 2 && entry.name[0] == '.' && isSeparator(entry.name[1])) {
      entry.name.erase(0, 2);
    }
    if (entry.name.empty() && !raw.empty() && isSeparator(raw.back())) continue;
    if (!gbkToUtf16Exact(entry.name)) {
      return "ZIP文件中的文件名含有无法转换的字节：" + entry.name;
    }
    if (!isSafeZipEntryName(entry.name)) return "ZIP文件中的文件名不安全：" + entry.name;
    entry.folder = isSeparator(entry.name.back());
    if (flags & kEncryptedFlag) return "不支持加密的ZIP条目：" + entry.name;
    if (entry.method != kStored && entry.method != kDeflated) {
      return "不支持的压缩方式：" + entry.name;
    }
    // A field too large for 32 bits holds 0xFFFFFFFF, and the true value is
    // in the ZIP64 extra field, which carries only those fields, in this
    // order: size, compressed size, local header offset.
    if (entry.size == kSaturated32 || entry.compressedSize == kSaturated32 ||
        localOffset == kSaturated32) {
      std::string_view zip64 = findExtra(extra, kZip64ExtraTag).value_or(std::string_view());
      std::size_t next = 0;
      for (std::uint64_t* field : {&entry.size, &entry.compressedSize, &localOffset}) {
        if (*field != kSaturated32) continue;
        if (next + 8 > zip64.size()) return "ZIP文件已损坏（缺少ZIP64扩展字段）：" + entry.name;
        *field = read64(zip64, next);
        next += 8;
      }
    }
    if (host == kHostUnix || host == kHostOsX) {
      // The external attributes hold st_mode. A link would be written as a
      // file holding its target's name, which no program could use.
      if ((unixMode & kUnixTypeMask) == kUnixLink) {
        return "不支持ZIP中的符号链接：" + entry.name;
      }
      std::uint32_t type = unixMode & kUnixTypeMask;
      if (!entry.folder && (type == kUnixRegular || type == 0) && (unixMode & 0777) != 0) {
        entry.permissions = unixMode & 0777;
      }
    }
    if (entry.method == kStored && entry.compressedSize != entry.size) {
      return "ZIP条目的大小不一致：" + entry.name;
    }
    // zlib counts a stream's input in 32 bits.
    if (entry.compressedSize > UINT_MAX) return "ZIP条目过大：" + entry.name;
    if (entry.method == kDeflated && entry.size > entry.compressedSize * kMaxDeflateRatio + 1024) {
      return "ZIP条目的解压大小异常：" + entry.name;
    }
    if (entry.size > limits.maxTotalBytes - total) return "ZIP文件解压后过大";
    total += entry.size;

    // The data follows the local header, whose own name and extra lengths
    // may differ from the directory's.
    if (localOffset > directory.offset || directory.offset - localOffset < kLocalSize ||
        read32(archive, static_cast<std::size_t>(localOffset)) != kLocalSignature) {
      return "ZIP文件已损坏（找不到条目）：" + entry.name;
    }
    std::size_t local = static_cast<std::size_t>(localOffset);
    std::uint64_t data =
        localOffset + kLocalSize + read16(archive, local + 26) + read16(archive, local + 28);
    if (data > directory.offset || entry.compressedSize > directory.offset - data) {
      return "ZIP文件已损坏（条目数据不完整）：" + entry.name;
    }
    entry.dataOffset = data;
    entries.push_back(std::move(entry));
  }
  return {};
}

// The entry's bytes, checked against its declared size and CRC-32; an empty
// text in `error` when they are sound. Sizes were bounded by the limits.
std::string unpack(std::string_view archive, const Entry& entry, std::string& error) {
  std::string_view packed = archive.substr(static_cast<std::size_t>(entry.dataOffset),
                                           static_cast<std::size_t>(entry.compressedSize));
  std::string bytes;
  if (entry.method == kStored) {
    bytes.assign(packed);
  } else {
    // One byte more than declared, so an entry that inflates past its size
    // shows itself instead of being cut silently.
    bytes.resize(static_cast<std::size_t>(entry.size) + 1);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
      error = "解压初始化失败：" + entry.name;
      return {};
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    int status = inflate(&stream, Z_FINISH);
    std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (produced > entry.size) {
      error = "ZIP条目解压后超过声明的大小：" + entry.name;
      return {};
    }
    if (status != Z_STREAM_END) {
      error = "ZIP条目的压缩数据已损坏：" + entry.name;
      return {};
    }
    bytes.resize(produced);
  }
  if (bytes.size() != entry.size) {
    error = "ZIP条目的大小与声明不符：" + entry.name;
    return {};
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  // Fed in pieces: zlib's length is a 32-bit uInt.
  for (std::size_t at = 0; at < bytes.size(); at += 1u << 30) {
    std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(piece));
  }
  if (static_cast<std::uint32_t>(crc) != entry.crc) {
    error = "ZIP条目的CRC校验失败：" + entry.name;
    return {};
  }
  return bytes;
}

}  // namespace

bool isSafeZipEntryName(const std::string& name) {
  std::optional<std::u16string> wide = gbkToUtf16Exact(name);
  return wide && isSafeWideName(*wide);
}

ZipResult extractZip(FileSystem& files, const std::string& archivePath,
                     const std::string& targetFolder, const ZipLimits& limits) {
  std::optional<std::string> archive = files.readFile(archivePath);
  if (!archive) return fail("无法读取ZIP文件：" + archivePath);
  std::vector<Entry> entries;
  std::string error = readDirectory(*archive, limits, entries);
  if (!error.empty()) return fail(error);

  std::string folder = targetFolder;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!files.createDirectoryPath(folder)) return fail("无法创建目录：" + folder);

  ZipResult result;
  for (const Entry& entry : entries) {
    std::string target = localTarget(folder, entry.name);
    if (entry.folder) {
      if (!files.createDirectoryPath(target)) return fail("无法创建目录：" + target);
      ++result.entries;
      continue;
    }
    std::string bytes = unpack(*archive, entry, error);
    if (!error.empty()) return fail(error);
    std::string parent = folderOf(target);
    if (parent.size() > folder.size() && !files.createDirectoryPath(parent)) {
      return fail("无法创建目录：" + parent);
    }
    if (!files.writeFile(target, bytes)) return fail("无法写入文件：" + target);
    // Read and execute bits as the archive records them, so a program stays
    // a program; write permission for the owner only: the updater must be
    // able to replace the file later, and a package from the network must
    // not make it writable by other users.
    if (entry.permissions && !files.setPermissionBits(target, (*entry.permissions & 0755) | 0600)) {
      return fail("无法设置文件权限：" + target);
    }
    ++result.entries;
  }
  result.ok = true;
  return result;
}

}  // namespace norra::platform
