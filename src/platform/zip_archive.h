#pragma once
// ZIP extraction for the self-update package: the central directory is read
// (the classic records and the ZIP64 ones), stored and deflated entries are
// unpacked (raw inflate, zlib), and every entry's CRC-32 and sizes are
// checked. The archive comes from the network, so its names and sizes are
// hostile until proven otherwise: an entry whose name would leave the target
// folder, or that inflates past what it declares, stops the extraction.
// Encrypted entries and other methods (Deflate64, BZip2...) are refused.
//
// Names become GBK, like every text of the program; which encoding an
// archive's names are in is decided from what the archive says of itself
// (zip_archive.cpp tells the rule). A name is checked in the form the file
// system writes it in, after conversion, so the name checked is the name
// written. A leading "./" (archives made over ".") is dropped.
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
  /// Most entries an archive may hold. Past 65,535 an archive needs ZIP64
  /// records, which are read; a million entries cost about 100 MB of
  /// directory and memory, far beyond any updater package.
  std::uint32_t maxEntries = 1000000;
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
/// A file made on Unix gets the permission bits the archive records for it
/// (FileSystem::setPermissionBits), with write permission for its owner only.
ZipResult extractZip(FileSystem& files, const std::string& archivePath,
                     const std::string& targetFolder, const ZipLimits& limits = {});

/// True when an entry name (GBK, "/" or "\" separated) converts whole into
/// the system's file names and, converted, stays inside the folder it is
/// unpacked into on both Windows and Linux: relative, no drive or colon, no
/// empty, "." or ".." part, no part ending in a dot or a space (Windows drops
/// those), no device name (CON, NUL, COM1...), no control characters or
/// <>"|?* . A trailing separator (a folder entry) is allowed. A leading "./"
/// is not dropped here.
bool isSafeZipEntryName(const std::string& name);

}  // namespace norra::platform
