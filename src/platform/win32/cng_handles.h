#pragma once
// The owners of CNG's provider and key handles: BCryptCloseAlgorithmProvider
// and BCryptDestroyKey are written only here.
#include <windows.h>
#include <bcrypt.h>

namespace norra::platform::win32 {

/// An open CNG algorithm provider; status() says why opening failed.
class CngAlgorithm {
 public:
  explicit CngAlgorithm(LPCWSTR algorithm)
      : status_(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0)) {
    if (!BCRYPT_SUCCESS(status_)) handle_ = nullptr;
  }
  ~CngAlgorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  CngAlgorithm(const CngAlgorithm&) = delete;
  CngAlgorithm& operator=(const CngAlgorithm&) = delete;

  bool valid() const { return handle_ != nullptr; }
  BCRYPT_ALG_HANDLE get() const { return handle_; }
  NTSTATUS status() const { return status_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
  NTSTATUS status_;
};

/// A CNG key; empty until a function fills address().
class CngKey {
 public:
  CngKey() = default;
  ~CngKey() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  CngKey(const CngKey&) = delete;
  CngKey& operator=(const CngKey&) = delete;

  BCRYPT_KEY_HANDLE get() const { return handle_; }
  /// For the out-parameter of an import; only on an empty key.
  BCRYPT_KEY_HANDLE* address() { return &handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

}  // namespace norra::platform::win32
