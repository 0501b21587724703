// norra-get: the transfer engine as a command-line downloader. It is how the
// engine is measured as a whole process beside other downloaders, and a tool
// in its own right.
//
//   norra-get URL [-o PATH] [-n CONNECTIONS] [--proxy HOST:PORT] [--limit BYTES_PER_S] [-v]
//
// Exit status: 0 when the whole file arrived, 1 when it did not, 2 on bad
// arguments.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/local_path.h"
#include "platform/text_encoding.h"
#include "transfer/transfer.h"

namespace {

constexpr const char* kUsage =
    "usage: norra-get URL [-o PATH] [-n CONNECTIONS] [--proxy HOST:PORT] [--limit BYTES_PER_S] "
    "[-v]\n"
    "  -o PATH       the file to write, or a folder (ending in / or existing) to take the server's "
    "name\n"
    "                (default: the current folder)\n"
    "  -n N          connections, 1 to 64 (default 5)\n"
    "  --proxy H:P   fetch through an HTTP proxy\n"
    "  --limit B     at most B bytes per second for the whole download\n"
    "  -v            print the engine's events and status messages\n";

struct Options {
  std::string url;
  std::string output;
  int connections = 5;
  std::string proxy;
  int limit = 0;
  bool verbose = false;
};

bool parseNumber(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

bool parseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "-o") {
      if (!value(options.output)) return false;
    } else if (arg == "-n") {
      if (!value(text) || !parseNumber(text, 1, 64, options.connections)) return false;
    } else if (arg == "--proxy") {
      if (!value(options.proxy)) return false;
    } else if (arg == "--limit") {
      if (!value(text) || !parseNumber(text, 0, 2000000000, options.limit)) return false;
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return false;
    } else if (options.url.empty()) {
      options.url = arg;
    } else {
      return false;
    }
  }
  return !options.url.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  namespace fs = std::filesystem;
  std::string localPath;
  {
    std::error_code error;
    std::string output = options.output.empty() ? "." : options.output;
    bool folder = output.back() == '/' || fs::is_directory(output, error);
    fs::path absolute = fs::absolute(output, error);
    localPath = norra::platform::localPath(absolute.lexically_normal());
    if (folder && (localPath.empty() || localPath.back() != '\\')) localPath += '\\';
  }

  std::mutex printLock;
  std::atomic<long long> arrived{0};
  std::atomic<int> failedConnections{0};
  std::atomic<long long> size{-1};
  std::string finalPath;
  std::atomic<bool> started{false};

  norra::transfer::TransferParams params;
  params.url = norra::platform::utf8ToGbk(options.url);
  params.localPath = localPath;
  params.threadCount = options.connections;
  params.speedLimit = options.limit;
  params.proxy = options.proxy;
  params.eventCallback = [&](norra::transfer::EventArgs& event) {
    using norra::transfer::TransferEvent;
    switch (event.code) {
      case TransferEvent::kStart: {
        std::lock_guard<std::mutex> guard(printLock);
        size = event.b;
        finalPath = event.text;
        started = true;
        break;
      }
      case TransferEvent::kDataReceived:
        arrived += event.b;
        break;
      case TransferEvent::kConnectionFailed:
        ++failedConnections;
        break;
      default:
        break;
    }
    if (options.verbose && event.code != TransferEvent::kDataReceived) {
      std::lock_guard<std::mutex> guard(printLock);
      std::cerr << "event " << static_cast<int>(event.code) << " " << event.a << " " << event.b
                << " " << event.c;
      if (!event.text.empty()) std::cerr << " " << norra::platform::gbkToUtf8(event.text);
      std::cerr << "\n";
    }
    return norra::transfer::same_name::kRenameAutomatically;
  };
  if (options.verbose) {
    params.statusCallback = [&](int connection, const std::string& timeText,
                                const std::string& text, norra::transfer::StatusLevel level, int) {
      std::lock_guard<std::mutex> guard(printLock);
      std::cerr << "[" << norra::platform::gbkToUtf8(timeText) << "] #" << connection << " ("
                << static_cast<int>(level) << ") " << norra::platform::gbkToUtf8(text) << "\n";
    };
  }

  norra::transfer::Transfer transfer;
  if (!transfer.start(params)) {
    std::cerr << "norra-get: cannot start a download of " << options.url << "\n";
    return 2;
  }
  auto begin = std::chrono::steady_clock::now();
  // The progress line is redrawn in place, so it is for a terminal only;
  // scripts get the one summary line.
  bool tty = options.verbose == false && std::getenv("TERM") != nullptr &&
             std::getenv("NORRA_GET_QUIET") == nullptr;
  while (transfer.taskHandle() != -1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    static auto lastPrint = begin;
    auto now = std::chrono::steady_clock::now();
    if (tty && now - lastPrint > std::chrono::milliseconds(500)) {
      lastPrint = now;
      double seconds = std::chrono::duration<double>(now - begin).count();
      long long have = arrived;
      long long total = size;
      std::lock_guard<std::mutex> guard(printLock);
      std::fprintf(stderr, "\r%lld / %lld bytes  %.1f KiB/s   ", have, total,
                   seconds > 0 ? have / 1024.0 / seconds : 0.0);
    }
  }
  transfer.wait();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  bool complete = started && arrived == size;
  std::fprintf(stderr, "%s%lld / %lld bytes in %.3f s (%.1f MiB/s)%s\n", tty ? "\r" : "",
               arrived.load(), size.load(), seconds,
               seconds > 0 ? arrived / 1048576.0 / seconds : 0.0, complete ? "" : "  INCOMPLETE");
  if (complete) std::cerr << "saved " << norra::platform::gbkToUtf8(finalPath) << "\n";
  return complete ? 0 : 1;
}
