/*
 * Reports whether standard output is a terminal by asking isatty.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace norra::platform {

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace norra::platform
