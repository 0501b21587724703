#include "platform/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "platform/local_path.h"

namespace norra::platform {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// One libcrypto MD5 computation; any failure of the library makes the result
// empty rather than a wrong digest.
class Md5 {
 public:
  Md5() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) == 1;
  }

  void update(const void* data, std::size_t size) {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
  }

  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
      text += kDigits[digest[i] >> 4];
      text += kDigits[digest[i] & 0x0F];
    }
    return text;
  }

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
  bool ok_ = false;
};

}  // namespace

std::string md5Hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes.data(), bytes.size());
  return md5.hex();
}

std::string fileMd5Hex(const std::string& localPath) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(nativePath(localPath).c_str(), "rb"));
  if (!file) return {};
  Md5 md5;
  char buffer[64 * 1024];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) md5.update(buffer, got);
  if (std::ferror(file.get())) return {};
  return md5.hex();
}

}  // namespace norra::platform
