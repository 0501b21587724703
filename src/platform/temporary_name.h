#pragma once
// The random part of the names of temporary files written beside a target.
#include <string>

namespace norra::platform {

/// 16 lowercase hexadecimal digits from a generator seeded by the system's
/// random source: a name no other process (and no link planted beforehand)
/// can know, so two writers of one target never share a temporary file.
std::string temporaryNamePart();

}  // namespace norra::platform
