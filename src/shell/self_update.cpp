/*
 * Decides at start-up whether the update server offers a newer updater and, if so, tells the user
 * and builds the download-manager arguments. Version texts are reduced to their leading decimal
 * number and compared with the program's own. CheckForNewUpdater fetches the version file, cuts it
 * at its first NUL byte and splits it at "|". Only a record of at least five fields, with a newer
 * version that refusedOffer does not reject, fills the returned SelfUpdateCheck.
 */
#include "shell/self_update.h"

#include "platform/message_box.h"
#include "protocol/gbk_split.h"
#include "shell/version.h"

namespace norra::shell {

double leadingDecimal(const std::string& text) {
  double value = 0;
  std::size_t at = 0;
  // Digits before the point build the whole part: "12.5" gives 12 here, and the fraction loop then
  // adds 5 × 0.1.
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value * 10 + (text[at] - '0');
  if (at < text.size() && text[at] == '.') {
    double scale = 0.1;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      value += (text[at] - '0') * scale;
    }
  }
  return value;
}

double programVersionNumber() { return leadingDecimal(std::string(kProgramVersionNumber)); }

bool isNewerVersion(const std::string& serverVersion) {
  // The margin absorbs rounding in the digit sums, so a server "1.52" against a build of 1.52 does
  // not count as newer.
  return leadingDecimal(serverVersion) - programVersionNumber() > 0.0000001;
}

SelfUpdateCheck CheckForNewUpdater(
    platform::HttpFetcher& fetcher, const std::string& serverRoot, const std::string& exeFileName,
    platform::View& view, const protocol::Pause& pause,
    const std::function<bool(const std::string& version, const std::string& address)>&
        refusedOffer) {
  SelfUpdateCheck check;
  pause(std::chrono::milliseconds(30));
  std::string text = fetcher.fetch(serverRoot + "update/update.txt");
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> fields = protocol::splitGbk(text, "|");
  if (fields.size() < 5 || !isNewerVersion(fields[0])) return check;
  if (refusedOffer && refusedOffer(fields[0], fields[1])) return check;

  check.newer = true;
  check.version = fields[0];
  check.packageAddress = fields[1];
  std::string message = "有新的版本(" + fields[0] + ")要更新，新版本解决如下问题：\r\n" +
                        protocol::replaceAllGbk(fields[4], "<br>", "\r\n");
  view.invoke([&view, &message] {
    view.showMessage(message, platform::message_style::kInformation,
                     platform::kDefaultMessageCaption);
  });
  // The parts are joined and then split again at spaces, so a package address or display name that
  // contains a space becomes several arguments.
  check.args = protocol::splitGbk(
      "peltouser_platform " + fields[1] + " " + fields[2] + " run " + exeFileName + " " + fields[3],
      " ");
  return check;
}

}  // namespace norra::shell
