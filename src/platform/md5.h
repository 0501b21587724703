#pragma once
// MD5 digests (RFC 1321) in the text form the update server publishes and
// signs with: 32 lowercase hexadecimal digits. The system's digest provider
// computes them (libcrypto on Linux, CNG on Windows); nothing here is hand-made.
#include <string>
#include <string_view>

namespace norra::platform {

/// MD5 of the given bytes as 32 lowercase hex digits; the empty input gives
/// d41d8cd98f00b204e9800998ecf8427e.
std::string md5Hex(std::string_view bytes);

/// MD5 of a file's bytes (local GBK path), read in pieces so that large files
/// cost no memory. Returns the empty text when the file cannot be opened or
/// read to the end; an empty text never equals a published digest.
std::string fileMd5Hex(const std::string& localPath);

}  // namespace norra::platform
