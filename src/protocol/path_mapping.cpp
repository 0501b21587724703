#include "protocol/path_mapping.h"

#include <vector>

#include "protocol/gbk_split.h"
#include "platform/device_name.h"

namespace norra::protocol {
namespace {

constexpr const char* kFormatError = "传输文件格式错误！";
constexpr const char* kCreateFailed = "创建目录失败！";
constexpr const char* kErrorCaption = "错误";

std::string refuse(const PathMappingContext& context, const char* message) {
  context.messages.showMessage(message, platform::message_style::kError, kErrorCaption);
  return {};
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::string_view glue) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out.append(glue);
    out.append(parts[i]);
  }
  return out;
}

bool fileOrLib(const std::vector<std::string>& parts) {
  return (parts.size() > 0 && parts[0] == "file") || (parts.size() > 1 && parts[1] == "lib");
}

// The address without the site's own address, "/" made "\", split at "\".
std::vector<std::string> localParts(const PathMappingContext& context, std::string_view address) {
  std::string relative = removeAllIgnoringCase(address, context.siteBase);
  return splitGbk(replaceAllGbk(relative, "/", "\\"), "\\");
}

// The address's parts from `firstPart` on, "\"-joined; four parts at least.
std::string relativePathFrom(const PathMappingContext& context, std::string_view address,
                             std::size_t firstPart) {
  std::vector<std::string> parts = localParts(context, address);
  std::string relative = removeAllIgnoringCase(address, context.siteBase);
  if (parts.size() <= 3 || !fileOrLib(parts) || !isSafeRelativeAddress(relative)) {
    return refuse(context, kFormatError);
  }
  return join(parts, firstPart, "\\");
}

}  // namespace

bool isSafeRelativeAddress(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == ':') return false;
  }
  std::vector<std::string> parts = splitGbk(replaceAllGbk(address, "/", "\\"), "\\");
  // splitGbk already dropped one empty piece after a final separator, so any
  // empty piece left is a leading separator or a doubled one.
  for (const std::string& part : parts) {
    if (part.empty() || part == "." || part == "..") return false;
    // Windows drops a final dot or space from a name, so "a.dll." would be
    // written as a.dll, a file the list does not name.
    if (part.back() == '.' || part.back() == ' ') return false;
    if (platform::isWindowsDeviceName(part)) return false;
  }
  return !parts.empty();
}

std::string installRelativePath(const PathMappingContext& context, std::string_view address) {
  return relativePathFrom(context, address, 3);  // without file, lib and the edition folder
}

std::string storeRelativePath(const PathMappingContext& context, std::string_view address) {
  return relativePathFrom(context, address, 2);  // the edition folder kept
}

std::string makeStoreDirectories(const PathMappingContext& context,
                                 std::string_view directoryAddress) {
  std::string relative = removeAllIgnoringCase(directoryAddress, context.siteBase);
  // Split as the safety check reads the address ("/" made "\" first), so the
  // folders made are exactly the parts it passed: split at "/" alone, a lead
  // byte before "//" would pair with the first separator in the check but not
  // here, and an empty folder name would slip through.
  std::vector<std::string> parts = localParts(context, directoryAddress);
  if (parts.size() <= 1 || !fileOrLib(parts) || !isSafeRelativeAddress(relative)) {
    return refuse(context, kFormatError);
  }
  std::string folder = context.storeFolder;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    folder += parts[i] + "\\";
    // An existing folder is fine; a file in the way makes creation fail.
    if (!context.files.createDirectoryPath(folder)) {
      return refuse(context, kCreateFailed);
    }
  }
  return folder;
}

std::string libUpdataPath(const PathMappingContext& context, std::string_view address) {
  std::string relative = removeAllIgnoringCase(address, "file/lib/");
  if (!isSafeRelativeAddress(relative)) return refuse(context, kFormatError);
  return context.runDir + "\\kodoLibUpdata\\" + replaceAllGbk(relative, "/", "\\");
}

}  // namespace norra::protocol
