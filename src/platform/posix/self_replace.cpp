#include "platform/self_replace.h"

#include <spawn.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/local_path.h"

extern char** environ;

namespace norra::platform {

// Linux has no short names: a path is its own short form, and the script
// quotes every path it holds.
std::optional<std::string> shortPathName(const std::string& localPath) {
  std::error_code error;
  if (!std::filesystem::exists(nativePath(localPath), error)) return std::nullopt;
  return localPath;
}

ScriptKind replacementScriptKind() { return ScriptKind::PosixShell; }

bool startHiddenScript(const std::string& localPath) {
  std::string script = nativePath(localPath).string();
  // A session of its own, so it outlives this process and its terminal;
  // nobody waits for it (init adopts it once we end).
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  char shell[] = "/bin/sh";
  std::vector<char*> argv{shell, script.data(), nullptr};
  pid_t child = 0;
  int status = posix_spawn(&child, "/bin/sh", nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return status == 0;
}

long long freeDiskSpaceKb(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(nativePath(folder).c_str(), &volume) != 0) return -1;
  return static_cast<long long>(volume.f_bavail * volume.f_frsize / 1024);
}

}  // namespace norra::platform
