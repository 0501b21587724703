#include "platform/processes.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/text_encoding.h"

namespace norra::platform {
namespace {

// The text after the last "/" of a UTF-8 path, as GBK.
std::string fileNameOf(const std::string& native) {
  std::size_t slash = native.rfind('/');
  return utf8ToGbk(slash == std::string::npos ? native : native.substr(slash + 1));
}

std::string executableNameOf(const std::filesystem::path& processFolder) {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink(processFolder / "exe", error);
  if (!error && !exe.empty()) {
    std::string native = exe.string();
    // A program whose file was replaced or deleted since it started keeps
    // its name, with the kernel's mark behind it.
    const std::string deleted = " (deleted)";
    if (native.size() > deleted.size() &&
        native.compare(native.size() - deleted.size(), deleted.size(), deleted) == 0) {
      native.resize(native.size() - deleted.size());
    }
    return fileNameOf(native);
  }
  // Another user's process (when we are not root) or a kernel thread: the
  // first argument is the next best name; kernel threads have none.
  std::ifstream in(processFolder / "cmdline", std::ios::binary);
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string first = cmdline.substr(0, cmdline.find('\0'));
  return first.empty() ? std::string() : fileNameOf(first);
}

class PosixProcesses final : public Processes {
 public:
  std::vector<ProcessEntry> list() override {
    std::vector<ProcessEntry> found;
    std::error_code error;
    std::filesystem::directory_iterator it("/proc", error), end;
    for (; !error && it != end; it.increment(error)) {
      std::string name = it->path().filename().string();
      if (name.empty() || name.size() > 9) continue;
      bool numeric = true;
      for (char c : name) numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
      if (!numeric) continue;
      std::string executable = executableNameOf(it->path());
      if (executable.empty()) continue;
      found.push_back({static_cast<std::uint32_t>(std::stoul(name)), executable});
    }
    return found;
  }

  bool terminate(std::uint32_t id) override {
    if (id == 0 || id > 0x7FFFFFFFu) return false;  // kill() would reach a group
    return ::kill(static_cast<pid_t>(id), SIGKILL) == 0;
  }
};

}  // namespace

std::unique_ptr<Processes> makeSystemProcesses() { return std::make_unique<PosixProcesses>(); }

}  // namespace norra::platform
