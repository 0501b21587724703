#pragma once
// A new version added to a release folder from a build's output: the files
// copied into a new edition folder, the manifest given a category for them
// beside the earlier ones, and the newest release pointed at it.
#include <filesystem>
#include <string>
#include <vector>

namespace norra::server {

/// What initRelease() did, for the publisher.
struct InitReport {
  int categoryId = 0;
  std::string previousLatest;  ///< the former newest release's name (UTF-8), "" when none
  std::size_t files = 0;
  /// Against the former newest release, by installed path (UTF-8).
  std::vector<std::string> added, changed, dropped;
  std::size_t unchanged = 0;
};

/// Copies every regular file below `buildDir` into
/// `releaseDir`/file/lib/`version`/ (the same relative paths), adds the
/// category `version` to `releaseDir`/manifest.json (made with one site at
/// "{root}" when there is none) with one entry per file dated `date`
/// (YYYY-MM-DD), points "latest_category" at it and raises "serial" when
/// the manifest has one. The manifest is written last, replacing the old one
/// whole. Nothing is copied and false returned, with `error` naming every
/// file at fault and why, when a name cannot be carried to the updater (not
/// GBK, a separator of the answers, a "\", "%", "?" or "#", or one request
/// for two files), when `version` is no plain folder name or is already a
/// category, or when the edition folder exists.
bool initRelease(const std::filesystem::path& buildDir, const std::string& version,
                 const std::string& date, const std::filesystem::path& releaseDir,
                 std::string& error, InitReport& report);

}  // namespace norra::server
