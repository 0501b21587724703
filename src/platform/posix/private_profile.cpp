#include "platform/private_profile.h"

#include "platform/file_system.h"
#include "platform/gbk_text.h"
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

class PosixPrivateProfile final : public PrivateProfile {
 public:
  std::string readString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override {
    std::optional<std::string> content = files_->readFile(file);
    std::optional<std::string> value;
    if (content) value = profile_text::findValue(*content, section, key);
    return cutGbkText(value ? *value : withoutTrailingSpaces(defaultValue), kProfileValueLimit);
  }

  bool writeString(const std::string& file, const std::string& section, const std::string& key,
                   const std::string& value) override {
    if (section.empty() || key.empty() || holdsLineBreakOrNul(section) ||
        holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value)) {
      return false;
    }
    // A missing file starts empty; one that exists but cannot be read must
    // not be replaced by a file holding only our key.
    std::string content;
    if (files_->exists(file)) {
      std::optional<std::string> existing = files_->readFile(file);
      if (!existing) return false;
      content = std::move(*existing);
    }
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
