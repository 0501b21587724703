#pragma once
// Where an unattended run writes: the screen (a terminal, the console of the
// program that started the Windows program, a file or a pipe it was handed)
// and the log file of the Windows program. Every line goes to both; a
// progress line redrawn in place goes only to a screen that is a console,
// since a file would keep every redraw.
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/program_output.h"

namespace norra::app {

/// A stream buffer that hands each flushed piece of text to several outputs.
/// The outputs are borrowed and must outlive the buffer.
class TeeBuffer final : public std::streambuf {
 public:
  void add(platform::ProgramOutput* output) { outputs_.push_back(output); }
  void clear() { outputs_.clear(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void hand(std::string_view text);
  std::vector<platform::ProgramOutput*> outputs_;
  std::string pending_;
};

/// The outputs of one run. Written from one thread.
class RunOutput {
 public:
  /// `screen` and `errors`: the program's standard output and error, either
  /// may be null (no console). `log`: the log file, or null.
  RunOutput(std::unique_ptr<platform::ProgramOutput> screen,
            std::unique_ptr<platform::ProgramOutput> errors,
            std::unique_ptr<platform::ProgramOutput> log = nullptr);
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  /// What the run prints (UTF-8): to the screen unless quiet, and to the log.
  std::ostream& lines() { return lines_; }
  /// What went wrong (a wrong command line, a refused start): to standard
  /// error even when quiet, and to the log.
  std::ostream& problems() { return problems_; }
  /// True when progress is best shown as one line redrawn in place: the
  /// screen is a console and the run is not quiet. Otherwise progress is
  /// printed as lines.
  bool redrawsProgress() const;
  /// Shows `line` (UTF-8, no line end) in place of the last one, on the
  /// screen only; does nothing unless redrawsProgress().
  void redraw(const std::string& line);
  /// Erases the redrawn line, so that lines follow on a clean one.
  void endRedraw();
  /// Quiet: nothing more reaches the screen but problems; the log still
  /// gets every line.
  void setQuiet(bool quiet);

 private:
  void route();

  std::unique_ptr<platform::ProgramOutput> screen_;
  std::unique_ptr<platform::ProgramOutput> errors_;
  std::unique_ptr<platform::ProgramOutput> log_;
  bool quiet_ = false;
  bool redrawn_ = false;
  TeeBuffer linesBuffer_;
  TeeBuffer problemsBuffer_;
  std::ostream lines_{&linesBuffer_};
  std::ostream problems_{&problemsBuffer_};
};

/// An output that keeps what is written, for tests and for reading back.
class TextOutput final : public platform::ProgramOutput {
 public:
  explicit TextOutput(bool console = false) : console_(console) {}
  void write(std::string_view utf8) override { text_.append(utf8); }
  bool isConsole() const override { return console_; }
  const std::string& text() const { return text_; }

 private:
  bool console_;
  std::string text_;
};

/// Appends to the file at `localPath` (GBK), creating it; the file is shared
/// with readers and other writers while open. Nothing when it cannot be
/// opened (a read-only folder).
std::unique_ptr<platform::ProgramOutput> appendingFile(const std::string& localPath);

}  // namespace norra::app
