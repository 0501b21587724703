/*
 * Converts between the program's narrow path strings and filesystem paths, through the wide text
 * helpers both ways.
 */
#include "platform/local_path.h"

#include "platform/win32/wide.h"

namespace norra::platform {

std::filesystem::path nativePath(std::string_view localPath) {
  return std::filesystem::path(win32::wide(localPath));
}

std::string localPath(const std::filesystem::path& native) {
  return win32::narrow(native.native());
}

}  // namespace norra::platform
