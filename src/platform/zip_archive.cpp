#include "platform/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "platform/gbk_text.h"
#include "platform/text_encoding.h"
#include "platform/device_name.h"

namespace norra::platform {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kEncryptedFlag = 0x0001;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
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

struct Entry {
  std::string name;  // GBK, as checked
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t size = 0;
  std::size_t dataOffset = 0;
  bool folder = false;
};

ZipResult fail(std::string reason) {
  ZipResult result;
  result.error = std::move(reason);
  return result;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isSafePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  return !isWindowsDeviceName(part);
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

// Reads the central directory into entries; an empty text when it is sound.
std::string readDirectory(std::string_view archive, const ZipLimits& limits,
                          std::vector<Entry>& entries) {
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
  std::uint16_t disk = read16(archive, end + 4), directoryDisk = read16(archive, end + 6);
  std::uint16_t count = read16(archive, end + 10);
  std::uint32_t directorySize = read32(archive, end + 12);
  std::uint32_t directoryOffset = read32(archive, end + 16);
  if (disk != 0 || directoryDisk != 0 || read16(archive, end + 8) != count) {
    return "不支持分卷ZIP文件";
  }
  if (count > limits.maxEntries) return "ZIP文件的条目过多";
  if (static_cast<std::uint64_t>(directoryOffset) + directorySize > end) {
    return "ZIP文件已损坏（目录超出文件）";
  }

  std::uint64_t total = 0;
  std::size_t at = directoryOffset;
  const std::size_t directoryEnd = directoryOffset + std::size_t{directorySize};
  for (std::uint16_t index = 0; index < count; ++index) {
    if (at + kCentralSize > directoryEnd || read32(archive, at) != kCentralSignature) {
      return "ZIP文件已损坏（目录条目不完整）";
    }
    Entry entry;
    std::uint16_t flags = read16(archive, at + 8);
    entry.method = read16(archive, at + 10);
    entry.crc = read32(archive, at + 16);
    entry.compressedSize = read32(archive, at + 20);
    entry.size = read32(archive, at + 24);
    std::size_t nameLength = read16(archive, at + 28);
    std::size_t extraLength = read16(archive, at + 30);
    std::size_t commentLength = read16(archive, at + 32);
    std::uint32_t localOffset = read32(archive, at + 42);
    if (at + kCentralSize + nameLength + extraLength + commentLength > directoryEnd) {
      return "ZIP文件已损坏（目录条目不完整）";
    }
    std::string raw(archive.substr(at + kCentralSize, nameLength));
    at += kCentralSize + nameLength + extraLength + commentLength;

    // Names are GBK unless the archive marks them UTF-8 (as Python's zipfile
    // and most current tools do for names outside ASCII).
    entry.name = (flags & kUtf8NameFlag) ? utf8ToGbk(raw) : raw;
    if (raw.find('\0') != std::string::npos || !isSafeZipEntryName(entry.name)) {
      return "ZIP文件中的文件名不安全：" + entry.name;
    }
    entry.folder = isSeparator(entry.name.back());
    if (flags & kEncryptedFlag) return "不支持加密的ZIP条目：" + entry.name;
    if (entry.method != kStored && entry.method != kDeflated) {
      return "不支持的压缩方式：" + entry.name;
    }
    if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF ||
        localOffset == 0xFFFFFFFF) {
      return "不支持ZIP64条目：" + entry.name;
    }
    if (entry.method == kStored && entry.compressedSize != entry.size) {
      return "ZIP条目的大小不一致：" + entry.name;
    }
    if (entry.method == kDeflated &&
        entry.size > static_cast<std::uint64_t>(entry.compressedSize) * kMaxDeflateRatio + 1024) {
      return "ZIP条目的解压大小异常：" + entry.name;
    }
    total += entry.size;
    if (total > limits.maxTotalBytes) return "ZIP文件解压后过大";

    // The data follows the local header, whose own name and extra lengths
    // may differ from the directory's.
    if (static_cast<std::uint64_t>(localOffset) + kLocalSize > directoryOffset ||
        read32(archive, localOffset) != kLocalSignature) {
      return "ZIP文件已损坏（找不到条目）：" + entry.name;
    }
    std::uint64_t data = std::uint64_t{localOffset} + kLocalSize +
                         read16(archive, localOffset + 26) + read16(archive, localOffset + 28);
    if (data + entry.compressedSize > directoryOffset) {
      return "ZIP文件已损坏（条目数据不完整）：" + entry.name;
    }
    entry.dataOffset = static_cast<std::size_t>(data);
    entries.push_back(std::move(entry));
  }
  return {};
}

// The entry's bytes, checked against its declared size and CRC-32; an empty
// text in `error` when they are sound.
std::string unpack(std::string_view archive, const Entry& entry, std::string& error) {
  std::string_view packed = archive.substr(entry.dataOffset, entry.compressedSize);
  std::string bytes;
  if (entry.method == kStored) {
    bytes.assign(packed);
  } else {
    // One byte more than declared, so an entry that inflates past its size
    // shows itself instead of being cut silently.
    bytes.resize(std::size_t{entry.size} + 1);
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
  if (name.empty() || isSeparator(name.front())) return false;
  std::string part;
  bool lastWasSeparator = false;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t width = gbkCharacterWidth(name, at);
    if (width == 2) {
      part.append(name, at, 2);
      lastWasSeparator = false;
      at += 2;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(name[at]);
    ++at;
    if (c < 0x20 || c == 0x7F || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' ||
        c == '?' || c == '*') {
      return false;
    }
    // A lone lead byte (a broken character) could pair with what follows on
    // the other side; refuse it rather than guess.
    if (isGbkLeadByte(c)) return false;
    if (isSeparator(static_cast<char>(c))) {
      if (!isSafePart(part)) return false;
      part.clear();
      lastWasSeparator = true;
      continue;
    }
    part += static_cast<char>(c);
    lastWasSeparator = false;
  }
  return lastWasSeparator || isSafePart(part);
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
    ++result.entries;
  }
  result.ok = true;
  return result;
}

}  // namespace norra::platform
