// The console front end: the updater's core without windows, for operators'
// scripts and for the tests. It keeps the proxy settings of a program folder,
// prints the server's lists, and runs the start-up and the wizard unattended
// (console_command.h; the Windows program given a command line runs the same).
#include "app/console_command.h"
#include "app/run_output.h"
#include "platform/program_output.h"

int main(int argc, char** argv) {
  using norra::platform::OutputStream;
  norra::app::RunOutput output(norra::platform::programOutput(OutputStream::Standard),
                               norra::platform::programOutput(OutputStream::Error));
  norra::app::FrontEnd console{"norra-updater", "", "", true};
  return norra::app::runCommandLine(norra::platform::programArguments(argc, argv), console, output);
}
