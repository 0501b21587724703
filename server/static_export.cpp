#include "static_export.h"

#include <fstream>
#include <map>
#include <set>

#include "answers.h"
#include "platform/text_encoding.h"
#include "protocol/scramble.h"
#include "protocol/server_addresses.h"
#include "release_statement.h"

namespace norra::server {
namespace {

namespace fs = std::filesystem;

// The files of the export's own; a published name may not stand on one.
constexpr std::string_view kNginxMap = "nginx-norra.conf";
constexpr std::string_view kNginxServer = "nginx-norra-server.conf";
constexpr std::string_view kLighttpd = "lighttpd-norra.conf";
constexpr std::string_view kAnswersFolder = "answers/";

// Beside the target, then renamed over it: a web server serving the folder
// meanwhile sends the old file or the new one, never a part of either.
fs::path temporaryBeside(const fs::path& target) {
  return target.parent_path() / (".norra-export." + target.filename().string() + ".tmp");
}

bool writeBytes(const fs::path& path, const std::string& bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path temporary = temporaryBeside(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      error = "cannot write " + temporary.string();
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    error = "cannot rename " + temporary.string() + " to " + path.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

enum class Placed { Linked, Copied, Failed };

// A hard link costs no space and no time whatever the file's size; across
// volumes, or where the system forbids linking another user's file, the
// file is copied.
Placed placeFile(const fs::path& source, const fs::path& target, std::string& error) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // An earlier export of the same release left this very link: renaming a
  // second link over it would do nothing and leave the temporary behind.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return Placed::Linked;
  fs::path temporary = temporaryBeside(target);
  fs::remove(temporary, ec);
  Placed placed = Placed::Linked;
  fs::create_hard_link(source, temporary, ec);
  if (ec) {
    placed = Placed::Copied;
    ec.clear();
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec)) {
      error = "cannot link or copy " + source.string() + " to " + temporary.string() + ": " +
              ec.message();
      fs::remove(temporary, ec);
      return Placed::Failed;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    error = "cannot rename " + temporary.string() + " to " + target.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return Placed::Failed;
  }
  return placed;
}

// A regular expression that matches `text` literally. The escaped query
// values hold letters, digits, "%" and "/"; anything else is escaped too.
std::string literalPattern(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '%' || c == '/';
    if (!plain) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool isOwnName(std::string_view name, const std::set<std::string, std::less<>>& own) {
  return own.count(name) > 0 || name.substr(0, kAnswersFolder.size()) == kAnswersFolder;
}

}  // namespace

bool isUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2, code = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3, code = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4, code = byte & 0x07;
    } else {
      return false;  // a continuation byte first, C0/C1 (overlong), or past F4
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

bool exportStatic(const Release& release, const fs::path& out, const std::string& root,
                  std::string& error, const ReleaseStatement* statement, ExportReport* report) {
  ExportReport local;
  ExportReport& done = report ? *report : local;
  done = {};
  std::error_code ec;
  fs::create_directories(out, ec);
  if (fs::equivalent(out, release.folder, ec)) {
    error = "the export cannot go into the release folder itself: " + out.string();
    return false;
  }
  protocol::ServerAddresses paths = protocol::serverAddressesFor("");
  std::set<std::string, std::less<>> own = {paths.siteList.substr(1),
                                            paths.categoryList.substr(1),
                                            paths.libraryList.substr(1),
                                            paths.fileList.substr(1),
                                            std::string(kNginxMap),
                                            std::string(kNginxServer),
                                            std::string(kLighttpd),
                                            std::string(kStatementPath.substr(1)),
                                            std::string(kStatementSignaturePath.substr(1))};
  if (release.updater) own.insert("update/update.txt");

  // The release's files first: a web server already serving the folder
  // must never hand out a list naming a file that is not there yet.
  std::map<std::string, std::string> placedBy;  // requested name -> published name
  for (const std::string& name : release.served) {
    auto published = release.published.find(name);
    if (published == release.published.end()) {
      done.missing.push_back(name);
      continue;
    }
    std::string reason;
    std::optional<std::string> wire = requestName(platform::utf8ToGbk(name), reason);
    if (!wire) {
      done.unreachable.push_back(name + ": " + reason);
      continue;
    }
    if (isOwnName(*wire, own)) {
      error = "the published file " + name + " would stand on a file of the export's own";
      return false;
    }
    auto [other, fresh] = placedBy.emplace(*wire, name);
    if (!fresh) {
      done.unreachable.push_back(name + ": asked for by the same request as " + other->second);
      continue;
    }
    if (!isUtf8(*wire)) done.notUtf8.push_back(name);
    // On Linux a path is its bytes: the GBK name goes to the disk as it is.
    switch (placeFile(published->second.real, out / fs::path(*wire), error)) {
      case Placed::Linked:
        ++done.linked;
        break;
      case Placed::Copied:
        ++done.copied;
        break;
      case Placed::Failed:
        return false;
    }
    done.fileBytes += published->second.digests.size;
  }

  auto write = [&](std::string_view name, const std::string& bytes) {
    if (!writeBytes(out / fs::path(name), bytes, error)) return false;
    ++done.answers;
    return true;
  };
  auto scrambled = [](const std::string& text) { return protocol::scrambleBytes(text); };
  if (!write(paths.siteList.substr(1), scrambled(siteListAnswer(release, root))) ||
      !write(paths.categoryList.substr(1), scrambled(categoryListAnswer(release))) ||
      !write(paths.libraryList.substr(1), scrambled(libraryListAnswer(release)))) {
    return false;
  }
  // A plain web server ignores the query, which is right for every list but
  // the file list: its sortid picks the category. Both servers see the
  // value as the updater sent it: the scrambled id, URL-escaped.
  std::string map = "map $arg_sortid $norra_sortid {\n    default none;\n";
  std::string rewrites;
  for (const CategoryEntry& category : release.categories) {
    std::string id = std::to_string(category.id);
    std::string name = "answers/filelist-" + id + ".txt";
    if (!write(name, scrambled(fileListAnswer(release, category.id)))) return false;
    std::string value = protocol::escapeParameter(protocol::encodeParameter(id));
    map += "    \"" + value + "\" " + id + ";\n";
    rewrites += "  \"^" + literalPattern(paths.fileList) +
                "\\?(?:.*&)?sortid=" + literalPattern(value) + "(?:&.*)?$\" => \"/" + name +
                "\",\n";
  }
  map += "}\n";
  // Any other sortid, or none: the list's failure text, which the updater
  // reports as such.
  if (!write("answers/filelist-none.txt", scrambled(std::string(kFileListFailure)))) return false;
  rewrites += "  \"^" + literalPattern(paths.fileList) +
              "(?:\\?.*)?$\" => \"/answers/filelist-none.txt\",\n";
  if (release.updater && !write("update/update.txt", updaterVersionText(*release.updater, root))) {
    return false;
  }

  std::string fileListLocation = "location = " + paths.fileList +
                                 " { default_type text/plain; try_files "
                                 "/answers/filelist-$norra_sortid.txt =404; }\n";
  std::string nginxMap =
      "# nginx: include this file in the http block and " + std::string(kNginxServer) +
      "\n# in the server block whose root is this folder. It maps the file-list\n"
      "# query's sortid to the category's answer file.\n" +
      map + "# " + std::string(kNginxServer) + " holds the file-list location:\n#   " +
      fileListLocation;
  std::string nginxServer =
      "# nginx, in the server block whose root is this folder (" + std::string(kNginxMap) +
      "\n# goes in the http block). The lists are text; every other path is a file.\n" +
      fileListLocation;
  for (const std::string* list : {&paths.siteList, &paths.categoryList, &paths.libraryList})
    nginxServer += "location = " + *list + " { default_type text/plain; }\n";
  std::string lighttpd =
      "# lighttpd: include this file after server.document-root is set to this\n"
      "# folder. The rewrites match the request as sent, query included, and\n"
      "# pick the file list's answer by its sortid.\n"
      "server.modules += ( \"mod_rewrite\" )\n"
      "# lighttpd refuses (400) a path holding the bytes C0, C1 or F5 to FF,\n"
      "# which never occur in UTF-8 but often do in GBK names (说明 is\n"
      "# CB B5 C3 F7). The updater sends names as GBK bytes.\n"
      "server.http-parseopts += ( \"url-invalid-utf8-reject\" => \"disable\" )\n"
      "url.rewrite-once += (\n" +
      rewrites + ")\n";
  if (!write(kNginxMap, nginxMap) || !write(kNginxServer, nginxServer) ||
      !write(kLighttpd, lighttpd)) {
    return false;
  }
  // The statement last: it names every file and list above.
  if (statement && (!write(kStatementPath.substr(1), statement->text) ||
                    !write(kStatementSignaturePath.substr(1), statement->signature))) {
    return false;
  }
  return true;
}

}  // namespace norra::server
