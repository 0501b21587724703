#include "platform/md5.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

// One CNG MD5 computation; any failure of the provider makes the result empty
// rather than a wrong digest.
class Md5 {
 public:
  Md5() {
    ok_ = BCRYPT_SUCCESS(
              BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
          BCRYPT_SUCCESS(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0));
  }
  ~Md5() {
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void update(const void* data, ULONG size) {
    if (ok_ && size > 0) {
      ok_ = BCRYPT_SUCCESS(
          BCryptHashData(hash_, static_cast<PUCHAR>(const_cast<void*>(data)), size, 0));
    }
  }

  std::string hex() {
    UCHAR digest[16];
    if (!ok_ || !BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest, sizeof digest, 0))) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (UCHAR byte : digest) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0x0F];
    }
    return text;
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  bool ok_ = false;
};

}  // namespace

std::string md5Hex(std::string_view bytes) {
  Md5 md5;
  // BCryptHashData takes a ULONG length; feed large inputs in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
    std::size_t size = bytes.size() - done < kPiece ? bytes.size() - done : kPiece;
    md5.update(bytes.data() + done, static_cast<ULONG>(size));
  }
  return md5.hex();
}

std::string fileMd5Hex(const std::string& localPath) {
  win32::Handle file(CreateFileW(win32::wide(localPath).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return {};
  Md5 md5;
  static thread_local char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return {};
    if (got == 0) break;
    md5.update(buffer, got);
  }
  return md5.hex();
}

}  // namespace norra::platform
