#include "platform/fatal_error.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace norra::platform {
namespace {

// The unhandled-exception filter is one per process, so its handler is too.
UnhandledErrorHandler& installedHandler() {
  static UnhandledErrorHandler handler;
  return handler;
}

std::atomic<bool> filterEntered{false};

std::string hex(std::uintptr_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0xF];
  return text;
}

// "exception 0xC0000005 at 0x00401A2B (access violation writing 0x00000000)"
std::string describe(const EXCEPTION_RECORD& record) {
  constexpr int kAddressDigits = sizeof(void*) * 2;
  std::string text = "exception " + hex(record.ExceptionCode, 8) + " at " +
                     hex(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress), kAddressDigits);
  // For an access violation the first parameter says read (0), write (1) or
  // execute (8), the second the address touched.
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    ULONG_PTR kind = record.ExceptionInformation[0];
    text += kind == 0   ? " (access violation reading "
            : kind == 1 ? " (access violation writing "
                        : " (access violation executing ";
    text += hex(record.ExceptionInformation[1], kAddressDigits) + ")";
  }
  return text;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
  // A fault inside the handler comes back here; the process then just ends.
  if (filterEntered.exchange(true)) return EXCEPTION_EXECUTE_HANDLER;
  UnhandledErrorHandler& handler = installedHandler();
  if (handler) {
    handler(pointers != nullptr && pointers->ExceptionRecord != nullptr
                ? describe(*pointers->ExceptionRecord)
                : std::string("unhandled exception"));
  }
  // Ends the process with the exception's code, without the system's crash
  // dialog.
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installUnhandledErrorFilter(UnhandledErrorHandler handler) {
  installedHandler() = std::move(handler);
  SetUnhandledExceptionFilter(installedHandler() ? &onUnhandledException : nullptr);
}

}  // namespace norra::platform
