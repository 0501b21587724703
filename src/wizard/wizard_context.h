#pragma once
// What every wizard operation works with: the view, the services below it
// and the run's values. All borrowed: the referenced objects must outlive
// every call that is given the context.
#include <atomic>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/md5.h"
#include "platform/view.h"
#include "protocol/path_mapping.h"
#include "protocol/release_statement.h"
#include "protocol/requests.h"
#include "wizard/main_window_controls.h"
#include "wizard/site_list.h"
#include "wizard/wizard_state.h"

namespace norra::wizard {

using platform::FileDigest;

struct WizardContext {
  platform::View& view;
  platform::FileSystem& files;
  protocol::RequestChannel& requests;
  SiteListState& sites;  ///< siteBase is the chosen site's address
  WizardState& state;
  const std::string& runDir;       ///< no trailing "\"
  const std::string& installDir;   ///< ends with "\"
  const std::string& storeFolder;  ///< ends with "\"; the storage-folder window changes it
  const std::atomic<bool>& exitRequested;
  FileDigest digest;
  /// The signed release statement accepted at start-up, which every listed
  /// file must agree with; null when the program checks none.
  const protocol::ReleaseStatement* release = nullptr;

  /// The path mappings' view of the same values.
  protocol::PathMappingContext paths() const {
    return {sites.siteBase, storeFolder, runDir, files, view};
  }
};

}  // namespace norra::wizard
