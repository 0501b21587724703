#include "shell/self_replace.h"

#include <iterator>

#include "platform/gbk_text.h"
#include "platform/local_path.h"
#include "platform/md5.h"
#include "platform/zip_archive.h"

namespace norra::shell {
namespace {

// A native path in single quotes for sh; a quote inside becomes '\''.
std::string quoted(const std::string& localPath) {
  std::string native = platform::nativePath(localPath).string();
  std::string text = "'";
  for (char c : native) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

const std::string kRefusedSection = "SelfUpdate";
const std::string kRefusedKey = "RefusedPackage";

std::string offerDigest(const std::string& version, const std::string& address) {
  return platform::md5Hex(version + "|" + address);
}

}  // namespace

bool isRefusedUpdaterOffer(platform::PrivateProfile& profile, const std::string& runDir,
                           const std::string& version, const std::string& address) {
  return profile.readString(runDir + "\\VOV.ini", kRefusedSection, kRefusedKey, "") ==
         offerDigest(version, address);
}

bool rememberRefusedUpdaterOffer(platform::PrivateProfile& profile, const std::string& runDir,
                                 const std::string& version, const std::string& address) {
  return profile.writeString(runDir + "\\VOV.ini", kRefusedSection, kRefusedKey,
                             offerDigest(version, address));
}

std::string packagePath(const std::string& runDir, int n) {
  return runDir + "\\update\\temp" + std::to_string(n) + ".zip";
}

bool isSafeUnquotedBatchPath(const std::string& path) {
  if (path.empty()) return false;
  static const std::string kSpecial = "\"%&'()*,;<=>?^`|!";
  for (std::size_t at = 0; at < path.size();) {
    std::size_t width = platform::gbkCharacterWidth(path, at);
    auto byte = static_cast<unsigned char>(path[at]);
    // A two-byte character is one character to cmd (code page 936), its
    // second byte whatever it is; a lone byte above 0x7F is a broken one.
    if (width == 1 && (byte <= 0x20 || byte >= 0x7F ||
                       kSpecial.find(static_cast<char>(byte)) != std::string::npos))
      return false;
    at += width;
  }
  return true;
}

std::optional<std::string> replacementBatchText(const std::string& runDir, int n,
                                                const std::string& exeName,
                                                const ShortPathFunction& shortPath,
                                                std::string* refusedPath) {
  const std::string paths[] = {packagePath(runDir, n), runDir + "\\update\\", runDir + "\\",
                               runDir + "\\update", runDir + "\\" + exeName};
  std::string forms[std::size(paths)];
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    std::optional<std::string> form = shortPath(paths[i]);
    if (!form || !isSafeUnquotedBatchPath(*form)) {
      if (refusedPath) *refusedPath = paths[i];
      return std::nullopt;
    }
    forms[i] = *form;
  }
  const std::string& package = forms[0];
  const std::string& staging = forms[1];
  const std::string& program = forms[2];
  std::string text;
  text += "ping -n 5 127.1 >nul\r\n";  // about four seconds for this process to end
  text += "del " + package + "\r\n";
  text += "Xcopy /Y/E " + staging + "*.* " + program + "\r\n";
  text += "del /Q/S " + staging + "*.*\r\n";
  text += "cd " + program + "\r\n";
  text += "rd " + forms[3] + "\r\n";
  text += "start " + forms[4] + "\r\n";
  text += "del %0";
  return text;
}

std::string replacementShellScript(const std::string& runDir, int n, const std::string& exeName) {
  std::string update = quoted(runDir + "\\update");
  std::string text;
  text += "#!/bin/sh\n";
  text += "sleep 4\n";
  text += "rm -f " + quoted(packagePath(runDir, n)) + "\n";
  // -p: the modes the package records win over those of the files
  // replaced, so a program that becomes executable is one.
  text += "cp -R -p " + quoted(runDir + "\\update") + "/. " + quoted(runDir) + "/\n";
  // Files go, subfolders stay, as with "del /Q/S"; the rmdir then fails
  // when there were any, as "rd" does.
  text += "find " + update + " -type f -exec rm -f {} +\n";
  text += "cd " + quoted(runDir) + "\n";
  text += "rmdir " + update + " 2>/dev/null\n";
  text += quoted(runDir + "\\" + exeName) + " </dev/null >/dev/null 2>&1 &\n";
  text += "rm -f \"$0\"\n";
  return text;
}

ReplaceResult ReplaceSelf(const std::string& runDir, int n, const std::string& exeName,
                          const ReplaceServices& services) {
  const std::string staging = runDir + "\\update";
  const std::string package = packagePath(runDir, n);
  auto tell = [&services](const std::string& text) {
    services.boxes.showMessage(text, platform::message_style::kError,
                               platform::kDefaultMessageCaption);
  };
  // The script copies the whole staging folder over the program folder and
  // then empties it: through a link it would take files from elsewhere and
  // delete them there.
  if (services.files.passesThroughLink(runDir, staging)) {
    tell("升级临时目录是一个链接，程序没有更新：\r\n" + staging);
    return ReplaceResult::UnsafePaths;
  }
  // Only this package's files may reach the program folder: whatever an
  // earlier, failed attempt left in the staging folder goes first. The
  // package itself lives there, so it is kept in memory meanwhile (the
  // extraction reads it whole anyway).
  std::optional<std::string> bytes = services.files.readFile(package);
  services.files.deleteDirectoryTree(staging);
  services.files.createDirectoryPath(staging);
  if (bytes) services.files.writeFile(package, *bytes);
  bytes.reset();
  platform::ZipResult unpacked = platform::extractZip(services.files, package, staging);
  if (!unpacked.ok) {
    // Copying a half-unpacked package over the working updater would leave
    // neither the old nor the new one: nothing is copied, and the staging
    // folder goes so that no later run copies what is left of it.
    services.files.deleteDirectoryTree(staging);
    tell("升级包解压失败，程序没有更新：\r\n" + unpacked.error);
    return ReplaceResult::ExtractionFailed;
  }
  bool batch = services.scriptKind == platform::ScriptKind::CmdBatch;
  std::string scriptPath = runDir + (batch ? "\\temp.bat" : "\\temp.sh");
  std::string text;
  if (batch) {
    std::string refused;
    std::optional<std::string> made =
        replacementBatchText(runDir, n, exeName, services.shortPath, &refused);
    if (!made) {
      // The staged files stay; the next start downloads the package again
      // and empties the folder before it unpacks.
      tell("无法取得可写入升级批处理文件的短路径，程序没有更新：\r\n" + refused);
      return ReplaceResult::UnsafePaths;
    }
    text = std::move(*made);
  } else {
    text = replacementShellScript(runDir, n, exeName);
  }
  if (!services.files.writeFile(scriptPath, text)) {
    tell("无法写入升级批处理文件：" + scriptPath);
    return ReplaceResult::ScriptNotWritten;
  }
  if (!services.startScript(scriptPath)) {
    tell("无法启动升级批处理文件：" + scriptPath);
    return ReplaceResult::ScriptNotStarted;
  }
  return ReplaceResult::Started;
}

}  // namespace norra::shell
