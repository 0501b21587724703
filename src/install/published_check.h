#pragma once
// Whether a local file holds exactly the bytes a server published: the one
// check every download and every stored copy passes before it is installed.
#include <string>

#include "platform/md5.h"
#include "protocol/published_file.h"

namespace norra::install {

/// True when the file at `localPath` has the published MD5 and, when the
/// signed release statement gave the file a SHA-256, that SHA-256 too. The
/// MD5 alone is computed by `md5`; both together come from one read of the
/// file. A digest that is not in the only form that can match (32 or 64
/// lowercase hex digits), an unreadable file or a folder is never the
/// published file. Safe on any thread that may call `md5`.
bool holdsPublishedBytes(const protocol::PublishedFile& file, const std::string& localPath,
                         const platform::FileDigest& md5);

}  // namespace norra::install
