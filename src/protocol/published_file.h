#pragma once
// One file the update server publishes, as the updater carries it from the
// file list to the download, the check and the installation. The list
// builders make it once per listed file; every later step reads it and none
// rebuilds any part of it from what a list view shows.
#include <optional>
#include <string>

namespace norra::protocol {

struct PublishedFile {
  int id = 0;               ///< "id"
  std::string name;         ///< "文件名" as listed
  std::string sizeText;     ///< "尺寸" as listed (what the lists show)
  long long size = 0;       ///< the same in bytes; 0 when it is no number
  std::string version;      ///< "版本"
  std::string publishDate;  ///< "发布日期"
  /// The file's address on the site (the record's 7th field, "＋" made "+"),
  /// relative to the site or a full URL on it.
  std::string address;
  /// The full download address: the site's address joined to `address`.
  std::string url;
  /// The folder it is downloaded to, relative to the storage folder and
  /// ending in "\" (the edition folder first, as 5.0\lib\); "" when the
  /// address was refused.
  std::string storeFolder;
  /// The name it is stored under: the address's last part, decoded as the
  /// server decodes it; "" when that is no safe file name.
  std::string storeName;
  /// Its place relative to the installation directory (the edition folder
  /// dropped); "" when the address was refused.
  std::string installPath;
  /// The published MD5 digest as listed (the record's 8th field). Only 32
  /// lowercase hex digits can ever verify a file; see hasUsableDigest.
  std::string md5;
  /// The file's SHA-256 from the signed release statement, 64 lowercase hex
  /// digits; "" when the build checks no statement. When set, the file's
  /// bytes must have it too before they count as the published file.
  std::string sha256;

  /// True when the digest can verify a file: 32 lowercase hex digits.
  bool hasUsableDigest() const;
  /// True when the file can be fetched and stored: its address mapped to a
  /// storage folder and a safe name, and its digest is usable.
  bool downloadable() const;
  /// Where it is stored below `storageRoot` (ending in "\"); "" when its
  /// address was refused.
  std::string storedPath(const std::string& storageRoot) const;
};

/// The path below `root` (a site's address, ending in "/") that `address`
/// names as the server reads the request: a full address must begin with
/// `root` (letters compared without case), leading "/" are dropped, and
/// %XX escapes are decoded. Nothing for an address on another host or
/// below another folder. This is how a listed file is found in the signed
/// release statement.
std::optional<std::string> pathBelowRoot(const std::string& root, const std::string& address);

}  // namespace norra::protocol
