/*
 * Checks sha256Hex against reference digests and on binary bytes, and checks fileSha256Hex and
 * fileDigests over real files written to a temporary folder. fileDigests yields the MD5 and
 * SHA-256 of a file together, and the test confirms that the single-digest file functions agree
 * with it. Unreadable paths give an empty optional or an empty string. isSha256Hex accepts only
 * exact lowercase text, and encodeHex and decodeHex round-trip every byte value while refusing
 * malformed text.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/hex.h"
#include "platform/md5.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

// FIPS 180-4 examples and the long-message vector of NIST's test set.
TEST(Sha256, MatchesTheReferenceVectors) {
  // The inputs are std::string so the one-million 'a' vector can be built in place.
  const std::pair<std::string, const char*> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : vectors) {
    // Only the size is printed on failure, since printing the million-byte input would flood the
    // log.
    EXPECT_EQ(sha256Hex(input), digest) << input.size() << " bytes";
  }
}

TEST(Sha256, DigestsBinaryBytesIncludingNul) {
  // The length constructor keeps the single NUL byte, which must be hashed as one byte of input.
  EXPECT_EQ(sha256Hex(std::string("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

// 1 MiB of a byte pattern, so that every read buffer ends mid-pattern.
std::string patternMiB() {
  std::string content;
  // Exactly 1 << 20 = 1048576 bytes, following the same i * 7 % 251 pattern as the MD5 file test.
  for (int i = 0; i < (1 << 20); ++i) content += static_cast<char>(i * 7 % 251);
  return content;
}

TEST(FileSha256, EqualsTheDigestOfTheFileBytes) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  std::string path = dir.local("库文件.lib");
  ASSERT_TRUE(files->writeFile(path, patternMiB()));
  // Python's hashlib of the same bytes.
  EXPECT_EQ(fileSha256Hex(path),
            "e76e4c02227083fd12207b7bc85287bb9e02a618fed3bd8eab1bc2daeda2fb53");

  ASSERT_TRUE(files->writeFile(dir.local("empty"), ""));
  EXPECT_EQ(fileSha256Hex(dir.local("empty")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(FileDigests, GivesBothDigestsFromOneRead) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  struct Case {
    const char* name;
    std::string content;
    const char* md5;
    const char* sha256;
  };
  const Case cases[] = {
      {"pattern.dll", patternMiB(), "26e2437d8c01f4bceded84f9309ac88f",
       "e76e4c02227083fd12207b7bc85287bb9e02a618fed3bd8eab1bc2daeda2fb53"},
      {"million-a.txt", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"空文件", "", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    std::string path = dir.local(c.name);
    ASSERT_TRUE(files->writeFile(path, c.content));
    // An empty optional means the file could not be read; an empty file still yields a pair of
    // digests.
    std::optional<FileDigests> digests = fileDigests(path);
    ASSERT_TRUE(digests) << c.name;
    EXPECT_EQ(digests->md5, c.md5) << c.name;
    EXPECT_EQ(digests->sha256, c.sha256) << c.name;
    // The single-digest functions agree with the pair.
    EXPECT_EQ(fileMd5Hex(path), c.md5) << c.name;
    EXPECT_EQ(fileSha256Hex(path), c.sha256) << c.name;
  }
}

TEST(FileDigests, AreNothingForWhatCannotBeRead) {
  testing::TempDir dir;
  EXPECT_FALSE(fileDigests(dir.local("missing.dll")));
  // A folder cannot be read as a file, so it yields no digests and empty strings, like a missing
  // path.
  EXPECT_FALSE(fileDigests(dir.local()));  // a folder
  EXPECT_EQ(fileSha256Hex(dir.local("missing.dll")), "");
  EXPECT_EQ(fileSha256Hex(dir.local()), "");
}

TEST(Sha256Text, AcceptsOnlySixtyFourLowercaseHexDigits) {
  const std::string good = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(isSha256Hex(good));
  const std::pair<std::string, const char*> refused[] = {
      {"", "empty"},
      {good.substr(1), "63 digits"},
      {good + "0", "65 digits"},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", "upper case"},
      {good.substr(0, 63) + "g", "not a hex digit"},
      {" " + good.substr(1), "leading space"},
  };
  // Each text differs from a valid digest by one rule: length, letter case, a non-hex character,
  // or a space.
  for (const auto& [text, why] : refused) EXPECT_FALSE(isSha256Hex(text)) << why;
}

TEST(Hex, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string text = encodeHex(bytes);
  // Encoding writes two lowercase digits per byte in input order, so byte 0 starts the text and
  // byte 255 ends it as "ff".
  EXPECT_EQ(text.substr(0, 8), "00010203");
  EXPECT_EQ(text.substr(text.size() - 4), "feff");
  EXPECT_EQ(decodeHex(text), bytes);
  // Empty text decodes to an empty string and not to nothing, so it counts as valid input.
  EXPECT_EQ(decodeHex(""), std::string());
}

TEST(Hex, RefusesOddLengthsAndOtherSpellings) {
  // The list covers odd lengths, upper-case digits, a non-hex character, a 0x prefix, and
  // surrounding spaces.
  const char* refused[] = {"0", "abc", "AB", "0g", "0x00", " 00", "00 "};
  for (const char* text : refused) EXPECT_FALSE(decodeHex(text)) << text;
}

}  // namespace
}  // namespace norra::platform
