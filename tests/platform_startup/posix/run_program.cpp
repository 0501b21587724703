/*
 * Starts a program with fork and execv, and wraps the child's process id in a RunningProgram whose
 * wait reaps it and turns its status into an exit code.
 */
#include "run_program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/local_path.h"

namespace norra::testing {
namespace {

class PosixProgram final : public RunningProgram {
 public:
  explicit PosixProgram(pid_t pid) : pid_(pid) {}
  // Reaps the child if wait was never called, so the test leaves no zombie behind.
  ~PosixProgram() override {
    if (pid_ > 0) wait();
  }
  int wait() override {
    int status = 0;
    pid_t pid = pid_;
    // Cleared before waiting, so the destructor or a second call does not reap the same child
    // again.
    pid_ = -1;
    // A wait cut short by a signal (EINTR) is retried; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal gives 128 plus the signal number: SIGKILL (9) gives 137.
    return 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<RunningProgram> startProgram(const std::string& program,
                                             const std::vector<std::string>& arguments) {
  std::string native = platform::nativePath(program).string();
  std::vector<std::string> copies = arguments;
  // argv[0] is the native path; the copies keep the arguments writable and alive until execv, and
  // the list ends with nullptr as execv requires.
  std::vector<char*> argv{native.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child < 0) return nullptr;
  // In the child, 127 reports an execv failure; _exit ends it without running the parent's
  // destructors or flushing its buffers.
  if (child == 0) {
    ::execv(native.c_str(), argv.data());
    ::_exit(127);
  }
  return std::make_unique<PosixProgram>(child);
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::unique_ptr<RunningProgram> started = startProgram(program, arguments);
  return started ? started->wait() : -1;
}

}  // namespace norra::testing
