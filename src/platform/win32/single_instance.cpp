#include "platform/single_instance.h"

#include <windows.h>

#include "platform/win32/handle.h"
#include "platform/win32/wide.h"

namespace norra::platform {
namespace {

class EventGuard final : public InstanceGuard {
 public:
  explicit EventGuard(win32::Handle event) : event_(std::move(event)) {}

 private:
  // The named event lives while any handle to it is open; ours closes here
  // or when the process dies, and the name is free again.
  win32::Handle event_;
};

class FileGuard final : public InstanceGuard {
 public:
  explicit FileGuard(win32::Handle file) : file_(std::move(file)) {}

 private:
  // Held open without sharing; closing it deletes the file.
  win32::Handle file_;
};

InstanceClaim anotherInstance() {
  InstanceClaim claim;
  claim.result = InstanceClaimResult::kAnotherInstanceRuns;
  return claim;
}

}  // namespace

InstanceClaim claimSingleInstance(const std::string& name) {
  // An empty name would create an unnamed event, which every caller gets.
  if (name.empty()) return InstanceClaim::unavailable("single-instance guard: the name is empty");
  std::wstring wideName = win32::wide(name);

  win32::Handle existing(OpenEventW(EVENT_ALL_ACCESS, FALSE, wideName.c_str()));
  if (existing.valid()) return anotherInstance();
  // The event exists but belongs to someone we may not open (an elevated
  // copy in the same session): that is still another instance.
  if (GetLastError() == ERROR_ACCESS_DENIED) return anotherInstance();

  SetLastError(ERROR_SUCCESS);
  win32::Handle created(
      CreateEventW(nullptr, FALSE /* auto-reset */, FALSE /* not signalled */, wideName.c_str()));
  DWORD error = GetLastError();
  if (!created.valid()) {
    if (error == ERROR_ACCESS_DENIED) return anotherInstance();
    // ERROR_INVALID_HANDLE: the name belongs to a mutex, a semaphore...
    return InstanceClaim::unavailable("single-instance guard: CreateEventW failed with error " +
                                      std::to_string(error));
  }
  // Another copy created the event between our open and our create: the
  // create then opens its event, and it, not we, holds the name.
  if (error == ERROR_ALREADY_EXISTS) return anotherInstance();

  InstanceClaim claim;
  claim.result = InstanceClaimResult::kClaimed;
  claim.guard = std::make_unique<EventGuard>(std::move(created));
  return claim;
}

InstanceClaim claimLockFile(const std::string& lockFile) {
  // No sharing at all: while we hold the file, every other open of it fails
  // with a sharing violation, whoever asks. The file goes when our handle
  // closes, the process's end included; a reparse point planted under the
  // name is opened itself, never followed.
  win32::Handle file(CreateFileW(
      win32::wide(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return anotherInstance();
    return InstanceClaim::unavailable("run-folder lock: CreateFileW failed with error " +
                                      std::to_string(error));
  }
  InstanceClaim claim;
  claim.result = InstanceClaimResult::kClaimed;
  claim.guard = std::make_unique<FileGuard>(std::move(file));
  return claim;
}

}  // namespace norra::platform
