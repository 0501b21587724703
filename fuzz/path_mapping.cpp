// Fuzz target: the mappings of download addresses to local paths. Whatever
// the address, a mapped path stays inside its folder, and none of its parts
// is empty, "." or "..", a device name, or ends in a dot or a space; a
// refused address gives "" after exactly one message.
//
// Input: the address (with or without the site address in front).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "protocol/path_mapping.h"

using namespace norra;

namespace {

// Folders are created only below the storage folder, never really.
class FolderRecorder final : public platform::FileSystem {
 public:
  explicit FolderRecorder(std::string root) : root_(std::move(root)) {}
  bool deleteFile(const std::string&) override { return false; }
  std::uint32_t attributesOf(const std::string&) override { return platform::attributes::kInvalid; }
  bool createDirectoryPath(const std::string& path) override {
    FUZZ_CHECK(path.starts_with(root_));
    std::string_view inside = std::string_view(path).substr(root_.size());
    if (inside.ends_with("\\")) inside.remove_suffix(1);
    FUZZ_CHECK(fuzz::staysInside(inside));
    return true;
  }
  bool writeFile(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> readFile(const std::string&) override { return std::nullopt; }
  bool copyFile(const std::string&, const std::string&) override { return false; }
  bool linkFile(const std::string&, const std::string&) override { return false; }
  bool deleteDirectoryTree(const std::string&) override { return false; }
  bool passesThroughLink(const std::string&, const std::string&) override { return false; }

 private:
  std::string root_;
};

class CountingMessages final : public platform::MessageBoxes {
 public:
  int showMessage(const std::string&, int, const std::string&) override {
    ++shown;
    return 7;
  }
  int shown = 0;
};

// Runs one mapping: "" after one message, or a path whose part below
// `folder` stays inside it without a message.
template <typename Mapping>
void check(CountingMessages& messages, std::string_view folder, Mapping mapping) {
  messages.shown = 0;
  std::string mapped = mapping();
  if (mapped.empty()) {
    FUZZ_CHECK(messages.shown == 1);
    return;
  }
  FUZZ_CHECK(messages.shown == 0);
  FUZZ_CHECK(mapped.starts_with(folder));
  FUZZ_CHECK(fuzz::staysInside(std::string_view(mapped).substr(folder.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string address(reinterpret_cast<const char*>(data), size);
  const std::string store = "C:\\Norra\\store\\";
  FolderRecorder files(store);
  CountingMessages messages;
  protocol::PathMappingContext context{"http://mirror.example/norra/", store, "C:\\Norra", files,
                                       messages};

  // A relative address accepted as safe has only plain parts once its "/"
  // are made "\" (as every mapping does before the path meets Windows, which
  // reads the bytes as GBK: a lead byte before "/" then pairs with the "\").
  // A final separator (a directory's address) leaves one empty part.
  if (protocol::isSafeRelativeAddress(address)) {
    std::string local = address;
    for (char& c : local) c = c == '/' ? '\\' : c;
    std::vector<std::string> parts = fuzz::localParts(local, false);
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    for (const std::string& part : parts) FUZZ_CHECK(fuzz::isPlainPart(part));
  }
  check(messages, "", [&] { return protocol::installRelativePath(context, address); });
  check(messages, "", [&] { return protocol::storeRelativePath(context, address); });
  check(messages, "C:\\Norra\\kodoLibUpdata\\",
        [&] { return protocol::libUpdataPath(context, address); });

  // A directory address is the download address cut after its last "/";
  // the folders made for it end in "\".
  std::string directory = address.substr(0, address.rfind('/') + 1);
  messages.shown = 0;
  std::string deepest = protocol::makeStoreDirectories(context, directory);
  if (deepest.empty()) {
    FUZZ_CHECK(messages.shown == 1);
  } else {
    FUZZ_CHECK(messages.shown == 0 && deepest.starts_with(store) && deepest.ends_with("\\"));
    // The storage folder itself (for "file/lib/") or folders below it.
    if (deepest.size() > store.size()) {
      FUZZ_CHECK(fuzz::staysInside(
          std::string_view(deepest).substr(store.size(), deepest.size() - store.size() - 1)));
    }
  }
  return 0;
}
