#pragma once
// Whether the program's standard output is a terminal: the console front end
// then redraws one progress line in place instead of printing plain lines.
namespace norra::platform {

bool standardOutputIsTerminal();

}  // namespace norra::platform
