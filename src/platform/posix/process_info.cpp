#include "platform/process_info.h"

#include <unistd.h>

#include <vector>

#include "platform/local_path.h"
#include "platform/text_encoding.h"

namespace norra::platform {

std::optional<ExecutableLocation> runningExecutable() {
  // readlink neither ends the text with a NUL nor says whether it was cut;
  // a result that fills the buffer may have been, so grow and ask again.
  std::vector<char> buffer(256);
  std::string native;
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      native.assign(buffer.data(), static_cast<std::size_t>(length));
      break;
    }
    if (buffer.size() >= (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // Split before converting, on the UTF-8 "/", and build the full path from
  // the parts, so that folder + "\" + fileName is the path by construction.
  ExecutableLocation location;
  location.folder = localPath(native.substr(0, slash));
  location.fileName = utf8ToGbk(native.substr(slash + 1));
  location.path = location.folder + "\\" + location.fileName;
  return location;
}

}  // namespace norra::platform
