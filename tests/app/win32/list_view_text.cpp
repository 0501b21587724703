/*
 * Fetches a column title or a cell's text from a list view whose window belongs to another
 * process. RemoteBuffer opens that process and commits one block in it. listViewText writes an
 * LVCOLUMNW or LVITEMW at the start of the block and points the struct's text field further into
 * the same block. It then sends the message and copies the text back. The block is freed and the
 * process handle closed when listViewText returns.
 */
#include "list_view_text.h"

#include <commctrl.h>

namespace {

constexpr int kTextChars = 1024;

// A buffer in the program's memory, for list-view messages that carry a
// pointer.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND owner, std::size_t bytes) {
    DWORD process = 0;
    GetWindowThreadProcessId(owner, &process);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    // The block is allocated only when the process could be opened; usable() reports false if
    // either step failed.
    if (process_) at_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteBuffer(const RemoteBuffer&) = delete;
  RemoteBuffer& operator=(const RemoteBuffer&) = delete;

  bool usable() const { return at_ != nullptr; }
  char* at() const { return static_cast<char*>(at_); }
  bool write(const void* from, std::size_t bytes) {
    return WriteProcessMemory(process_, at_, from, bytes, nullptr) != 0;
  }
  bool read(std::size_t offset, void* to, std::size_t bytes) {
    return ReadProcessMemory(process_, at() + offset, to, bytes, nullptr) != 0;
  }

 private:
  HANDLE process_ = nullptr;
  void* at_ = nullptr;
};

}  // namespace

std::wstring listViewText(HWND list, int column, int row) {
  // The request struct sits at offset 0 and the text follows it, so one allocation serves both the
  // struct and its text.
  RemoteBuffer remote(list, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
  if (!remote.usable()) return {};
  const std::size_t textAt = sizeof(LVITEMW);
  auto* remoteText = reinterpret_cast<LPWSTR>(remote.at() + textAt);
  auto request = reinterpret_cast<LPARAM>(remote.at());
  bool asked = false;
  if (row < 0) {
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT;
    entry.pszText = remoteText;
    entry.cchTextMax = kTextChars;
    asked = remote.write(&entry, sizeof entry) && SendMessageW(list, LVM_GETCOLUMNW, column, request);
  } else {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = remoteText;
    item.cchTextMax = kTextChars;
    // LVM_GETITEMTEXTW returns the number of characters copied, so an empty cell (0) still counts
    // as answered.
    asked = remote.write(&item, sizeof item) &&
            SendMessageW(list, LVM_GETITEMTEXTW, row, request) >= 0;
  }
  wchar_t text[kTextChars] = {};
  // Reading one character less than the array leaves the last element zero, so the returned string
  // stays terminated even when the text fills the remote space.
  if (!asked || !remote.read(textAt, text, sizeof text - sizeof(wchar_t))) return {};
  return text;
}

