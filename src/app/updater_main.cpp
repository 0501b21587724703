// The Windows program. It reads no command line: everything it needs comes
// from its own folder, the registry and the update server.
#include "platform/main_window.h"
#include "shell/version.h"

int main() { return norra::platform::runMainWindow(norra::shell::MainWindowCaption()); }
