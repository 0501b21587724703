/*
 * On POSIX builds only the in-memory realisation exists.
 */
#include "secondary_windows/window_makers.h"

namespace norra::testing {

std::vector<WindowMaker> windowMakers() { return {memoryWindowMaker()}; }

}  // namespace norra::testing
