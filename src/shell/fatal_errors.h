#pragma once
// The process-wide handler of run-time errors: an exception nobody caught
// (std::terminate) and, on Windows, a fault the system reports (an access
// violation, say). Both reach one handler with a text that names the error.
#include <functional>
#include <string>

namespace norra::shell {

/// Installs `handler` for the rest of the process, replacing any earlier
/// one. The handler runs once; the process then ends (abort) whatever it
/// does, since no state can be trusted after such an error.
void registerProcessFatalErrorHandler(std::function<void(const std::string&)> handler);

/// The text of the exception being handled: its what() for a standard
/// exception, a fixed text otherwise or when none is being handled.
std::string currentExceptionText();

}  // namespace norra::shell
