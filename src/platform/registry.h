#pragma once
// The per-user registry, text values only: where the installed environment
// records its folder and where the updater writes a corrected one back.
// On Windows this is HKEY_CURRENT_USER itself. On Linux it is a file per user,
// $XDG_CONFIG_HOME/norra/registry.ini ($HOME/.config when XDG_CONFIG_HOME is
// unset or not absolute), one "[key path]" section per key and one line per
// value, found anew on every call so that a changed XDG_CONFIG_HOME takes
// effect at once. Key paths ("Software\Quillon\Kodo\Install") and value names
// match without regard to ASCII letter case on both.
#include <memory>
#include <string>

namespace norra::platform {

class UserRegistry {
 public:
  virtual ~UserRegistry() = default;

  /// The text of value `valueName` under key `keyPath` (relative to the user's
  /// root, "\"-separated, GBK). Empty when the key or value is absent, when the
  /// value is not text (a number, binary data) or cannot be read. On Windows a
  /// REG_EXPAND_SZ value comes back with its %VARIABLES% expanded, because
  /// every reader uses the text as a path. Never fails otherwise.
  virtual std::string readText(const std::string& keyPath, const std::string& valueName) = 0;

  /// Sets value `valueName` under `keyPath` to the text `value` (REG_SZ on
  /// Windows), creating the key and its parents when absent and keeping every
  /// other value and key. Leading and trailing spaces, quotes and "\" of the
  /// value are kept exactly. False, with nothing changed, when the store cannot
  /// be written or the value holds a NUL (a registry text ends at the first
  /// one). On Linux also false for what the file cannot hold: an empty key
  /// path or value name, a line break in any of the three, a "]" in the key
  /// path, a "=" in the value name, names beginning or ending with white
  /// space, or a value longer than 10,239 bytes (the longest text a read
  /// returns).
  virtual bool writeText(const std::string& keyPath, const std::string& valueName,
                         const std::string& value) = 0;
};

/// The running user's registry (see the file comment for where it lives).
std::unique_ptr<UserRegistry> makeSystemRegistry();

}  // namespace norra::platform
