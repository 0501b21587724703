#pragma once
// The publisher's public key this program trusts: 128 lowercase hex digits
// (the ECDSA P-256 point X||Y) set when it is built
// (-DNORRA_RELEASE_PUBLIC_KEY=...), or "" for a build that checks no signed
// release statement and updates from the lists alone.
#include <string_view>

namespace norra::app {

std::string_view builtInReleaseKey();

}  // namespace norra::app
