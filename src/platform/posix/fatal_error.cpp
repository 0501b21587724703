#include "platform/fatal_error.h"

namespace norra::platform {

// Nothing to install on Linux: a fault arrives as a signal, whose handler may
// not show a message or start a browser, and the C++ errors that escape are
// caught by the std::set_terminate handler the caller installs.
void installUnhandledErrorFilter(UnhandledErrorHandler /*handler*/) {}

}  // namespace norra::platform
