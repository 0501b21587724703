#include "platform/private_profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/gbk_text.h"
#include "platform/local_path.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/profile_text.h"

namespace norra::platform {
namespace {

bool holdsLineBreakOrNul(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string withoutTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// What a profile file holds, as far as we may read it.
enum class Content { kMissing, kRead, kTooLarge, kUnreadable };

// Reads the file whole, but never more than kProfileFileLimit bytes: the
// size is asked first and the read stops one byte past the limit, so a file
// that grows meanwhile is refused too.
Content readBounded(const std::string& file, std::string& bytes) {
  posix::FileDescriptor fd(::open(nativePath(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno == ENOENT ? Content::kMissing : Content::kUnreadable;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Content::kUnreadable;
  if (static_cast<std::uint64_t>(info.st_size) > kProfileFileLimit) return Content::kTooLarge;
  bytes.clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Content::kUnreadable;
    if (got == 0) return Content::kRead;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kProfileFileLimit) return Content::kTooLarge;
  }
}

class PosixPrivateProfile final : public PrivateProfile {
 public:
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    return readStrings(file, section, {{key, defaultValue}}).front();
  }

  std::vector<std::string> readStrings(const std::string& file, const std::string& section,
                                       const std::vector<ProfileKey>& keys) override {
    std::string content;
    bool read = readBounded(file, content) == Content::kRead;
    std::vector<std::string> values;
    for (const ProfileKey& key : keys) {
      std::optional<std::string> value;
      if (read) value = profile_text::findValue(content, section, key.key);
      values.push_back(
          cutGbkText(value ? *value : withoutTrailingSpaces(key.defaultValue), kProfileValueLimit));
    }
    return values;
  }

  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    if (section.empty() || key.empty() || holdsLineBreakOrNul(section) ||
        holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value)) {
      return false;
    }
    // A missing file starts empty; one that exists but cannot be read (or
    // is past the limit) must not be replaced by a file holding only our key.
    std::string content;
    Content state = readBounded(file, content);
    if (state == Content::kTooLarge || state == Content::kUnreadable) return false;
    return files_->writeFile(file, profile_text::withValue(content, section, key, value));
  }

 private:
  std::unique_ptr<FileSystem> files_ = makeSystemFileSystem();
};

}  // namespace

std::unique_ptr<PrivateProfile> makeSystemPrivateProfile() {
  return std::make_unique<PosixPrivateProfile>();
}

}  // namespace norra::platform
