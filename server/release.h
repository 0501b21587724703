#pragma once
// A published release as the update server holds it: the sites, the tree of
// versions and categories with their files, the category that is the newest
// release, and the updater's own version record. Texts are GBK, as they go
// out on the wire; sizes and digests are computed from the release folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norra::server {

struct SiteEntry {
  int id = 0;
  std::string name, city, rating, provider;
  std::string address;           ///< may hold "{root}", the server's own root address
  std::string speedTestAddress;  ///< likewise
  std::string description;
};

struct FileEntry {
  int id = 0;
  std::string path;  ///< relative to the release folder, "/"-separated: the download address
  std::string name;  ///< the path's last part
  std::uint64_t size = 0;
  std::string md5;
  std::string version, date, description, libraryDescription;
};

struct CategoryEntry {
  int id = 0;
  std::string number, parent, name, remark;
  std::vector<FileEntry> files;
};

struct UpdaterEntry {
  std::string version;      ///< "1.52", a leading decimal number
  std::string package;      ///< package address, relative to the root or absolute
  std::string name;         ///< display name of the package
  std::string placeholder;  ///< required, no spaces
  std::string description;  ///< "<br>" marks a line break
};

struct Release {
  std::filesystem::path folder;
  int siteListId = 1;
  int categoryListId = 1;
  std::vector<SiteEntry> sites;
  std::vector<CategoryEntry> categories;
  int latestCategory = 0;  ///< the category whose files form the library list
  std::optional<UpdaterEntry> updater;
  /// The paths served as files, relative to the folder, UTF-8 as the folder
  /// names them: every category's files, the updater's package and the sites'
  /// speed-test files where they lie below "{root}", and update/update.txt
  /// when there is no `updater` record to answer it. Nothing else of the
  /// folder (manifest.json, dot files, leftovers) is served.
  std::set<std::string> served;

  const CategoryEntry* category(int id) const;
};

/// Reads `folder`/manifest.json (UTF-8) and computes every file's size and
/// MD5. Returns nothing and sets `error` when the manifest is malformed, a
/// text would break the answer layout, or a file is missing, unsafe or
/// outside the folder.
std::optional<Release> loadRelease(const std::filesystem::path& folder, std::string& error);

}  // namespace norra::server
