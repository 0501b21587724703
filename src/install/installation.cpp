#include "install/installation.h"

#include <cstdint>
#include <future>
#include <set>

#include "install/published_check.h"
#include "platform/ui_pacer.h"
#include "protocol/path_mapping.h"

namespace norra::install {
namespace {

// Why a file cannot be installed before anything is touched; None when its
// verified bytes are at hand.
MoveFailure checkSource(const InstallContext& context, const MoveEntry& entry) {
  const protocol::PublishedFile& file = entry.file;
  // A path that climbs out of the installation or names a device was never
  // downloaded (the batch refuses its address); nothing is written.
  if (!protocol::isSafeRelativeAddress(file.installPath)) return MoveFailure::DownloadFailed;
  if (!context.files.exists(entry.source)) return MoveFailure::DownloadFailed;
  // Only the published bytes are installed: a stored file that changed since
  // it was checked, a download that was not what the server published, or a
  // file published without a usable digest (which nothing can verify).
  if (!holdsPublishedBytes(file, entry.source, context.digest)) return MoveFailure::DownloadFailed;
  return MoveFailure::None;
}

// The report's reason for a replacement that the system refused.
MoveFailure replacementFailure(platform::CopyFailure why) {
  switch (why) {
    case platform::CopyFailure::kNone:
      return MoveFailure::None;
    case platform::CopyFailure::kInUse:
      return MoveFailure::InUse;
    case platform::CopyFailure::kAccessDenied:
      return MoveFailure::AccessDenied;
    case platform::CopyFailure::kDiskFull:
      return MoveFailure::DiskFull;
    case platform::CopyFailure::kNoFolder:
      return MoveFailure::NoFolder;
    case platform::CopyFailure::kOther:
      break;
  }
  return MoveFailure::WriteFailed;
}

// Files published as up to this size are checked on the window's thread:
// their digests take a few milliseconds, less than a worker thread's start
// and hand-over cost across a move of a thousand small files. A size the
// list misstates only costs the window's responsiveness, never the check.
constexpr long long kCheckInPlaceBytes = 4LL << 20;

// checkSource off the user-interface thread for a large file: reading it for
// its digests takes a while (a second for 100 MiB), and the window must
// answer meanwhile.
MoveFailure checkSourceResponsively(const InstallContext& context, const MoveEntry& entry) {
  if (entry.file.size <= kCheckInPlaceBytes) return checkSource(context, entry);
  std::future<MoveFailure> check =
      std::async(std::launch::async, [&context, &entry] { return checkSource(context, entry); });
  while (check.wait_for(platform::kServeWindowEvery) != std::future_status::ready) {
    context.ui.pumpPendingEvents();
  }
  return check.get();
}

}  // namespace

std::string parentFolder(const std::string& path) {
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to its character, even when it is 0x5C
      continue;
    }
    if (c == '\\') cut = i;
  }
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string backupName(const std::tm& date) {
  return "kodo_bak" + std::to_string(date.tm_year + 1900) + std::to_string(date.tm_mon + 1) +
         std::to_string(date.tm_mday);
}

std::string backupFolder(const InstallContext& context) {
  return context.runDir + "\\temp\\" + backupName(context.clock.localTime()) + "\\";
}

MoveResult moveFiles(const InstallContext& context, const std::vector<MoveEntry>& entries,
                     MoveEvents& events) {
  platform::FileSystem& files = context.files;
  MoveResult result;
  const std::string backups = backupFolder(context);
  events.moveStarted(static_cast<int>(entries.size()));

  // Install paths backed up by this move. A list that names a file twice
  // must not back up the just-installed copy over the original's backup.
  std::set<std::string> backedUp;
  platform::UiPacer pacer(context.ui);

  for (const MoveEntry& entry : entries) {
    const std::string& target = entry.file.installPath;
    const std::string installed = context.installDir + target;
    const std::string backup = backups + target;
    MoveFailure failure = checkSourceResponsively(context, entry);

    bool hadInstalled = false;
    bool haveBackup = false;
    if (failure == MoveFailure::None) {
      // A folder where the file belongs is never backed up, emptied or
      // replaced: it may hold anything of the user's.
      std::uint32_t attributes = files.attributesOf(installed);
      if (attributes != platform::attributes::kInvalid &&
          (attributes & platform::attributes::kDirectory) != 0) {
        failure = MoveFailure::FolderInTheWay;
      }
    }
    if (failure == MoveFailure::None) {
      hadInstalled = files.exists(installed);
      if (hadInstalled && backedUp.count(target) != 0) {
        haveBackup = true;  // the backup already holds the original
      } else if (hadInstalled && files.passesThroughLink(context.runDir, backup)) {
        // "temp" and the backup folders are the updater's own: a link there
        // would have the originals written, and later deleted, elsewhere.
        // Links inside the installation are followed, on the other hand: a
        // folder moved to another disk and linked back is how its owner
        // laid the installation out, and the new file is written beside
        // the target under a fresh name that is never a link.
        failure = MoveFailure::BackupThroughLink;
      } else if (hadInstalled) {
        files.createDirectoryPath(parentFolder(backup));
        // The backup is a second name of the installed file where the file
        // system allows (no bytes copied, nothing to flush: the file's data
        // is on disk already); the new file then gets a name of its own by
        // its rename, and the backup keeps the old one. Elsewhere (another
        // volume) it is a copy. Either replaces an earlier backup of the
        // same file (a move made earlier today) only once the new one is
        // whole: deleting the earlier one first would lose it for good when
        // the copy fails, say on a full disk.
        platform::CopyFailure why = files.linkFile(installed, backup)
                                        ? platform::CopyFailure::kNone
                                        : files.copyFileTelling(installed, backup);
        haveBackup = why == platform::CopyFailure::kNone;
        if (haveBackup) {
          backedUp.insert(target);
          result.backupMade = true;
        } else {
          // Without a backup the installed file is not replaced: replacing
          // it unsaved would lose it for good. A file that cannot even be
          // read is in use; otherwise the backup folder could not take it.
          failure =
              why == platform::CopyFailure::kInUse ? MoveFailure::InUse : MoveFailure::BackupFailed;
        }
      } else {
        files.createDirectoryPath(parentFolder(installed));
      }
    }

    if (failure == MoveFailure::None) {
      // The new file is written beside the installed one and renamed over
      // it, so the installed file is never deleted first and never left half
      // written. One more try, as a virus scanner or indexer may hold the
      // file for a moment.
      platform::CopyFailure why = files.copyFileTelling(entry.source, installed);
      if (why != platform::CopyFailure::kNone) why = files.copyFileTelling(entry.source, installed);
      if (why != platform::CopyFailure::kNone) {
        failure = replacementFailure(why);
        if (hadInstalled && !files.exists(installed)) {
          // The replacement failed after the old file went: put it back.
          if (!haveBackup || !files.copyFile(backup, installed)) result.backupKept = true;
        }
      }
    }

    ReportRow row{installed, failure};
    if (!row.succeeded()) ++result.failed;
    result.rows.push_back(row);
    events.fileMoved(static_cast<int>(result.rows.size()), row);
    pacer.serve();  // the move goes on at once
  }

  // The question is not asked while an installed file exists only as its
  // backup: that folder must stay.
  if (result.backupMade && !result.backupKept && events.deleteBackups() &&
      !files.passesThroughLink(context.runDir, backups)) {
    files.deleteDirectoryTree(backups);
  }
  return result;
}

bool writeUpdateLog(platform::FileSystem& files, const std::string& runDir,
                    const std::vector<ReportRow>& rows) {
  const std::vector<ReportColumn>& titles = reportColumns();
  std::string text;
  for (const ReportRow& row : rows) {
    text += titles[0].title + ":" + row.installedPath + " " + titles[1].title + ":" +
            resultText(row) + " ";
    if (!row.succeeded()) text += titles[2].title + ":" + reasonText(row.failure);
    text += "\r\n";
  }
  // A run that installed nothing keeps the previous update's log rather than
  // blanking it. The log is written beside and renamed into place, so a full
  // disk leaves the previous one whole instead of deleting it first.
  if (rows.empty()) return true;
  return files.writeFile(runDir + "\\updata.log", text);
}

}  // namespace norra::install
