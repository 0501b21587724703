#pragma once
// The start-up child program: a second process for the tests, which does one
// thing named by its first argument and answers with its exit code or a file.
//   claim NAME            claims the single-instance name, releases it, ends
//   claim-and-exit NAME   claims it and ends without releasing it
//   where REPORT          writes its path, folder and file name, one a line
//   wait-for FILE         writes FILE.started, then ends (0) once FILE exists,
//                         or after a minute (101)
//   crash REPORT          installs the fatal-error filter (which writes the
//                         error text to REPORT) and then faults
#include <string>

namespace norra::testing {

inline constexpr int kChildClaimed = 0;
inline constexpr int kChildAnotherInstance = 1;
inline constexpr int kChildGuardUnavailable = 2;
inline constexpr int kChildBadArguments = 100;
inline constexpr int kChildFailed = 101;

/// The child program's local path: it is built beside the test program.
std::string childProgramPath();

}  // namespace norra::testing
