#include "platform/mapped_file.h"

#include <windows.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

class Win32MappedFile final : public MappedFile {
 public:
  Win32MappedFile(void* view, std::uint64_t size) : view_(view), size_(size) {}
  ~Win32MappedFile() override {
    if (size_ > 0) UnmapViewOfFile(view_);
  }
  char* data() override { return static_cast<char*>(view_); }
  std::uint64_t size() const override { return size_; }

 private:
  void* view_;
  std::uint64_t size_;
};

// Maps the first `size` bytes of an open file, growing it to that size. The
// mapping object handle may be closed once the view exists: the view keeps
// the section alive.
std::unique_ptr<MappedFile> mapWhole(HANDLE file, std::uint64_t size) {
  static char empty = 0;
  if (size == 0) return std::make_unique<Win32MappedFile>(&empty, 0);
  // A 32-bit process cannot view more than its address space; refuse what
  // SIZE_T cannot even express before asking the system.
  if (size > static_cast<std::uint64_t>(static_cast<SIZE_T>(-1))) return nullptr;
  win32::Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE,
                                           static_cast<DWORD>(size >> 32),
                                           static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr));
  if (!mapping.valid()) return nullptr;
  void* view = MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  if (view == nullptr) return nullptr;
  return std::make_unique<Win32MappedFile>(view, size);
}

}  // namespace

std::unique_ptr<MappedFile> createMappedFile(const std::string& localPath, std::uint64_t size) {
  std::wstring path = win32::wide(localPath);
  std::unique_ptr<MappedFile> mapped;
  {
    win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return nullptr;
    mapped = mapWhole(file.get(), size);
  }
  if (!mapped) DeleteFileW(path.c_str());
  return mapped;
}

std::unique_ptr<MappedFile> openMappedFile(const std::string& localPath, std::uint64_t size) {
  win32::Handle file(CreateFileW(win32::wide(localPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return nullptr;
  return mapWhole(file.get(), size);
}

}  // namespace norra::platform
