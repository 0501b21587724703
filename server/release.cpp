#include "release.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "platform/text_encoding.h"
#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "protocol/path_mapping.h"

namespace norra::server {
namespace {

using nlohmann::json;

// A manifest text as GBK; refuses what GBK cannot hold and what would break
// the answer layout (the section and field separators, NUL, line breaks).
bool gbkField(const json& object, const char* key, std::string& out, std::string& error,
              bool required = true) {
  if (!object.contains(key)) {
    if (!required) return true;
    error = std::string("missing \"") + key + "\"";
    return false;
  }
  if (!object[key].is_string() && !object[key].is_number()) {
    error = std::string("\"") + key + "\" must be a text";
    return false;
  }
  std::string utf8 = object[key].is_string() ? object[key].get<std::string>() : object[key].dump();
  out = platform::utf8ToGbk(utf8);
  if (platform::gbkToUtf8(out) != utf8) {
    error = std::string("\"") + key + "\" holds characters GBK cannot write: " + utf8;
    return false;
  }
  bool breaksLayout = protocol::splitGbk(out, protocol::kSectionSeparator).size() > 1 ||
                      protocol::splitGbk(out, protocol::kFieldSeparator).size() > 1 ||
                      out.find_first_of(std::string("\0\r\n", 3)) != std::string::npos;
  if (breaksLayout) {
    error = std::string("\"") + key + "\" holds a separator of the answer layout: " + utf8;
    return false;
  }
  return true;
}

bool intField(const json& object, const char* key, int& out, std::string& error) {
  if (!object.contains(key) || !object[key].is_number_integer()) {
    error = std::string("\"") + key + "\" must be a whole number";
    return false;
  }
  out = object[key].get<int>();
  return true;
}

// A path of the release as the updater writes it: relative, "/"-separated,
// nothing that leaves the folder. A "\" byte is refused only where it is a
// character of its own: the second byte of a GBK character may be 0x5C
// (乗 is 81 5C), and such names are stored and served like any other.
bool isSafeReleasePath(const std::string& gbkPath) {
  return protocol::isSafeRelativeAddress(gbkPath) &&
         // The "/" added keeps a final lone "\" from being dropped as a last
         // empty piece.
         protocol::splitGbk(gbkPath + "/", "\\").size() == 1;
}

// The part of an address below "{root}", without a query; empty when the
// address lies elsewhere.
std::string belowRoot(const std::string& address) {
  constexpr std::string_view kRoot = "{root}";
  if (address.compare(0, kRoot.size(), kRoot) != 0) return {};
  std::string relative = address.substr(kRoot.size());
  return relative.substr(0, relative.find('?'));
}

bool loadFile(const std::filesystem::path& folder, const json& entry, FileEntry& file,
              std::string& error) {
  if (!gbkField(entry, "path", file.path, error)) return false;
  if (!isSafeReleasePath(file.path)) {
    error = "unsafe file path: " + platform::gbkToUtf8(file.path);
    return false;
  }
  std::string reason;
  if (!requestName(file.path, reason)) {
    error = "no updater can download " + platform::gbkToUtf8(file.path) + ": " + reason;
    return false;
  }
  std::filesystem::path native = folder / platform::gbkToUtf8(file.path);
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(native, ec);
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_regular_file(real) ||
      real.string().rfind(root.string() + "/", 0) != 0) {
    error = "not a file inside the release folder: " + platform::gbkToUtf8(file.path);
    return false;
  }
  // Its size and digests are taken with the other published files'.
  file.name = file.path.substr(file.path.rfind('/') + 1);
  return gbkField(entry, "version", file.version, error, false) &&
         gbkField(entry, "date", file.date, error, false) &&
         gbkField(entry, "description", file.description, error, false) &&
         gbkField(entry, "library_description", file.libraryDescription, error, false);
}

}  // namespace

std::optional<std::string> requestName(std::string_view gbkAddress, std::string& reason) {
  // The three bytes are below 0x40, so none of them is ever the second byte
  // of a GBK character.
  if (gbkAddress.find('%') != std::string_view::npos) {
    reason = "a \"%\" in the name is sent unescaped and read as an escape";
    return std::nullopt;
  }
  if (gbkAddress.find('?') != std::string_view::npos) {
    reason = "a \"?\" in the name starts the query";
    return std::nullopt;
  }
  if (gbkAddress.find('#') != std::string_view::npos) {
    reason = "a \"#\" in the name starts a fragment";
    return std::nullopt;
  }
  return protocol::replaceAllGbk(gbkAddress, "＋", "+");
}

const CategoryEntry* Release::category(int id) const {
  for (const CategoryEntry& entry : categories) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

std::optional<Release> loadRelease(const std::filesystem::path& folder, std::string& error,
                                   Digests digests) {
  std::ifstream in(folder / "manifest.json");
  if (!in) {
    error = "cannot read " + (folder / "manifest.json").string();
    return std::nullopt;
  }
  json manifest = json::parse(in, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    error = "manifest.json is not a JSON object";
    return std::nullopt;
  }
  Release release;
  release.folder = folder;
  if (manifest.contains("site_list_id") &&
      !intField(manifest, "site_list_id", release.siteListId, error))
    return std::nullopt;
  if (manifest.contains("category_list_id") &&
      !intField(manifest, "category_list_id", release.categoryListId, error))
    return std::nullopt;
  if (manifest.contains("serial")) {
    if (!manifest["serial"].is_number_unsigned()) {
      error = "\"serial\" must be a whole number, 0 or more";
      return std::nullopt;
    }
    release.serial = manifest["serial"].get<std::uint64_t>();
  }

  for (const json& entry : manifest.value("sites", json::array())) {
    SiteEntry site;
    if (!intField(entry, "id", site.id, error) || !gbkField(entry, "name", site.name, error) ||
        !gbkField(entry, "city", site.city, error) ||
        !gbkField(entry, "rating", site.rating, error) ||
        !gbkField(entry, "provider", site.provider, error) ||
        !gbkField(entry, "address", site.address, error) ||
        !gbkField(entry, "speed_test", site.speedTestAddress, error) ||
        !gbkField(entry, "description", site.description, error)) {
      error = "site: " + error;
      return std::nullopt;
    }
    release.sites.push_back(std::move(site));
  }

  int nextFileId = 1;
  std::set<int> categoryIds;
  std::map<std::string, std::string> requestedBy;  // request name -> path (GBK)
  for (const json& entry : manifest.value("categories", json::array())) {
    CategoryEntry category;
    if (!intField(entry, "id", category.id, error) ||
        !gbkField(entry, "number", category.number, error) ||
        !gbkField(entry, "parent", category.parent, error) ||
        !gbkField(entry, "name", category.name, error) ||
        !gbkField(entry, "remark", category.remark, error)) {
      error = "category: " + error;
      return std::nullopt;
    }
    if (!categoryIds.insert(category.id).second) {
      error = "category id " + std::to_string(category.id) + " appears twice";
      return std::nullopt;
    }
    for (const json& fileEntry : entry.value("files", json::array())) {
      FileEntry file;
      if (!loadFile(folder, fileEntry, file, error)) {
        error = "category " + std::to_string(category.id) + ": " + error;
        return std::nullopt;
      }
      // "a＋b" and "a+b" are one request: the updater could never tell
      // which of the two it got.
      std::string reason;
      auto [other, fresh] = requestedBy.emplace(*requestName(file.path, reason), file.path);
      if (!fresh && other->second != file.path) {
        error = "category " + std::to_string(category.id) + ": " + platform::gbkToUtf8(file.path) +
                " and " + platform::gbkToUtf8(other->second) + " are asked for by the same request";
        return std::nullopt;
      }
      file.id = nextFileId++;
      category.files.push_back(std::move(file));
    }
    release.categories.push_back(std::move(category));
  }

  if (manifest.contains("latest_category")) {
    if (!intField(manifest, "latest_category", release.latestCategory, error)) return std::nullopt;
    if (!release.category(release.latestCategory)) {
      error = "latest_category names no category";
      return std::nullopt;
    }
  }

  if (manifest.contains("updater")) {
    const json& entry = manifest["updater"];
    UpdaterEntry updater;
    if (!gbkField(entry, "version", updater.version, error) ||
        !gbkField(entry, "package", updater.package, error) ||
        !gbkField(entry, "name", updater.name, error) ||
        !gbkField(entry, "placeholder", updater.placeholder, error) ||
        !gbkField(entry, "description", updater.description, error)) {
      error = "updater: " + error;
      return std::nullopt;
    }
    // These travel through a space-separated argument text and a "|" record.
    for (const std::string* field : {&updater.package, &updater.name, &updater.placeholder}) {
      if (field->empty() || field->find_first_of(" |") != std::string::npos) {
        error = "updater: package, name and placeholder must be non-empty, without spaces or \"|\"";
        return std::nullopt;
      }
    }
    if (updater.version.find('|') != std::string::npos ||
        updater.description.find('|') != std::string::npos) {
      error = "updater: version and description must not hold \"|\"";
      return std::nullopt;
    }
    release.updater = std::move(updater);
  }

  for (const CategoryEntry& category : release.categories) {
    for (const FileEntry& file : category.files)
      release.served.insert(platform::gbkToUtf8(file.path));
  }
  std::vector<std::string> extras;
  for (const SiteEntry& site : release.sites) extras.push_back(belowRoot(site.speedTestAddress));
  if (release.updater && release.updater->package.find("://") == std::string::npos) {
    std::string package = release.updater->package;
    extras.push_back(package.substr(package[0] == '/' ? 1 : 0));
  }
  if (!release.updater) extras.push_back("update/update.txt");
  // These may name files that are not there (a speed test left out, a
  // package on another host): they are served when they are, and an unsafe
  // one, or one no request can name, is simply not served.
  for (const std::string& path : extras) {
    std::string reason;
    if (!path.empty() && isSafeReleasePath(path) && requestName(path, reason))
      release.served.insert(platform::gbkToUtf8(path));
  }

  // Each published file is read once, however many categories or sites name
  // it. A name is checked here: resolved with its links, it must still lie
  // inside the folder and be a regular file.
  std::error_code ec;
  std::filesystem::path root = std::filesystem::canonical(folder, ec);
  if (ec) {
    error = "cannot resolve " + folder.string() + ": " + ec.message();
    return std::nullopt;
  }
  for (const std::string& name : release.served) {
    std::error_code missing;
    std::filesystem::path real = std::filesystem::canonical(root / name, missing);
    if (missing || real.string().rfind(root.string() + "/", 0) != 0 ||
        !std::filesystem::is_regular_file(real, missing)) {
      continue;
    }
    std::optional<FileDigests> found = digestFile(real, digests, error);
    if (!found) return std::nullopt;
    release.published[name] = {real, std::move(*found)};
  }
  for (CategoryEntry& category : release.categories) {
    for (FileEntry& file : category.files) {
      auto it = release.published.find(platform::gbkToUtf8(file.path));
      if (it == release.published.end()) {
        error = "not a file inside the release folder: " + platform::gbkToUtf8(file.path);
        return std::nullopt;
      }
      file.size = it->second.digests.size;
      file.md5 = it->second.digests.md5;
    }
  }
  return release;
}

}  // namespace norra::server
