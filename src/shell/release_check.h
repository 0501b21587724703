#pragma once
// Whether the release the update server offers is the publisher's: its
// signed statement (norra-release.txt and its .sig at the root the lists are
// asked from) is fetched once at start-up, before any list is used, checked
// with the public key built into the program, and refused when it is older
// than one accepted before or past its end. Without a key built in nothing
// is fetched and the updater works with the lists alone, as with servers
// that publish no statement.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http_fetch.h"
#include "platform/private_profile.h"
#include "protocol/release_statement.h"

namespace norra::shell {

enum class ReleaseTrust {
  kNotChecked,  ///< no key is built in: nothing was fetched
  kAccepted,    ///< signed by the key, fresh, not older than before
  kUnsigned,    ///< missing, malformed, or not signed by the key
  kExpired,     ///< signed, but past its end date
  kRolledBack,  ///< signed, but older than a statement accepted before
  kNoVerifier,  ///< the system cannot check the signature at all
};

struct ReleaseCheckResult {
  ReleaseTrust trust = ReleaseTrust::kNotChecked;
  /// With kAccepted only.
  std::optional<protocol::ReleaseStatement> statement;
  /// Why it was refused, in English, for the console and diagnostics.
  std::string problem;
};

/// What checking a release needs; the references are borrowed for the call.
struct ReleaseCheckInputs {
  platform::HttpFetcher& fetcher;
  std::string serverRoot;    ///< ends with "/"
  std::string publicKeyHex;  ///< 128 lowercase hex digits; "" checks nothing
  protocol::SignatureVerifier verify;
  std::int64_t now = 0;  ///< seconds since the epoch
  /// Where the highest serial accepted so far is kept: VOV.ini of the run
  /// folder, so that each installation (each updater folder) has its own.
  platform::PrivateProfile& profile;
  std::string vovIni;
};

/// Fetches and checks the statement. An accepted statement's serial is
/// written to VOV.ini when it is higher than the one kept there, so that a
/// replay of an older one is refused next time, whatever the server says.
/// Blocking: run it off the user-interface thread.
ReleaseCheckResult checkRelease(const ReleaseCheckInputs& inputs);

/// The message shown for a refused statement (every trust but kAccepted
/// and kNotChecked); "" for those two.
std::string releaseRefusalMessage(ReleaseTrust trust);

/// The status line that names an accepted statement: its serial and the
/// day (UTC) it was signed.
std::string releaseAcceptedStatus(const protocol::ReleaseStatement& statement);

/// Whether a downloaded self-update package is the publisher's: the
/// statement offers an updater of `version` whose package is the file that
/// `packageAddress` (full, below `serverRoot`, or relative to it) names, and
/// the file at `localPath` has that package's SHA-256. The CRC inside the
/// package proves nothing against someone who made the package.
bool isPublishedUpdater(const protocol::ReleaseStatement& statement, const std::string& serverRoot,
                        const std::string& packageAddress, const std::string& version,
                        const std::string& localPath);

/// The message when a downloaded updater package is not the publisher's.
inline constexpr const char* kUpdaterNotPublished =
    "新版升级程序未通过签名校验，为安全起见不进行自我升级。";

/// "YYYY-MM-DD" of seconds since the epoch (UTC).
std::string utcDate(std::int64_t seconds);

}  // namespace norra::shell
