#pragma once
// Where a program run from a command line writes its text, and the words of
// that command line. The console front end has its standard output; the
// Windows program is a GUI program, which Windows starts without one, so it
// writes to the console of the program that started it when there is one.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norra::platform {

/// One text output of the program. Not thread-safe: one thread writes.
class ProgramOutput {
 public:
  virtual ~ProgramOutput() = default;
  /// Writes UTF-8 text. On a console the characters appear as written
  /// whatever the console's code page; to a file or a pipe the bytes go as
  /// they are. A failed write is dropped: output is never worth a failure.
  virtual void write(std::string_view utf8) = 0;
  /// True when the output is a console (a terminal) that understands "\r"
  /// and the erase-line sequence ESC [ K, so a line can be redrawn in place.
  virtual bool isConsole() const = 0;
};

enum class OutputStream { Standard, Error };

/// The program's output `which`. Linux: standard output or standard error.
/// Windows: the standard handle when the parent gave one (redirected to a
/// file or a pipe, or a console we are attached to); otherwise the console
/// of the parent process, attached with AttachConsole(ATTACH_PARENT_PROCESS)
/// (both streams then write to it). Nothing when there is no such output: a
/// GUI program started from Explorer, or a closed standard output.
std::unique_ptr<ProgramOutput> programOutput(OutputStream which);

/// The program's arguments, the program's own name not included, as UTF-8.
/// Linux: argv[1..] as given (the terminal's UTF-8). Windows: the process's
/// UTF-16 command line split as CommandLineToArgvW splits it (argc and argv
/// are not used: the C runtime's are in the ANSI code page and lose what it
/// cannot hold).
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace norra::platform
