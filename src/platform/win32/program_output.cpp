#include "platform/program_output.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/handle.h"

namespace norra::platform {
namespace {

// Not defined by older headers; Windows 10 consoles understand ESC [ K
// once it is set.
constexpr DWORD kVirtualTerminalProcessing = 0x0004;

std::wstring utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

std::string utf8(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();  // the terminating NUL
  return bytes;
}

// A console: characters are written as UTF-16, so the console's code page
// (936 on a Chinese system, 437 elsewhere) does not matter.
class ConsoleOutput final : public ProgramOutput {
 public:
  ConsoleOutput(HANDLE console, win32::Handle owned) : console_(console), owned_(std::move(owned)) {
    modeRead_ = GetConsoleMode(console_, &originalMode_) != 0;
    redraws_ = modeRead_ && ((originalMode_ & kVirtualTerminalProcessing) != 0 ||
                             SetConsoleMode(console_, originalMode_ | kVirtualTerminalProcessing));
  }
  // The console is the parent's (cmd.exe's, say) and outlives us: it gets
  // its mode back.
  ~ConsoleOutput() override {
    if (modeRead_) SetConsoleMode(console_, originalMode_);
  }
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;
  void write(std::string_view text) override {
    std::wstring wide = utf16(text);
    DWORD written = 0;
    WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
  // A console that cannot erase a line (before Windows 10) gets lines.
  bool isConsole() const override { return redraws_; }

 private:
  HANDLE console_;
  win32::Handle owned_;  // set when we opened CONOUT$ ourselves
  DWORD originalMode_ = 0;
  bool modeRead_ = false;
  bool redraws_ = false;
};

// A file or a pipe the parent handed us: bytes as they are.
class FileOutput final : public ProgramOutput {
 public:
  explicit FileOutput(HANDLE file) : file_(file) {}
  void write(std::string_view text) override {
    while (!text.empty()) {
      DWORD written = 0;
      if (!WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
          written == 0) {
        return;
      }
      text.remove_prefix(written);
    }
  }
  bool isConsole() const override { return false; }

 private:
  HANDLE file_;  // the process's standard handle: not ours to close
};

}  // namespace

std::unique_ptr<ProgramOutput> programOutput(OutputStream which) {
  HANDLE given =
      GetStdHandle(which == OutputStream::Standard ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (given != nullptr && given != INVALID_HANDLE_VALUE) {
    DWORD mode = 0;
    if (GetConsoleMode(given, &mode))
      return std::make_unique<ConsoleOutput>(given, win32::Handle());
    // A console handle of a console we are not attached to is of no use;
    // a file, a pipe or a character device is.
    if (GetFileType(given) != FILE_TYPE_UNKNOWN) return std::make_unique<FileOutput>(given);
  }
  // Started from a console without redirection: a GUI program gets no
  // handles, but may join its parent's console. ERROR_ACCESS_DENIED means we
  // are attached already (the other stream attached us).
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) {
    return nullptr;
  }
  win32::Handle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  if (!console.valid()) return nullptr;
  HANDLE handle = console.get();
  return std::make_unique<ConsoleOutput>(handle, std::move(console));
}

std::vector<std::string> programArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8(words[i]));
  LocalFree(words);
  return arguments;
}

}  // namespace norra::platform
