#pragma once
// The single-instance guard: one running copy of the updater per user and
// name. The guard is an object owned by whoever claimed it (for the updater,
// for the life of the process); destroying it, or the process ending in any
// way, crash included, frees the name for the next claim. The guard is not
// handed on to programs the process starts.
#include <memory>
#include <string>
#include <utility>

namespace norra::platform {

/// Holds a claimed name until destroyed. Nothing to call on it.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

enum class InstanceClaimResult {
  kClaimed,              // `guard` holds the name
  kAnotherInstanceRuns,  // someone holds the name (this process included)
  kGuardUnavailable,     // the OS refused to set up the guard; see `failure`
};

struct InstanceClaim {
  InstanceClaimResult result = InstanceClaimResult::kGuardUnavailable;
  std::unique_ptr<InstanceGuard> guard;  // set only for kClaimed
  std::string failure;                   // diagnostic text, set only for kGuardUnavailable

  /// A claim the system could not set up, with the reason.
  static InstanceClaim unavailable(std::string reason) {
    InstanceClaim claim;
    claim.failure = std::move(reason);
    return claim;
  }
};

/// Tries to become the one holder of `name` (GBK, non-empty; "myappname" for
/// the updater). Windows: a named event in the session's namespace, opened
/// first with EVENT_ALL_ACCESS; when it exists another instance runs,
/// otherwise it is created (auto-reset, not signalled) and its handle is the
/// guard. Linux: an exclusive advisory lock on a file named after `name` and
/// the user id in $XDG_RUNTIME_DIR (or /tmp when that is unset or not
/// absolute); the open file is the guard and the file itself stays behind.
/// A second claim from the same process while the first guard lives also
/// reports kAnotherInstanceRuns. kGuardUnavailable means we could not tell
/// (the name is used by another kind of object, the lock file cannot be
/// opened); the caller decides whether to run unguarded.
InstanceClaim claimSingleInstance(const std::string& name);

/// Tries to become the one holder of the lock file at `lockFile` (a local
/// path in an existing folder, such as the program's own folder), so that
/// two runs on one folder exclude each other whatever their users and
/// sessions, which the per-user, per-session name above cannot see. Linux:
/// the file is opened (created when missing, never through a link) and
/// locked exclusively with flock; the open file is the guard and the file
/// stays behind. Windows: the file is opened without sharing, never through
/// a reparse point, and deleted when the guard closes it. A second claim
/// from the same process while the first guard lives also reports
/// kAnotherInstanceRuns. kGuardUnavailable when the file cannot be opened
/// for another reason (a read-only folder).
InstanceClaim claimLockFile(const std::string& lockFile);

}  // namespace norra::platform
