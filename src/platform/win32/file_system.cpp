#include "platform/file_system.h"

#include <windows.h>

#include <string_view>

#include "platform/temporary_name.h"
#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

bool writeAll(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD piece =
        bytes.size() - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size() - done);
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A fresh name beside `target`: its own name, a random part and `suffix`.
std::wstring besideTarget(const std::wstring& target, const char* suffix) {
  return target + L"." + win32::wide(temporaryNamePart() + suffix);
}

// The file that takes the place of `target`, created new: CREATE_NEW fails
// on any name that exists, a link or junction planted there included, so
// nothing beside the target is ever written through; a name already taken is
// tried again with another random part.
win32::Handle createTemporary(const std::wstring& target, std::wstring& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = besideTarget(target, ".norra-tmp");
    win32::Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid()) return file;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return win32::Handle();
}

// What a failed write's system error means to the user.
CopyFailure copyFailureOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return CopyFailure::kNone;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return CopyFailure::kInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return CopyFailure::kAccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return CopyFailure::kDiskFull;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return CopyFailure::kNoFolder;
    default:
      return CopyFailure::kOther;
  }
}

// The error of the call that just failed; never ERROR_SUCCESS.
DWORD lastFailure() {
  DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

// Writes a new file beside `target` with `fill`, flushes it to the disk and
// renames it over the target. On any failure the temporary file goes and the
// target is as it was; the answer is the system error of the step that
// failed (ERROR_SUCCESS when it worked).
template <typename Fill>
DWORD replaceFile(const std::wstring& target, Fill fill) {
  std::wstring temporary;
  {
    win32::Handle file = createTemporary(target, temporary);
    if (!file.valid()) return lastFailure();
    // The bytes reach the disk before the rename makes them the target, so
    // a machine that stops leaves the old file or the whole new one.
    SetLastError(ERROR_SUCCESS);
    if (!fill(file.get()) || !FlushFileBuffers(file.get())) {
      DWORD error = lastFailure();
      file.reset();
      DeleteFileW(temporary.c_str());
      return error;
    }
  }
  // Fails while another program holds the target open without sharing; the
  // old target then stays whole. A link at the target is itself replaced.
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = lastFailure();
    DeleteFileW(temporary.c_str());
    return error;
  }
  return ERROR_SUCCESS;
}

// A path's wide form with "/" as "\" and no trailing separator.
std::wstring folderForm(const std::string& path) {
  std::wstring text = win32::wide(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  return text;
}

class Win32FileSystem final : public FileSystem {
 public:
  bool deleteFile(const std::string& path) override {
    return DeleteFileW(win32::wide(path).c_str()) != 0;
  }

  std::uint32_t attributesOf(const std::string& path) override {
    return GetFileAttributesW(win32::wide(path).c_str());
  }

  bool createDirectoryPath(const std::string& path) override {
    std::wstring full = win32::wide(path);
    while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    if (full.empty()) return false;
    // Create each level in turn; an existing level is fine, anything else
    // that is not a folder ends the walk.
    for (std::size_t i = 0; i <= full.size(); ++i) {
      if (i < full.size() && full[i] != L'\\' && full[i] != L'/') continue;
      std::wstring level = full.substr(0, i);
      if (level.empty() || level.back() == L':') continue;  // "" or a drive like "C:".
      if (level.size() == 2 && level == L"\\\\") continue;  // the start of a UNC name.
      if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        DWORD attributes = GetFileAttributesW(level.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
      }
    }
    DWORD attributes = GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool writeFile(const std::string& path, const std::string& bytes) override {
    return replaceFile(win32::wide(path),
                       [&bytes](HANDLE file) { return writeAll(file, bytes); }) == ERROR_SUCCESS;
  }

  std::optional<std::string> readFile(const std::string& path) override {
    win32::Handle file(CreateFileW(win32::wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
      if (got == 0) break;
      bytes.append(buffer, got);
    }
    return bytes;
  }

  bool copyFile(const std::string& source, const std::string& target) override {
    return copyFileTelling(source, target) == CopyFailure::kNone;
  }

  CopyFailure copyFileTelling(const std::string& source, const std::string& target) override {
    // Our own copy rather than CopyFileW: the new file is created under a
    // name of our own, never through a link, and flushed before the rename.
    // It also takes no read-only attribute from the source, which would make
    // the next replacement of the target fail.
    win32::Handle in(CreateFileW(win32::wide(source).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // A folder opens only with backup semantics. A source held without
    // sharing is in use; one that cannot be read otherwise is no fault of
    // the place written to.
    if (!in.valid()) {
      DWORD error = lastFailure();
      return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
                 ? CopyFailure::kInUse
                 : CopyFailure::kOther;
    }
    return copyFailureOf(replaceFile(win32::wide(target), [&in](HANDLE out) {
      std::string buffer(64 * 1024, '\0');
      for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
          return false;
        if (got == 0) return true;
        if (!writeAll(out, std::string_view(buffer.data(), got))) return false;
      }
    }));
  }

  bool linkFile(const std::string& existing, const std::string& target) override {
    std::wstring from = win32::wide(existing);
    std::wstring to = win32::wide(target);
    DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return false;
    // CreateHardLinkW makes a new name or fails on any that exists; a name
    // of our own is tried again when taken.
    std::wstring temporary;
    bool linked = false;
    for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
      temporary = besideTarget(to, ".norra-link");
      linked = CreateHardLinkW(temporary.c_str(), from.c_str(), nullptr) != 0;
      if (!linked && GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
        return false;
    }
    if (!linked) return false;
    bool moved = MoveFileExW(temporary.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    // Where both names are links of one file already, the move may leave
    // the temporary name in place (as rename() does under Wine): it goes
    // either way.
    DeleteFileW(temporary.c_str());
    return moved;
  }

  bool deleteDirectoryTree(const std::string& path) override {
    std::wstring folder = win32::wide(path);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return false;
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return false;
    return deleteTree(folder) && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
  }

  bool passesThroughLink(const std::string& base, const std::string& path) override {
    std::wstring folder = folderForm(base);
    std::wstring full = folderForm(path);
    if (folder.empty()) return true;
    // Windows names match without regard to letter case.
    auto sameText = [](const std::wstring& a, const std::wstring& b) {
      return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
    };
    if (sameText(full, folder)) return false;
    if (full.size() <= folder.size() + 1 || full[folder.size()] != L'\\' ||
        !sameText(full.substr(0, folder.size()), folder)) {
      return true;
    }
    std::wstring current = folder;
    std::size_t start = folder.size() + 1;
    while (start <= full.size()) {
      std::size_t end = full.find(L'\\', start);
      if (end == std::wstring::npos) end = full.size();
      std::wstring part = full.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == L".") continue;
      if (part == L"..") return true;
      current += L"\\" + part;
      DWORD attributes = GetFileAttributesW(current.c_str());
      // What does not exist holds no link, and nor does anything below it.
      if (attributes == INVALID_FILE_ATTRIBUTES) return !isMissing(GetLastError());
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    }
    return false;
  }

 private:
  // Deletes everything below `folder`, then the folder. Links (reparse
  // points) are removed themselves, never followed.
  static bool deleteTree(const std::wstring& folder) {
    bool ok = true;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring full = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
          SetFileAttributesW(full.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
        }
        bool directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (directory && !link) {
          ok = deleteTree(full) && ok;
        } else if (directory) {
          ok = RemoveDirectoryW(full.c_str()) != 0 && ok;
        } else {
          ok = DeleteFileW(full.c_str()) != 0 && ok;
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    return RemoveDirectoryW(folder.c_str()) != 0 && ok;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeSystemFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace norra::platform
