// norra-get: the transfer engine as a command-line downloader. It is how the
// engine is measured as a whole process beside other downloaders, and a tool
// in its own right.
//
//   norra-get URL [-o PATH] [-n CONNECTIONS] [-c] [--proxy HOST:PORT] [--limit BYTES_PER_S]
//             [--retries N] [--timeout SECONDS] [--retry-wait MS] [--md5 HEX] [--sha256 HEX] [-v]
//
// The download goes to NAME.part, with the engine's snapshot beside it in
// NAME.part.snapshot; only a complete file is renamed to NAME. Ctrl-C
// (SIGINT) or SIGTERM stops the download and keeps both, so that -c resumes
// it; a download that fails for good removes them. With --md5 or --sha256 a
// complete file is checked (both digests from one read) before it takes its
// name; a file that differs is removed.
//
// Exit status: 0 when the whole file arrived (and matched the digests given),
// 1 when it did not (interrupted included), 2 on bad arguments, 3 when it
// arrived whole but does not match a digest given (or could not be read back
// to check).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/local_path.h"
#include "platform/md5.h"
#include "platform/sha256.h"
#include "platform/text_encoding.h"
#include "transfer/http.h"
#include "transfer/transfer.h"

namespace {

constexpr const char* kUsage =
    "usage: norra-get URL [-o PATH] [-n CONNECTIONS] [-c] [--proxy HOST:PORT] "
    "[--limit BYTES_PER_S]\n"
    "                 [--retries N] [--timeout SECONDS] [--retry-wait MS] [--md5 HEX]\n"
    "                 [--sha256 HEX] [-v]\n"
    "  -o PATH          the file to write, or a folder (ending in / or existing) to take the\n"
    "                   name from the address (default: the current folder)\n"
    "  -n N             connections, 1 to 64 (default 5)\n"
    "  -c               continue an interrupted download from PATH.part and its snapshot\n"
    "  --proxy H:P      fetch through an HTTP proxy\n"
    "  --limit B        at most B bytes per second for the whole download\n"
    "  --retries N      retries per connection after a failure that may heal (default 999)\n"
    "  --timeout S      connect, send and receive time-out in seconds (default 20)\n"
    "  --retry-wait MS  wait before each retry in milliseconds (default 5000)\n"
    "  --md5 HEX        the file's MD5 (32 hex digits); a file that differs is removed\n"
    "  --sha256 HEX     the file's SHA-256 (64 hex digits); a file that differs is removed\n"
    "  -v               print the engine's events and status messages\n";

struct Options {
  std::string url;
  std::string output;
  int connections = 5;
  bool resume = false;
  std::string proxy;
  int limit = 0;
  int retries = 999;
  int timeoutSeconds = 20;
  int retryWaitMs = 5000;
  std::string md5;     ///< Lowercase hex, or "" when not checked.
  std::string sha256;  ///< Likewise.
  bool verbose = false;
};

// Set by SIGINT and SIGTERM; the main loop stops the download when it sees it.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

bool parseNumber(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  out = std::stoi(text);
  return out >= low && out <= high;
}

// A digest as given on the command line: either case, as tools print both;
// kept in the lowercase form the digest functions give.
bool parseDigest(std::string text, bool (*valid)(std::string_view), std::string& out) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!valid(text)) return false;
  out = text;
  return true;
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
    } else if (arg == "-c") {
      options.resume = true;
    } else if (arg == "--proxy") {
      if (!value(options.proxy)) return false;
    } else if (arg == "--limit") {
      if (!value(text) || !parseNumber(text, 0, 2000000000, options.limit)) return false;
    } else if (arg == "--retries") {
      if (!value(text) || !parseNumber(text, 0, 1000000, options.retries)) return false;
    } else if (arg == "--timeout") {
      // The engine keeps its time-outs in 32-bit milliseconds.
      if (!value(text) || !parseNumber(text, 1, 86400, options.timeoutSeconds)) return false;
    } else if (arg == "--retry-wait") {
      if (!value(text) || !parseNumber(text, 0, 3600000, options.retryWaitMs)) return false;
    } else if (arg == "--md5") {
      if (!value(text) || !parseDigest(text, norra::platform::isMd5Hex, options.md5)) return false;
    } else if (arg == "--sha256") {
      if (!value(text) || !parseDigest(text, norra::platform::isSha256Hex, options.sha256))
        return false;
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

namespace fs = std::filesystem;

bool exists(const std::string& localPath) {
  std::error_code error;
  return fs::exists(norra::platform::nativePath(localPath), error);
}

void removeFile(const std::string& localPath) {
  std::error_code error;
  fs::remove(norra::platform::nativePath(localPath), error);
}

std::string readAll(const std::string& localPath) {
  std::ifstream in(norra::platform::nativePath(localPath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through a temporary name and renames it over the old one, so that a
// crash mid-write never leaves a torn snapshot.
void writeSnapshot(const std::string& localPath, const std::string& bytes) {
  if (bytes.empty()) return;
  fs::path target = norra::platform::nativePath(localPath);
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return;
  }
  std::error_code error;
  fs::rename(temporary, target, error);
}

// The final local path: -o names the file, or a folder where the file takes
// the name of the address's last part, as wget does ("index.html" when the
// address names none). The name must be known before the download starts,
// because the bytes go to NAME.part first.
std::string finalPathFor(const Options& options, const std::string& gbkUrl) {
  std::error_code error;
  std::string output = options.output.empty() ? "." : options.output;
  bool folder = output.back() == '/' || fs::is_directory(output, error);
  fs::path absolute = fs::absolute(output, error);
  std::string path = norra::platform::localPath(absolute.lexically_normal());
  if (!folder) return path;
  if (path.empty() || path.back() != '\\') path += '\\';
  norra::transfer::ParsedUrl url = norra::transfer::parseUrl(gbkUrl);
  auto name = norra::transfer::safeFileName(norra::transfer::decodedFileName(url.path));
  return path + name.value_or("index.html");
}

// Checks a complete download against the digests given, reading it once.
// Says what differs; true when everything given matches.
bool digestsMatch(const Options& options, const std::string& localPath) {
  if (options.md5.empty() && options.sha256.empty()) return true;
  std::optional<norra::platform::FileDigests> digests = norra::platform::fileDigests(localPath);
  if (!digests) {
    std::cerr << "norra-get: cannot read " << norra::platform::gbkToUtf8(localPath)
              << " to check its digest\n";
    return false;
  }
  bool match = true;
  auto compare = [&](const char* name, const std::string& expected, const std::string& actual) {
    if (expected.empty()) return;
    if (expected == actual) {
      std::cerr << name << " verified\n";
      return;
    }
    std::cerr << "norra-get: " << name << " mismatch: expected " << expected << ", got " << actual
              << "\n";
    match = false;
  };
  compare("MD5", options.md5, digests->md5);
  compare("SHA-256", options.sha256, digests->sha256);
  return match;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string gbkUrl = norra::platform::utf8ToGbk(options.url);
  const std::string finalPath = finalPathFor(options, gbkUrl);
  const std::string partPath = finalPath + ".part";
  const std::string snapshotPath = partPath + ".snapshot";

  std::mutex printLock;
  std::atomic<long long> arrived{0};
  std::atomic<long long> size{-1};
  std::atomic<bool> started{false};

  norra::transfer::EngineSettings settings;
  settings.retriesPerConnection = options.retries;
  settings.retryWaitMs = options.retryWaitMs;

  norra::transfer::TransferParams params;
  params.url = gbkUrl;
  params.localPath = partPath;
  params.threadCount = options.connections;
  params.speedLimit = options.limit;
  params.proxy = options.proxy;
  params.connectTimeout = options.timeoutSeconds * 1000;
  params.sendTimeout = options.timeoutSeconds * 1000;
  params.receiveTimeout = options.timeoutSeconds * 1000;
  params.eventCallback = [&](norra::transfer::EventArgs& event) {
    using norra::transfer::TransferEvent;
    switch (event.code) {
      case TransferEvent::kStart:
        size = event.b;
        started = true;
        break;
      case TransferEvent::kDataReceived:
        arrived += event.b;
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
    // NAME.part was cleared before the start; one that appeared meanwhile
    // belongs to someone else and is never overwritten.
    return norra::transfer::EventAnswer::kGiveUp;
  };
  if (options.verbose) {
    params.statusCallback = [&](int connection, const std::string& timeText,
                                const std::string& text, norra::transfer::StatusLevel level, int) {
      std::lock_guard<std::mutex> guard(printLock);
      std::cerr << "[" << norra::platform::gbkToUtf8(timeText) << "] #" << connection << " ("
                << static_cast<int>(level) << ") " << norra::platform::gbkToUtf8(text) << "\n";
    };
  }

  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  norra::transfer::Transfer transfer(settings);
  // Bytes already in NAME.part when resuming; the events count the rest.
  long long initial = 0;
  bool running = false;
  if (options.resume && exists(partPath) && exists(snapshotPath)) {
    std::string snapshot = readAll(snapshotPath);
    if (auto summary = norra::transfer::readSnapshot(snapshot)) initial = summary->bytesWritten;
    running = transfer.resume(params, snapshot);
    if (!running) {
      std::cerr << "norra-get: the snapshot " << norra::platform::gbkToUtf8(snapshotPath)
                << " cannot be used; starting over\n";
      initial = 0;
    }
  } else if (options.resume && exists(partPath)) {
    std::cerr << "norra-get: no snapshot beside " << norra::platform::gbkToUtf8(partPath)
              << "; starting over\n";
  }
  if (!running) {
    removeFile(partPath);
    removeFile(snapshotPath);
    if (!transfer.start(params)) {
      std::cerr << "norra-get: cannot start a download of " << options.url << "\n";
      return 2;
    }
  }

  auto begin = std::chrono::steady_clock::now();
  // The progress line is redrawn in place, so it is for a terminal only;
  // scripts get the one summary line.
  bool tty = options.verbose == false && std::getenv("TERM") != nullptr &&
             std::getenv("NORRA_GET_QUIET") == nullptr;
  auto lastPrint = begin;
  auto lastSave = begin;
  bool stopped = false;
  while (transfer.taskHandle() != -1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto now = std::chrono::steady_clock::now();
    if (interrupted) {
      writeSnapshot(snapshotPath, transfer.stopAndSnapshot());
      stopped = true;
      break;
    }
    // A snapshot every two seconds, so that even a killed process can be
    // resumed from about where it was.
    if (started && now - lastSave > std::chrono::seconds(2)) {
      lastSave = now;
      writeSnapshot(snapshotPath, transfer.snapshot());
    }
    if (tty && now - lastPrint > std::chrono::milliseconds(500)) {
      lastPrint = now;
      double seconds = std::chrono::duration<double>(now - begin).count();
      long long have = arrived;
      std::lock_guard<std::mutex> guard(printLock);
      std::fprintf(stderr, "\r%lld / %lld bytes  %.1f KiB/s   ", initial + have, size.load(),
                   seconds > 0 ? have / 1024.0 / seconds : 0.0);
    }
  }
  transfer.wait();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const long long have = initial + arrived.load();
  std::error_code sizeError;
  const auto partSize = fs::file_size(norra::platform::nativePath(partPath), sizeError);
  const bool complete =
      !stopped && started && have == size && !sizeError && static_cast<long long>(partSize) == size;
  std::fprintf(stderr, "%s%lld / %lld bytes in %.3f s (%.1f MiB/s)%s\n", tty ? "\r" : "", have,
               size.load(), seconds, seconds > 0 ? arrived / 1048576.0 / seconds : 0.0,
               complete  ? ""
               : stopped ? "  INTERRUPTED"
                         : "  INCOMPLETE");
  if (initial > 0) std::cerr << "resumed at " << initial << " bytes\n";
  if (stopped && started) {
    std::cerr << "kept " << norra::platform::gbkToUtf8(partPath)
              << "; run again with -c to continue\n";
    return 1;
  }
  if (!complete) {
    // Nothing to continue from: the reserved file goes, whatever its size.
    removeFile(partPath);
    removeFile(snapshotPath);
    return 1;
  }
  removeFile(snapshotPath);
  if (!digestsMatch(options, partPath)) {
    // Not the file that was asked for: it never takes the final name.
    removeFile(partPath);
    std::cerr << "norra-get: removed " << norra::platform::gbkToUtf8(partPath) << "\n";
    return 3;
  }
  std::string target = finalPath;
  if (exists(target)) {
    // An existing file is never replaced: the engine's automatic name.
    auto renamed = norra::transfer::automaticNewName(target, exists);
    if (!renamed) {
      std::cerr << "norra-get: no free name beside " << norra::platform::gbkToUtf8(target)
                << "; the file stays at " << norra::platform::gbkToUtf8(partPath) << "\n";
      return 1;
    }
    target = *renamed;
  }
  std::error_code error;
  fs::rename(norra::platform::nativePath(partPath), norra::platform::nativePath(target), error);
  if (error) {
    std::cerr << "norra-get: cannot rename " << norra::platform::gbkToUtf8(partPath) << ": "
              << error.message() << "\n";
    return 1;
  }
  std::cerr << "saved " << norra::platform::gbkToUtf8(target) << "\n";
  return 0;
}
