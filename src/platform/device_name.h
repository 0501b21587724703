#pragma once
// The names Windows opens as a device, not a file: a download, a storage
// folder or a packed file under such a name would vanish or block, so every
// name that comes from a server is checked against them.
#include <string>
#include <string_view>

namespace norra::platform {

/// True for CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ and
/// CONOUT$, in any letter case, whatever follows the first dot ("NUL.txt",
/// "con.tar.gz") and with spaces before it ignored ("AUX .dll").
inline bool isWindowsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace norra::platform
