#include "shell/fatal_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace norra::shell {
namespace {

// The death tests run the failing code in a child process; what the handler
// prints there is what the parent checks.
void registerPrintingHandler() {
  registerProcessFatalErrorHandler([](const std::string& text) {
    std::fprintf(stderr, "fatal handler: %s\n", text.c_str());
    std::fflush(stderr);
  });
}

TEST(FatalErrorsDeathTest, AnUncaughtExceptionReachesTheHandlerWithItsText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        registerPrintingHandler();
        std::thread([] { throw std::runtime_error("disk on fire"); }).join();
      },
      "fatal handler: disk on fire");
}

TEST(FatalErrors, CurrentExceptionTextNamesTheException) {
  try {
    throw std::logic_error("bad state");
  } catch (...) {
    EXPECT_EQ(currentExceptionText(), "bad state");
  }
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(currentExceptionText(), "unknown exception");
  }
  EXPECT_EQ(currentExceptionText(), "std::terminate");
}

}  // namespace
}  // namespace norra::shell
