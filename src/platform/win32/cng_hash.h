#pragma once
// One CNG hash computation, and the one loop that reads a file for the
// digests: MD5 and SHA-256 of a file share it, so a file is read once
// however many digests are taken of it.
#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/win32/cng_handles.h"

namespace norra::platform::win32 {

class CngHash {
 public:
  /// `algorithm` is a CNG hash such as BCRYPT_MD5_ALGORITHM or
  /// BCRYPT_SHA256_ALGORITHM.
  explicit CngHash(LPCWSTR algorithm);
  ~CngHash();
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;

  /// Any length: BCryptHashData takes a ULONG, so large inputs go in pieces.
  void update(std::string_view bytes);
  /// The raw digest; "" when the provider failed at any step, rather than a
  /// wrong digest. Call once.
  std::string finish();
  /// finish() as lowercase hex.
  std::string hex();

 private:
  CngAlgorithm algorithm_;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

/// Feeds every byte of the file (local GBK path) to each hash, in pieces.
/// False when the file cannot be opened or read to the end (a folder
/// included); the hashes are then unusable.
bool hashFile(const std::string& localPath, std::initializer_list<CngHash*> hashes);

}  // namespace norra::platform::win32
