#include "release_answers.h"

#include "platform/text_encoding.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"

namespace norra::server {
namespace {

std::string scrambled(std::string_view text) { return protocol::scrambleBytes(std::string(text)); }

// The published files (those that were there at the load, checked then),
// each under its GBK and its UTF-8 name.
std::unordered_map<std::string, ServedFile> servedFiles(const Release& release) {
  std::unordered_map<std::string, ServedFile> files;
  std::vector<std::pair<std::string, ServedFile>> found;
  for (const auto& [name, file] : release.published)
    found.emplace_back(name, ServedFile{file.real, file.digests.size, found.size()});
  // GBK names first: where one request text could name two files, the GBK
  // reading (the updater's) wins, as it always has.
  // A "＋" in a name reaches the server as "+" (the updater writes one as
  // the other), so such a file is also found by that name.
  for (const auto& [name, file] : found) {
    std::string gbk = platform::utf8ToGbk(name);
    std::string reason;
    files.emplace(gbk, file);
    if (std::optional<std::string> asked = requestName(gbk, reason)) files.emplace(*asked, file);
  }
  for (const auto& [name, file] : found) files.emplace(name, file);
  return files;
}

}  // namespace

ReleaseAnswers::ReleaseAnswers(Release release, std::string root)
    : release_(std::move(release)),
      siteList_(scrambled(siteListAnswer(release_, root))),
      categoryList_(scrambled(categoryListAnswer(release_))),
      libraryList_(scrambled(libraryListAnswer(release_))),
      siteListFailure_(scrambled(kSiteListFailure)),
      categoryListFailure_(scrambled(kCategoryListFailure)),
      fileListFailure_(scrambled(kFileListFailure)),
      libraryListFailure_(scrambled(kLibraryListFailure)),
      files_(servedFiles(release_)) {
  for (const CategoryEntry& category : release_.categories)
    fileLists_[category.id] = scrambled(fileListAnswer(release_, category.id));
  if (release_.updater) versionFile_ = updaterVersionText(*release_.updater, root);
}

Route ReleaseAnswers::route(std::string_view path, const QueryParams& query) const {
  // The list paths are exactly those of the updater's compiled addresses.
  static const protocol::ServerAddresses paths = protocol::serverAddressesFor("");
  auto answer = [](const std::string& body) { return Route{Route::Kind::Answer, &body, {}, {}}; };
  auto handOver = [](const std::string& body) {
    return Route{Route::Kind::HandOver, &body, {}, {}};
  };
  if (path == paths.siteList)
    return answer(checkSiteListQuery(query) ? siteList_ : siteListFailure_);
  if (path == paths.categoryList)
    return answer(checkCategoryListQuery(query) ? categoryList_ : categoryListFailure_);
  if (path == paths.fileList) {
    std::optional<int> category = checkFileListQuery(query);
    if (!category) return answer(fileListFailure_);
    auto it = fileLists_.find(*category);
    if (it != fileLists_.end()) return handOver(it->second);
    // An id that names no category gets a table without records, which
    // carries the id asked for: made for the request.
    return Route{Route::Kind::HandOver, nullptr, scrambled(fileListAnswer(release_, *category)),
                 nullptr};
  }
  if (path == paths.libraryList)
    return checkLibraryListQuery(query) ? handOver(libraryList_) : answer(libraryListFailure_);
  if (path == "/update/update.txt" && versionFile_) return answer(*versionFile_);
  if (path.empty() || path.front() != '/') return {};
  auto it = files_.find(std::string(path.substr(1)));
  if (it == files_.end()) return {};
  return Route{Route::Kind::File, nullptr, {}, &it->second};
}

std::vector<const ServedFile*> ReleaseAnswers::files() const {
  // Each file stands under two names (GBK and UTF-8) with one number.
  std::vector<const ServedFile*> all;
  for (const auto& [name, file] : files_) {
    if (file.index >= all.size()) all.resize(file.index + 1, nullptr);
    all[file.index] = &file;
  }
  return all;
}

std::vector<const std::string*> ReleaseAnswers::bodies() const {
  std::vector<const std::string*> all = {
      &siteList_,          &categoryList_,        &libraryList_,
      &siteListFailure_,   &categoryListFailure_, &fileListFailure_,
      &libraryListFailure_};
  for (const auto& [id, body] : fileLists_) all.push_back(&body);
  if (versionFile_) all.push_back(&*versionFile_);
  return all;
}

}  // namespace norra::server
