#pragma once
// What the self-replacement needs from the system: short path names, the
// kind of script that does the replacement, starting it hidden and detached,
// and the free disk space checked before the package is downloaded.
#include <optional>
#include <string>

namespace norra::platform {

/// The short form of an existing local path (GBK): on Windows its 8.3 name
/// (GetShortPathNameW, turned into GBK), so a script needs no quotes; on
/// Linux the path itself. Nothing when the system cannot give one (the path
/// does not exist).
std::optional<std::string> shortPathName(const std::string& localPath);

/// The language of the replacement script this system runs: a cmd batch on
/// Windows, a POSIX shell script on Linux.
enum class ScriptKind { CmdBatch, PosixShell };
ScriptKind replacementScriptKind();

/// Starts the script at `localPath` as a new process with no window, in the
/// script's own folder, without waiting for it; it is detached, so it
/// outlives this process. False when it could not be started.
bool startHiddenScript(const std::string& localPath);

/// The free space, in units of 1,024 bytes, of the volume that holds the
/// local path `folder`; -1 when it cannot be read.
long long freeDiskSpaceKb(const std::string& folder);

}  // namespace norra::platform
