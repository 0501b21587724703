#pragma once
// The start-up check for a newer updater: the server's version file
// update/update.txt holds "version|package address|display name|placeholder|
// description", GBK. The check runs on a worker thread; the message box it
// shows is handed to the user-interface thread.
#include <functional>
#include <string>
#include <vector>

#include "platform/http_fetch.h"
#include "platform/view.h"
#include "protocol/requests.h"

namespace norra::shell {

/// The updater's own version as a number, compared with the server's.
double programVersionNumber();

struct SelfUpdateCheck {
  bool newer = false;
  /// The version the server's version file offers.
  std::string version;
  /// The package address of the version file (field 1, whole).
  std::string packageAddress;
  /// The download-manager arguments: "peltouser_platform", package address,
  /// display name, "run", own file name, placeholder (split at spaces).
  std::vector<std::string> args;
};

/// The leading decimal number of a text ("1.52abc" gives 1.52, "abc" 0).
double leadingDecimal(const std::string& text);

/// True when `serverVersion`'s number exceeds ours by more than 0.0000001.
bool isNewerVersion(const std::string& serverVersion);

/// Fetches `serverRoot` + "update/update.txt" after a 30 ms pause and, when
/// it names a newer updater, tells the user what it fixes (through
/// view.invoke) and builds the arguments. An unreachable server, a short
/// record or an older version end the check silently. Runs on a worker.
/// An offer (version, package address) that `refusedOffer` answers true for
/// is one this program gave up on: the check ends as for an older version.
SelfUpdateCheck CheckForNewUpdater(
    platform::HttpFetcher& fetcher, const std::string& serverRoot, const std::string& exeFileName,
    platform::View& view, const protocol::Pause& pause,
    const std::function<bool(const std::string& version, const std::string& address)>&
        refusedOffer = {});

}  // namespace norra::shell
