#pragma once
// Test doubles of the installation's services: a clock pinned to one date,
// a recording process list, and a file system that forwards to the real one
// but can refuse chosen copies, as a locked or vanishing file would.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/processes.h"
#include "transfer/transfer.h"

namespace norra::testing {

class PinnedClock final : public transfer::Clock {
 public:
  PinnedClock(int year, int month, int day) {
    date_.tm_year = year - 1900;
    date_.tm_mon = month - 1;
    date_.tm_mday = day;
  }
  // Read and advanced by the engine's threads too.
  std::int64_t nowMs() override { return now_ += 1; }
  void sleepMs(int milliseconds) override { now_ += milliseconds; }
  std::tm localTime() override { return date_; }

 private:
  std::tm date_{};
  std::atomic<std::int64_t> now_{0};
};

class FakeProcesses final : public platform::Processes {
 public:
  std::vector<platform::ProcessEntry> list() override {
    ++listed;
    return running;
  }
  bool terminate(std::uint32_t id) override {
    terminated.push_back(id);
    return true;
  }
  std::vector<platform::ProcessEntry> running;
  std::vector<std::uint32_t> terminated;
  int listed = 0;
};

/// The real file system, except that `copyHook` is asked before every copy
/// and every link:
/// it may answer false (the copy fails, nothing changes) or run its own
/// harm first and answer false.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  using CopyHook = std::function<bool(const std::string& source, const std::string& target)>;

  bool deleteFile(const std::string& path) override { return real->deleteFile(path); }
  std::uint32_t attributesOf(const std::string& path) override { return real->attributesOf(path); }
  bool createDirectoryPath(const std::string& path) override {
    return real->createDirectoryPath(path);
  }
  bool writeFile(const std::string& path, const std::string& bytes) override {
    if (writeFails) return false;  // as on a full disk: nothing changes
    return real->writeFile(path, bytes);
  }
  std::optional<std::string> readFile(const std::string& path) override {
    return real->readFile(path);
  }
  bool copyFile(const std::string& source, const std::string& target) override {
    return copyFileTelling(source, target) == platform::CopyFailure::kNone;
  }
  platform::CopyFailure copyFileTelling(const std::string& source,
                                        const std::string& target) override {
    if (copyHook && !copyHook(source, target)) return refusedAs;
    return real->copyFileTelling(source, target);
  }
  bool linkFile(const std::string& existing, const std::string& target) override {
    // A link stands for a copy: a copy the hook refuses is not linked either.
    if (copyHook && !copyHook(existing, target)) return false;
    return real->linkFile(existing, target);
  }
  bool deleteDirectoryTree(const std::string& path) override {
    return real->deleteDirectoryTree(path);
  }
  bool passesThroughLink(const std::string& base, const std::string& path) override {
    return real->passesThroughLink(base, path);
  }

  std::unique_ptr<platform::FileSystem> real = platform::makeSystemFileSystem();
  /// Set before the code under test runs; called from any thread (the
  /// batch's copy worker copies on a thread of its own).
  CopyHook copyHook;
  /// What a copy the hook refuses tells: by default a file held by a program.
  platform::CopyFailure refusedAs = platform::CopyFailure::kInUse;
  /// Every writeFile fails, leaving the files as they were.
  bool writeFails = false;
};

}  // namespace norra::testing
