#include "shell/settings.h"

#include <vector>

#include "protocol/scramble.h"

namespace norra::shell {
namespace {

constexpr const char* kSection = "Proxy";
constexpr const char* kWriteFailed = "写配置文件失败！";
constexpr const char* kWriteFailedCaption = "错误";

// One key written; a failure is told to the user and reported to the caller,
// who goes on with the next key.
bool writeKey(const SettingsPlace& place, const char* key, const std::string& value) {
  if (place.profile.writeString(place.vovIni(), kSection, key, value)) return true;
  place.messages.showMessage(kWriteFailed, platform::message_style::kError, kWriteFailedCaption);
  return false;
}

}  // namespace

Settings ReadProxySettings(const SettingsPlace& place) {
  // One look at the file for the five keys (the profile refuses a file past
  // its size limit, which then reads as no proxy at all).
  std::vector<std::string> values = place.profile.readStrings(
      place.vovIni(), kSection,
      {{"server", ""}, {"port", ""}, {"user", ""}, {"pwd", ""}, {"memory", "0"}});
  Settings settings;
  settings.server = protocol::decodeParameter(values[0]);
  settings.port = protocol::decodeParameter(values[1]);
  settings.user = protocol::decodeParameter(values[2]);
  settings.pwd = protocol::decodeParameter(values[3]);
  // A byte comparison: " 1" and "01" leave the proxy off.
  settings.memory = values[4] == "1";
  return settings;
}

Settings LoadSettings(const SettingsPlace& place) {
  place.files.deleteFile(place.downIni());
  return ReadProxySettings(place);
}

bool SaveProxySettings(const SettingsPlace& place, const Settings& settings) {
  bool ok = writeKey(place, "server", protocol::encodeParameter(settings.server));
  ok = writeKey(place, "port", protocol::encodeParameter(settings.port)) && ok;
  ok = writeKey(place, "user", protocol::encodeParameter(settings.user)) && ok;
  ok = writeKey(place, "pwd", protocol::encodeParameter(settings.pwd)) && ok;
  ok = writeKey(place, "memory", settings.memory ? "1" : "0") && ok;
  return ok;
}

bool SaveUseProxy(const SettingsPlace& place, bool useProxy) {
  return writeKey(place, "memory", useProxy ? "1" : "0");
}

platform::ProxyConfig ProxyFor(const Settings& settings) {
  return {settings.server + ":" + settings.port, settings.user, settings.pwd};
}

void ApplyProxy(const Settings& settings, platform::ProxyTarget& client) {
  client.useProxy(ProxyFor(settings));
}

std::string TransferProxyAddress(const Settings& settings) {
  return settings.memory ? settings.server + ":" + settings.port : std::string();
}

}  // namespace norra::shell
