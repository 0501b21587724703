#pragma once
// The platform layer: every operating-system service the updater uses, behind
// interfaces that hold no OS types. posix/ realises them on Linux, win32/ on
// Windows; CMake compiles exactly one of the two. Nothing outside posix/ and
// win32/ includes an OS header.
//
// Texts crossing these interfaces are GBK byte strings; local paths are GBK
// with "\" separators on both platforms, and each realisation converts them at
// the edge (UTF-8 and "/" on Linux, UTF-16 on Windows).
#include "platform/fatal_error.h"
#include "platform/file_system.h"
#include "platform/http_fetch.h"
#include "platform/local_path.h"
#include "platform/mapped_file.h"
#include "platform/md5.h"
#include "platform/memory_view.h"
#include "platform/message_box.h"
#include "platform/private_profile.h"
#include "platform/process_info.h"
#include "platform/processes.h"
#include "platform/proxy.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/single_instance.h"
#include "platform/socket.h"
#include "platform/text_encoding.h"
#include "platform/view.h"
