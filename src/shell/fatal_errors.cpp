#include "shell/fatal_errors.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/fatal_error.h"

namespace norra::shell {
namespace {

// The handler lives for the process: std::set_terminate takes a plain
// function, which can only reach it through a global. Guarded so that two
// failing threads do not run it at once.
std::mutex handlerMutex;
std::function<void(const std::string&)>& installedHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}
std::atomic<bool> handling{false};

void runHandlerOnce(const std::string& text) {
  if (handling.exchange(true)) return;  // a second error while handling the first
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    handler = installedHandler();
  }
  if (handler) handler(text);
}

[[noreturn]] void onTerminate() {
  runHandlerOnce(currentExceptionText());
  std::abort();
}

}  // namespace

std::string currentExceptionText() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "std::terminate";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

void registerProcessFatalErrorHandler(std::function<void(const std::string&)> handler) {
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    installedHandler() = std::move(handler);
  }
  std::set_terminate(onTerminate);
  platform::installUnhandledErrorFilter([](const std::string& text) { runHandlerOnce(text); });
}

}  // namespace norra::shell
