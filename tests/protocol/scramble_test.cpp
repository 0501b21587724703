#include "protocol/scramble.h"

#include <gtest/gtest.h>

#include "protocol/base64.h"

namespace norra::protocol {
namespace {

std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(Base64, EncodesTheReferenceVectors) {
  // RFC 4648, section 10.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(plain), encoded);
    if (*plain) {
      EXPECT_EQ(base64Decode(encoded), plain);
    }
  }
  EXPECT_EQ(base64Encode("\xFB\xFF"), "+/8=");
}

TEST(Base64, DecodesOnlyStrictText) {
  const char* rejected[] = {
      "",                  // empty
      "Zm9",               // length not a multiple of 4
      "Zm9vY",             // likewise
      "Zm=v",              // padding in the middle of a group
      "Zg==Zm9v",          // padding before the last group
      "Z===",              // three padding characters
      "Zm9v\r\n",          // line breaks are not part of the text
      "Zm 9",              // space
      "Zm9-",              // URL-safe alphabet is not ours
      "\xD6\xD0\xCE\xC4",  // GBK bytes
  };
  for (const char* text : rejected) EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

TEST(Scramble, IsItsOwnInverseForEveryByte) {
  std::string bytes = allBytes();
  std::string scrambled = scrambleBytes(bytes);
  EXPECT_EQ(scrambled.size(), bytes.size());
  EXPECT_NE(scrambled, bytes);
  EXPECT_EQ(scrambleBytes(scrambled), bytes);
}

TEST(Scramble, UsesBothKeyCharacters) {
  unsigned char mask = static_cast<unsigned char>(ScrambleKey::kFirst) ^
                       static_cast<unsigned char>(ScrambleKey::kSecond);
  EXPECT_EQ(scrambleBytes(std::string(1, '\0')), std::string(1, static_cast<char>(mask)));
}

TEST(EncodeParameter, KeepsTheStoredFormOfExistingSettings) {
  // Values as VOV.ini files and servers already hold them: a change of key or
  // encoding would make every stored proxy setting unreadable.
  EXPECT_EQ(encodeParameter("Norra"), "d1ZLS1g=");
  EXPECT_EQ(encodeParameter("8080"), "AQkBCQ==");
  EXPECT_EQ(encodeParameter("代理服务器"), "jcP51I7H98j/zg==");
}

TEST(EncodeParameter, EmptyTextGivesEmptyTextAndTheEmptyDigest) {
  EXPECT_EQ(encodeParameter(""), "");
  EXPECT_EQ(parameterDigest(encodeParameter("")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DecodeParameter, GivesBackWhatWasEncoded) {
  const std::string texts[] = {
      "a", "ab", "abc", "proxy.example:8080", "用户名", allBytes(), std::string("\0\0", 2)};
  for (const std::string& text : texts) EXPECT_EQ(decodeParameter(encodeParameter(text)), text);
}

TEST(DecodeParameter, ReadsAnythingInvalidAsEmpty) {
  for (const char* text : {"", "abc", "abcde", "ab=c", "====", "a!bc", "\x01\x02\x03\x04"}) {
    EXPECT_EQ(decodeParameter(text), "") << text;
  }
}

TEST(EscapeParameter, EscapesOnlyPlusAndEquals) {
  EXPECT_EQ(escapeParameter("a+b=c/d%e"), "a%2Bb%3Dc/d%e");
  EXPECT_EQ(escapeParameter("++=="), "%2B%2B%3D%3D");
  EXPECT_EQ(escapeParameter(""), "");
}

TEST(ParameterDigest, SignsTheValueBeforeEscaping) {
  // The scrambled byte 0xF8 encodes as "+A==", so this value needs both escapes.
  std::string value = encodeParameter(scrambleBytes("\xF8"));
  ASSERT_EQ(value, "+A==");
  EXPECT_EQ(escapeParameter(value), "%2BA%3D%3D");
  EXPECT_EQ(parameterDigest(value), "51953dcfddba1f59ea65e2c91e512fda");
}

}  // namespace
}  // namespace norra::protocol
