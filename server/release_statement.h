#pragma once
// The release statement: a signed list of everything a release publishes,
// served beside the lists as norra-release.txt with its signature in
// norra-release.txt.sig. An updater that holds the publisher's public key
// checks each file it downloads (and its own new package) against it, so a
// changed file on a mirror or in transit is caught even though the lists
// carry only MD5. Old updaters never ask for these paths.
//
// The statement is ASCII, one field per line, fields separated by one space:
//   norra-release-statement 1
//   serial 1765603920
//   signed 2026-12-13T05:32:00Z
//   expires 2027-01-12T05:32:00Z
//   updater 1.52 update/Norra-updater-1.52.zip
//   file PATH SIZE MD5 SHA256          one per published file, sorted by PATH
// The signature file is "ecdsa-p256-sha256 " + r||s in hex + "\n" over the
// statement's exact bytes (see signing_key.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "release.h"

namespace norra::server {

class SigningKey;

inline constexpr std::string_view kStatementPath = "/norra-release.txt";
inline constexpr std::string_view kStatementSignaturePath = "/norra-release.txt.sig";

/// "2026-12-13T05:32:00Z" for `seconds` since 1970-01-01 UTC.
std::string utcTime(std::int64_t seconds);

/// The statement's lines after its header: "updater VERSION PATH" when the
/// release publishes its updater's package (a file below the root that was
/// there at the load), then one "file PATH SIZE MD5 SHA256" line per
/// published file, sorted by PATH. The release must have been loaded with
/// Digests::Md5AndSha256. Nothing, with `error` set, when a published file
/// would take the statement's own name or lacks its SHA-256.
std::optional<std::string> statementBody(const Release& release, std::string& error);

struct ReleaseStatement {
  std::uint64_t serial = 0;
  /// The manifest's serial, when it gave one; otherwise each signing takes
  /// its time (and at least the previous serial + 1).
  std::optional<std::uint64_t> fixedSerial;
  std::int64_t signedAt = 0;   ///< seconds since the epoch
  std::int64_t expiresAt = 0;  ///< likewise
  std::string body;            ///< statementBody()
  std::string text;            ///< norra-release.txt
  std::string signature;       ///< norra-release.txt.sig
};

/// Signs `body` at `now` (seconds since the epoch) for `days` days.
/// `previous` is the statement served until now (none at start): the serial
/// must rise from one publication to the next, so a manifest serial below
/// the previous one, or equal to it with other content, is refused (an
/// equal serial with the same content is the same publication signed anew).
/// Without a manifest serial the serial is `now`, or the previous + 1 when
/// that is higher. Nothing, with `error` set, on a refusal or when signing
/// fails.
std::optional<ReleaseStatement> signStatement(std::string body,
                                              std::optional<std::uint64_t> fixedSerial,
                                              const SigningKey& key, std::int64_t now, int days,
                                              const ReleaseStatement* previous, std::string& error);

/// The statement of `release` (statementBody() with the manifest's serial),
/// signed as signStatement() does.
std::optional<ReleaseStatement> makeStatement(const Release& release, const SigningKey& key,
                                              std::int64_t now, int days,
                                              const ReleaseStatement* previous, std::string& error);

}  // namespace norra::server
