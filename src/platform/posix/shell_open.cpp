#include "platform/shell_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"
#include "platform/text_encoding.h"

namespace norra::platform {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scheme is a letter, then letters, digits, "+", "-" or "."; one letter
// followed by ":" is a drive, not a scheme.
bool beginsWithScheme(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || !isLetter(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Searched here rather than by execvp in the child: after fork in a program
// with threads the child may only make async-signal-safe calls.
std::optional<std::string> findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    std::size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    // An empty entry would mean the current folder; we never run from there.
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = std::string(folder) + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

// Starts `program` with `argument` as a grandchild in a session of its own,
// so that it is never our child to reap and outlives us if it likes. True
// when the program was executed; its own result is not awaited.
bool startDetached(const std::string& program, const std::string& argument) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix::FileDescriptor reportIn(pipeEnds[0]);
  posix::FileDescriptor reportOut(pipeEnds[1]);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};

  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only async-signal-safe calls from here to execv.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    // Dispositions and the mask our threads set would pass through execv.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
      ::sigaction(number, &defaultAction, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The handler must not read our input or write into our output (the
    // console front end's report); its error messages may still show.
    int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDOUT_FILENO);
    }
    ::execv(program.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = ::write(reportOut.get(), &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }
  reportOut.reset();
  // The middle process ends at once; reaping it is no wait on the handler.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful execv (close-on-exec) with nothing in it;
  // a failed execv writes its errno first.
  int execError = 0;
  ssize_t got;
  do {
    got = ::read(reportIn.get(), &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return false;
  return got == 0;
}

class PosixShellOpener final : public ShellOpener {
 public:
  bool openAddress(const std::string& address) override {
    if (address.empty()) return false;
    std::string argument;
    if (beginsWithScheme(address)) {
      argument = gbkToUtf8(address);
    } else {
      std::filesystem::path native = nativePath(address);
      // As on Windows, a local path that does not exist opens nothing.
      std::error_code error;
      if (!std::filesystem::exists(native, error)) return false;
      argument = native.string();
      // The handler must not take a path for one of its options.
      if (argument.front() == '-') argument = "./" + argument;
    }
    std::optional<std::string> handler = findInPath("xdg-open");
    if (!handler) return false;
    return startDetached(*handler, argument);
  }
};

}  // namespace

std::unique_ptr<ShellOpener> makeSystemShellOpener() {
  return std::make_unique<PosixShellOpener>();
}

}  // namespace norra::platform
