#pragma once
// Closing running copies of kodo.exe before files of the environment are
// downloaded for installation.
#include <functional>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "transfer/transfer.h"

namespace norra::install {

/// True for a file of the environment itself: a name (spaces trimmed)
/// exactly "kodo.exe", or one whose last four bytes are ".fn" and one more
/// character (the environment's .fne and .fnr libraries).
bool isEnvironmentFile(const std::string& name);

/// True when the download may start. Applies only when one of `chosenNames`
/// is an environment file and a process whose lower-cased executable name is
/// "kodo.exe" runs; then `confirmClose` asks the user. Yes ends every such
/// process and waits 300 ms on `clock` for the system to release their files
/// (true); No gives false and ends nothing.
bool checkRunningEnvironment(const std::vector<std::string>& chosenNames,
                             platform::Processes& processes, transfer::Clock& clock,
                             const std::function<bool()>& confirmClose);

}  // namespace norra::install
