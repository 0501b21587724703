#include "platform/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/local_path.h"
#include "platform/private_profile.h"

namespace norra::platform {
namespace {

// The profile reader trims these around names and values.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1A';
}

bool holdsAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

const std::string_view kLineBreakOrNul("\r\n\0", 3);

// A key path or value name must come back from the file as the same name:
// the profile text trims names, ends a section name at its last "]" and a key
// name at its first "=".
bool storableName(std::string_view name, std::string_view forbidden) {
  return !name.empty() && !isSpace(name.front()) && !isSpace(name.back()) &&
         !holdsAny(name, kLineBreakOrNul) && !holdsAny(name, forbidden);
}

bool storableKeyPath(std::string_view keyPath) { return storableName(keyPath, "]"); }
bool storableValueName(std::string_view valueName) { return storableName(valueName, "="); }

// $XDG_CONFIG_HOME, or $HOME/.config, or the password database's home folder
// plus .config. Relative settings are ignored, as the XDG rules ask, so the
// store never depends on the current folder.
std::optional<std::filesystem::path> configHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config";
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".config";
  }
  return std::nullopt;
}

struct StoreLocation {
  std::string folder;  // local path
  std::string file;    // local path
};

// Nothing when there is no home, or when the folder's name holds characters
// GBK cannot carry: its local form would name a different folder.
std::optional<StoreLocation> storeLocation() {
  std::optional<std::filesystem::path> home = configHome();
  if (!home) return std::nullopt;
  std::filesystem::path file = *home / "norra" / "registry.ini";
  StoreLocation location{localPath(file.parent_path()), localPath(file)};
  if (nativePath(location.file) != file) return std::nullopt;
  return location;
}

// Values are written between double quotes. The profile reader trims white
// space and then removes one pair of surrounding quotes, so a quoted value
// comes back byte for byte, spaces and quotes of its own included.
std::string quoted(const std::string& value) { return "\"" + value + "\""; }

class PosixUserRegistry final : public UserRegistry {
 public:
  std::string readText(const std::string& keyPath, const std::string& valueName) override {
    if (!storableKeyPath(keyPath) || !storableValueName(valueName)) return "";
    std::optional<StoreLocation> location = storeLocation();
    if (!location) return "";
    return profile_->readString(location->file, keyPath, valueName, "");
  }

  bool writeText(const std::string& keyPath, const std::string& valueName,
                 const std::string& value) override {
    if (!storableKeyPath(keyPath) || !storableValueName(valueName) ||
        holdsAny(value, kLineBreakOrNul) || value.size() > kProfileValueLimit) {
      return false;
    }
    std::optional<StoreLocation> location = storeLocation();
    if (!location || !files_->createDirectoryPath(location->folder)) return false;
    return profile_->writeString(location->file, keyPath, valueName, quoted(value));
  }

 private:
  std::unique_ptr<PrivateProfile> profile_ = makeSystemPrivateProfile();
  std::unique_ptr<FileSystem> files_ = makeSystemFileSystem();
};

}  // namespace

std::unique_ptr<UserRegistry> makeSystemRegistry() { return std::make_unique<PosixUserRegistry>(); }

}  // namespace norra::platform
