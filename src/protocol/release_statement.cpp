/*
 * Parses and checks the signed release statement and its signature file, turning text into a
 * ReleaseStatement or an English diagnostic. parseReleaseStatement hands the text to a Parser that
 * first splits and screens every line, then reads the four header lines at fixed places, then an
 * optional updater line and the sorted file lines. verifyReleaseStatement checks the key and
 * signature file, caps the size and calls the injected verifier before any parsing, so parsing
 * only ever sees signed bytes. Paths go through decodeStatementPath and isRelativeFilePath, and
 * times through parseStatementTime. checkFreshness then judges a parsed statement against the
 * clock and the stored serial.
 */
#include "protocol/release_statement.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <vector>

#include "platform/hex.h"
#include "platform/md5.h"
#include "platform/sha256.h"

namespace norra::protocol {
namespace {

// The signature file's fixed first field with its one separating space; its 18 bytes count toward
// the exact length parseStatementSignature demands.
constexpr std::string_view kSignaturePrefix = "ecdsa-p256-sha256 ";

// The bytes a path may hold unescaped; encodeStatementPath writes every other byte as %XX, and
// decodeStatementPath refuses an escape of one of these, so each byte has one spelling.
bool isPlain(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '~' || byte == '/' ||
         byte == '-';
}

// Only uppercase hex digits count, so "%c4" is refused where "%C4" is read; -1 marks anything
// else.
int upperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on each single space and keeps empty pieces: "a  b" gives "a", "", "b", which lets
// readLines catch doubled, leading or trailing spaces. A line without a space still gives one
// field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t space = line.find(' ', start);
    // When no space is left, space is npos, and substr takes the rest of the line.
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// Decimal digits only: no sign, no leading zero but in "0", within `max`.
std::optional<std::uint64_t> parseDecimal(std::string_view text, std::uint64_t max) {
  // This screen rejects "" and "007" before from_chars, which would read "007" as 7, and the digit
  // loop rejects "+5" and "-5". from_chars then catches values past the uint64 range, and `max`
  // narrows it further, e.g. SIZE to the int64 maximum.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// A file path must name a file below the root: the updater joins it to the
// root and maps it to local folders, so no part of it may climb or vanish,
// and no control byte (NUL would cut the name short) may be part of a name.
// A "\" stays allowed: it is the trail byte of many GBK characters.
bool isRelativeFilePath(std::string_view path) {
  // Control bytes are checked over the whole path first. Then each "/"-separated part is checked,
  // so "a//b", "/a", "a/" and "a/../b" each yield an empty or climbing part and are refused.
  if (path.empty()) return false;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Reads the lines in their fixed order; each step says what it expects.
class Parser {
 public:
  // Holds a view only: the text must outlive the Parser, since lines_ keeps views into it.
  explicit Parser(std::string_view text) : text_(text) {}

  // Three passes in order: readLines screens bytes and splits fields, parseHeader relies on the at
  // least one line readLines guarantees, and parseBody takes the rest. On any failure only
  // problem_ is returned and statement stays empty.
  StatementParse run() {
    StatementParse result;
    if (!readLines()) {
      result.problem = problem_;
      return result;
    }
    ReleaseStatement statement;
    if (!parseHeader(statement) || !parseBody(statement)) {
      result.problem = problem_;
      return result;
    }
    result.statement = std::move(statement);
    return result;
  }

 private:
  bool fail(std::size_t line, const std::string& why) {
    problem_ = line == 0 ? why : "line " + std::to_string(line) + ": " + why;
    return false;
  }

  bool readLines() {
    // The size cap comes before anything else, so oversized text costs no scan.
    if (text_.size() > kMaxStatementBytes)
      return fail(0, "the statement has " + std::to_string(text_.size()) +
                         " bytes, more than the " + std::to_string(kMaxStatementBytes) + " read");
    if (text_.empty()) return fail(0, "the statement is empty");
    // A final "\n" means the find below always succeeds, so `end` is never npos and `end + 1`
    // stays in range. It also makes the loop stop exactly at text_.size().
    if (text_.back() != '\n') return fail(0, "the statement does not end in a line break");
    std::size_t start = 0;
    while (start < text_.size()) {
      std::size_t end = text_.find('\n', start);
      std::string_view line = text_.substr(start, end - start);
      // Lines count from 1, so number is one past the lines kept. The line cap is tested before
      // the line itself is looked at.
      std::size_t number = lines_.size() + 1;
      if (number > kMaxStatementLines)
        return fail(number, "more than " + std::to_string(kMaxStatementLines) + " lines");
      if (line.size() > kMaxStatementLineBytes)
        return fail(number, "longer than " + std::to_string(kMaxStatementLineBytes) + " bytes");
      if (line.empty()) return fail(number, "empty line");
      for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        // Any byte outside space through tilde, such as a tab or the "\r" of a CRLF file, refuses
        // the line.
        if (byte < 0x20 || byte > 0x7E)
          return fail(number, "byte " + std::to_string(byte) + " is not printable ASCII");
      }
      // One space between fields: a doubled, leading or trailing one would
      // give a second spelling of the same line.
      std::vector<std::string_view> fields = splitFields(line);
      for (std::string_view field : fields) {
        if (field.empty()) return fail(number, "fields must be separated by exactly one space");
      }
      // Each entry keeps at least one nonempty field, so later code reads fields[0] without
      // checking the size.
      lines_.push_back(std::move(fields));
      start = end + 1;
    }
    return true;
  }

  // The header lines "key value" at fixed places.
  bool headerValue(std::size_t index, std::string_view key, std::string_view& value) {
    // Header lines sit at fixed indexes 1 to 3. The key is checked before the field count, so a
    // misplaced line is reported by its key.
    std::size_t number = index + 1;
    if (index >= lines_.size())
      return fail(0, "the statement ends before its " + std::string(key) + " line");
    const auto& fields = lines_[index];
    if (fields[0] != key)
      return fail(number, "expected the " + std::string(key) + " line, found \"" +
                              std::string(fields[0]) + "\"");
    if (fields.size() != 2) return fail(number, std::string(key) + " takes one value");
    value = fields[1];
    return true;
  }

  bool parseHeader(ReleaseStatement& statement) {
    // lines_ has at least one entry here, because readLines refuses empty text.
    const auto& first = lines_[0];
    // Both the first word and a single version field must match; "norra-release-statement 1 x"
    // fails as "not a release statement".
    if (first[0] != "norra-release-statement" || first.size() != 2)
      return fail(1, "not a release statement");
    if (first[1] != "1")
      return fail(1, "statement format " + std::string(first[1]) + " is not read here (only 1)");

    std::string_view value;
    if (!headerValue(1, "serial", value)) return false;
    // The serial may use the whole unsigned 64-bit range.
    auto serial = parseDecimal(value, std::numeric_limits<std::uint64_t>::max());
    if (!serial) return fail(2, "the serial is no decimal number");
    statement.serial = *serial;

    if (!headerValue(2, "signed", value)) return false;
    auto signedAt = parseStatementTime(value);
    if (!signedAt) return fail(3, "the signing time is not YYYY-MM-DDTHH:MM:SSZ");
    statement.signedAt = *signedAt;

    if (!headerValue(3, "expires", value)) return false;
    auto expiresAt = parseStatementTime(value);
    if (!expiresAt) return fail(4, "the expiry time is not YYYY-MM-DDTHH:MM:SSZ");
    // Equal times pass, so a statement may expire the moment it is signed.
    if (*expiresAt < *signedAt) return fail(4, "the statement expires before it was signed");
    statement.expiresAt = *expiresAt;
    return true;
  }

  bool parseBody(ReleaseStatement& statement) {
    // Index 4 is the first line after the header; the updater line is optional and recognised only
    // there.
    std::size_t index = 4;
    if (index < lines_.size() && lines_[index][0] == "updater") {
      const auto& fields = lines_[index];
      if (fields.size() != 3) return fail(index + 1, "updater takes VERSION and PATH");
      auto version = decodeStatementPath(fields[1]);
      if (!version) return fail(index + 1, "the updater's version is not escaped as required");
      auto path = decodeStatementPath(fields[2]);
      // The version only has to decode, while the path must also be a relative file path.
      if (!path || !isRelativeFilePath(*path))
        return fail(index + 1, "the updater's package path is no relative file path");
      statement.updater = UpdaterPackage{std::move(*version), std::move(*path)};
      ++index;
    }
    // previousPath holds the written, still escaped field and compares in byte order. No field is
    // empty, so an empty previousPath marks the first file line.
    std::string_view previousPath;
    for (; index < lines_.size(); ++index) {
      const auto& fields = lines_[index];
      std::size_t number = index + 1;
      if (fields[0] != "file") {
        // Any other key is refused, but a header key gets a message calling it repeated or
        // misplaced rather than unknown.
        bool known = fields[0] == "norra-release-statement" || fields[0] == "serial" ||
                     fields[0] == "signed" || fields[0] == "expires" || fields[0] == "updater";
        return fail(number, (known ? "a second or misplaced \"" : "unknown key \"") +
                                std::string(fields[0]) + "\"");
      }
      if (fields.size() != 5) return fail(number, "file takes PATH SIZE MD5 SHA256");
      // Sorted by the written form, byte order; strictly, so no path twice.
      if (!previousPath.empty() && !(previousPath < fields[1]))
        return fail(number, "file lines are not in strictly ascending PATH order");
      previousPath = fields[1];
      StatementFile file;
      auto path = decodeStatementPath(fields[1]);
      if (!path || !isRelativeFilePath(*path))
        return fail(number, "PATH is no relative file path escaped as required");
      file.path = std::move(*path);
      // SIZE is capped at the int64 maximum, so the cast below keeps its value.
      auto size = parseDecimal(fields[2], std::numeric_limits<std::int64_t>::max());
      if (!size) return fail(number, "SIZE is no decimal number");
      file.size = static_cast<std::int64_t>(*size);
      if (!platform::isMd5Hex(fields[3])) return fail(number, "MD5 is not 32 lowercase hex digits");
      file.md5 = std::string(fields[3]);
      if (!platform::isSha256Hex(fields[4]))
        return fail(number, "SHA256 is not 64 lowercase hex digits");
      file.sha256 = std::string(fields[4]);
      // The key is the decoded path, so find takes decoded paths while the order check runs on the
      // escaped form. Strict order on escaped fields, with one spelling per byte, keeps decoded
      // keys distinct.
      std::string key = file.path;
      statement.files.emplace(std::move(key), std::move(file));
    }
    // Checked only after all files are in, because the updater line comes before the file lines.
    if (statement.updater && !statement.find(statement.updater->path))
      return fail(0, "the updater's package is not among the files");
    return true;
  }

  std::string_view text_;
  std::vector<std::vector<std::string_view>> lines_;
  std::string problem_;
};

}  // namespace

// std::less<> lets the map look up a string_view without building a std::string.
const StatementFile* ReleaseStatement::find(std::string_view path) const {
  auto found = files.find(path);
  return found == files.end() ? nullptr : &found->second;
}

// The byte 0xB0 becomes "%B0" (high nibble B, low nibble 0) and a space becomes "%20", while plain
// bytes pass unchanged, so "a b" encodes to "a%20b".
std::string encodeStatementPath(std::string_view gbk) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(gbk.size());
  for (char c : gbk) {
    auto byte = static_cast<unsigned char>(c);
    if (isPlain(byte)) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> decodeStatementPath(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto byte = static_cast<unsigned char>(field[i]);
    if (isPlain(byte)) {
      decoded += field[i];
      continue;
    }
    // A "%" needs two more characters after it; "ab%4" has size - i = 2 at the "%" and is refused.
    if (byte != '%' || field.size() - i < 3) return std::nullopt;
    int high = upperHexValue(field[i + 1]);
    int low = upperHexValue(field[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Joins the two nibbles: "%C4" gives 12 << 4 | 4 = 0xC4.
    auto value = static_cast<unsigned char>(high << 4 | low);
    // An escape of a plain byte, such as "%41" for "A", is refused, so each path keeps a single
    // spelling.
    if (isPlain(value)) return std::nullopt;
    decoded += static_cast<char>(value);
    // Skips the two hex digits; the loop's ++i then steps past the last one.
    i += 2;
  }
  return decoded;
}

std::optional<std::int64_t> parseStatementTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, nothing else.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Reads `digits` decimal digits starting at `at`, giving -1 on any non-digit so the range checks
  // below catch it.
  auto number = [&](std::size_t at, std::size_t digits) -> int {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  // Month and day are only screened for non-digits here; whether they form a real date (month 00,
  // Feb 30) is left to year_month_day::ok. Four digits cap the year at 9999, and second 60 is
  // refused.
  if (year < 1970 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  // sys_days counts days from 1970-01-01 with no time zone. "1970-01-02T00:00:01Z" gives 1 day, so
  // 1 * 86400 + 1 = 86401.
  std::int64_t days = sys_days(date).time_since_epoch().count();
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<std::string> parseStatementSignature(std::string_view text) {
  // The size cap comes first, then the exact length: 18 prefix bytes, two hex digits per signature
  // byte, and the final "\n".
  if (text.size() > kMaxSignatureFileBytes) return std::nullopt;
  if (text.size() != kSignaturePrefix.size() + 2 * platform::kP256SignatureBytes + 1 ||
      text.substr(0, kSignaturePrefix.size()) != kSignaturePrefix || text.back() != '\n')
    return std::nullopt;
  return platform::decodeHex(
      text.substr(kSignaturePrefix.size(), 2 * platform::kP256SignatureBytes));
}

StatementParse parseReleaseStatement(std::string_view text) { return Parser(text).run(); }

VerifiedStatement verifyReleaseStatement(std::string_view statementText,
                                         std::string_view signatureText,
                                         std::string_view publicKeyHex,
                                         const SignatureVerifier& verify) {
  VerifiedStatement result;
  // Sets the verdict and diagnostic on result and returns a copy of it, so each refusal is one
  // return statement.
  auto refuse = [&](StatementCheck check, std::string problem) {
    result.check = check;
    result.problem = std::move(problem);
    return result;
  };
  std::optional<std::string> key;
  // The key must be lowercase hex of exactly twice the public key's byte count; otherwise key
  // stays empty and the call is refused.
  if (platform::isLowerHex(publicKeyHex, 2 * platform::kP256PublicKeyBytes))
    key = platform::decodeHex(publicKeyHex);
  if (!key) return refuse(StatementCheck::kBadPublicKey, "the public key is not 128 hex digits");
  std::optional<std::string> signature = parseStatementSignature(signatureText);
  if (!signature)
    return refuse(StatementCheck::kMalformedSignatureFile,
                  "the signature file is not one \"ecdsa-p256-sha256 HEX\" line");
  // The cap is applied here too, before the verifier hashes the text; parseReleaseStatement would
  // refuse such text only after verification.
  if (statementText.size() > kMaxStatementBytes)
    return refuse(StatementCheck::kMalformedStatement,
                  "the statement has " + std::to_string(statementText.size()) +
                      " bytes, more than the " + std::to_string(kMaxStatementBytes) + " read");

  // Because the signature is checked before parsing, an unsigned text that is also malformed is
  // reported as kBadSignature.
  platform::SignatureCheck check = verify(*key, statementText, *signature);
  // Each SignatureCheck value maps to its own verdict; only kValid goes on to parsing.
  switch (check) {
    case platform::SignatureCheck::kValid:
      break;
    case platform::SignatureCheck::kInvalid:
      return refuse(StatementCheck::kBadSignature,
                    "the statement is not signed by the release key");
    case platform::SignatureCheck::kMalformedKey:
      return refuse(StatementCheck::kBadPublicKey, "the public key is no point of P-256");
    case platform::SignatureCheck::kMalformedSignature:
      return refuse(StatementCheck::kMalformedSignatureFile, "the signature is not 64 bytes");
    case platform::SignatureCheck::kUnavailable:
      return refuse(StatementCheck::kVerifierUnavailable,
                    "the system cannot check ECDSA P-256 signatures");
  }

  // Parses the very bytes that were verified, so the statement returned is the one signed.
  StatementParse parsed = parseReleaseStatement(statementText);
  if (!parsed.statement) return refuse(StatementCheck::kMalformedStatement, parsed.problem);
  result.check = StatementCheck::kAuthentic;
  result.statement = std::move(parsed.statement);
  return result;
}

Freshness checkFreshness(const ReleaseStatement& statement, std::int64_t now,
                         std::uint64_t highestAccepted) {
  // Rollback is tested first, so a statement that is both older and expired reports kRolledBack. A
  // serial equal to highestAccepted passes, and now == expiresAt already counts as expired.
  if (statement.serial < highestAccepted) return Freshness::kRolledBack;
  if (now >= statement.expiresAt) return Freshness::kExpired;
  return Freshness::kFresh;
}

}  // namespace norra::protocol
