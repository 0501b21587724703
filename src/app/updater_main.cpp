// The Windows program. It reads no command line: everything it needs comes
// from its own folder, the registry and the update server. The main window
// is built from its declared layout; the start-up and the wizard join it
// through the view.
#include "platform/window_view.h"
#include "shell/version.h"
#include "wizard/main_window_layout.h"

int main() {
  auto view = norra::platform::makeWindowView(norra::wizard::mainWindowLayout());
  if (!view) return 1;
  view->setCaption(norra::shell::MainWindowCaption());
  return view->run();
}
