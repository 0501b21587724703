#pragma once
// The updater's only persistent settings: the HTTP proxy, in VOV.ini beside
// the program (section "Proxy"). server, port, user and pwd are stored
// scrambled (encodeParameter); memory is a plain "1" or "0". down.ini beside
// the program is only ever deleted.
#include <string>

#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/private_profile.h"
#include "platform/proxy.h"

namespace norra::shell {

/// The proxy settings as plain texts and the use-proxy flag.
struct Settings {
  std::string server;
  std::string port;
  std::string user;
  std::string pwd;
  bool memory = false;  ///< Use the proxy.
  bool operator==(const Settings&) const = default;
};

/// What the settings operations work on. The references are borrowed and
/// must outlive every call that is given this record.
struct SettingsPlace {
  std::string runDir;  ///< Program folder (local path, no trailing "\").
  platform::PrivateProfile& profile;
  platform::FileSystem& files;
  platform::MessageBoxes& messages;

  std::string vovIni() const { return runDir + "\\VOV.ini"; }
  std::string downIni() const { return runDir + "\\down.ini"; }
};

/// Reads the five keys of VOV.ini in one look at the file, without touching
/// any other file (a VOV.ini past the profile's 1 MiB limit reads as no
/// proxy, see kProfileFileLimit): the four
/// scrambled ones unscrambled (an absent or invalid value reads as empty),
/// `memory` on exactly when its text is "1". The download batch reads the
/// proxy this way each time a download starts.
Settings ReadProxySettings(const SettingsPlace& place);

/// The start-up load: deletes down.ini (a missing one is no error), then
/// ReadProxySettings. The caller shows the values in the proxy window and,
/// when `memory` is on, calls ApplyProxy.
Settings LoadSettings(const SettingsPlace& place);

/// Writes server, port, user, pwd (scrambled; an empty field as an empty
/// value) and memory, in that order, one key at a time. Each failed write
/// shows "写配置文件失败！" (style 16, caption "错误") and the rest are still
/// written. Returns true when every write succeeded.
bool SaveProxySettings(const SettingsPlace& place, const Settings& settings);

/// Writes only `memory` ("1" or "0"), as a click on the use-proxy box does;
/// the other keys keep their stored values. The same message on failure.
bool SaveUseProxy(const SettingsPlace& place, bool useProxy);

/// The proxy the update-server client gets: "server:port" (":port" when the
/// server is empty), with the user name and password.
platform::ProxyConfig ProxyFor(const Settings& settings);

/// Hands ProxyFor(settings) to the update-server client.
void ApplyProxy(const Settings& settings, platform::ProxyTarget& client);

/// The proxy address the transfer engine gets: "server:port" when `memory` is
/// on, otherwise empty. User name and password never reach the engine.
std::string TransferProxyAddress(const Settings& settings);

}  // namespace norra::shell
