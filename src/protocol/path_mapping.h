#pragma once
// Where a published file lives locally. A download address is a URL on the
// chosen site or a path relative to it, such as file/lib/5.0/sub/a.dll: its
// first part is "file" (or its second "lib"), its third an edition folder of
// the server. The stored copy keeps the edition folder (StoreFolder +
// 5.0\sub\a.dll); the installed copy drops it (InstallDir + sub\a.dll).
//
// Addresses come from the network. Every mapping refuses one that could
// leave its folder: a part that is "." or "..", an empty part before the
// last, a colon (drive letters, streams, a URL of another host), a control
// character, a separator at the start once the site address is removed, a
// part that ends in a dot or a space (Windows would drop it and write another
// name), or a part that names a device (CON, PRN, AUX, NUL, COM1 to COM9,
// LPT1 to LPT9, CONIN$, CONOUT$, any letter case, with or without extension).
// A refused address shows "传输文件格式错误！" and maps to the empty text.
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/message_box.h"

namespace norra::protocol {

/// What the mappings work with. The references are borrowed and must outlive
/// every call given this record.
struct PathMappingContext {
  std::string siteBase;     ///< The chosen site's address, ending in "/".
  std::string storeFolder;  ///< Storage folder of downloads, ending in "\".
  std::string runDir;       ///< Program folder, no trailing "\".
  platform::FileSystem& files;
  platform::MessageBoxes& messages;
};

/// True when the address, with the site address already removed, is a plain
/// relative path that stays inside whatever folder it is joined to.
bool isSafeRelativeAddress(std::string_view address);

/// The installed copy's path relative to InstallDir (parts 4 on, "\"-joined),
/// or "" after the format message.
std::string installRelativePath(const PathMappingContext& context, std::string_view address);

/// The stored copy's path relative to StoreFolder (parts 3 on), or "".
std::string storeRelativePath(const PathMappingContext& context, std::string_view address);

/// For the address of a directory (a download address cut after its last
/// "/"): creates the storage folders it names below StoreFolder and returns
/// the deepest, ending in "\". Returns "" after "传输文件格式错误！" for a bad
/// address, or after "创建目录失败！" when a folder cannot be created.
std::string makeStoreDirectories(const PathMappingContext& context,
                                 std::string_view directoryAddress);

/// The file's place in the program's own storage folder RunDir +
/// "\kodoLibUpdata\" (whatever StoreFolder is now): every "file/lib/"
/// removed, "/" made "\". "" for a refused address.
std::string libUpdataPath(const PathMappingContext& context, std::string_view address);

}  // namespace norra::protocol
