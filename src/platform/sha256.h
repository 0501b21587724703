#pragma once
// SHA-256 digests (FIPS 180-4) as 64 lowercase hexadecimal digits, the form
// the release statement lists, and the one-pass MD5 + SHA-256 of a file that
// the updater checks before it installs anything. The system's digest
// provider computes them (libcrypto on Linux, CNG on Windows).
#include <optional>
#include <string>
#include <string_view>

namespace norra::platform {

/// SHA-256 of the given bytes as 64 lowercase hex digits; the empty input
/// gives e3b0c442...7852b855. "" only if the provider itself fails.
std::string sha256Hex(std::string_view bytes);

/// SHA-256 of a file's bytes (local GBK path), read in pieces so that large
/// files cost no memory. "" when the file cannot be opened or read to the
/// end (a folder included); "" never equals a published digest.
std::string fileSha256Hex(const std::string& localPath);

/// True for exactly 64 lowercase hexadecimal digits: the only form that can
/// equal a computed digest.
bool isSha256Hex(std::string_view text);

/// Both digests of one file, as lowercase hex.
struct FileDigests {
  std::string md5;     ///< 32 digits
  std::string sha256;  ///< 64 digits
};

/// MD5 and SHA-256 of a file from a single read of its bytes, so that checking
/// a large download against both costs one pass over the disk. Nothing when
/// the file cannot be opened or read to the end, or the provider fails;
/// never one digest without the other. Thread-safe.
std::optional<FileDigests> fileDigests(const std::string& localPath);

}  // namespace norra::platform
