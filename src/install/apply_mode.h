#pragma once
// What happens to the files a batch downloads; chosen by the wizard (the
// latest release always installs, the custom flow asks) and read by the
// batch and the installation.
namespace norra::install {

enum class ApplyMode : int {
  DownloadOnly = 0,   ///< they stay in the storage folder
  UpdateInPlace = 1,  ///< they are moved into the installation
};

}  // namespace norra::install
