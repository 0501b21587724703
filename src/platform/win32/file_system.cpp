#include "platform/file_system.h"

#include <windows.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

bool writeAll(HANDLE file, const std::string& bytes) {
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
    std::wstring target = win32::wide(path);
    std::wstring temporary = target + L".norra-tmp";
    {
      win32::Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file.valid()) return false;
      if (!writeAll(file.get(), bytes) || !FlushFileBuffers(file.get())) {
        file.reset();
        DeleteFileW(temporary.c_str());
        return false;
      }
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(temporary.c_str());
      return false;
    }
    return true;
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
    std::wstring from = win32::wide(source);
    std::wstring to = win32::wide(target);
    std::wstring temporary = to + L".norra-tmp";
    // CopyFileW writes the whole file under the temporary name first; only
    // the rename makes it the target, so the target is never half written.
    if (!CopyFileW(from.c_str(), temporary.c_str(), FALSE)) {
      DeleteFileW(temporary.c_str());
      return false;
    }
    // A copied read-only source would make the temporary file read-only, and
    // the next replacement of the target would fail.
    DWORD copied = GetFileAttributesW(temporary.c_str());
    if (copied != INVALID_FILE_ATTRIBUTES && (copied & FILE_ATTRIBUTE_READONLY) != 0) {
      SetFileAttributesW(temporary.c_str(), copied & ~FILE_ATTRIBUTE_READONLY);
    }
    // Fails while another program holds the target open without sharing;
    // the old target then stays whole.
    if (!MoveFileExW(temporary.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(temporary.c_str());
      return false;
    }
    return true;
  }

  bool linkFile(const std::string& existing, const std::string& target) override {
    std::wstring from = win32::wide(existing);
    std::wstring to = win32::wide(target);
    std::wstring temporary = to + L".norra-link";
    DWORD attributes = GetFileAttributesW(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return false;
    DeleteFileW(temporary.c_str());  // a leftover of an interrupted run
    if (!CreateHardLinkW(temporary.c_str(), from.c_str(), nullptr)) return false;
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
