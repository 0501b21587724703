#pragma once
// A published release as the update server holds it: the sites, the tree of
// versions and categories with their files, the category that is the newest
// release, and the updater's own version record. Texts are GBK, as they go
// out on the wire; sizes and digests are computed from the release folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_digests.h"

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
  /// The served names that are there when the release is loaded: each
  /// regular file inside the folder (links resolved), with its real path and
  /// digests. A name of `served` that is missing (a speed test left out, a
  /// package not uploaded yet) has no entry and is not served.
  struct PublishedFile {
    std::filesystem::path real;
    FileDigests digests;
  };
  std::map<std::string, PublishedFile> published;
  /// The manifest's "serial" for the release statement; without it the
  /// statement takes the time it is signed.
  std::optional<std::uint64_t> serial;

  const CategoryEntry* category(int id) const;
};

/// The name the updater asks the server for when a list gives the download
/// address `gbkAddress` (relative to the root), as a web server reads it
/// once it has decoded the request path: the address with every "＋" as "+"
/// (the updater writes the one as the other, and sends "+" as "%2B" and " "
/// as "%20", every other byte as it is). Nothing, with `reason` set, when
/// no request can name the file: a "%" is sent unescaped and read as an
/// escape, a "?" starts the query, a "#" a fragment.
std::optional<std::string> requestName(std::string_view gbkAddress, std::string& reason);

/// Reads `folder`/manifest.json (UTF-8) and computes every published file's
/// size and MD5, and its SHA-256 when `digests` asks for it, reading each
/// file once. Returns nothing and sets `error` when the manifest is
/// malformed, a text would break the answer layout, or a category's file is
/// missing, unsafe, outside the folder, unreadable, has a name no request
/// can carry (requestName), or is asked for by the same request as another.
std::optional<Release> loadRelease(const std::filesystem::path& folder, std::string& error,
                                   Digests digests = Digests::Md5);

}  // namespace norra::server
