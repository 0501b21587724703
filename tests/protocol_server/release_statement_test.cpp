// The release statement and its signature, without a network: the written
// form of paths and times, what the statement lists, the rules its serial
// keeps, signatures that libcrypto verifies with the public key alone, and
// the keys the server takes and makes.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <sstream>

#include "protocol/release_statement.h"
#include "release.h"
#include "release_statement.h"
#include "signing_key.h"
#include "support/temp_dir.h"
#include "static_export.h"
#include "update_server.h"

namespace norra::server {
namespace {

const std::filesystem::path kKeys = NORRA_TEST_KEYS_DIR;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string unhex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Checks a signature file against `text` the way the updater does: with the
// 128-hex public key alone and the raw r||s (turned into DER here, because
// libcrypto's verifier takes DER).
bool verifies(const std::string& publicHex, const std::string& text,
              const std::string& signatureFile) {
  const std::string prefix = "ecdsa-p256-sha256 ";
  if (signatureFile.size() != prefix.size() + 128 + 1 || signatureFile.rfind(prefix, 0) != 0 ||
      signatureFile.back() != '\n')
    return false;
  // SubjectPublicKeyInfo of a P-256 point: a fixed header, 04, X||Y.
  std::string spki =
      unhex("3059301306072a8648ce3d020106082a8648ce3d030107034200") + "\x04" + unhex(publicHex);
  const auto* reading = reinterpret_cast<const unsigned char*>(spki.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &reading, static_cast<long>(spki.size()));
  if (!key) return false;
  std::string raw = unhex(signatureFile.substr(prefix.size(), 128));
  const auto* rs = reinterpret_cast<const unsigned char*>(raw.data());
  ECDSA_SIG* signature = ECDSA_SIG_new();
  ECDSA_SIG_set0(signature, BN_bin2bn(rs, 32, nullptr), BN_bin2bn(rs + 32, 32, nullptr));
  unsigned char* der = nullptr;
  int derLength = i2d_ECDSA_SIG(signature, &der);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool ok = derLength > 0 &&
            EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(context, der, static_cast<std::size_t>(derLength),
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
  EVP_MD_CTX_free(context);
  OPENSSL_free(der);
  ECDSA_SIG_free(signature);
  EVP_PKEY_free(key);
  return ok;
}

std::string publicHexFile(const char* name) {
  std::string text = readAll(kKeys / name);
  return text.substr(0, text.find('\n'));
}

std::unique_ptr<SigningKey> testKey() {
  std::string error;
  std::unique_ptr<SigningKey> key = SigningKey::load(kKeys / "release-test.key", error);
  EXPECT_TRUE(key) << error;
  return key;
}

TEST(StatementPath, KeepsOnlyUnreservedBytesAndWritesTheRestAsUppercaseHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"file/lib/5.1/kodo.exe", "file/lib/5.1/kodo.exe"},
      {"AZaz09._~/-", "AZaz09._~/-"},
      {"a b", "a%20b"},                            // a space would split the line
      {"100%", "100%25"},                          // "%" itself, so the form is unambiguous
      {"c++.dll", "c%2B%2B.dll"},                  // "+" is not a space here
      {"x\ny", "x%0Ay"},                           // a line break would end the line
      {"help/说明.txt", "help/%CB%B5%C3%F7.txt"},  // GBK bytes, not UTF-8
      {"\x81\x5C.dll", "%81%5C.dll"},              // 乗: a second byte that is "\"
      {"", ""},
  };
  for (const auto& [gbk, written] : cases)
    EXPECT_EQ(protocol::encodeStatementPath(gbk), written) << written;
}

TEST(UtcTime, WritesSecondsSinceTheEpochAsIsoUtc) {
  EXPECT_EQ(utcTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcTime(1765603920), "2025-12-13T05:32:00Z");
  EXPECT_EQ(utcTime(951782400 + 86399), "2000-02-29T23:59:59Z");  // a leap day's last second
  EXPECT_EQ(utcTime(4102444800), "2100-01-01T00:00:00Z");
}

// A small release written by each test.
class StatementTest : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& bytes) {
    std::filesystem::path path = dir.native() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::optional<Release> load(Digests digests = Digests::Md5AndSha256) {
    return loadRelease(dir.native(), error, digests);
  }
  // Two categories naming one file, a speed test, and an updater package.
  void writeRelease(const std::string& extra = "") {
    write("file/lib/5.1/b.dll", "bbb");
    write("file/lib/5.1/a b.dll", "hello");
    write("file/lib/5.1/\xE8\xAF\xB4\xE6\x98\x8E.txt", "gbk name");  // 说明.txt
    write("t/speed.bin", std::string(1000, 's'));
    write("update/u.zip", "package");
    write("manifest.json", R"({)" + extra + R"(
      "sites": [{"id": 1, "name": "s", "city": "c", "rating": "5", "provider": "p",
                 "address": "{root}", "speed_test": "{root}t/speed.bin?x=1", "description": "d"}],
      "categories": [
        {"id": 1, "number": "1", "parent": "0", "name": "5.1", "remark": "r",
         "files": [{"path": "file/lib/5.1/b.dll"}, {"path": "file/lib/5.1/a b.dll"},
                   {"path": "file/lib/5.1/\u8bf4\u660e.txt"}]},
        {"id": 2, "number": "2", "parent": "0", "name": "again", "remark": "r",
         "files": [{"path": "file/lib/5.1/b.dll"}]}],
      "latest_category": 1,
      "updater": {"version": "1.52", "package": "/update/u.zip", "name": "n",
                  "placeholder": "p", "description": "d"}})");
  }

  testing::TempDir dir;
  std::string error;
};

TEST_F(StatementTest, ListsEveryPublishedFileOnceSortedWithItsDigests) {
  writeRelease();
  write("file/lib/5.1/unlisted.dll", "not published");
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  std::optional<std::string> body = statementBody(*release, error);
  ASSERT_TRUE(body) << error;
  // The digests are Python hashlib's. b.dll stands in two categories and is
  // listed once; the speed test's query is no part of its path.
  EXPECT_EQ(*body,
            "updater 1.52 update/u.zip\n"
            "file file/lib/5.1/%CB%B5%C3%F7.txt 8 4a3d9490703254fcf4aaea44bfaa2786 "
            "9d7f383a88dc6ed2b02eb08f6615d778e584bb7fb20d376b797bea1deba88940\n"
            "file file/lib/5.1/a%20b.dll 5 5d41402abc4b2a76b9719d911017c592 "
            "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n"
            "file file/lib/5.1/b.dll 3 08f8e0260c64418510cefb2b06eee5cd "
            "3e744b9dc39389baf0c5a0660589b8402f3dbb49b89b3e75f2c9355852a3c677\n"
            "file t/speed.bin 1000 89672db46d459abd6a9a05afe5973891 "
            "68fe9c9f499dd1a6bf07c6f737c2b6a8118cca37877336ee0f2674209554d3c6\n"
            "file update/u.zip 7 efe90a8e604a7c840e88d03a67f6b7d8 "
            "bc4a71180870f7945155fbb02f4b0a2e3faa2a62d6d31b7039013055ed19869a\n");
  // The lists carry the same MD5 that the statement does.
  EXPECT_EQ(release->categories[0].files[0].md5, "08f8e0260c64418510cefb2b06eee5cd");
  EXPECT_EQ(release->categories[0].files[0].size, 3u);

  // A package that is not there, or lies on another host, has no file to
  // check against: no updater line.
  std::filesystem::remove(dir.native() / "update/u.zip");
  release = load();
  ASSERT_TRUE(release) << error;
  body = statementBody(*release, error);
  ASSERT_TRUE(body) << error;
  EXPECT_EQ(body->find("updater "), std::string::npos) << *body;
  EXPECT_EQ(body->find("u.zip"), std::string::npos) << *body;
}

TEST_F(StatementTest, RefusesWhatWouldMakeAFalseOrAmbiguousStatement) {
  // Loaded without SHA-256: nothing to sign.
  writeRelease();
  std::optional<Release> release = load(Digests::Md5);
  ASSERT_TRUE(release) << error;
  EXPECT_FALSE(statementBody(*release, error));
  EXPECT_NE(error.find("SHA-256"), std::string::npos) << error;

  // A published file under the statement's own names.
  for (const char* name : {"norra-release.txt", "norra-release.txt.sig"}) {
    testing::TempDir other;
    std::ofstream(other.native() / name) << "x";
    std::ofstream(other.native() / "manifest.json")
        << R"({"sites": [{"id": 1, "name": "s", "city": "c", "rating": "5", "provider": "p",
                          "address": "{root}", "speed_test": "{root})"
        << name << R"(", "description": "d"}]})";
    release = loadRelease(other.native(), error, Digests::Md5AndSha256);
    ASSERT_TRUE(release) << error;
    EXPECT_FALSE(statementBody(*release, error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
  }

  // A manifest serial that is not a whole number of 0 or more.
  for (const char* serial : {"-1", "\"7\"", "1.5"}) {
    writeRelease(std::string(R"("serial": )") + serial + ",");
    EXPECT_FALSE(load()) << serial;
    EXPECT_NE(error.find("serial"), std::string::npos) << error;
  }
  writeRelease(R"("serial": 18446744073709551615,)");
  release = load();
  ASSERT_TRUE(release) << error;
  EXPECT_EQ(release->serial, 18446744073709551615u);
}

TEST_F(StatementTest, IsSignedSoThatThePublicKeyAloneVerifiesIt) {
  writeRelease();
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  std::unique_ptr<SigningKey> key = testKey();
  ASSERT_TRUE(key);
  std::optional<ReleaseStatement> statement =
      makeStatement(*release, *key, 1765603920, 30, nullptr, error);
  ASSERT_TRUE(statement) << error;
  EXPECT_EQ(statement->text.substr(0, statement->text.find("updater ")),
            "norra-release-statement 1\n"
            "serial 1765603920\n"
            "signed 2025-12-13T05:32:00Z\n"
            "expires 2026-01-12T05:32:00Z\n");
  EXPECT_EQ(statement->text.substr(statement->text.find("updater ")), statement->body);

  EXPECT_EQ(key->publicKeyHex(), publicHexFile("release-test.pub"));
  EXPECT_TRUE(verifies(publicHexFile("release-test.pub"), statement->text, statement->signature));
  // The checks this rests on: another key, one changed byte, or a signature
  // cut short do not verify.
  EXPECT_FALSE(verifies(publicHexFile("other-test.pub"), statement->text, statement->signature));
  std::string changed = statement->text;
  changed[changed.find(" 5 ") + 1] = '6';
  EXPECT_FALSE(verifies(publicHexFile("release-test.pub"), changed, statement->signature));
  EXPECT_FALSE(verifies(publicHexFile("release-test.pub"), statement->text,
                        statement->signature.substr(0, 100) + "\n"));
  // r and s are padded to 32 bytes each: many signatures, one length.
  for (int i = 0; i < 50; ++i) {
    std::optional<std::string> signature = key->signatureFile("x", error);
    ASSERT_TRUE(signature) << error;
    EXPECT_EQ(signature->size(), 18u + 128u + 1u);
    EXPECT_EQ(signature->find_first_not_of("0123456789abcdef", 18), 146u) << *signature;
    EXPECT_TRUE(verifies(key->publicKeyHex(), "x", *signature));
  }
}

// The serial rises with every publication; a manifest serial that would go
// back, or name other files with a serial already published, is refused.
TEST_F(StatementTest, KeepsTheSerialRising) {
  std::unique_ptr<SigningKey> key = testKey();
  ASSERT_TRUE(key);
  auto sign = [&](const std::string& body, std::optional<std::uint64_t> fixed, std::int64_t now,
                  const ReleaseStatement* previous) {
    return signStatement(body, fixed, *key, now, 30, previous, error);
  };
  std::optional<ReleaseStatement> first = sign("file a 1 x y\n", std::nullopt, 1000, nullptr);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->serial, 1000u);

  struct Case {
    const char* why;
    std::string body;
    std::optional<std::uint64_t> fixed;
    std::int64_t now;
    std::optional<std::uint64_t> serial;  // nothing: refused
  };
  const Case cases[] = {
      {"later: the time", "file b 1 x y\n", std::nullopt, 2000, 2000},
      {"within the same second: one more", "file b 1 x y\n", std::nullopt, 1000, 1001},
      {"clock set back: one more", "file b 1 x y\n", std::nullopt, 10, 1001},
      {"manifest serial above", "file b 1 x y\n", 5000, 1000, 5000},
      {"manifest serial below", "file b 1 x y\n", 999, 2000, std::nullopt},
      {"same serial, other files", "file b 1 x y\n", 1000, 2000, std::nullopt},
      {"same serial, same files: signed anew", "file a 1 x y\n", 1000, 2000, 1000},
  };
  for (const Case& c : cases) {
    std::optional<ReleaseStatement> next = sign(c.body, c.fixed, c.now, &*first);
    ASSERT_EQ(next.has_value(), c.serial.has_value()) << c.why << ": " << error;
    if (next) {
      EXPECT_EQ(next->serial, *c.serial) << c.why;
      EXPECT_EQ(next->signedAt, c.now) << c.why;
      EXPECT_EQ(next->expiresAt, c.now + 30 * 86400) << c.why;
    } else {
      EXPECT_NE(error.find("serial"), std::string::npos) << c.why << ": " << error;
    }
  }
}

TEST(SigningKeyLoad, RefusesAnythingButAnUnencryptedP256PrivateKey) {
  testing::TempDir dir;
  auto pemOf = [](EVP_PKEY* key, bool publicOnly, bool encrypted) {
    BIO* bio = BIO_new(BIO_s_mem());
    static char password[] = "secret";
    if (publicOnly) {
      PEM_write_bio_PUBKEY(bio, key);
    } else {
      PEM_write_bio_PrivateKey(bio, key, encrypted ? EVP_aes_128_cbc() : nullptr,
                               encrypted ? reinterpret_cast<unsigned char*>(password) : nullptr,
                               encrypted ? 6 : 0, nullptr, nullptr);
    }
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
  };
  struct Case {
    const char* name;
    std::string content;
    const char* says;
  };
  const Case cases[] = {
      {"garbage.key", "not a key\n", "no PEM private key"},
      {"empty.key", "", "no PEM private key"},
      {"p384.key", pemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"), false, false),
       "not an ECDSA P-256 key"},
      {"rsa.key", pemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), false, false),
       "not an ECDSA P-256 key"},
      {"ed25519.key", pemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), false, false),
       "not an ECDSA P-256 key"},
      // Neither a public key nor an encrypted one (which must not make the
      // server wait for a password on its terminal).
      {"public.pem", pemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), true, false),
       "no PEM private key"},
      {"encrypted.key", pemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), false, true),
       "no PEM private key"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir.native() / c.name, std::ios::binary) << c.content;
    std::string error;
    EXPECT_FALSE(SigningKey::load(dir.native() / c.name, error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(SigningKey::load(dir.native() / "missing.key", error));
  EXPECT_NE(error.find("missing.key"), std::string::npos) << error;
  // The traditional "EC PRIVATE KEY" form of a P-256 key is taken too.
  EVP_PKEY* made = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* bio = BIO_new_file((dir.native() / "traditional.key").c_str(), "w");
  ASSERT_EQ(PEM_write_bio_PrivateKey_traditional(bio, made, nullptr, nullptr, 0, nullptr, nullptr),
            1);
  BIO_free(bio);
  EVP_PKEY_free(made);
  EXPECT_TRUE(SigningKey::load(dir.native() / "traditional.key", error)) << error;
}

TEST(SigningKeyGenerate, WritesAPrivateKeyOnlyItsOwnerReadsAndItsPublicKey) {
  testing::TempDir dir;
  std::filesystem::path keys = dir.native() / "new" / "keys";
  std::string error;
  ASSERT_TRUE(generateSigningKey(keys, error)) << error;
  std::filesystem::perms mode = std::filesystem::status(keys / "release-signing.key").permissions();
  EXPECT_EQ(mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::string pem = readAll(keys / "release-signing.key");
  EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pem;  // PKCS#8
  std::unique_ptr<SigningKey> key = SigningKey::load(keys / "release-signing.key", error);
  ASSERT_TRUE(key) << error;
  std::string publicFile = readAll(keys / "release-signing.pub");
  EXPECT_EQ(publicFile, key->publicKeyHex() + "\n");
  EXPECT_EQ(publicFile.find_first_not_of("0123456789abcdef"), 128u);
  std::optional<std::string> signature = key->signatureFile("statement", error);
  ASSERT_TRUE(signature) << error;
  EXPECT_TRUE(verifies(publicFile.substr(0, 128), "statement", *signature));

  // A key that exists is never replaced, nor is its public half.
  EXPECT_FALSE(generateSigningKey(keys, error));
  EXPECT_NE(error.find("release-signing.key exists"), std::string::npos) << error;
  EXPECT_EQ(readAll(keys / "release-signing.key"), pem);
  std::filesystem::remove(keys / "release-signing.key");
  EXPECT_FALSE(generateSigningKey(keys, error));
  EXPECT_NE(error.find("release-signing.pub exists"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(keys / "release-signing.key"));
}

TEST_F(StatementTest, ExportWritesTheStatementAndItsSignatureOnlyWhenSigned) {
  writeRelease();
  std::optional<Release> release = load();
  ASSERT_TRUE(release) << error;
  testing::TempDir unsigned_;
  ASSERT_TRUE(exportStatic(*release, unsigned_.native(), "http://h/", error)) << error;
  EXPECT_FALSE(std::filesystem::exists(unsigned_.native() / "norra-release.txt"));
  EXPECT_FALSE(std::filesystem::exists(unsigned_.native() / "norra-release.txt.sig"));

  std::unique_ptr<SigningKey> key = testKey();
  ASSERT_TRUE(key);
  std::optional<ReleaseStatement> statement =
      makeStatement(*release, *key, 1765603920, 30, nullptr, error);
  ASSERT_TRUE(statement) << error;
  testing::TempDir out;
  ASSERT_TRUE(exportStatic(*release, out.native(), "http://h/", error, &*statement)) << error;
  EXPECT_EQ(readAll(out.native() / "norra-release.txt"), statement->text);
  EXPECT_EQ(readAll(out.native() / "norra-release.txt.sig"), statement->signature);
}

}  // namespace
}  // namespace norra::server
