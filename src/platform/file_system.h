#pragma once
// Files and folders, by local GBK path. An interface so that the logic can be
// run against a recording fake; makeSystemFileSystem() gives the real one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norra::platform {

/// File attribute bits, with the values Windows gives them, so that the
/// updater's attribute tests mean the same on both platforms.
namespace attributes {
inline constexpr std::uint32_t kReadOnly = 0x01;
inline constexpr std::uint32_t kHidden = 0x02;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;
inline constexpr std::uint32_t kNormal = 0x80;
/// What attributesOf answers for a path that does not exist (-1 as unsigned).
inline constexpr std::uint32_t kInvalid = 0xFFFFFFFF;
}  // namespace attributes

/// Why a copy over a file failed.
enum class CopyFailure {
  kNone,
  kInUse,         ///< another program holds the file (a sharing violation)
  kAccessDenied,  ///< no right to write there: read-only or protected
  kDiskFull,      ///< no space left (or a file size limit)
  kNoFolder,      ///< the target's folder does not exist
  kOther,         ///< anything else: the source unreadable, an I/O error
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Deletes a file (not a folder). True when it was deleted; false when it
  /// did not exist or could not be deleted.
  virtual bool deleteFile(const std::string& path) = 0;

  /// The path's attribute bits (see `attributes`), or attributes::kInvalid
  /// when it does not exist. On Linux a directory is kDirectory, a regular
  /// file kNormal, and either gains kReadOnly when we may not write to it.
  virtual std::uint32_t attributesOf(const std::string& path) = 0;

  /// Creates the folder and every missing parent. A trailing "\" is allowed.
  /// True when the folder exists afterwards; false when a part of the path is
  /// a file or creation is refused.
  virtual bool createDirectoryPath(const std::string& path) = 0;

  /// Creates or overwrites a file with the given bytes. The bytes reach the
  /// final name only whole: they are written beside it and then renamed over
  /// it, so a failed write leaves any previous file as it was. The file
  /// beside it is created new under a name of its own, never opened through
  /// a link planted there. A link at `path` itself is replaced by a regular
  /// file; what it pointed to is not touched. On Linux a replaced file keeps
  /// its permission bits (an executable stays one, a read-only file stays
  /// read-only); a new file gets 0644 less the umask.
  virtual bool writeFile(const std::string& path, const std::string& bytes) = 0;

  /// The whole content of a file, or nothing when it cannot be read.
  virtual std::optional<std::string> readFile(const std::string& path) = 0;

  /// Copies a file over `target`, creating or replacing it. The bytes are
  /// written to a temporary file beside the target and renamed over it, so
  /// the target holds either its old content or the whole new one, never a
  /// part. False when the source cannot be read, the target's folder is
  /// missing, or the target cannot be replaced (on Windows: open by another
  /// program without sharing); the target is then as it was. The temporary
  /// file, a link at the target and the permission bits are treated as by
  /// writeFile. The new bytes reach the disk (fsync, FlushFileBuffers)
  /// before the rename, so a machine that stops leaves the old file or the
  /// new one.
  virtual bool copyFile(const std::string& source, const std::string& target) = 0;

  /// copyFile, telling why it failed (what the system said), so that a user
  /// learns a read-only or full disk apart from a file held by a program.
  /// The default knows no reason: fakes need not tell one.
  virtual CopyFailure copyFileTelling(const std::string& source, const std::string& target) {
    return copyFile(source, target) ? CopyFailure::kNone : CopyFailure::kOther;
  }

  /// Makes `target` a second name of the file `existing` (a hard link),
  /// replacing a file at `target` only once the new name is made, so an
  /// earlier file there is never lost to a failure. Nothing is copied or
  /// written: the link costs no time and no space whatever the size. The two
  /// names share the file until one of them is replaced: replace a name with
  /// copyFile (a new file renamed over it), never by writing into it. False
  /// where links cannot be made (another volume, a file system without
  /// them, a file held without sharing): callers copy instead.
  virtual bool linkFile(const std::string& existing, const std::string& target) = 0;

  /// Deletes a folder with everything in it (a trailing "\" is allowed).
  /// True when nothing is left at the path afterwards; false when the path
  /// is a file or something in the folder could not be deleted (what could
  /// be deleted is gone).
  virtual bool deleteDirectoryTree(const std::string& path) = 0;

  /// True when some component of `path` below the folder `base` is a
  /// symbolic link, or on Windows a junction or another reparse point: a
  /// folder the updater writes in (the storage folder, "temp", a backup
  /// folder) must not lead somewhere else. `base` itself and the folders
  /// above it are not looked at; the components are looked at from `base`
  /// down, without following any of them, and the first that does not exist
  /// ends the walk (nothing below it exists either). Both are local paths; a
  /// trailing "\" on either is allowed. A `path` that is not `base` or a
  /// path inside it (on Windows compared without regard to letter case), or
  /// that climbs out with a ".." component, also answers true: nothing below
  /// `base` can then vouch for it. So does a component the system refuses to
  /// describe (no permission to look at it).
  virtual bool passesThroughLink(const std::string& base, const std::string& path) = 0;

  /// Gives the regular file at `path` the Unix permission bits `mode` (the
  /// 0777 bits; set-id and sticky bits are never set), without following a
  /// link there. True when they are set. A system without permission bits
  /// (Windows) has nothing to set: it answers true and changes nothing,
  /// which is what this default does; the Linux realisation overrides it.
  virtual bool setPermissionBits(const std::string& path, std::uint32_t mode) {
    (void)path;
    (void)mode;
    return true;
  }

  /// True when the path exists, whatever it is.
  bool exists(const std::string& path) { return attributesOf(path) != attributes::kInvalid; }
};

/// The operating system's file system.
std::unique_ptr<FileSystem> makeSystemFileSystem();

}  // namespace norra::platform
