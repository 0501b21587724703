// The call count the tests read when the real SelectFileRows is linked: it
// is never counted, so it stays 0 and the tests do not check it.
#include "wizard_stubs.h"

namespace norra::wizard {

int& selectFileRowsCalls() {
  static int calls = 0;
  return calls;
}

}  // namespace norra::wizard
