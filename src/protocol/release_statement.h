#pragma once
// The release statement: the publisher's signed list of every file a release
// publishes, served beside the lists as norra-release.txt with its detached
// signature in norra-release.txt.sig. The lists carry only MD5; a file whose
// size, MD5 and SHA-256 match its statement line is the file the publisher
// signed, whichever mirror or proxy it came through.
//
// The statement is ASCII, lines end in "\n", fields are separated by one
// space, and the lines come in this order:
//   norra-release-statement 1
//   serial 1765603920                   rises with every publication
//   signed 2026-12-13T05:32:00Z         UTC
//   expires 2027-01-12T05:32:00Z        UTC
//   updater 1.52 update/Norra-updater-1.52.zip   only when a package is published
//   file PATH SIZE MD5 SHA256           one per published file, sorted by PATH
// PATH (and the updater's version) is GBK with every byte outside
// A-Z a-z 0-9 . _ ~ / - written %XX in uppercase hex. The signature file is
// one line "ecdsa-p256-sha256 " + r||s as 128 lowercase hex digits + "\n",
// over the statement's exact bytes.
//
// Everything here is pure: bytes in, a value or an error out. The signature
// arithmetic comes in as a function, so this layer runs no provider itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/signature.h"

namespace norra::protocol {

/// Where the statement and its signature lie, relative to the root the lists
/// are asked from.
inline constexpr std::string_view kStatementFileName = "norra-release.txt";
inline constexpr std::string_view kStatementSignatureFileName = "norra-release.txt.sig";

/// The largest statement read, in bytes. A release of ten thousand files
/// takes about 1.5 MB; anything past the cap is refused before its
/// signature is even checked, so a hostile server cannot make us hash or
/// hold more.
inline constexpr std::size_t kMaxStatementBytes = 16u << 20;
/// The most lines a statement may have (header lines included).
inline constexpr std::size_t kMaxStatementLines = 200000;
/// The longest line, without its "\n". A path of 255 GBK bytes, all of them
/// escaped, takes 765 characters; the rest of a file line is below 120.
inline constexpr std::size_t kMaxStatementLineBytes = 4096;
/// The longest signature file: its one line is 147 bytes.
inline constexpr std::size_t kMaxSignatureFileBytes = 256;

/// One "file" line.
struct StatementFile {
  /// The address path relative to the root as the updater requests it: GBK
  /// bytes, "/"-separated, escapes decoded. Never empty, never absolute, no
  /// empty, "." or ".." part.
  std::string path;
  std::int64_t size = 0;  ///< Bytes, 0 or more.
  std::string md5;        ///< 32 lowercase hex digits.
  std::string sha256;     ///< 64 lowercase hex digits.
};

/// The "updater" line: the updater version the release offers and its
/// package, which is always one of the statement's files.
struct UpdaterPackage {
  std::string version;  ///< Escapes decoded, as the version file writes it.
  std::string path;     ///< Like StatementFile::path.
};

struct ReleaseStatement {
  std::uint64_t serial = 0;
  std::int64_t signedAt = 0;   ///< Seconds since 1970-01-01 00:00:00 UTC.
  std::int64_t expiresAt = 0;  ///< Likewise; never before signedAt.
  std::optional<UpdaterPackage> updater;
  /// Every published file, keyed by its decoded path.
  std::map<std::string, StatementFile, std::less<>> files;

  /// The file published under `path` (decoded GBK, "/"-separated, no
  /// leading "/", compared byte for byte); nullptr when the statement does
  /// not list it, which means the file is not the publisher's.
  const StatementFile* find(std::string_view path) const;
};

/// A statement text read into its value, or why it was refused.
struct StatementParse {
  std::optional<ReleaseStatement> statement;
  /// Empty when parsed; otherwise what was wrong and where, in English, for
  /// diagnostics ("line 6: SIZE is no decimal number").
  std::string problem;
};

/// Reads a statement text (see the layout above). Strict: any byte outside
/// printable ASCII and "\n", a missing final "\n", an empty line, a line or
/// text past the caps, a doubled or stray space, a line out of order, an
/// unknown key, a version other than 1, a number with a sign or leading
/// zero or out of range, a time that is no real UTC time, expires before
/// signed, an escape in lower case or of a byte that needs none, file lines
/// not in strictly ascending PATH order (duplicates included), a digest not
/// in lowercase hex, or an updater package that is not among the files:
/// each refuses the whole statement.
StatementParse parseReleaseStatement(std::string_view text);

/// The 64 raw bytes r||s of a signature file; nothing when the text is not
/// exactly "ecdsa-p256-sha256 " + 128 lowercase hex digits + "\n".
std::optional<std::string> parseStatementSignature(std::string_view text);

/// A path (or version) as the statement writes it: the GBK bytes, with
/// every byte outside A-Z a-z 0-9 . _ ~ / - written %XX (uppercase hex), so
/// that the statement is ASCII and a path holds no space or line break.
/// decodeStatementPath gives the bytes back.
std::string encodeStatementPath(std::string_view gbk);

/// A statement PATH (or version) field with its escapes decoded; nothing
/// when it holds a byte outside the plain set and "%", an escape that is not
/// "%" + two uppercase hex digits, or an escape of a plain byte (so each
/// path has one spelling). Empty in, empty out.
std::optional<std::string> decodeStatementPath(std::string_view field);

/// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SSZ" (UTC, years 1970 to
/// 9999, a day that exists in its month, no leap second); nothing for any
/// other text. Computed from the calendar, never through the C library's
/// time zone or locale.
std::optional<std::int64_t> parseStatementTime(std::string_view text);

/// How the signature is checked: platform::verifyEcdsaP256Sha256 in the
/// program, a fake in tests that want to count or refuse.
using SignatureVerifier = std::function<platform::SignatureCheck(
    std::string_view publicKeyXY, std::string_view message, std::string_view signatureRS)>;

enum class StatementCheck {
  kAuthentic,               ///< Signed by the key and well-formed.
  kBadPublicKey,            ///< The key built in is not 128 hex digits of a P-256 point.
  kMalformedSignatureFile,  ///< The .sig file is not one "ecdsa-p256-sha256 HEX" line.
  kBadSignature,            ///< Not signed by this key (changed, or another key's).
  kMalformedStatement,      ///< Signed, but not a statement this updater reads.
  kVerifierUnavailable,     ///< The system cannot check ECDSA P-256 signatures.
};

struct VerifiedStatement {
  StatementCheck check = StatementCheck::kBadSignature;
  /// Only with kAuthentic.
  std::optional<ReleaseStatement> statement;
  /// Empty with kAuthentic; otherwise a diagnostic in English.
  std::string problem;
};

/// Checks `statementText` against its signature file `signatureText` and the
/// public key `publicKeyHex` (128 lowercase hex digits, X||Y), then reads
/// it. The signature is checked before the statement is parsed, so nothing
/// the publisher did not sign is ever interpreted; a text past
/// kMaxStatementBytes is refused unread. Expiry and rollback are the
/// caller's (checkFreshness), as they need the clock and the stored serial.
VerifiedStatement verifyReleaseStatement(std::string_view statementText,
                                         std::string_view signatureText,
                                         std::string_view publicKeyHex,
                                         const SignatureVerifier& verify);

enum class Freshness {
  kFresh,       ///< Still valid and not older than what was accepted before.
  kExpired,     ///< `now` is at or past its expiry.
  kRolledBack,  ///< Its serial is below the highest one accepted before.
};

/// Whether an authentic statement may be used at `now` (seconds since the
/// epoch) by an updater that has accepted serials up to `highestAccepted`
/// (0 when none yet). The same serial again is fresh: it is the same
/// publication fetched anew. A replayed old statement is usually both
/// older and expired; rollback is reported then, as it is the attack.
Freshness checkFreshness(const ReleaseStatement& statement, std::int64_t now,
                         std::uint64_t highestAccepted);

}  // namespace norra::protocol
