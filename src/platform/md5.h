#pragma once
// MD5 digests (RFC 1321) in the text form the update server publishes and
// signs with: 32 lowercase hexadecimal digits. The system's digest provider
// computes them (libcrypto on Linux, CNG on Windows); nothing here is hand-made.
#include <functional>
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

/// How the logic takes a file's digest: 32 lowercase hex digits, "" when the
/// file cannot be read. Called from worker threads too, so it must be
/// thread-safe; tests pass their own to slow it down or to count the reads.
using FileDigest = std::function<std::string(const std::string& localPath)>;

/// True for a published digest the updater can check a file against: exactly
/// 32 lowercase hexadecimal digits. Anything else (empty, upper case, cut
/// short) could never equal a computed digest, so a file published with it is
/// never taken for verified.
bool isMd5Hex(std::string_view text);

}  // namespace norra::platform
