#pragma once
// Private-profile (ini) files: "[section]" lines and "key=value" lines, read
// and written one key at a time, with the behaviour of the Windows profile
// functions wherever the updater can tell the difference. On Windows the real
// functions serve; on Linux our own realisation behaves the same:
// - section and key names match without regard to ASCII letter case;
// - a missing file, section or key gives the default (trailing spaces of the
//   default removed), and so does a file past kProfileFileLimit;
// - a value is returned with surrounding white space removed, and with one
//   pair of matching surrounding quotes ("..." or '...') removed;
// - a value is cut to kProfileValueLimit bytes (a 10,240-byte buffer with its
//   terminating NUL);
// - the first write creates the file; a write replaces or adds one line and
//   keeps every other section, key and line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norra::platform {

/// The most bytes a read returns: the Windows buffer of 10,240 bytes less the NUL.
inline constexpr std::size_t kProfileValueLimit = 10239;

/// The largest profile file read or edited: 1 MiB. VOV.ini holds five short
/// keys, a few hundred bytes; a larger file is damaged or planted, and each
/// read of a 100 MB one took a minute and gigabytes of memory. A larger file
/// reads as absent (every key gives its default) and is never written.
inline constexpr std::uint64_t kProfileFileLimit = std::uint64_t{1} << 20;

/// One key of a several-key read, with the value it gives when absent.
struct ProfileKey {
  std::string key;
  std::string defaultValue;
};

class PrivateProfile {
 public:
  virtual ~PrivateProfile() = default;

  /// The value of `key` in `section` of the file at local path `file`, or
  /// `defaultValue` when the file, section or key is absent. Never fails.
  virtual std::string readString(const std::string& file, const std::string& section,
                                 const std::string& key, const std::string& defaultValue) = 0;

  /// The values of several keys of one section, in the order asked, each
  /// as readString would give it, the file looked at once.
  virtual std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                               const std::vector<ProfileKey>& keys) = 0;

  /// Sets `key` in `section` to `value`, creating the file or section when
  /// absent. False when the file cannot be written or when a name or value
  /// holds a line break or NUL (which would corrupt the file), or when the
  /// file is larger than kProfileFileLimit; the file is then unchanged.
  virtual bool writeString(const std::string& file, const std::string& section,
                           const std::string& key, const std::string& value) = 0;
};

/// The system's private-profile functions.
std::unique_ptr<PrivateProfile> makeSystemPrivateProfile();

}  // namespace norra::platform
