#pragma once
// The static export: a release written as a folder that any plain web
// server can host on its own (see server/README.md, "Publishing"). It holds
// the list answers as files, the release's files under the very byte names
// the updater asks for (GBK), the version file, the signed statement when
// there is one, and configuration snippets for nginx and lighttpd that pick
// the file list by its query.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release.h"

namespace norra::server {

struct ReleaseStatement;

/// What an export did, for the publisher: counts, and the names that need
/// their attention.
struct ExportReport {
  std::size_t answers = 0;      ///< answer, statement and configuration files written
  std::size_t linked = 0;       ///< release files hard-linked into the export
  std::size_t copied = 0;       ///< release files copied (no link possible there)
  std::uint64_t fileBytes = 0;  ///< the release files' total size
  /// Published names (UTF-8, as the folder names them) whose name on the
  /// wire, the GBK bytes, is not valid UTF-8: a host whose names must be
  /// UTF-8 (object stores, Windows) cannot hold them.
  std::vector<std::string> notUtf8;
  /// Published names the updater cannot ask a plain web server for (with
  /// the reason); they are left out of the export.
  std::vector<std::string> unreachable;
  /// Names the release publishes that are not in the folder (a package not
  /// uploaded yet): not exported.
  std::vector<std::string> missing;
};

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no
/// surrogates, nothing past U+10FFFF).
bool isUtf8(std::string_view bytes);

/// Writes the static site of `release` into `out` (created when needed):
/// sitelist.asp, sortlist.asp, liblist.asp, answers/filelist-ID.txt for
/// every category and answers/filelist-none.txt for any other query,
/// update/update.txt, every published file under requestName() of its
/// address (a hard link to the release's file where the volume allows, a
/// copy otherwise), with a `statement` norra-release.txt and its .sig, and
/// nginx-norra.conf (the map, for the http block), nginx-norra-server.conf
/// (the locations, for the server block) and lighttpd-norra.conf. `root` is
/// the public root address, ending in "/". Each file is written beside its
/// place and renamed over it, so a re-export into a served folder swaps
/// whole files; the release's files go first, the answers last. Returns
/// false and sets `error` when `out` is the release folder, a published
/// name would stand on a file of the export's own, or a file cannot be
/// written. `report`, when given, receives what was done.
bool exportStatic(const Release& release, const std::filesystem::path& out, const std::string& root,
                  std::string& error, const ReleaseStatement* statement = nullptr,
                  ExportReport* report = nullptr);

}  // namespace norra::server
