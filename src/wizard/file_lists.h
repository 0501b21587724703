#pragma once
// The two file lists of the update server turned into rows, and the local
// comparison that decides for each published file whether it is downloaded,
// copied from the storage folder, or left out as up to date. Each row's
// published file (protocol::PublishedFile) is made here, once, and travels
// unchanged to the download, the check and the installation.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/wizard_context.h"

namespace norra::wizard {

/// The full download address of a record: the site address ("/" appended
/// when missing) joined to the 下载地址 value with its leading "/"s removed
/// and every "＋" made "+".
std::string downloadUrlFor(std::string siteAddress, std::string_view address,
                           const std::atomic<bool>& exitRequested);

/// True when `path` exists, is not a folder, and its digest equals `md5`
/// exactly (case counts).
bool fileMatches(const WizardContext& context, const std::string& path, const std::string& md5);

/// True when both files exist and their digests are equal.
bool sameFiles(const WizardContext& context, const std::string& pathA, const std::string& pathB);

/// Fills 超级列表框_下载的文件 with the files of one category that differ
/// from the installation (the category page of the custom flow). Nothing for an id <= 0.
void buildCustomFileList(const WizardContext& context, int categoryId);

/// Fills 超级列表框_开始下载 with the newest release's files that must be
/// downloaded or can be copied from the storage folder (latest flow). Sets
/// listRequestFailed when the answer carries no list.
void buildLatestFileList(const WizardContext& context);

}  // namespace norra::wizard
