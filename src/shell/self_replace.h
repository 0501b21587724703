#pragma once
// The self-replacement: the downloaded updater package is unpacked into the
// staging folder RunDir\update, and a script that waits for this process to
// end copies the new files over the program folder, cleans up and starts the
// new updater. On Windows it is the batch RunDir\temp.bat run by cmd; on
// Linux the shell script RunDir\temp.sh with the same steps.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/private_profile.h"
#include "platform/self_replace.h"

namespace norra::shell {

/// The short form of a local path, nothing when the system has none.
using ShortPathFunction = std::function<std::optional<std::string>(const std::string&)>;

/// The services of the replacement; the defaults are the system's.
struct ReplaceServices {
  platform::FileSystem& files;
  /// Where an extraction failure is told (the download-manager window).
  platform::MessageBoxes& boxes;
  ShortPathFunction shortPath = platform::shortPathName;
  platform::ScriptKind scriptKind = platform::replacementScriptKind();
  std::function<bool(const std::string& scriptPath)> startScript = platform::startHiddenScript;
};

/// The package of task `n`: RunDir\update\temp<n>.zip.
std::string packagePath(const std::string& runDir, int n);

/// True when cmd reads `path` as one plain word: not empty, no space or
/// control character, none of the characters cmd or its commands treat
/// specially ("%&'()*,;<=>?^`|! and the double quote). Two-byte GBK
/// characters are whole characters, whatever their second byte.
bool isSafeUnquotedBatchPath(const std::string& path);

/// The replacement batch, byte for byte: eight lines ended by "\r\n" except
/// the last, every path in its short form. Nothing when a path has no short
/// form or its short form is not safe unquoted (isSafeUnquotedBatchPath): a
/// missing path would leave "del /Q/S" with nothing but "*.*" and delete
/// every file under the working folder, and a space or "&" would split a
/// command. `refusedPath`, when given, then receives the path refused.
std::optional<std::string> replacementBatchText(const std::string& runDir, int n,
                                                const std::string& exeName,
                                                const ShortPathFunction& shortPath,
                                                std::string* refusedPath = nullptr);

/// The same steps as a POSIX shell script, with quoted native paths.
std::string replacementShellScript(const std::string& runDir, int n, const std::string& exeName);

/// How ReplaceSelf ended.
enum class ReplaceResult {
  Started,           ///< the script runs; the caller ends the process
  ExtractionFailed,  ///< told the user; the program folder is untouched
  UnsafePaths,       ///< told the user; the staged files stay, nothing is replaced
  ScriptNotWritten,  ///< told the user; the program folder is untouched
  ScriptNotStarted,  ///< told the user; the staging folder stays for a later try
};

/// Task `n`'s package is complete: empties the staging folder RunDir\update
/// but for the package (so nothing an earlier attempt left there is copied),
/// unpacks the package into it and writes and starts the replacement script
/// (`exeName` is the program it restarts). A package that does not unpack
/// whole and sound (a refused name, a CRC or size mismatch, a truncated
/// archive) never reaches the script: the user is told why, the staging
/// folder is removed and the program folder stays as it was. A staging
/// folder that is a link, or a batch path without a safe short form, is
/// told too; nothing is then replaced. Either way the caller then ends the
/// process.
ReplaceResult ReplaceSelf(const std::string& runDir, int n, const std::string& exeName,
                          const ReplaceServices& services);

/// The updater offer this program folder gave up on. A package that was
/// refused (or could not be applied) is not downloaded again while the
/// server offers the same one: each start would otherwise download it,
/// refuse it and never reach the first page. An offer is the version and
/// the package address of the server's version file; a different version or
/// address is a new offer and is tried.
///
/// Kept in RunDir\VOV.ini, section [SelfUpdate], key RefusedPackage, as the
/// MD5 of version + "|" + address: one short line whatever the server sent.
bool isRefusedUpdaterOffer(platform::PrivateProfile& profile, const std::string& runDir,
                           const std::string& version, const std::string& address);

/// Remembers an offer as refused (see isRefusedUpdaterOffer), replacing the
/// one remembered before. False when VOV.ini cannot be written.
bool rememberRefusedUpdaterOffer(platform::PrivateProfile& profile, const std::string& runDir,
                                 const std::string& version, const std::string& address);

}  // namespace norra::shell
