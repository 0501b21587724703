#include "shell/self_replace.h"

#include "platform/local_path.h"
#include "platform/zip_archive.h"

namespace norra::shell {
namespace {

// GetShortPathNameA wrote into 512 bytes filled with spaces: when it failed,
// the spaces stood in for the path.
std::string shortOrSpaces(const ShortPathFunction& shortPath, const std::string& path) {
  std::optional<std::string> result = shortPath(path);
  return result ? *result : std::string(512, ' ');
}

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

}  // namespace

std::string packagePath(const std::string& runDir, int n) {
  return runDir + "\\update\\temp" + std::to_string(n) + ".zip";
}

std::string replacementBatchText(const std::string& runDir, int n, const std::string& exeName,
                                 const ShortPathFunction& shortPath) {
  auto sp = [&shortPath](const std::string& path) { return shortOrSpaces(shortPath, path); };
  std::string text;
  text += "ping -n 5 127.1 >nul\r\n";  // about four seconds for this process to end
  text += "del " + sp(packagePath(runDir, n)) + "\r\n";
  text += "Xcopy /Y/E " + sp(runDir + "\\update\\") + "*.* " + sp(runDir + "\\") + "\r\n";
  text += "del /Q/S " + sp(runDir + "\\update\\") + "*.*\r\n";
  text += "cd " + sp(runDir + "\\") + "\r\n";
  text += "rd " + sp(runDir + "\\update") + "\r\n";
  text += "start " + sp(runDir + "\\" + exeName) + "\r\n";
  text += "del %0";
  return text;
}

std::string replacementShellScript(const std::string& runDir, int n, const std::string& exeName) {
  std::string update = quoted(runDir + "\\update");
  std::string text;
  text += "#!/bin/sh\n";
  text += "sleep 4\n";
  text += "rm -f " + quoted(packagePath(runDir, n)) + "\n";
  text += "cp -R " + quoted(runDir + "\\update") + "/. " + quoted(runDir) + "/\n";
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
  services.files.createDirectoryPath(staging);
  platform::ZipResult unpacked =
      platform::extractZip(services.files, packagePath(runDir, n), staging);
  if (!unpacked.ok) {
    // Copying a half-unpacked package over the working updater would leave
    // neither the old nor the new one: nothing is copied, and the staging
    // folder goes so that no later run copies what is left of it.
    services.files.deleteDirectoryTree(staging);
    services.boxes.showMessage("升级包解压失败，程序没有更新：\r\n" + unpacked.error,
                               platform::message_style::kError, platform::kDefaultMessageCaption);
    return ReplaceResult::ExtractionFailed;
  }
  bool batch = services.scriptKind == platform::ScriptKind::CmdBatch;
  std::string scriptPath = runDir + (batch ? "\\temp.bat" : "\\temp.sh");
  std::string text = batch ? replacementBatchText(runDir, n, exeName, services.shortPath)
                           : replacementShellScript(runDir, n, exeName);
  if (!services.files.writeFile(scriptPath, text)) {
    services.boxes.showMessage("无法写入升级批处理文件：" + scriptPath,
                               platform::message_style::kError, platform::kDefaultMessageCaption);
    return ReplaceResult::ScriptNotWritten;
  }
  if (!services.startScript(scriptPath)) {
    services.boxes.showMessage("无法启动升级批处理文件：" + scriptPath,
                               platform::message_style::kError, platform::kDefaultMessageCaption);
    return ReplaceResult::ScriptNotStarted;
  }
  return ReplaceResult::Started;
}

}  // namespace norra::shell
