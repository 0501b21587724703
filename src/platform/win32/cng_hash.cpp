/*
 * Computes CNG digests. Each CngHash opens its provider through CngAlgorithm, creates a hash
 * object and keeps an ok_ flag that any failing step clears, so later updates do nothing and
 * finish() returns an empty string. hashFile opens the file once and hands each 64 KiB read to
 * every hash in the list in turn, so each hash's finish() can be called after it returns.
 */
#include "platform/win32/cng_hash.h"

#include "platform/hex.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform::win32 {

CngHash::CngHash(LPCWSTR algorithm) : algorithm_(algorithm) {
  // ok_ stays false when the provider did not open, so update() and finish() never use a null
  // hash_.
  ok_ = algorithm_.valid() &&
        BCRYPT_SUCCESS(BCryptCreateHash(algorithm_.get(), &hash_, nullptr, 0, nullptr, 0, 0));
}

CngHash::~CngHash() {
  if (hash_) BCryptDestroyHash(hash_);
}

void CngHash::update(std::string_view bytes) {
  constexpr std::size_t kPiece = 1u << 30;
  for (std::size_t done = 0; ok_ && done < bytes.size(); done += kPiece) {
    // Each piece fits a ULONG. For example, 2.5 GiB goes in as 1 GiB, 1 GiB, then 0.5 GiB.
    std::size_t size = bytes.size() - done < kPiece ? bytes.size() - done : kPiece;
    ok_ = BCRYPT_SUCCESS(
        BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)),
                       static_cast<ULONG>(size), 0));
  }
}

std::string CngHash::finish() {
  DWORD length = 0;
  ULONG got = 0;
  if (!ok_ ||
      !BCRYPT_SUCCESS(BCryptGetProperty(hash_, BCRYPT_HASH_LENGTH,
                                        reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0)))
    return {};
  std::string digest(length, '\0');
  // Cleared before finishing because a finished CNG hash object takes no more data; any later
  // update() or finish() then does nothing or returns "".
  ok_ = false;
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(digest.data()), length, 0)))
    return {};
  return digest;
}

std::string CngHash::hex() { return encodeHex(finish()); }

bool hashFile(const std::string& localPath, std::initializer_list<CngHash*> hashes) {
  Handle file(CreateFileW(wide(localPath).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return false;
  // Off the stack: worker threads of the 32-bit program may have small ones.
  static thread_local char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    // A successful read of zero bytes is the end of the file.
    if (got == 0) return true;
    for (CngHash* hash : hashes) hash->update(std::string_view(buffer, got));
  }
}

}  // namespace norra::platform::win32
