/*
 * Tests the proxy settings kept in the Proxy section of VOV.ini through the real private profile
 * in a temporary folder. Values are stored as encodeParameter text, except memory, which is "1" or
 * "0". Loading is checked against fresh, damaged and oversized files. Saving is checked for key
 * order and for one error box per failed key. FailingProfile and a counting profile wrap the real
 * one to fail chosen writes or count reads.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "protocol/scramble.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace norra::shell {
namespace {

// The real profile, except that writes of the named keys fail; it records the
// order of every write it is asked for.
class FailingProfile final : public platform::PrivateProfile {
 public:
  explicit FailingProfile(std::set<std::string> failing) : failing_(std::move(failing)) {}
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    return real_->readString(file, section, key, defaultValue);
  }
  std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                       const std::vector<platform::ProfileKey>& keys) override {
    return real_->readStrings(file, section, keys);
  }
  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    // Every write is recorded before the check, so failed keys also appear in the order they were
    // asked for.
    writes.push_back(key);
    if (failing_.count(key)) return false;
    return real_->writeString(file, section, key, value);
  }
  std::vector<std::string> writes;

 private:
  std::set<std::string> failing_;
  std::unique_ptr<platform::PrivateProfile> real_ = platform::makeSystemPrivateProfile();
};

class SettingsTest : public ::testing::Test {
 protected:
  // The stored text as the profile returns it, before any decoding; "<absent>" marks a missing
  // key.
  std::string raw(const char* key) {
    return profile->readString(place.vovIni(), "Proxy", key, "<absent>");
  }
  // Writes VOV.ini as raw text past the profile, so the tests can plant hand-made or damaged
  // contents.
  void store(const std::string& text) { ASSERT_TRUE(files->writeFile(place.vovIni(), text)); }

  testing::TempDir dir;
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  testing::RecordingMessages messages;
  SettingsPlace place{dir.local(), *profile, *files, messages};
};

TEST_F(SettingsTest, AFreshInstallationHasNoProxy) {
  EXPECT_EQ(LoadSettings(place), Settings{});
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(files->exists(place.vovIni()));  // loading writes nothing
}

TEST_F(SettingsTest, SavedValuesLoadBackAndAreStoredScrambled) {
  Settings saved{"代理.example.cn", "8080", "用户", "p+a=ss/", true};
  EXPECT_TRUE(SaveProxySettings(place, saved));
  EXPECT_EQ(LoadSettings(place), saved);
  // Stored values are the encoded text, not the plain text.
  EXPECT_EQ(raw("server"), protocol::encodeParameter("代理.example.cn"));
  EXPECT_EQ(raw("pwd"), protocol::encodeParameter("p+a=ss/"));
  EXPECT_EQ(raw("memory"), "1");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SettingsTest, AnEmptyPasswordIsWrittenAsAnEmptyValue) {
  EXPECT_TRUE(SaveProxySettings(place, Settings{"host", "3128", "me", "", false}));
  EXPECT_EQ(raw("pwd"), "");  // present and empty, not removed
  EXPECT_EQ(LoadSettings(place).pwd, "");
  // false is stored as "0", not as a missing key.
  EXPECT_EQ(raw("memory"), "0");
}

TEST_F(SettingsTest, ProxyAddressIsServerColonPortEvenWithoutServer) {
  // Only port and memory are stored. The server reads as empty, and the address still joins the
  // two with ":", giving ":8080".
  store("[Proxy]\r\nport=" + protocol::encodeParameter("8080") + "\r\nmemory=1\r\n");
  Settings settings = LoadSettings(place);
  ASSERT_TRUE(settings.memory);
  EXPECT_EQ(ProxyFor(settings).address, ":8080");
  EXPECT_EQ(TransferProxyAddress(settings), ":8080");

  struct Target final : platform::ProxyTarget {
    void useProxy(const platform::ProxyConfig& proxy) override { given = proxy; }
    platform::ProxyConfig given;
  } client;
  settings.user = "u";
  settings.pwd = "p";
  // ApplyProxy passes the address on with user and password unchanged.
  ApplyProxy(settings, client);
  EXPECT_EQ(client.given.address, ":8080");
  EXPECT_EQ(client.given.user, "u");
  EXPECT_EQ(client.given.password, "p");

  settings.memory = false;
  EXPECT_EQ(TransferProxyAddress(settings), "");  // the engine then goes direct
}

TEST_F(SettingsTest, UseProxyIsOnOnlyForTheExactTextOne) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},     {"0", false}, {"01", false}, {"\" 1\"", false},
      {"true", false}, {"", false},  {" 1 ", true},  // the profile trims white space before we
                                                     // compare
  };
  // Only the text "1" turns the proxy on, after the profile trims spaces: " 1 " is on, while "01",
  // a quoted " 1" and "true" are off.
  for (const auto& [stored, on] : cases) {
    store(std::string("[Proxy]\r\nmemory=") + stored + "\r\n");
    EXPECT_EQ(LoadSettings(place).memory, on) << stored;
  }
}

TEST_F(SettingsTest, TogglingUseProxyLeavesTheOtherKeys) {
  Settings saved{"host", "3128", "me", "secret", false};
  ASSERT_TRUE(SaveProxySettings(place, saved));
  std::map<std::string, std::string> before;
  for (const char* key : {"server", "port", "user", "pwd"}) before[key] = raw(key);

  // SaveUseProxy touches only memory; the loop below checks that the four other raw values stay
  // exactly as they were.
  EXPECT_TRUE(SaveUseProxy(place, true));
  EXPECT_EQ(raw("memory"), "1");
  EXPECT_TRUE(SaveUseProxy(place, false));
  EXPECT_EQ(raw("memory"), "0");
  for (const auto& [key, value] : before) EXPECT_EQ(raw(key.c_str()), value) << key;
}

TEST_F(SettingsTest, LoadingDeletesDownIni) {
  ASSERT_TRUE(files->writeFile(place.downIni(), "[x]\r\n"));
  LoadSettings(place);
  EXPECT_FALSE(files->exists(place.downIni()));
  // ReadProxySettings reads the same keys without the clean-up that LoadSettings does.
  ReadProxySettings(place);  // the download batch's read deletes nothing
  EXPECT_FALSE(files->exists(place.downIni()));
}

TEST_F(SettingsTest, ValuesThatAreNotBase64ReadAsEmpty) {
  // Each key is decoded on its own: three values that are not base64 read as "", while pwd still
  // decodes to "ok".
  store("[Proxy]\r\nserver=not base64\r\nport=abc\r\nuser=ab=c\r\npwd=" +
        protocol::encodeParameter("ok") + "\r\n");
  Settings settings = LoadSettings(place);
  EXPECT_EQ(settings.server, "");
  EXPECT_EQ(settings.port, "");
  EXPECT_EQ(settings.user, "");
  EXPECT_EQ(settings.pwd, "ok");
}

TEST_F(SettingsTest, DamagedFilesReadAsDefaults) {
  const std::string damaged[] = {
      std::string("\x00\x01\x02\xFF\xFE\x80[Proxy\x00]server=\x01", 22),  // binary bytes
      "server=" + protocol::encodeParameter("x") + "\r\nmemory=1\r\n",    // keys without a section
      "[Proxy]\r\nserver=" + std::string(200000, 'A') + "\r\n",           // overlong line
      "[Proxy",                                                           // unclosed section
  };
  for (const std::string& text : damaged) {
    store(text);
    Settings settings = LoadSettings(place);
    // The keys outside any section, the unclosed section and the binary bytes all read as
    // defaults. The overlong line is cut to at most kProfileValueLimit.
    EXPECT_FALSE(settings.memory);
    EXPECT_EQ(settings.port, "");
    EXPECT_LE(settings.server.size(), platform::kProfileValueLimit);
  }
  EXPECT_TRUE(messages.shown.empty());
}

// The five keys come from one look at VOV.ini; a VOV.ini past the
// profile's size limit (a damaged or planted one) loads as no proxy.
TEST_F(SettingsTest, VovIniIsReadOnceAndAnOversizedOneGivesNoProxy) {
  // Counts calls, a batch readStrings counting once. Writes always fail, so the values are saved
  // through place instead.
  struct CountingProfile final : platform::PrivateProfile {
    std::string readString(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& defaultValue) override {
      ++reads;
      return real->readString(file, section, key, defaultValue);
    }
    std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                         const std::vector<platform::ProfileKey>& keys) override {
      ++reads;
      return real->readStrings(file, section, keys);
    }
    bool writeString(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {
      return false;
    }
    int reads = 0;
    std::unique_ptr<platform::PrivateProfile> real = platform::makeSystemPrivateProfile();
  } counting;
  SettingsPlace countingPlace{dir.local(), counting, *files, messages};
  Settings saved{"host", "3128", "me", "secret", true};
  ASSERT_TRUE(SaveProxySettings(place, saved));
  EXPECT_EQ(LoadSettings(countingPlace), saved);
  // One call, so LoadSettings takes all five keys from a single read.
  EXPECT_EQ(counting.reads, 1);

  std::string text = *files->readFile(place.vovIni()) + ";";
  // The saved keys stay at the start of the text; only the size is pushed one byte past
  // kProfileFileLimit.
  text.resize(platform::kProfileFileLimit + 1, 'x');
  store(text);
  EXPECT_EQ(LoadSettings(place), Settings{});
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SettingsTest, EachFailedWriteIsToldAndTheRestAreStillWritten) {
  FailingProfile failing({"port", "memory"});
  SettingsPlace failingPlace{dir.local(), failing, *files, messages};
  // Writes go on after port fails, in the fixed order server, port, user, pwd, memory. Two failed
  // keys give two boxes.
  EXPECT_FALSE(SaveProxySettings(failingPlace, Settings{"h", "1", "u", "p", true}));
  EXPECT_EQ(failing.writes, (std::vector<std::string>{"server", "port", "user", "pwd", "memory"}));
  ASSERT_EQ(messages.shown.size(), 2u);
  for (const auto& box : messages.shown) {
    EXPECT_EQ(box.text, "写配置文件失败！");
    EXPECT_EQ(box.style, 16);
    EXPECT_EQ(box.caption, "错误");
  }
  // The folder starts empty, so the two keys that failed are absent and load as "" and false.
  EXPECT_EQ(LoadSettings(place), (Settings{"h", "", "u", "p", false}));

  messages.shown.clear();
  // SaveUseProxy writes only memory, which fails, so there is exactly one box.
  EXPECT_FALSE(SaveUseProxy(failingPlace, true));
  EXPECT_EQ(messages.shown.size(), 1u);
}

}  // namespace
}  // namespace norra::shell
