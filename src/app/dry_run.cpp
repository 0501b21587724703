/*
 * Wraps the real file system, profile files and registry so that reads pass through and every
 * write is only recorded as a text in a shared HeldBackWrites list and reported as success. The
 * three wrappers borrow both the real service and the list, so the list fills in the order the run
 * attempts writes, and the owner must keep both alive. A few file operations first look at the
 * real state, so that a change that would do nothing, or fail, behaves as it would and records
 * nothing.
 */
#include "app/dry_run.h"

namespace norra::app {
namespace {

class DryRunFileSystem final : public platform::FileSystem {
 public:
  DryRunFileSystem(platform::FileSystem& real, HeldBackWrites& held) : real_(real), held_(held) {}

  // Deleting what is not there changes nothing, and fails as it would.
  bool deleteFile(const std::string& path) override {
    // E.g. a missing path returns false and records nothing; an existing one records "delete
    // <path>" and returns true.
    return real_.exists(path) && hold("delete " + path);
  }
  std::uint32_t attributesOf(const std::string& path) override { return real_.attributesOf(path); }
  // A path whose attributes are kInvalid or lack the directory bit is recorded as "create folder
  // <path>" and reported created.
  bool createDirectoryPath(const std::string& path) override {
    // A folder that is there already is no change.
    std::uint32_t attributes = real_.attributesOf(path);
    if (attributes != platform::attributes::kInvalid &&
        (attributes & platform::attributes::kDirectory) != 0) {
      return true;
    }
    return hold("create folder " + path);
  }
  bool writeFile(const std::string& path, const std::string&) override {
    return hold("write " + path);
  }
  // Reads never see held-back writes: after writeFile on a path, readFile still returns what the
  // real file system holds.
  std::optional<std::string> readFile(const std::string& path) override {
    return real_.readFile(path);
  }
  bool copyFile(const std::string& source, const std::string& target) override {
    return hold("copy " + source + " to " + target);
  }
  bool linkFile(const std::string& existing, const std::string& target) override {
    return hold("link " + existing + " to " + target);
  }
  // Unlike deleteFile, a missing folder returns true, with nothing recorded.
  bool deleteDirectoryTree(const std::string& path) override {
    return !real_.exists(path) || hold("delete folder " + path);
  }
  bool passesThroughLink(const std::string& base, const std::string& path) override {
    return real_.passesThroughLink(base, path);
  }
  // The bits, like file contents, are dropped; only the path is recorded.
  bool setPermissionBits(const std::string& path, std::uint32_t) override {
    return hold("permissions of " + path);
  }

 private:
  // Always succeeds, so the caller goes on as if the change had been made.
  bool hold(std::string what) {
    held_.push_back(std::move(what));
    return true;
  }
  platform::FileSystem& real_;
  HeldBackWrites& held_;
};

class DryRunProfile final : public platform::PrivateProfile {
 public:
  DryRunProfile(platform::PrivateProfile& real, HeldBackWrites& held) : real_(real), held_(held) {}
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    return real_.readString(file, section, key, defaultValue);
  }
  std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                       const std::vector<platform::ProfileKey>& keys) override {
    return real_.readStrings(file, section, keys);
  }
  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string&) override {
    // The value is not recorded, only "write file [section] key".
    held_.push_back("write " + file + " [" + section + "] " + key);
    return true;
  }

 private:
  platform::PrivateProfile& real_;
  HeldBackWrites& held_;
};

class DryRunRegistry final : public platform::UserRegistry {
 public:
  DryRunRegistry(platform::UserRegistry& real, HeldBackWrites& held) : real_(real), held_(held) {}
  std::string readText(const std::string& keyPath, const std::string& valueName) override {
    return real_.readText(keyPath, valueName);
  }
  bool writeText(const std::string& keyPath, const std::string& valueName,
                 const std::string&) override {
    // As with profiles, only the key path and value name are recorded, never the text.
    held_.push_back("write registry " + keyPath + " " + valueName);
    return true;
  }

 private:
  platform::UserRegistry& real_;
  HeldBackWrites& held_;
};

}  // namespace

std::unique_ptr<platform::FileSystem> dryRunFileSystem(platform::FileSystem& real,
                                                       HeldBackWrites& held) {
  return std::make_unique<DryRunFileSystem>(real, held);
}

std::unique_ptr<platform::PrivateProfile> dryRunProfile(platform::PrivateProfile& real,
                                                        HeldBackWrites& held) {
  return std::make_unique<DryRunProfile>(real, held);
}

std::unique_ptr<platform::UserRegistry> dryRunRegistry(platform::UserRegistry& real,
                                                       HeldBackWrites& held) {
  return std::make_unique<DryRunRegistry>(real, held);
}

}  // namespace norra::app
