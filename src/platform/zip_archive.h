#pragma once
// ZIP extraction for the self-update package: the central directory is read,
// stored and deflated entries are unpacked (raw inflate, zlib), and every
// entry's CRC-32 and sizes are checked. The archive comes from the network,
// so its names and sizes are hostile until proven otherwise: an entry whose
// name would leave the target folder, or that inflates past what it declares,
// stops the extraction.
//
// Portable: it reads and writes only through the FileSystem interface.
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace norra::platform {

/// Limits of one extraction.
struct ZipLimits {
  /// Most bytes all entries together may inflate to.
  std::uint64_t maxTotalBytes = std::uint64_t{1} << 30;  // 1 GiB
  /// Most entries an archive may hold (the classic format's own maximum).
  std::uint32_t maxEntries = 65535;
};

/// How an extraction ended: ok, or the reason it stopped (a GBK text fit for
/// a message box, naming the entry where there is one).
struct ZipResult {
  bool ok = false;
  std::string error;
  std::uint32_t entries = 0;  ///< entries written (files and folders)
};

/// Unpacks every entry of the archive at `archivePath` into `targetFolder`
/// (local paths; the folder need not end with "\", and is created when
/// missing), with the entries' relative folders. Every name is checked before
/// anything is written, so a refused name leaves no byte anywhere; a fault
/// found while inflating (a CRC or size mismatch, a broken stream) stops the
/// extraction and may leave the entries before it in the target folder.
ZipResult extractZip(FileSystem& files, const std::string& archivePath,
                     const std::string& targetFolder, const ZipLimits& limits = {});

/// True when an entry name (GBK, "/" or "\" separated) stays inside the
/// folder it is unpacked into on both Windows and Linux: relative, no drive
/// or colon, no empty, "." or ".." part, no part ending in a dot or a space
/// (Windows drops those), no device name (CON, NUL, COM1...), no control
/// characters or <>"|?* . A trailing separator (a folder entry) is allowed.
bool isSafeZipEntryName(const std::string& name);

}  // namespace norra::platform
