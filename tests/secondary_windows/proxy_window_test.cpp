// The proxy settings window on every view realisation: what its fields show,
// and that its buttons leave VOV.ini exactly as the settings operations do.
#include "shell/proxy_window.h"

#include <gtest/gtest.h>

#include "platform/memory_view.h"
#include "secondary_windows/window_makers.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace norra::shell {
namespace {

namespace names = proxy_controls;
using testing::WindowMaker;

// Each test runs once for every WindowMaker from windowMakers(). The window's VOV.ini lives in
// dir, while twin receives the same values through the settings operations, so the two files can
// be compared as whole texts. Both SettingsPlaces share one profile, one file system and one
// message recorder; only their folders differ.
class ProxyWindowTest : public ::testing::TestWithParam<WindowMaker> {
 protected:
  // shown is set before the window opens and is handed to openProxySettingsWindow, which updates
  // it. The tests read it afterwards to see what a reopened window would show.
  void open(Settings loaded) {
    shown = loaded;
    window = GetParam().make(proxySettingsWindowLayout());
    ASSERT_NE(window, nullptr);
    openProxySettingsWindow(*window, dir.local(), *profile, *files, shown);
  }
  // The layout is passed along so a realisation that works on real controls can find the control's
  // id.
  void click(const std::string& control) {
    GetParam().click(*window, proxySettingsWindowLayout(), control);
  }
  // Fills the five fields as a user would type them. Nothing is written until Save or the check
  // box is clicked.
  void type(const Settings& values) { showProxySettings(*window, values); }

  // A missing file reads as "<absent>", so a file that exists on one side only never compares
  // equal to an empty one.
  std::string vovIni(const testing::TempDir& folder) {
    return files->readFile(folder.local("VOV.ini")).value_or("<absent>");
  }
  // The bottom edge of the toggle button in client coordinates. Both the folded and the unfolded
  // heights are measured from it.
  int toggleBottom() {
    platform::Place button = window->place(names::kToggle);
    return button.top + button.height;
  }

  testing::TempDir dir;   // the window's program folder
  testing::TempDir twin;  // the settings operations', for comparison
  std::unique_ptr<platform::PrivateProfile> profile = platform::makeSystemPrivateProfile();
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  testing::RecordingMessages twinMessages;
  SettingsPlace twinPlace{twin.local(), *profile, *files, twinMessages};
  SettingsPlace place{dir.local(), *profile, *files, twinMessages};
  Settings shown;
  std::unique_ptr<platform::View> window;
};

TEST_P(ProxyWindowTest, OpensUnfoldedWithTheLoadedSettings) {
  Settings stored{"代理.example.cn", "8080", "用户", "密码", true};
  // The values go in through the save operation first, so the window opens on exactly what
  // LoadSettings reads back.
  ASSERT_TRUE(SaveProxySettings(place, stored));
  open(LoadSettings(place));
  EXPECT_EQ(window->text(names::kServer), "代理.example.cn");
  EXPECT_EQ(window->text(names::kPort), "8080");
  EXPECT_EQ(window->text(names::kUser), "用户");
  EXPECT_EQ(window->text(names::kPassword), "密码");
  EXPECT_TRUE(window->checked(names::kUseProxy));
  EXPECT_EQ(proxySettingsShown(*window), stored);
  // The group shows whole, with 5 pixels above and below it.
  EXPECT_EQ(window->clientPlace().height, toggleBottom() + 104 + 10);
  // The width is checked as a fixed number; folding changes only the height.
  EXPECT_EQ(window->windowPlace().width, 365);
}

TEST_P(ProxyWindowTest, SaveWritesTheFiveFieldsAsTheSaveOperationDoes) {
  // What a user types, as SaveProxySettings would be given it.
  const Settings cases[] = {
      {"proxy.example.cn", "3128", "me", "", false},  // an empty password stays a key
      {"代理服务器", "8080", "用户", "p+a=ss/", true},
      {"", "", "", "", false},
  };
  // The window starts from non-empty values, so every case, the all-empty one included, has to
  // overwrite each key.
  ASSERT_TRUE(SaveProxySettings(place, Settings{"old", "1", "old", "old", true}));
  open(LoadSettings(place));
  // The cases run in turn on one open window, and each save overwrites the one before.
  for (const Settings& typed : cases) {
    type(typed);
    click(names::kSave);
    ASSERT_TRUE(SaveProxySettings(twinPlace, typed));
    // The window's save and SaveProxySettings must produce the same text in VOV.ini, key order and
    // encoding included.
    EXPECT_EQ(vovIni(dir), vovIni(twin)) << typed.server;
    EXPECT_EQ(ReadProxySettings(place), typed);
    EXPECT_EQ(shown, typed) << "the window opened again shows what was saved";
  }
}

TEST_P(ProxyWindowTest, UseProxyWritesOnlyMemoryAtOnce) {
  Settings stored{"proxy.example.cn", "3128", "me", "secret", false};
  ASSERT_TRUE(SaveProxySettings(place, stored));
  ASSERT_TRUE(SaveProxySettings(twinPlace, stored));
  open(LoadSettings(place));
  // Typed but not saved: the other keys keep their stored values.
  type(Settings{"typed.example.cn", "1", "typed", "typed", false});

  // The click turns the box over and writes the memory key at once. The twin gets only
  // SaveUseProxy, so equal files show that none of the typed fields reached VOV.ini.
  click(names::kUseProxy);
  EXPECT_TRUE(window->checked(names::kUseProxy));
  ASSERT_TRUE(SaveUseProxy(twinPlace, true));
  EXPECT_EQ(vovIni(dir), vovIni(twin));
  EXPECT_EQ(profile->readString(dir.local("VOV.ini"), "Proxy", "memory", ""), "1");
  EXPECT_EQ(ReadProxySettings(place).server, "proxy.example.cn");
  EXPECT_TRUE(shown.memory);
  // shown keeps the stored server, not the typed one.
  EXPECT_EQ(shown.server, "proxy.example.cn");

  click(names::kUseProxy);
  ASSERT_TRUE(SaveUseProxy(twinPlace, false));
  EXPECT_EQ(vovIni(dir), vovIni(twin));
  EXPECT_FALSE(ReadProxySettings(place).memory);
  EXPECT_FALSE(shown.memory);
}

TEST_P(ProxyWindowTest, TheToggleFoldsAndPressedTwiceReturnsToTheFirstHeight) {
  open(Settings{});
  const platform::Place first = window->windowPlace();
  // The frame is the non-client part (window height minus client height); it stays the same
  // whether the window is folded or not.
  const int frame = first.height - window->clientPlace().height;

  click(names::kToggle);
  // Folded: 5 pixels of window under the button, the frame on top.
  EXPECT_EQ(window->clientPlace().height, toggleBottom() + 5);
  EXPECT_EQ(window->windowPlace().height, toggleBottom() + 5 + frame);
  EXPECT_EQ(window->windowPlace().width, first.width);

  click(names::kToggle);
  // Unfolding restores the first window height exactly, not a height worked out again from the
  // frame.
  EXPECT_EQ(window->windowPlace().height, first.height);
  EXPECT_EQ(window->clientPlace().height, toggleBottom() + 104 + 10);
}

TEST_P(ProxyWindowTest, AWindowOfAnyOtherHeightFolds) {
  open(Settings{});
  // As declared (358 high), neither folded nor unfolded.
  window->setWindowSize(365, 358);
  click(names::kToggle);
  EXPECT_EQ(window->clientPlace().height, toggleBottom() + 5);
}

// The test names end in each maker's name, e.g. "/Memory".
INSTANTIATE_TEST_SUITE_P(AllRealisations, ProxyWindowTest,
                         ::testing::ValuesIn(testing::windowMakers()),
                         [](const ::testing::TestParamInfo<WindowMaker>& info) {
                           return info.param.name;
                         });

// A failed write is told on the window itself; the window then shows what
// VOV.ini really holds. In memory only: a real message box would wait for a
// user.
class FailingMemoryProfile final : public platform::PrivateProfile {
 public:
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    return real->readString(file, section, key, defaultValue);
  }
  std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                       const std::vector<platform::ProfileKey>& keys) override {
    return real->readStrings(file, section, keys);
  }
  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    // Only writes of the key "port" fail, whatever the file or section; everything else goes to
    // the real profile.
    if (key == "port") return false;
    return real->writeString(file, section, key, value);
  }
  std::unique_ptr<platform::PrivateProfile> real = platform::makeSystemPrivateProfile();
};

TEST(ProxyWindowFailure, AFailedKeyIsToldOnTheWindowAndTheRestIsWritten) {
  testing::TempDir dir;
  FailingMemoryProfile profile;
  auto files = platform::makeSystemFileSystem();
  platform::MemoryView window(proxySettingsWindowLayout());
  // The starting values are in shown only; dir's VOV.ini does not exist yet.
  Settings shown{"old", "1", "", "", false};
  openProxySettingsWindow(window, dir.local(), profile, *files, shown);
  showProxySettings(window, Settings{"new.example.cn", "8080", "me", "pw", true});
  // server, user, pwd and memory are written; port fails and produces the one box.
  window.click(names::kSave);
  ASSERT_EQ(window.messages().size(), 1u);
  EXPECT_EQ(window.messages()[0].text, "写配置文件失败！");
  EXPECT_EQ(window.messages()[0].style, 16);
  EXPECT_EQ(window.messages()[0].caption, "错误");
  // The window reads VOV.ini back after the failure. The fresh file has no port, so port shows ""
  // while the four written values show as typed.
  EXPECT_EQ(shown, (Settings{"new.example.cn", "", "me", "pw", true}));
}

}  // namespace
}  // namespace norra::shell
