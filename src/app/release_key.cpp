#include "app/release_key.h"

namespace norra::app {

// Each executable compiles this file with its own key, so that a test build
// of the console front end can trust the committed test key while the
// product trusts the publisher's.
std::string_view builtInReleaseKey() { return NORRA_RELEASE_PUBLIC_KEY; }

}  // namespace norra::app
