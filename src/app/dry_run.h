#pragma once
// The services of a run that must change nothing (the update check): reads
// reach the real file system, profile files and registry; writes reach
// nothing and report success, so the start-up and the list building go on as
// they would, and each refused write is noted for the report.
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/private_profile.h"
#include "platform/registry.h"

namespace norra::app {

/// The writes a dry run held back, as "what target" texts (GBK), in order.
using HeldBackWrites = std::vector<std::string>;

/// A file system that reads through `real` and writes nothing. Both borrowed
/// and must outlive it.
std::unique_ptr<platform::FileSystem> dryRunFileSystem(platform::FileSystem& real,
                                                       HeldBackWrites& held);
/// Profile files read through `real`, never written.
std::unique_ptr<platform::PrivateProfile> dryRunProfile(platform::PrivateProfile& real,
                                                        HeldBackWrites& held);
/// The registry read through `real`, never written.
std::unique_ptr<platform::UserRegistry> dryRunRegistry(platform::UserRegistry& real,
                                                       HeldBackWrites& held);

}  // namespace norra::app
