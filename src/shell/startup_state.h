#pragma once
// What the start-up establishes for the whole run, and the services it uses.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/private_profile.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/view.h"
#include "platform/signature.h"
#include "protocol/release_statement.h"
#include "protocol/requests.h"
#include "protocol/server_addresses.h"
#include "shell/settings.h"
#include "wizard/site_list.h"

namespace norra::shell {

/// How the self-update's download-manager window ended.
enum class SelfUpdateEnd {
  NotRun,    ///< no window was opened
  Replaced,  ///< the replacement script runs; the process ends
  /// The offer or its package was refused, or could not be applied (the
  /// user was told why); the program folder is as it was.
  Refused,
  Closed,  ///< the user closed the window before the download ended
};

/// The process-wide state of one run. Created before the main window and
/// alive until the process ends.
struct StartupState {
  std::string runDir;  ///< the program's folder, no trailing "\"
  protocol::ServerAddresses serverAddresses;
  std::string serverRoot;  ///< ends with "/"
  /// Set when the main window is being destroyed; long loops stop on it.
  std::atomic<bool> exitRequested{false};
  std::vector<std::string> selfUpdateArgs;
  /// The updater version the server offers when selfUpdateArgs are set.
  std::string selfUpdateVersion;
  /// How the download-manager window ended. Written by OpenDownloadManager,
  /// which is otherwise handed the state read-only (hence mutable); read by
  /// the start-up once the window has closed, on the same thread.
  mutable SelfUpdateEnd selfUpdateEnd = SelfUpdateEnd::NotRun;
  std::string installDir;   ///< ends with "\"
  std::string storeFolder;  ///< ends with "\"; the storage-folder button changes it
  /// The proxy settings as loaded at start-up, then as VOV.ini holds them
  /// after each write of the proxy window, which shows them.
  Settings proxySettings;
  /// The one client of the update-server requests; NetworkIdle lives in it.
  std::unique_ptr<protocol::RequestChannel> requests;
  wizard::SiteListState sites;
  /// The signed release statement accepted at start-up; empty when the
  /// program has no key built in (and checks none).
  std::optional<protocol::ReleaseStatement> release;
  /// The lock on RunDir\norra-updater.lock, held for the whole run: one run
  /// per program folder, whoever starts it (empty when the system could not
  /// set it up).
  std::unique_ptr<platform::InstanceGuard> runFolderLock;

  /// True when no server request runs. False from the start until the first
  /// fetch (the site list) has finished, so an exit during start-up waits.
  bool networkIdle() const { return requests && requests->networkIdle(); }
};

/// The operating-system services the start-up needs. All borrowed: they
/// must outlive the run.
struct ShellServices {
  platform::View& view;
  platform::FileSystem& files;
  platform::PrivateProfile& profile;
  platform::UserRegistry& registry;
  platform::HttpFetcher& fetcher;
  platform::ShellOpener& opener;
  /// The running program's full path (local GBK path).
  std::string executablePath;
  /// The root of the update server in use (scheme and host, no path).
  std::string serverRootInUse;
  /// Claims the single-instance name; false when another instance holds it.
  /// The claim is held until the process ends.
  std::function<bool(const std::string& name)> claimSingleInstance;
  /// Registers the process-wide handler of run-time errors.
  std::function<void(std::function<void(const std::string&)>)> registerFatalErrorHandler;
  /// The Windows program refuses to run under another file name; the console
  /// front end is another program and skips that check.
  bool requireExeName = true;
  /// Opens the download-manager window modally for the arguments in
  /// state.selfUpdateArgs and returns when it has closed, with
  /// state.selfUpdateEnd set; the run then ends, unless the offer was
  /// refused.
  /// Called on the user-interface thread. Empty: a newer updater is only
  /// noted (its arguments kept) and the start-up goes on.
  std::function<void(StartupState& state)> openDownloadManager = {};
  /// Pause of the request worker (30 ms waits); real runs sleep.
  protocol::Pause pause = protocol::sleepPause;
  /// The publisher's public key built into the program (128 hex digits);
  /// "" when the build names none, and then no statement is asked for.
  std::string releasePublicKey = {};
  /// Checks the statement's signature; the system's provider in the program.
  protocol::SignatureVerifier verifySignature = platform::verifyEcdsaP256Sha256;
  /// Seconds since the epoch, for the statement's end date.
  std::function<std::int64_t()> now = [] {
    return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  /// Locks a file for as long as the returned guard lives (the run-folder
  /// lock); the system's lock file by default.
  std::function<platform::InstanceClaim(const std::string& lockFile)> claimLockFile =
      platform::claimLockFile;
};

/// How a step that may end the process came out.
enum class Outcome { Continue, EndProcess };

}  // namespace norra::shell
