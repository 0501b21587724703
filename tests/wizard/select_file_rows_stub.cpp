// TEMPORARY TEST STAND-IN, not product code: a minimal selectFileRows for
// linking the list tests while src/wizard/file_list_model.cpp is written
// elsewhere. tests/wizard/CMakeLists.txt compiles it only while that file
// does not exist, so the real one replaces it without a change here.
#include "wizard/file_list_model.h"
#include "wizard_stubs.h"

namespace norra::wizard {

int& selectFileRowsCalls() {
  static int calls = 0;
  return calls;
}

void selectFileRows(const WizardContext&) { ++selectFileRowsCalls(); }

}  // namespace norra::wizard
