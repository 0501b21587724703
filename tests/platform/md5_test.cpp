/*
 * Checks md5Hex against fixed digests and on raw bytes, then checks that fileMd5Hex over a real
 * file gives the same digest as md5Hex over the bytes written to it. The file tests write through
 * the system file system into a temporary folder that each test owns. They cover sizes at the
 * edges of the file reader's buffers, an empty file, and paths that cannot be read.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

TEST(Md5, MatchesTheReferenceVectors) {
  // RFC 1321, appendix A.5.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The input is streamed after a failure so the report names the vector that failed; the empty
  // string comes first.
  for (const auto& [input, digest] : vectors) EXPECT_EQ(md5Hex(input), digest) << input;
}

TEST(Md5, DigestsBinaryBytesIncludingNul) {
  // The length constructor keeps the leading NUL byte, which a plain char pointer constructor
  // would stop at.
  std::string bytes("\0\xFF\x80", 3);
  EXPECT_EQ(md5Hex(bytes).size(), 32u);
  // Digesting the same bytes without the leading NUL must differ, so the NUL is hashed as data and
  // does not end the input.
  EXPECT_NE(md5Hex(bytes), md5Hex(std::string("\xFF\x80")));
}

TEST(FileMd5, EqualsTheDigestOfTheFileBytes) {
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  // Larger than one read buffer, with a Chinese file name.
  std::string content;
  // The bytes repeat every 251 positions, so no buffer boundary lines up with the pattern.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 % 251);
  std::string path = dir.local("库文件.lib");
  ASSERT_TRUE(files->writeFile(path, content));
  EXPECT_EQ(fileMd5Hex(path), md5Hex(content));

  ASSERT_TRUE(files->writeFile(dir.local("empty"), ""));
  // An empty file is readable, so it gets the digest of no bytes rather than the empty string.
  EXPECT_EQ(fileMd5Hex(dir.local("empty")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(FileMd5, EverySizeAroundTheReadPiecesIsDigestedWhole) {
  // A file is read in one call below 64 KiB and in 1 MiB pieces above:
  // sizes at and beside both edges must lose and repeat no byte.
  testing::TempDir dir;
  auto files = makeSystemFileSystem();
  const std::size_t sizes[] = {
      1, 65535, 65536, 65537, 1024 * 1024, 1024 * 1024 + 1, 3 * 1024 * 1024 - 1};
  for (std::size_t size : sizes) {
    std::string content(size, '\0');
    // Mixing the size into each byte gives every file different content, so a digest taken from
    // the wrong file cannot pass.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) % 251);
    std::string path = dir.local("f" + std::to_string(size));
    ASSERT_TRUE(files->writeFile(path, content));
    EXPECT_EQ(fileMd5Hex(path), md5Hex(content)) << size;
  }
}

TEST(FileMd5, IsEmptyForWhatCannotBeRead) {
  testing::TempDir dir;
  // A path that cannot be read gives the empty string instead of a digest or an error.
  EXPECT_EQ(fileMd5Hex(dir.local("missing.dll")), "");
  EXPECT_EQ(fileMd5Hex(dir.local()), "");  // a folder
}

}  // namespace
}  // namespace norra::platform
