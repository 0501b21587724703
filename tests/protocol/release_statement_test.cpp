/*
 * Tests the reading and checking of signed release statements. parseReleaseStatement reads the
 * line-based text into a serial, signing and expiry times, an optional updater line and file
 * lines, refusing any deviation with a problem that names the line; parseStatementTime,
 * decodeStatementPath and parseStatementSignature check single fields. verifyReleaseStatement
 * parses the statement, the one-line signature file and the hex key before calling an injected
 * verifier, and maps its answer to a StatementCheck; checkFreshness then weighs the times and
 * serial of an accepted statement. Most cases are kStatement with one piece of text replaced, so
 * each differs from a valid statement in one way.
 */
#include "protocol/release_statement.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/hex.h"
#include "platform/signature.h"
#include "support/signed_statement.h"

namespace norra::protocol {
namespace {

using testing::kSignatureByOther;
using testing::kSignatureByRelease;
using testing::kStatement;

// kStatement with a "mirror" line after the serial, signed by the release
// key: authentic, but not a statement of version 1.
std::string signedButUnknown() {
  std::string text = kStatement;
  text.replace(text.find("signed "), 0, "mirror http://example.org\n");
  return text;
}
// A signature by the release key over the text of signedButUnknown(), so that text is refused for
// its content alone and not for its signature.
const std::string kSignedButUnknownByRelease =
    "ecdsa-p256-sha256 "
    "d2b3907e40c89eff1918514bf804c36b3799ed1d49f6333ce3ca33c8579ffd3c"
    "a3b1588f963cf7d4ea84f1a22317e7d580739c895545ed5228b03a917366b692\n";

// Both public keys are hex strings supplied as build-time macros.
const std::string kReleaseKey = NORRA_RELEASE_TEST_PUB;
const std::string kOtherKey = NORRA_OTHER_TEST_PUB;

// kStatement with the first occurrence of `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
  std::string text = kStatement;
  std::size_t at = text.find(from);
  // The expectation flags an edit that no longer matches kStatement; the text is then returned
  // unchanged and the case would test nothing.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A file line: decoded-safe path, decimal size, 32 lower-case hex digits of MD5 and 64 of SHA256.
// Tests find, move and duplicate this exact text inside kStatement.
const std::string kKodoLine =
    "file file/lib/5.1/kodo.exe 3 9098b617171e5464c43a69093fed6963 "
    "ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d\n";

TEST(ReleaseStatement, ReadsEveryFieldOfAStatement) {
  StatementParse parsed = parseReleaseStatement(kStatement);
  // parsed.problem is streamed so a failing run shows why the fixture was refused.
  ASSERT_TRUE(parsed.statement) << parsed.problem;
  EXPECT_EQ(parsed.problem, "");
  const ReleaseStatement& statement = *parsed.statement;
  // Times are seconds since 1970-01-01 UTC. Worked number: expiresAt minus signedAt is 1799731920
  // - 1797139920 = 2592000, that is 30 days of 86400 seconds.
  EXPECT_EQ(statement.serial, 1765603920u);
  EXPECT_EQ(statement.signedAt, 1797139920);
  EXPECT_EQ(statement.expiresAt, 1799731920);
  ASSERT_TRUE(statement.updater);
  EXPECT_EQ(statement.updater->version, "1.52");
  EXPECT_EQ(statement.updater->path, "update/Norra-updater-1.52.zip");
  // The updater package is counted among these four files; a case below refuses an updater whose
  // package is not listed.
  EXPECT_EQ(statement.files.size(), 4u);

  // Looked up by the decoded GBK path, as the updater requests the file.
  const StatementFile* library = statement.find("file/lib/5.1/库文件.lib");
  ASSERT_NE(library, nullptr);
  // The stored path holds the decoded bytes, not the %XX text written in the statement line.
  EXPECT_EQ(library->path, "file/lib/5.1/\xBF\xE2\xCE\xC4\xBC\xFE.lib");
  EXPECT_EQ(library->size, 1048576);
  EXPECT_EQ(library->md5, "26e2437d8c01f4bceded84f9309ac88f");
  EXPECT_EQ(library->sha256, "e76e4c02227083fd12207b7bc85287bb9e02a618fed3bd8eab1bc2daeda2fb53");
  const StatementFile* openCode = statement.find("file/lib/5.1/open code/a+b.txt");
  ASSERT_NE(openCode, nullptr);
  // A size of 0 is accepted as an ordinary size.
  EXPECT_EQ(openCode->size, 0);
  const StatementFile* package = statement.find("update/Norra-updater-1.52.zip");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->md5, "7707d6ae4e027c70eea2a935c2296f21");

  // Only the exact decoded path finds a file.
  const char* unknown[] = {
      "file/lib/5.1/%BF%E2%CE%C4%BC%FE.lib",  // the written form
      "/file/lib/5.1/kodo.exe",
      "file/lib/5.1/KODO.EXE",
      "file\\lib\\5.1\\kodo.exe",
      "file/lib/5.1/kodo.ex",
      "",
  };
  // find compares bytes exactly: the escaped form is not decoded again, and there is no case
  // folding, no backslash or leading-slash normalisation and no prefix match; the empty path finds
  // nothing.
  for (const char* path : unknown) EXPECT_EQ(statement.find(path), nullptr) << path;
}

TEST(ReleaseStatement, AcceptsTheOptionalAndBoundaryForms) {
  // signed equals expires here, the shortest validity that is accepted, and serial 0 is allowed.
  const std::string header =
      "norra-release-statement 1\nserial 0\nsigned 2026-12-13T05:32:00Z\n"
      "expires 2026-12-13T05:32:00Z\n";
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {header, "no updater and no files; expires when signed"},
      {header + kKodoLine, "no updater line"},
      {header + "file big.bin 9223372036854775807 9098b617171e5464c43a69093fed6963 "
                "ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d\n",
       "the largest size"},
      {edited("serial 1765603920", "serial 18446744073709551615"), "the largest serial"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/5.1/kA.-_~Z09"), "every plain character"},
  };
  // Every case must parse; the problem is shown when one does not.
  for (const Case& c : cases) {
    StatementParse parsed = parseReleaseStatement(c.text);
    EXPECT_TRUE(parsed.statement) << c.why << ": " << parsed.problem;
  }
  // cases[3] is the largest serial, 2^64 - 1; the refused cases below show that one more does not
  // fit.
  StatementParse largest = parseReleaseStatement(cases[3].text);
  ASSERT_TRUE(largest.statement);
  EXPECT_EQ(largest.statement->serial, 18446744073709551615u);
}

TEST(ReleaseStatement, RefusesEveryMalformedStatement) {
  std::string swappedFiles = kStatement;
  {
    // Moves the kodo line to just before the updater package's line, out of the order kStatement
    // lists its files in, which the parser refuses.
    std::size_t at = swappedFiles.find(kKodoLine);
    swappedFiles.erase(at, kKodoLine.size());
    swappedFiles.insert(swappedFiles.find("file update/"), kKodoLine);
  }
  std::string duplicated = kStatement;
  // Inserting the line before itself lists the same file twice on adjacent lines.
  duplicated.insert(duplicated.find(kKodoLine), kKodoLine);
  std::string crlf;
  // Every LF becomes CR LF; only bare LF line ends are accepted.
  for (char c : kStatement) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  // Each case breaks one rule: the format line, header order and presence, number syntax, spacing,
  // the escapes and parts of paths, file order and uniqueness, size and digest forms, or the
  // line-length cap.
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {kStatement.substr(0, kStatement.size() - 1), "no line break at the end"},
      {crlf, "CR LF line ends"},
      {edited("serial 1765603920\n", "serial 1765603920\n\n"), "an empty line"},
      {edited("norra-release-statement 1", "norra-release-statement 2"), "format 2"},
      {edited("norra-release-statement 1", "norra-release-statement"), "no format number"},
      {edited("norra-release-statement 1\n", ""), "no first line"},
      {edited("serial 1765603920\n", ""), "no serial"},
      {edited("serial 1765603920", "serial 01765603920"), "serial with a leading zero"},
      {edited("serial 1765603920", "serial +1765603920"), "serial with a sign"},
      {edited("serial 1765603920", "serial 18446744073709551616"), "serial past 64 bits"},
      {edited("serial 1765603920", "serial 0x10"), "serial in hex"},
      {edited("serial 1765603920", "serial"), "serial without a value"},
      {edited("signed 2026-12-13T05:32:00Z", "signed 2026-12-13T05:32:00+00:00"),
       "signed with an offset"},
      {edited("expires 2027-01-12T05:32:00Z", "expires 2026-12-13T05:31:59Z"),
       "expires before signed"},
      {edited("serial 1765603920\nsigned 2026-12-13T05:32:00Z",
              "signed 2026-12-13T05:32:00Z\nserial 1765603920"),
       "header lines out of order"},
      {edited("expires 2027-01-12T05:32:00Z\n", ""), "no expiry"},
      {signedButUnknown(), "an unknown key in the header"},
      {kStatement + "mirror http://example.org\n", "an unknown key after the files"},
      {kStatement + "serial 1765603921\n", "a second serial"},
      {edited("updater 1.52 update/Norra-updater-1.52.zip\n", "") +
           "updater 1.52 update/Norra-updater-1.52.zip\n",
       "the updater line after the files"},
      {edited("updater 1.52 update/Norra-updater-1.52.zip", "updater 1.52"),
       "updater without a package"},
      {edited("updater 1.52 update/Norra-updater-1.52.zip",
              "updater 1.53 update/Norra-updater-1.53.zip"),
       "an updater package that is not among the files"},
      {edited("serial 1765603920", "serial  1765603920"), "two spaces between fields"},
      {edited("serial 1765603920", "serial 1765603920 "), "a trailing space"},
      {edited("serial 1765603920", " serial 1765603920"), "a leading space"},
      {edited("serial 1765603920", "serial\t1765603920"), "a tab"},
      {edited("%BF%E2%CE%C4%BC%FE", "\xBF\xE2\xCE\xC4\xBC\xFE"), "raw GBK bytes"},
      {edited("%BF%E2", "%bf%e2"), "an escape in lower case"},
      {edited("kodo.exe", "%6Bodo.exe"), "an escape of a plain byte"},
      {edited("kodo.exe 3", "kodo.exe% 3"), "a lone %"},
      {edited("kodo.exe 3", "kodo.exe%2 3"), "an escape cut short"},
      {edited("kodo.exe", "kodo%ZZ.exe"), "an escape that is no hex"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/../../kodo.exe"), "a path that climbs"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/./kodo.exe"), "a . part"},
      {edited("file/lib/5.1/kodo.exe", "/file/lib/5.1/kodo.exe"), "an absolute path"},
      {edited("file/lib/5.1/kodo.exe", "file/lib//kodo.exe"), "an empty part"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/5.1/"), "a folder"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/5.1/kodo%00.exe"), "a NUL byte"},
      {edited("file/lib/5.1/kodo.exe", "file/lib/5.1/kodo%0A.exe"), "a line break in a name"},
      {swappedFiles, "file lines out of order"},
      {duplicated, "a file listed twice"},
      {edited("kodo.exe 3 ", "kodo.exe -3 "), "a negative size"},
      {edited("kodo.exe 3 ", "kodo.exe 03 "), "a size with a leading zero"},
      {edited("kodo.exe 3 ", "kodo.exe 3.0 "), "a size with a fraction"},
      {edited("kodo.exe 3 ", "kodo.exe 9223372036854775808 "), "a size past 63 bits"},
      {edited("9098b617171e5464c43a69093fed6963", "90DAD17FCFF9DC007EECF3757E79146E"),
       "MD5 in upper case"},
      {edited("9098b617171e5464c43a69093fed6963", "90a2a1e4c5438f9948b1074c459f469"),
       "MD5 of 31 digits"},
      {edited("ba7816bf8f01cfea", "BA3D3E8E95E67520"), "SHA256 in upper case"},
      {edited("ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d",
              "ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0"),
       "SHA256 of 63 digits"},
      {edited("ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d",
              "9098b617171e5464c43a69093fed6963"),
       "an MD5 where the SHA256 belongs"},
      {edited(" ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d", ""),
       "a file line without SHA256"},
      {edited("f20015ad\n", "f20015ad extra\n"), "a file line with a fifth value"},
      {edited("file/lib/5.1/kodo.exe", "file/" + std::string(4200, 'x')), "a line past the cap"},
  };
  for (const Case& c : cases) {
    StatementParse parsed = parseReleaseStatement(c.text);
    // A refusal must give no statement and must also say why.
    EXPECT_FALSE(parsed.statement) << c.why;
    EXPECT_NE(parsed.problem, "") << c.why;
  }
}

TEST(ReleaseStatement, SaysWhereAndWhatIsWrong) {
  EXPECT_EQ(parseReleaseStatement(edited("kodo.exe 3 ", "kodo.exe x ")).problem,
            "line 7: SIZE is no decimal number");
  EXPECT_EQ(parseReleaseStatement(signedButUnknown()).problem,
            "line 3: expected the signed line, found \"mirror\"");
}

TEST(ReleaseStatement, RefusesTextsPastItsCaps) {
  // Refused by size or line count before anything else is read.
  std::string huge(kMaxStatementBytes + 1, 'x');
  huge.back() = '\n';
  StatementParse tooBig = parseReleaseStatement(huge);
  EXPECT_FALSE(tooBig.statement);
  EXPECT_NE(tooBig.problem.find("more than"), std::string::npos) << tooBig.problem;

  std::string manyLines;
  // The <= makes kMaxStatementLines + 1 lines of two bytes each, far under the byte cap, so only
  // the line count is exceeded.
  for (std::size_t i = 0; i <= kMaxStatementLines; ++i) manyLines += "x\n";
  StatementParse tooLong = parseReleaseStatement(manyLines);
  EXPECT_FALSE(tooLong.statement);
  EXPECT_NE(tooLong.problem.find("lines"), std::string::npos) << tooLong.problem;
}

TEST(StatementTime, ReadsUtcTimesFromTheCalendar) {
  // Dates follow the Gregorian calendar: 2000 has 29 February, 2100 does not. The result is
  // 64-bit: 2038-01-19T03:14:08Z gives 2147483648, one past the largest 32-bit signed value.
  const std::pair<const char*, std::int64_t> times[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-02-29T23:59:59Z", 951868799},  // a leap day of a 400-year
      {"2026-12-13T05:32:00Z", 1797139920},
      {"2038-01-19T03:14:08Z", 2147483648},  // past 32-bit seconds
      {"2100-03-01T00:00:00Z", 4107542400},  // 2100 has no 29 February
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const auto& [text, seconds] : times) EXPECT_EQ(parseStatementTime(text), seconds) << text;

  // Refused: years before 1970, days that do not exist, hour 24, minute or second 60 with no leap
  // second, a lower-case T or Z, no Z, a fraction, a space for T, a short or signed year, trailing
  // characters, a non-digit and empty text.
  const char* refused[] = {
      "1969-12-31T23:59:59Z", "2001-02-29T00:00:00Z",
      "2100-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
      "2026-13-01T00:00:00Z", "2026-00-10T00:00:00Z",
      "2026-12-00T00:00:00Z", "2026-12-13T24:00:00Z",
      "2026-12-13T23:60:00Z", "2026-12-13T23:59:60Z",
      "2026-12-13t05:32:00Z", "2026-12-13T05:32:00z",
      "2026-12-13T05:32:00",  "2026-12-13T05:32:00.5Z",
      "2026-12-13 05:32:00Z", "26-12-13T05:32:00Z",
      "2026-1-13T05:32:00ZZ", "+026-12-13T05:32:00Z",
      "2026-12-13T05:3a:00Z", "",
  };
  for (const char* text : refused) EXPECT_FALSE(parseStatementTime(text)) << text;
}

TEST(StatementPath, DecodesEachPathOneWayOnly) {
  // Each path has a single written form: bytes outside the plain characters must be escaped in
  // upper-case hex, so "%2B" decodes to "+" while a raw "+" is refused.
  const std::pair<const char*, const char*> decoded[] = {
      {"file/lib/a%2Bb.txt", "file/lib/a+b.txt"},
      {"%BF%E2%CE%C4%BC%FE", "库文件"},
      {"%B1%5C", "\xB1\x5C"},  // a GBK character whose trail byte is "\\"
      {"open%20code", "open code"},
      {"%25", "%"},
      {"", ""},
  };
  for (const auto& [field, path] : decoded) EXPECT_EQ(decodeStatementPath(field), path) << field;

  // Refused: lower-case escapes, an escaped plain letter ("%41"), an escaped separator or dots,
  // cut escapes, a raw space, a raw "+" and raw high bytes.
  const char* refused[] = {"%bf", "%2b", "%41", "%2F", "%2E%2E",
                           "%",   "%2",  "a b", "a+b", "\xBF\xE2"};
  for (const char* field : refused) EXPECT_FALSE(decodeStatementPath(field)) << field;
}

TEST(StatementSignature, ReadsOnlyTheOneLineForm) {
  std::optional<std::string> signature = parseStatementSignature(kSignatureByRelease);
  ASSERT_TRUE(signature);
  // substr(18, 128) skips "ecdsa-p256-sha256 ", 17 characters plus a space, and takes the 128 hex
  // digits; the parsed signature holds the 64 bytes they encode.
  EXPECT_EQ(platform::encodeHex(*signature), kSignatureByRelease.substr(18, 128));

  std::string hex = kSignatureByRelease.substr(18, 128);
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Only the exact form passes: that algorithm name, one space, exactly 128 lower-case hex digits
  // and one LF; other names, other lengths, extra lines and anything past kMaxSignatureFileBytes
  // are refused.
  const std::pair<std::string, const char*> refused[] = {
      {"", "empty"},
      {"ecdsa-p256-sha256 " + hex, "no line break"},
      {"ecdsa-p256-sha256 " + hex + "\r\n", "CR LF"},
      {"ecdsa-p256-sha256 " + hex + "\n\n", "a second line"},
      {"ecdsa-p256-sha256 " + upper + "\n", "upper-case hex"},
      {"ecdsa-p256-sha256 " + hex.substr(1) + "\n", "127 digits"},
      {"ecdsa-p256-sha256 " + hex + "00\n", "130 digits"},
      {"ecdsa-p256-sha256  " + hex + "\n", "two spaces"},
      {"ecdsa-p384-sha384 " + hex + "\n", "another algorithm"},
      {"ed25519 " + hex + "\n", "another algorithm"},
      {std::string(kMaxSignatureFileBytes + 1, 'a'), "past the cap"},
  };
  for (const auto& [text, why] : refused) EXPECT_FALSE(parseStatementSignature(text)) << why;
}

// Adapts the platform ECDSA P-256 SHA-256 check to the verifier shape verifyReleaseStatement
// takes.
platform::SignatureCheck realVerifier(std::string_view key, std::string_view message,
                                      std::string_view signature) {
  return platform::verifyEcdsaP256Sha256(key, message, signature);
}

TEST(VerifyReleaseStatement, TellsEachAttackApart) {
  // Changing the last digit of one SHA256 keeps the statement well-formed, so only the signature
  // check can refuse it.
  std::string tampered = edited("ba7ca10e4df108426e3d3c5dc193d97a0a1122612d34906c0bb779571bedcc0d",
                                "ba7fd32b31745e5140ca9770bc4257de3d5e0ca9a03462d9f12cd0f82bd19587");
  std::string upperKey = kReleaseKey;
  // Key hex must be lower case; an upper-case copy is expected to come back as kBadPublicKey.
  for (char& c : upperKey) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string statement;
    std::string signature;
    std::string key;
    StatementCheck expected;
    const char* why;
  } cases[] = {
      {kStatement, kSignatureByRelease, kReleaseKey, StatementCheck::kAuthentic, "as published"},
      {kStatement, kSignatureByOther, kReleaseKey, StatementCheck::kBadSignature,
       "signed by another key"},
      {kStatement, kSignatureByRelease, kOtherKey, StatementCheck::kBadSignature,
       "an updater that trusts another key"},
      {tampered, kSignatureByRelease, kReleaseKey, StatementCheck::kBadSignature,
       "one digest digit changed"},
      {kStatement + kKodoLine, kSignatureByRelease, kReleaseKey, StatementCheck::kBadSignature,
       "a line appended"},
      {signedButUnknown(), kSignedButUnknownByRelease, kReleaseKey,
       StatementCheck::kMalformedStatement, "signed, but with an unknown key"},
      {kStatement, "ecdsa-p256-sha256 00\n", kReleaseKey, StatementCheck::kMalformedSignatureFile,
       "a signature file cut short"},
      {kStatement, "", kReleaseKey, StatementCheck::kMalformedSignatureFile,
       "no signature file (an empty answer)"},
      {kStatement, kSignatureByRelease, "", StatementCheck::kBadPublicKey, "no key built in"},
      {kStatement, kSignatureByRelease, upperKey, StatementCheck::kBadPublicKey,
       "a key in upper case"},
  };
  // A statement and an empty problem come back for kAuthentic only, and never otherwise.
  for (const Case& c : cases) {
    VerifiedStatement result =
        verifyReleaseStatement(c.statement, c.signature, c.key, realVerifier);
    EXPECT_EQ(result.check, c.expected) << c.why << ": " << result.problem;
    EXPECT_EQ(result.statement.has_value(), c.expected == StatementCheck::kAuthentic) << c.why;
    EXPECT_EQ(result.problem.empty(), c.expected == StatementCheck::kAuthentic) << c.why;
  }
  // A changed key is no point of the curve: libcrypto refuses to import it,
  // Wine's CNG imports it and the signature fails. Never authentic.
  VerifiedStatement changedKey = verifyReleaseStatement(kStatement, kSignatureByRelease,
                                                        "04" + kReleaseKey.substr(2), realVerifier);
  // Only the first two hex digits change; either refusal is accepted, as the outcome depends on
  // the crypto backend.
  EXPECT_TRUE(changedKey.check == StatementCheck::kBadPublicKey ||
              changedKey.check == StatementCheck::kBadSignature)
      << changedKey.problem;
  EXPECT_FALSE(changedKey.statement);

  VerifiedStatement authentic =
      verifyReleaseStatement(kStatement, kSignatureByRelease, kReleaseKey, realVerifier);
  // An authentic result carries the parsed statement, usable for file lookups.
  ASSERT_TRUE(authentic.statement);
  EXPECT_EQ(authentic.statement->serial, 1765603920u);
  EXPECT_NE(authentic.statement->find("file/lib/5.1/库文件.lib"), nullptr);
}

// Records what the verifier was asked and answers as told.
struct RecordingVerifier {
  // Returned by every call; kValid unless a test sets another answer.
  platform::SignatureCheck answer = platform::SignatureCheck::kValid;
  struct Call {
    std::string key, message, signature;
  };
  std::vector<Call> calls;

  // The returned function captures this, so the RecordingVerifier must outlive every use of it.
  SignatureVerifier function() {
    return [this](std::string_view key, std::string_view message, std::string_view signature) {
      calls.push_back({std::string(key), std::string(message), std::string(signature)});
      return answer;
    };
  }
};

TEST(VerifyReleaseStatement, HandsTheExactBytesToTheVerifier) {
  RecordingVerifier verifier;
  VerifiedStatement result =
      verifyReleaseStatement(kStatement, kSignatureByRelease, kReleaseKey, verifier.function());
  EXPECT_EQ(result.check, StatementCheck::kAuthentic);
  ASSERT_EQ(verifier.calls.size(), 1u);
  // The verifier gets the key as raw bytes decoded from hex, the statement text byte for byte, and
  // the signature decoded from its file.
  EXPECT_EQ(verifier.calls[0].key, platform::decodeHex(kReleaseKey));
  EXPECT_EQ(verifier.calls[0].message, kStatement);
  EXPECT_EQ(verifier.calls[0].signature, parseStatementSignature(kSignatureByRelease));
}

TEST(VerifyReleaseStatement, ChecksNothingItCannotUse) {
  std::string huge(kMaxStatementBytes + 1, 'x');
  // Each input fails before verification: a statement past the byte cap, an unreadable signature
  // file, or key hex without its first two digits.
  const std::pair<std::pair<std::string, std::pair<std::string, std::string>>, StatementCheck>
      cases[] = {
          {{huge, {kSignatureByRelease, kReleaseKey}}, StatementCheck::kMalformedStatement},
          {{kStatement, {"garbage\n", kReleaseKey}}, StatementCheck::kMalformedSignatureFile},
          {{kStatement, {kSignatureByRelease, kReleaseKey.substr(2)}},
           StatementCheck::kBadPublicKey},
      };
  for (const auto& [input, expected] : cases) {
    RecordingVerifier verifier;
    VerifiedStatement result = verifyReleaseStatement(input.first, input.second.first,
                                                      input.second.second, verifier.function());
    EXPECT_EQ(result.check, expected) << result.problem;
    // The verifier must not be called at all for such inputs.
    EXPECT_TRUE(verifier.calls.empty()) << result.problem;
  }
}

TEST(VerifyReleaseStatement, MapsEveryVerifierAnswer) {
  // Each platform answer maps to exactly one StatementCheck, and only kValid yields a statement.
  const std::pair<platform::SignatureCheck, StatementCheck> answers[] = {
      {platform::SignatureCheck::kValid, StatementCheck::kAuthentic},
      {platform::SignatureCheck::kInvalid, StatementCheck::kBadSignature},
      {platform::SignatureCheck::kMalformedKey, StatementCheck::kBadPublicKey},
      {platform::SignatureCheck::kMalformedSignature, StatementCheck::kMalformedSignatureFile},
      {platform::SignatureCheck::kUnavailable, StatementCheck::kVerifierUnavailable},
  };
  for (const auto& [answer, expected] : answers) {
    RecordingVerifier verifier;
    verifier.answer = answer;
    VerifiedStatement result =
        verifyReleaseStatement(kStatement, kSignatureByRelease, kReleaseKey, verifier.function());
    // signatureCheckName labels the failing answer in the output.
    EXPECT_EQ(result.check, expected) << platform::signatureCheckName(answer);
    EXPECT_EQ(result.statement.has_value(), expected == StatementCheck::kAuthentic);
  }
}

TEST(StatementFreshness, RefusesExpiredAndRolledBackStatements) {
  ReleaseStatement statement;
  statement.serial = 100;
  statement.signedAt = 1000;
  statement.expiresAt = 2000;
  struct Case {
    std::int64_t now;
    std::uint64_t highestAccepted;
    Freshness expected;
    // Fresh while now is before expiresAt and serial is at least highestAccepted; a clock behind
    // signedAt is not refused. At now 2000, equal to expiresAt, the statement is expired;
    // highestAccepted 101 against serial 100 gives kRolledBack, which wins over expiry even at now
    // 3000.
    const char* why;
  } cases[] = {
      {1500, 0, Freshness::kFresh, "first statement ever"},
      {1500, 99, Freshness::kFresh, "a newer publication"},
      {1500, 100, Freshness::kFresh, "the same publication again"},
      {500, 100, Freshness::kFresh, "a clock behind the signing time"},
      {1999, 100, Freshness::kFresh, "the last second"},
      {2000, 100, Freshness::kExpired, "at expiry"},
      {900000, 0, Freshness::kExpired, "long expired"},
      {1500, 101, Freshness::kRolledBack, "an older publication"},
      {3000, 101, Freshness::kRolledBack, "an older, expired publication (a replay)"},
  };
  // checkFreshness takes the current time and the highest serial accepted so far as plain
  // arguments.
  for (const Case& c : cases)
    EXPECT_EQ(checkFreshness(statement, c.now, c.highestAccepted), c.expected) << c.why;
}

}  // namespace
}  // namespace norra::protocol
