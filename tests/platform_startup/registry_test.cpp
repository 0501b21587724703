// The per-user registry's text values, run against whichever store the build
// has: HKEY_CURRENT_USER under Wine, the per-user file on Linux. Each test
// works under a key path of its own that no earlier run has used.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "registry_sandbox.h"

namespace norra::platform {
namespace {

// A missing key or value reads as empty text rather than as a failure.
TEST(UserRegistry, AbsentKeyOrValueReadsEmpty) {
  testing::RegistrySandbox sandbox;
  auto registry = makeSystemRegistry();
  std::string key = sandbox.keyRoot() + "\\Kodo\\Install";
  EXPECT_EQ(registry->readText(key, "Path"), "") << "no key at all";
  ASSERT_TRUE(registry->writeText(key, "Other", "x"));
  EXPECT_EQ(registry->readText(key, "Path"), "") << "key present, value absent";
  // The value was written to Kodo\Install, so its parent Kodo must not report it.
  EXPECT_EQ(registry->readText(sandbox.keyRoot() + "\\Kodo", "Other"), "")
      << "a value belongs to its own key, not to the key's parent";
}

struct RoundTrip {
  const char* name;
  std::string value;
};

// The cases cover text a store could change on its way through: a trailing backslash, a multibyte
// character, empty text, surrounding spaces and quotes, section and name syntax, a tab, and text
// of more than 5000 bytes.
const RoundTrip kRoundTrips[] = {
    {"Chinese path with a trailing backslash", "C:\\Norra开发环境\\lib\\"},
    {"GBK character whose second byte is a backslash", "D:\\誠\\lib\\"},
    {"empty text", ""},
    {"surrounding spaces kept", "  C:\\IDE\\lib\\  "},
    {"surrounding quotes kept", "\"C:\\Program Files\\IDE\\lib\\\""},
    {"a lone quote", "'"},
    {"section and key syntax inside the value", "[Install]\tPath=C:\\x"},
    {"long text", std::string(5000, 'a') + "中"},
};

TEST(UserRegistry, WrittenTextReadsBackByteForByte) {
  testing::RegistrySandbox sandbox;
  auto registry = makeSystemRegistry();
  std::string key = sandbox.keyRoot() + "\\Kodo\\Install";
  // Every case rewrites the same value, so each write also overwrites the previous case's text.
  for (const RoundTrip& c : kRoundTrips) {
    ASSERT_TRUE(registry->writeText(key, "Path", c.value)) << c.name;
    EXPECT_EQ(registry->readText(key, "Path"), c.value) << c.name;
    // A fresh registry object reads the stored value, not a remembered one.
    EXPECT_EQ(makeSystemRegistry()->readText(key, "Path"), c.value) << c.name;
  }
}

TEST(UserRegistry, OverwriteKeepsOtherValuesAndKeys) {
  testing::RegistrySandbox sandbox;
  auto registry = makeSystemRegistry();
  std::string install = sandbox.keyRoot() + "\\Kodo\\Install";
  std::string other = sandbox.keyRoot() + "\\Kodo\\Other";
  ASSERT_TRUE(registry->writeText(install, "Path", "C:\\Old\\lib\\"));
  ASSERT_TRUE(registry->writeText(install, "Version", "5.0"));
  ASSERT_TRUE(registry->writeText(other, "Path", "C:\\Elsewhere\\"));

  // Only Path under Install changes; the Version value beside it and the other key's Path must
  // stay as they were.
  ASSERT_TRUE(registry->writeText(install, "Path", "C:\\新目录\\lib\\"));

  EXPECT_EQ(registry->readText(install, "Path"), "C:\\新目录\\lib\\");
  EXPECT_EQ(registry->readText(install, "Version"), "5.0");
  EXPECT_EQ(registry->readText(other, "Path"), "C:\\Elsewhere\\");
}

TEST(UserRegistry, NamesIgnoreAsciiCase) {
  testing::RegistrySandbox sandbox;
  auto registry = makeSystemRegistry();
  std::string key = sandbox.keyRoot() + "\\Quillon\\Kodo\\Install";
  std::string upperKey = sandbox.keyRoot() + "\\QUILLON\\KODO\\INSTALL";
  ASSERT_TRUE(registry->writeText(key, "Path", "C:\\IDE\\lib\\"));
  EXPECT_EQ(registry->readText(key, "PATH"), "C:\\IDE\\lib\\");
  EXPECT_EQ(registry->readText(upperKey, "path"), "C:\\IDE\\lib\\");

  // Writing under another spelling replaces the one value instead of adding
  // a second one beside it.
  ASSERT_TRUE(registry->writeText(upperKey, "PATH", "D:\\IDE\\lib\\"));
  // Reading back under the original spelling shows that there is one value, not two.
  EXPECT_EQ(registry->readText(key, "Path"), "D:\\IDE\\lib\\");
}

TEST(UserRegistry, RefusesTextHoldingNul) {
  testing::RegistrySandbox sandbox;
  auto registry = makeSystemRegistry();
  std::string key = sandbox.keyRoot() + "\\Install";
  ASSERT_TRUE(registry->writeText(key, "Path", "C:\\IDE\\lib\\"));
  // The length argument keeps the embedded NUL: "C:\A", NUL, "B\" makes 7 bytes, which the bare
  // literal would cut to 4.
  EXPECT_FALSE(registry->writeText(key, "Path", std::string("C:\\A\0B\\", 7)));
  EXPECT_EQ(registry->readText(key, "Path"), "C:\\IDE\\lib\\") << "the old value stays";
  // The name "Pa\0th" is 5 bytes; a write cut at the NUL would store a value under "Pa", which the
  // next line rules out.
  EXPECT_FALSE(registry->writeText(key, std::string("Pa\0th", 5), "x"));
  EXPECT_EQ(registry->readText(key, "Pa"), "") << "a NUL in the name must not cut it short";
}

}  // namespace
}  // namespace norra::platform
