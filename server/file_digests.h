#pragma once
// The digests the server publishes for a file: its MD5 for the lists, and
// its SHA-256 for the signed release statement, both from one read of the
// file (libcrypto computes them; nothing here is hand-made).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace norra::server {

/// Which digests a load computes. SHA-256 is only needed for the signed
/// release statement, so a server without a signing key does not pay for it.
enum class Digests { Md5, Md5AndSha256 };

struct FileDigests {
  std::uint64_t size = 0;  ///< the bytes read
  std::string md5;         ///< 32 lowercase hex digits
  std::string sha256;      ///< 64 lowercase hex digits; empty unless asked for
};

/// Reads `path` once and digests its bytes. Returns nothing and sets `error`
/// ("cannot read PATH: reason") when the file cannot be opened or read to
/// its end.
std::optional<FileDigests> digestFile(const std::filesystem::path& path, Digests digests,
                                      std::string& error);

/// Lowercase hex digits of `size` bytes, two per byte.
std::string hexBytes(const unsigned char* bytes, std::size_t size);

}  // namespace norra::server
