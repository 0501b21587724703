// Test tool for the Windows program: waits up to 60 s for a top-level window
// of the given class to appear, then posts it WM_CLOSE, the message the title
// bar's close button sends. Exit code 0 once the message is posted, 1 when no
// such window appeared in time.
//   close-window.exe CLASS
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close-window.exe CLASS\n");
    return 2;
  }
  std::string name = argv[1];
  std::wstring className(name.begin(), name.end());  // class names are ASCII
  for (int waited = 0; waited < 60000; waited += 100) {
    HWND window = FindWindowW(className.c_str(), nullptr);
    if (window && IsWindowVisible(window)) {
      wchar_t caption[256] = {};
      GetWindowTextW(window, caption, 256);
      // Report the caption in UTF-8 so the test can check it.
      char utf8[1024] = {};
      WideCharToMultiByte(CP_UTF8, 0, caption, -1, utf8, sizeof utf8, nullptr, nullptr);
      std::printf("caption: %s\n", utf8);
      std::fflush(stdout);
      return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "no window of class %s appeared\n", argv[1]);
  return 1;
}
