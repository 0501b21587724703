/*
 * Checks the publisher's signed release statement and turns the outcome into a trust level and the
 * messages shown for it. checkRelease fetches the statement and its signature from the server root
 * and has the protocol code verify them with the built-in key. It then compares the serial against
 * the highest one kept in VOV.ini and raises that serial once a statement is accepted.
 * isPublishedUpdater uses an accepted statement to vouch for a downloaded updater package, and
 * utcDate formats the dates in messages.
 */
#include "shell/release_check.h"

#include <charconv>
#include <cstdio>

#include "platform/sha256.h"
#include "protocol/published_file.h"

namespace norra::shell {
namespace {

// VOV.ini's section and key of the highest serial accepted.
const std::string kReleaseSection = "Release";
const std::string kHighestSerialKey = "HighestSerial";

// A missing key reads as the default "0", so the first run keeps 0; a number too large for 64 bits
// also gives 0.
std::uint64_t keptSerial(const ReleaseCheckInputs& inputs) {
  std::string text =
      inputs.profile.readString(inputs.vovIni, kReleaseSection, kHighestSerialKey, "0");
  std::uint64_t serial = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), serial);
  // A kept value that does not read (edited by hand, say) keeps nothing
  // back: the statement's own signature and end date still hold.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return serial;
}

}  // namespace

ReleaseCheckResult checkRelease(const ReleaseCheckInputs& inputs) {
  ReleaseCheckResult result;
  // Without a key the result stays kNotChecked, with no statement or problem, and nothing is
  // fetched.
  if (inputs.publicKeyHex.empty()) return result;
  const std::string base = inputs.serverRoot;
  std::string text = inputs.fetcher.fetch(base + std::string(protocol::kStatementFileName));
  std::string signature =
      inputs.fetcher.fetch(base + std::string(protocol::kStatementSignatureFileName));
  protocol::VerifiedStatement verified =
      protocol::verifyReleaseStatement(text, signature, inputs.publicKeyHex, inputs.verify);
  // An authentic check with no parsed statement is refused too; only an unavailable verifier maps
  // to kNoVerifier, every other failure to kUnsigned.
  if (verified.check != protocol::StatementCheck::kAuthentic || !verified.statement) {
    result.trust = verified.check == protocol::StatementCheck::kVerifierUnavailable
                       ? ReleaseTrust::kNoVerifier
                       : ReleaseTrust::kUnsigned;
    result.problem = verified.problem;
    return result;
  }
  // The kept serial is read only once the statement is authentic. For example, with 7 kept and a
  // statement of serial 5, the result is kRolledBack with "serial 5 is below the highest accepted,
  // 7".
  const std::uint64_t kept = keptSerial(inputs);
  switch (protocol::checkFreshness(*verified.statement, inputs.now, kept)) {
    case protocol::Freshness::kExpired:
      result.trust = ReleaseTrust::kExpired;
      result.problem = "the statement expired on " + utcDate(verified.statement->expiresAt);
      return result;
    case protocol::Freshness::kRolledBack:
      result.trust = ReleaseTrust::kRolledBack;
      result.problem = "serial " + std::to_string(verified.statement->serial) +
                       " is below the highest accepted, " + std::to_string(kept);
      return result;
    case protocol::Freshness::kFresh:
      break;
  }
  // The kept serial only rises: an equal serial writes nothing.
  if (verified.statement->serial > kept) {
    // A failed write costs only the rollback check of a later run; the
    // statement in hand is authentic either way.
    inputs.profile.writeString(inputs.vovIni, kReleaseSection, kHighestSerialKey,
                               std::to_string(verified.statement->serial));
  }
  result.trust = ReleaseTrust::kAccepted;
  result.statement = std::move(verified.statement);
  return result;
}

bool isPublishedUpdater(const protocol::ReleaseStatement& statement, const std::string& serverRoot,
                        const std::string& packageAddress, const std::string& version,
                        const std::string& localPath) {
  // All four must hold: an updater entry of exactly this version, the same path, a listed file at
  // that path, and a matching SHA-256 of the local file.
  if (!statement.updater || statement.updater->version != version) return false;
  std::optional<std::string> path = protocol::pathBelowRoot(serverRoot, packageAddress);
  if (!path || *path != statement.updater->path) return false;
  const protocol::StatementFile* package = statement.find(*path);
  return package && platform::fileSha256Hex(localPath) == package->sha256;
}

std::string releaseRefusalMessage(ReleaseTrust trust) {
  switch (trust) {
    case ReleaseTrust::kUnsigned:
      return "升级信息的签名无效，为安全起见不进行升级。";
    case ReleaseTrust::kExpired:
      return "升级信息已过期，为安全起见不进行升级。";
    case ReleaseTrust::kRolledBack:
      return "升级信息比以前使用过的旧，可能被人替换，为安全起见不进行升级。";
    case ReleaseTrust::kNoVerifier:
      return "系统无法验证升级信息的签名，为安全起见不进行升级。";
    case ReleaseTrust::kNotChecked:
    case ReleaseTrust::kAccepted:
      break;
  }
  // kNotChecked and kAccepted give the empty text.
  return {};
}

std::string utcDate(std::int64_t seconds) {
  // Days to civil date (proleptic Gregorian), so that no time zone or
  // locale of the C library enters.
  std::int64_t z = seconds / 86400 + 719468;
  // Division truncates toward zero, so negative times that fall mid-day step back one day: -1
  // gives 1969-12-31. The offset 719468 counts days from 0000-03-01 to 1970-01-01.
  if (seconds < 0 && seconds % 86400 != 0) --z;
  // An era is 400 years, 146097 days; the shift makes the division floor for negative days.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March, so that the leap day ends the year. Tracing 0 seconds gives doy 306,
  // mp 10, month 1, year 1970, day 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year after the March-based one.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

std::string releaseAcceptedStatus(const protocol::ReleaseStatement& statement) {
  return "升级信息签名有效：发布序号" + std::to_string(statement.serial) + "，签署于" +
         utcDate(statement.signedAt);
}

}  // namespace norra::shell
