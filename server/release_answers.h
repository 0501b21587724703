#pragma once
// Everything the update server answers for one release, computed once when
// the release is loaded (the answers cannot change while it is served): the
// scrambled list answers, the version file, and the table of files it
// publishes. Looking a request up costs a query check and a hash lookup.
//
// Threads: a ReleaseAnswers is immutable once made; any number of serving
// threads may read it at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "answers.h"
#include "release.h"

namespace norra::server {

/// A file of the release as it is served: its real path (inside the release
/// folder, links resolved) and its size when the release was loaded.
struct ServedFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
  /// The file's number, counting from 0; its GBK and its UTF-8 name share
  /// it.
  std::size_t index = 0;
};

/// What one GET or HEAD request is answered with.
struct Route {
  enum class Kind {
    Answer,    ///< `body`, sent as it is (text/plain)
    HandOver,  ///< `body` is a list answer that may travel through hand-overs first
    File,      ///< `file`
    NotFound,  ///< 404
  };
  Kind kind = Kind::NotFound;
  const std::string* body = nullptr;  ///< owned by the ReleaseAnswers; null: `computed`
  std::string computed;               ///< a body made for this request alone
  const ServedFile* file = nullptr;   ///< owned by the ReleaseAnswers

  const std::string& bytes() const { return body ? *body : computed; }
};

class ReleaseAnswers {
 public:
  /// `root` is the server's public root address, ending in "/": it is
  /// written into the site list and the version file.
  ReleaseAnswers(Release release, std::string root);

  /// The answer to a request for `path` (decoded, starting with "/") with
  /// the decoded query values `query`. The list paths are those the updater
  /// asks; a failed signature check gets the list's scrambled failure text.
  /// Any other path is a published file, looked up by its GBK name (as an
  /// updater sends it) or its UTF-8 name (as a browser or curl does).
  Route route(std::string_view path, const QueryParams& query) const;

  /// Every body route() can answer with, so a server can prepare each once.
  std::vector<const std::string*> bodies() const;

  const Release& release() const { return release_; }
  /// Every served file once, each at its number.
  std::vector<const ServedFile*> files() const;

 private:
  Release release_;
  std::string siteList_, categoryList_, libraryList_;
  std::string siteListFailure_, categoryListFailure_, fileListFailure_, libraryListFailure_;
  std::unordered_map<int, std::string> fileLists_;  // category id -> scrambled answer
  std::optional<std::string> versionFile_;          // update/update.txt, not scrambled
  // Request path without its leading "/" -> file; both the GBK and the UTF-8
  // form of every published name.
  std::unordered_map<std::string, ServedFile> files_;
};

}  // namespace norra::server
