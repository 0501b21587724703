/*
 * Routes a run's text to several outputs. Each RunOutput stream writes into a TeeBuffer, which
 * holds text until a line end or flush and then hands it to every output added to it. route
 * rebuilds those lists from the screen, error and log outputs and the quiet flag. Progress redraws
 * bypass the buffers and go straight to the screen.
 */
#include "app/run_output.h"

#include <fstream>

#include "platform/local_path.h"

namespace norra::app {

TeeBuffer::int_type TeeBuffer::overflow(int_type c) {
  // End of file is reported as success without writing; any other character goes through xsputn,
  // so single characters share the line buffering.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char byte = traits_type::to_char_type(c);
  xsputn(&byte, 1);
  return c;
}

// Text is handed on in whole lines (and on a flush), so that a UTF-8
// character written in two pieces still reaches a console whole.
std::streamsize TeeBuffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<std::size_t>(count));
  // Everything up to the last line end is handed at once: "ab\ncd" hands "ab\n" and keeps "cd"
  // pending.
  std::size_t end = pending_.rfind('\n');
  if (end != std::string::npos) {
    hand(std::string_view(pending_).substr(0, end + 1));
    pending_.erase(0, end + 1);
  }
  return count;
}

int TeeBuffer::sync() {
  if (!pending_.empty()) hand(pending_);
  pending_.clear();
  return 0;
}

void TeeBuffer::hand(std::string_view text) {
  for (platform::ProgramOutput* output : outputs_) output->write(text);
}

RunOutput::RunOutput(std::unique_ptr<platform::ProgramOutput> screen,
                     std::unique_ptr<platform::ProgramOutput> errors,
                     std::unique_ptr<platform::ProgramOutput> log)
    : screen_(std::move(screen)), errors_(std::move(errors)), log_(std::move(log)) {
  route();
}

RunOutput::~RunOutput() {
  endRedraw();
  lines_.flush();
  problems_.flush();
}

void RunOutput::route() {
  // Flushed before the lists change, so pending text reaches the outputs it was written for.
  lines_.flush();
  problems_.flush();
  linesBuffer_.clear();
  problemsBuffer_.clear();
  if (screen_ && !quiet_) linesBuffer_.add(screen_.get());
  if (errors_) problemsBuffer_.add(errors_.get());
  if (log_) {
    linesBuffer_.add(log_.get());
    problemsBuffer_.add(log_.get());
  }
}

bool RunOutput::redrawsProgress() const { return screen_ && !quiet_ && screen_->isConsole(); }

void RunOutput::redraw(const std::string& line) {
  if (!redrawsProgress()) return;
  // Pending lines go out first so the redraw does not cover them; "\r\x1b[K" returns to the line
  // start and erases it.
  lines_.flush();
  screen_->write("\r\x1b[K" + line);
  redrawn_ = true;
}

void RunOutput::endRedraw() {
  if (!redrawn_) return;
  screen_->write("\r\x1b[K");
  redrawn_ = false;
}

void RunOutput::setQuiet(bool quiet) {
  quiet_ = quiet;
  route();
}

namespace {

class FileOutput final : public platform::ProgramOutput {
 public:
  explicit FileOutput(std::ofstream file) : file_(std::move(file)) {}
  // Flushed at once: the log is read while the run goes on, and what was
  // written before a crash must be there.
  void write(std::string_view text) override {
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.flush();
  }
  bool isConsole() const override { return false; }

 private:
  std::ofstream file_;
};

}  // namespace

std::unique_ptr<platform::ProgramOutput> appendingFile(const std::string& localPath) {
  std::ofstream file(platform::nativePath(localPath), std::ios::binary | std::ios::app);
  // Null when the file cannot be opened, so the caller runs without a log.
  if (!file) return nullptr;
  return std::make_unique<FileOutput>(std::move(file));
}

}  // namespace norra::app
