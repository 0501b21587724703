// Writes a VOV.ini into a folder, or checks that the one there holds exactly
// what the writer puts in: the settings, unscrambled, and a raw GBK entry.
//   norra-vov-interop write FOLDER   (the folder is created; VOV.ini replaced)
//   norra-vov-interop check FOLDER
// Exit code 0 when the check passes or the write succeeds.
#include <filesystem>
#include <iostream>
#include <string_view>

#include "platform/file_system.h"
#include "platform/local_path.h"
#include "platform/private_profile.h"
#include "platform/text_encoding.h"
#include "shell/settings.h"

namespace {

// Values that exercise the encoding: Chinese, Base64 "+", "/" and "=",
// an empty password.
const norra::shell::Settings kSettings{"代理服务器.cn", "8080", "用户名+/=", "", true};
const char* kRawSection = "中文节";
const char* kRawKey = "名称";
const char* kRawValue = "值 with 空格";

class Silent final : public norra::platform::MessageBoxes {
 public:
  int showMessage(const std::string& text, int, const std::string&) override {
    std::cerr << "message: " << norra::platform::gbkToUtf8(text) << '\n';
    return 7;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: norra-vov-interop write|check FOLDER\n";
    return 2;
  }
  std::string_view mode = argv[1];
  auto profile = norra::platform::makeSystemPrivateProfile();
  auto files = norra::platform::makeSystemFileSystem();
  Silent messages;
  std::string folder = norra::platform::localPath(std::filesystem::path(argv[2]));
  norra::shell::SettingsPlace place{folder, *profile, *files, messages};

  if (mode == "write") {
    files->createDirectoryPath(folder);
    files->deleteFile(place.vovIni());
    bool ok = norra::shell::SaveProxySettings(place, kSettings) &&
              profile->writeString(place.vovIni(), kRawSection, kRawKey, kRawValue);
    return ok ? 0 : 1;
  }
  if (mode == "check") {
    norra::shell::Settings read = norra::shell::ReadProxySettings(place);
    std::string raw = profile->readString(place.vovIni(), kRawSection, kRawKey, "<absent>");
    bool ok = read == kSettings && raw == kRawValue;
    std::cout << (ok ? "VOV.ini reads back identically" : "VOV.ini differs") << '\n';
    if (!ok) {
      std::cout << "server=" << norra::platform::gbkToUtf8(read.server) << " port=" << read.port
                << " user=" << norra::platform::gbkToUtf8(read.user) << " pwd=" << read.pwd
                << " memory=" << read.memory << " raw=" << norra::platform::gbkToUtf8(raw) << '\n';
    }
    return ok ? 0 : 1;
  }
  std::cerr << "usage: norra-vov-interop write|check FOLDER\n";
  return 2;
}
