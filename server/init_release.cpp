#include "init_release.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "platform/text_encoding.h"
#include "protocol/answer.h"
#include "protocol/gbk_split.h"
#include "release.h"
#include "static_export.h"

namespace norra::server {
namespace {

namespace fs = std::filesystem;
// Ordered: the publisher's manifest keeps the order of its keys.
using json = nlohmann::ordered_json;

// Why the updater could not carry `utf8` as (part of) a download address;
// empty when it can. The address travels as GBK inside a list answer, is
// split at "/" and "\", and is sent as the request path.
std::string faultOfName(const std::string& utf8) {
  if (!isUtf8(utf8)) return "the name is not UTF-8, so its characters are unknown";
  std::string gbk = platform::utf8ToGbk(utf8);
  if (platform::gbkToUtf8(gbk) != utf8) return "it holds characters GBK cannot write";
  if (protocol::splitGbk(gbk, protocol::kSectionSeparator).size() > 1 ||
      protocol::splitGbk(gbk, protocol::kFieldSeparator).size() > 1) {
    return "it holds a separator of the list answers (\xC3\xA1 or \xC3\xA0)";
  }
  if (std::any_of(gbk.begin(), gbk.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return "it holds a control character";
  // A "/" at the end keeps a final lone "\" from being dropped as an empty
  // last piece; a "\" inside a GBK character (乗 is 81 5C) is no separator.
  if (protocol::splitGbk(gbk + "/", "\\").size() != 1)
    return "the updater takes a \"\\\" for a folder separator";
  std::string reason;
  if (!requestName(gbk, reason)) return reason;
  return {};
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  char x[65536], y[65536];
  while (left && right) {
    left.read(x, sizeof x);
    right.read(y, sizeof y);
    if (left.gcount() != right.gcount() || !std::equal(x, x + left.gcount(), y)) return false;
  }
  return !left.bad() && !right.bad();
}

// The path of a release file inside the installation: below its edition
// folder (file/lib/EDITION/...).
std::optional<std::string> installedPath(const std::string& releasePath) {
  std::size_t slash = 0;
  for (int part = 0; part < 3; ++part) {
    slash = releasePath.find('/', slash);
    if (slash == std::string::npos) return std::nullopt;
    ++slash;
  }
  return releasePath.substr(slash);
}

// A manifest for a folder that has none: one site, the server itself. Its
// texts are UTF-8 (this file's literals are GBK, hence the bytes).
json newManifest() {
  return json{{"sites", json::array({json{{"id", 1},
                                          {"name", "\xE4\xB8\xBB\xE7\xAB\x99"},  // 主站
                                          {"city", ""},
                                          {"rating", "5"},
                                          {"provider", ""},
                                          {"address", "{root}"},
                                          {"speed_test", ""},
                                          {"description", ""}}})},
              {"categories", json::array()}};
}

}  // namespace

bool initRelease(const fs::path& buildDir, const std::string& version, const std::string& date,
                 const fs::path& releaseDir, std::string& error, InitReport& report) {
  report = {};
  std::string versionFault = faultOfName(version);
  if (versionFault.empty() && (version.empty() || version == "." || version == ".." ||
                               version.find('/') != std::string::npos))
    versionFault = "it must be one folder name";
  if (!versionFault.empty()) {
    error = "the version \"" + version + "\" cannot name an edition folder: " + versionFault;
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(buildDir, ec)) {
    error = "not a folder: " + buildDir.string();
    return false;
  }

  // Every file of the build, by its path below the build folder; all faults
  // are gathered so that one run names them all.
  std::map<std::string, fs::path> files;        // relative UTF-8 path -> source
  std::map<std::string, std::string> requests;  // request name -> relative path
  std::vector<std::string> faults;
  for (auto it = fs::recursive_directory_iterator(buildDir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    std::string relative = fs::relative(it->path(), buildDir, ec).generic_string();
    if (!it->is_regular_file(ec)) {
      faults.push_back(relative + ": not a regular file");
      continue;
    }
    std::string fault = faultOfName(relative);
    if (fault.empty()) {
      std::string reason;
      std::string asked = *requestName(platform::utf8ToGbk(relative), reason);
      auto [other, fresh] = requests.emplace(asked, relative);
      if (!fresh) fault = "the updater asks for it and for " + other->second + " by one request";
    }
    if (!fault.empty()) {
      faults.push_back(relative + ": " + fault);
      continue;
    }
    files[relative] = it->path();
  }
  if (ec) {
    error = "cannot read " + buildDir.string() + ": " + ec.message();
    return false;
  }
  if (!faults.empty()) {
    std::sort(faults.begin(), faults.end());
    error = "these files cannot be published (nothing was copied):";
    for (const std::string& fault : faults) error += "\n  " + fault;
    return false;
  }
  if (files.empty()) {
    error = "no files in " + buildDir.string();
    return false;
  }

  json manifest = newManifest();
  fs::path manifestPath = releaseDir / "manifest.json";
  if (fs::exists(manifestPath, ec)) {
    std::ifstream in(manifestPath);
    manifest = json::parse(in, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
      error = manifestPath.string() + " is not a JSON object";
      return false;
    }
  }
  json& categories = manifest["categories"];
  if (!categories.is_array()) categories = json::array();
  int nextId = 1, nextNumber = 1;
  const json* previous = nullptr;
  for (const json& category : categories) {
    if (category.value("name", "") == version) {
      error = "the release already has a category " + version;
      return false;
    }
    nextId = std::max(nextId, category.value("id", 0) + 1);
    std::string number = category.value("number", "");
    bool digits =
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number.empty() && digits && number.size() < 9)
      nextNumber = std::max(nextNumber, std::stoi(number) + 1);
    if (manifest.contains("latest_category") &&
        category.value("id", 0) == manifest.value("latest_category", 0))
      previous = &category;
  }
  std::string edition = "file/lib/" + version + "/";
  if (fs::exists(releaseDir / edition, ec)) {
    error = (releaseDir / edition).string() + " exists already";
    return false;
  }

  // Against the former newest release, by installed path.
  std::map<std::string, fs::path> before;
  if (previous) {
    report.previousLatest = previous->value("name", "");
    for (const json& file : previous->value("files", json::array())) {
      std::string path = file.value("path", "");
      if (std::optional<std::string> installed = installedPath(path))
        before[*installed] = releaseDir / path;
    }
  }
  for (const auto& [relative, source] : files) {
    auto old = before.find(relative);
    if (old == before.end()) {
      report.added.push_back(relative);
    } else if (sameBytes(source, old->second)) {
      ++report.unchanged;
    } else {
      report.changed.push_back(relative);
    }
  }
  for (const auto& [installed, path] : before) {
    if (!files.count(installed)) report.dropped.push_back(installed);
  }

  // The files first, the manifest last: a server reloading meanwhile still
  // finds the manifest it knows, naming files that are all there.
  json entries = json::array();
  for (const auto& [relative, source] : files) {
    fs::path target = releaseDir / (edition + relative);
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(source, target, ec)) {
      error = "cannot copy " + source.string() + " to " + target.string() + ": " + ec.message();
      return false;
    }
    entries.push_back({{"path", edition + relative},
                       {"version", version},
                       {"date", date},
                       {"description", ""},
                       {"library_description", ""}});
  }
  report.categoryId = nextId;
  report.files = files.size();
  categories.push_back({{"id", nextId},
                        {"number", std::to_string(nextNumber)},
                        {"parent", "0"},
                        {"name", version},
                        {"remark", "Norra " + version},
                        {"files", entries}});
  manifest["latest_category"] = nextId;
  if (manifest.contains("serial") && manifest["serial"].is_number_unsigned())
    manifest["serial"] = manifest["serial"].get<std::uint64_t>() + 1;

  fs::path temporary = releaseDir / ".manifest.json.new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << manifest.dump(2) << '\n';
    if (!out.flush()) {
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  fs::rename(temporary, manifestPath, ec);
  if (ec) {
    error = "cannot rename " + temporary.string() + " to " + manifestPath.string() + ": " +
            ec.message();
    return false;
  }
  return true;
}

}  // namespace norra::server
