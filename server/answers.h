#pragma once
// The update server's answers, as GBK text before scrambling: a table of
// four header sections, a column section and one section per record (see
// protocol/answer.h for the layout), and the checks of the signed queries.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "release.h"

namespace norra::server {

/// Failure texts, one per list; a request that fails its check gets its
/// list's text as the (scrambled) answer.
inline constexpr std::string_view kSiteListFailure = "获取生级站点列表失败";
inline constexpr std::string_view kCategoryListFailure = "获取版本列表失败";
inline constexpr std::string_view kFileListFailure = "获取文件列表失败";
inline constexpr std::string_view kLibraryListFailure = "获取支持库列表失败";

/// Query parameters after URL decoding.
using QueryParams = std::map<std::string, std::string>;

/// The number a signed request carries in `name`, when the value unscrambles
/// to a whole number and "jm" is the digest of the scrambled value(s): the
/// value itself, or for the category list the id's and "work"'s values
/// joined. Nothing when any check fails.
std::optional<int> checkSiteListQuery(const QueryParams& query);
std::optional<int> checkCategoryListQuery(const QueryParams& query);
std::optional<int> checkFileListQuery(const QueryParams& query);
bool checkLibraryListQuery(const QueryParams& query);

/// `{root}` in a site's addresses becomes `root` (the server's own address,
/// ending in "/").
std::string siteListAnswer(const Release& release, std::string_view root);
std::string categoryListAnswer(const Release& release);
/// An unknown category gets a table with no records.
std::string fileListAnswer(const Release& release, int categoryId);
/// The files of the newest release (its latest category).
std::string libraryListAnswer(const Release& release);

/// update/update.txt: version|package address|name|placeholder|description.
/// A relative package address is made absolute with `root`.
std::string updaterVersionText(const UpdaterEntry& updater, std::string_view root);

}  // namespace norra::server
