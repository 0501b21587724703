/*
 * True only for a console: GetConsoleMode fails on redirected output.
 */
#include "platform/terminal.h"

#include <windows.h>

namespace norra::platform {

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace norra::platform
