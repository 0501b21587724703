// Test tool that reads an executable's resources the way Windows does and
// prints them in UTF-8, one fact a line:
//   fixed version: 1.51.0.0              (VS_FIXEDFILEINFO)
//   ProductName: ...                     (each string of the first translation)
//   icon 1: 16x16 32x32 48x48            (the images of icon group 1)
//   manifest: ...                        (resource 1 of type RT_MANIFEST, as it is)
// usage: read-resources EXE
// Exit code 1 when the file has no version information.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>
#include "utf8_text.h"

namespace {

using norra::testing::toUtf8;

#pragma pack(push, 2)
// An icon group's entries as they lie in the resource.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitsPerPixel;
  // The image's size in bytes; id names the RT_ICON resource that holds the image.
  DWORD bytes;
  WORD id;
};
// Precedes count GroupIconEntry records; pack(2) makes the header 6 bytes and each entry 14 with
// no padding, so header + 1 lands on the first entry.
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
#pragma pack(pop)

// Returns false only when the file has no version block or it cannot be read; a missing fixed part
// or translation table still returns true.
bool printVersion(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return false;
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return false;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    // Each 32-bit half holds two 16-bit parts, high word first: high 0x00010033 with low 0 prints
    // 1.51.0.0.
    auto quad = [](DWORD high, DWORD low) {
      return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
             std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
    };
    std::printf("fixed version: %s\n",
                quad(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
    std::printf("fixed product version: %s\n",
                quad(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
  }
  struct Translation {
    WORD language;
    WORD codePage;
  }* translations = nullptr;
  // Only the first translation is used; a table shorter than one entry ends the output after the
  // fixed versions.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return true;
  }
  wchar_t block[64];
  // Language and code page become eight hex digits; language 0x0804 with code page 1200 (0x04b0)
  // gives the block 080404b0.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translations->language,
           translations->codePage);
  std::printf("translation: %04x %u\n", translations->language, translations->codePage);
  for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileDescription", L"FileVersion",
                              L"InternalName", L"OriginalFilename"}) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    std::wstring query = std::wstring(block) + name;
    // A name the block lacks is skipped without a line.
    if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) &&
        value) {
      std::printf("%s: %s\n", toUtf8(name).c_str(), toUtf8(value).c_str());
    }
  }
  return true;
}

void printIconsAndManifest(const std::wstring& path) {
  // These flags map the file for its resources without running any of its code.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON)) {
    auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(module, found)));
    DWORD size = SizeofResource(module, found);
    // Checks that all count entries lie inside the resource before any is read.
    if (header && size >= sizeof *header &&
        size >= sizeof *header + header->count * sizeof(GroupIconEntry)) {
      auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
      std::printf("icon 1:");
      for (WORD i = 0; i < header->count; ++i) {
        // A width of 0 stands for 256; every image must exist as an icon.
        int width = entries[i].width ? entries[i].width : 256;
        int height = entries[i].height ? entries[i].height : 256;
        bool present = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON) != nullptr;
        std::printf(" %dx%d%s", width, height, present ? "" : "(missing)");
      }
      std::printf("\n");
    }
  }
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    if (text) {
      // Takes the manifest by its resource size rather than up to a zero byte.
      std::string manifest(text, SizeofResource(module, found));
      // After each insert, at moves onto the inserted prefix, which holds no line feed, so every
      // line gets exactly one prefix; a trailing line feed leaves a bare prefix.
      for (std::size_t at = 0; (at = manifest.find('\n', at)) != std::string::npos; ++at) {
        manifest.insert(at + 1, "manifest: ");
      }
      std::printf("manifest: %s\n", manifest.c_str());
    }
  }
  FreeLibrary(module);
}

}  // namespace

int main() {
  int count = 0;
  // The program's own name comes first, so exactly one argument gives a size of 2; the strings are
  // copied before LocalFree releases the array.
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments(list, list + count);
  LocalFree(list);
  if (arguments.size() != 2) {
    std::fprintf(stderr, "usage: read-resources EXE\n");
    // Exit code 2 marks wrong usage; 1 is kept for a file without version information.
    return 2;
  }
  if (!printVersion(arguments[1])) {
    std::fprintf(stderr, "read-resources: no version information\n");
    return 1;
  }
  printIconsAndManifest(arguments[1]);
  return 0;
}
