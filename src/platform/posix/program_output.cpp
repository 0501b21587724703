/*
 * Sends program output straight to the standard output or standard error descriptor, and copies
 * the command-line arguments into strings.
 */
#include "platform/program_output.h"

#include <unistd.h>

#include <cerrno>

namespace norra::platform {
namespace {

class DescriptorOutput final : public ProgramOutput {
 public:
  // Whether the descriptor is a terminal is asked once, here, and is not checked again later.
  explicit DescriptorOutput(int descriptor)
      : descriptor_(descriptor), console_(::isatty(descriptor) == 1) {}

  void write(std::string_view utf8) override {
    while (!utf8.empty()) {
      // A partial write is normal for pipes, so the loop drops the bytes already written and
      // writes the rest.
      ssize_t written = ::write(descriptor_, utf8.data(), utf8.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // a closed pipe: the rest is dropped
      utf8.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  bool isConsole() const override { return console_; }

 private:
  int descriptor_;  // not ours to close
  bool console_;
};

}  // namespace

std::unique_ptr<ProgramOutput> programOutput(OutputStream which) {
  return std::make_unique<DescriptorOutput>(which == OutputStream::Standard ? STDOUT_FILENO
                                                                            : STDERR_FILENO);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Starting at 1 skips argv[0], the program's own name, so argc of 1 gives an empty vector.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace norra::platform
