#pragma once
// Local paths in the logic are GBK texts with "\" separators on both
// platforms. These two functions are the only crossing to the OS's own form.
#include <filesystem>
#include <string>
#include <string_view>

namespace norra::platform {

/// The OS path for a local path: on Linux the GBK text becomes UTF-8 and "\"
/// becomes "/" (after the conversion, so a GBK trail byte 0x5C stays part of
/// its character); on Windows it becomes UTF-16 unchanged in shape.
std::filesystem::path nativePath(std::string_view localPath);

/// The local (GBK, "\"-separated) form of an OS path. Characters GBK cannot
/// hold become "?".
std::string localPath(const std::filesystem::path& native);

}  // namespace norra::platform
