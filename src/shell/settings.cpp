#include "shell/settings.h"

#include "protocol/scramble.h"

namespace norra::shell {
namespace {

constexpr const char* kSection = "Proxy";
constexpr const char* kWriteFailed = "写配置文件失败！";
constexpr const char* kWriteFailedCaption = "错误";

std::string readScrambled(const SettingsPlace& place, const char* key) {
  return protocol::decodeParameter(place.profile.readString(place.vovIni(), kSection, key, ""));
}

// One key written; a failure is told to the user and reported to the caller,
// who goes on with the next key.
bool writeKey(const SettingsPlace& place, const char* key, const std::string& value) {
  if (place.profile.writeString(place.vovIni(), kSection, key, value)) return true;
  place.messages.showMessage(kWriteFailed, platform::message_style::kError, kWriteFailedCaption);
  return false;
}

}  // namespace

Settings ReadProxySettings(const SettingsPlace& place) {
  Settings settings;
  settings.server = readScrambled(place, "server");
  settings.port = readScrambled(place, "port");
  settings.user = readScrambled(place, "user");
  settings.pwd = readScrambled(place, "pwd");
  // A byte comparison: " 1" and "01" leave the proxy off.
  settings.memory = place.profile.readString(place.vovIni(), kSection, "memory", "0") == "1";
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
