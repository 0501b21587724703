// Registry values that only Windows tools create: other types, expandable
// texts, texts stored without their NUL. Written here with the API itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>

#include "platform/registry.h"
#include "platform/win32/wide.h"
#include "registry_sandbox.h"

namespace norra::platform {
namespace {

// Writes a value of any type and byte length straight through the Win32 API, bypassing the
// registry wrapper under test. RegSetKeyValueW creates the key when it does not exist yet.
// ASSERT_EQ here only returns from this helper, so a failed write does not stop the calling test.
void setRaw(const std::string& key, const wchar_t* name, DWORD type, const void* data,
            DWORD bytes) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, win32::wide(key).c_str(), name, type, data, bytes),
            ERROR_SUCCESS);
}

// readText must give an empty string for every type other than text, even where the bytes, like
// "C:\x" stored as binary, would read as a path.
TEST(Win32Registry, ReadsOnlyTextTypes) {
  testing::RegistrySandbox sandbox;
  std::string key = sandbox.keyRoot() + "\\Install";
  DWORD number = 16;
  // Two NUL-ended strings plus the array's own final NUL, which is the list end a multi-string
  // needs; sizeof counts all of them.
  const wchar_t multi[] = L"C:\\a\0C:\\b\0";
  setRaw(key, L"Number", REG_DWORD, &number, sizeof number);
  setRaw(key, L"Binary", REG_BINARY, "C:\\x", 4);
  setRaw(key, L"Multi", REG_MULTI_SZ, multi, sizeof multi);
  auto registry = makeSystemRegistry();
  EXPECT_EQ(registry->readText(key, "Number"), "");
  EXPECT_EQ(registry->readText(key, "Binary"), "");
  EXPECT_EQ(registry->readText(key, "Multi"), "");
}

TEST(Win32Registry, ExpandsExpandableText) {
  testing::RegistrySandbox sandbox;
  std::string key = sandbox.keyRoot() + "\\Install";
  // The variable is set in this process only, so the expansion done while reading sees it; its
  // non-ASCII value checks that expansion and conversion back to narrow text keep those
  // characters.
  ASSERT_TRUE(SetEnvironmentVariableW(L"NORRA_TEST_ROOT", L"D:\\开发"));
  const wchar_t text[] = L"%NORRA_TEST_ROOT%\\lib\\";
  setRaw(key, L"Path", REG_EXPAND_SZ, text, sizeof text);
  EXPECT_EQ(makeSystemRegistry()->readText(key, "Path"), "D:\\开发\\lib\\");
  // Passing nullptr removes the variable so later tests in the same process do not see it.
  SetEnvironmentVariableW(L"NORRA_TEST_ROOT", nullptr);
}

TEST(Win32Registry, TextStoredWithoutItsNulEndsAtItsLength) {
  testing::RegistrySandbox sandbox;
  std::string key = sandbox.keyRoot() + "\\Install";
  const wchar_t text[] = L"C:\\IDE\\lib\\";
  // The byte count leaves out the terminator, so the stored value ends in a backslash with no NUL
  // after it; the reader must stop at the stored length and not read past it.
  setRaw(key, L"Path", REG_SZ, text, static_cast<DWORD>(std::wcslen(text) * sizeof(wchar_t)));
  // Here the stored bytes hold a NUL before their end: the reader must stop at that first NUL and
  // drop "junk".
  const wchar_t early[] = L"C:\\A\0junk";
  setRaw(key, L"Early", REG_SZ, early, sizeof early);
  auto registry = makeSystemRegistry();
  EXPECT_EQ(registry->readText(key, "Path"), "C:\\IDE\\lib\\");
  EXPECT_EQ(registry->readText(key, "Early"), "C:\\A");
}

TEST(Win32Registry, WritesPlainText) {
  testing::RegistrySandbox sandbox;
  std::string key = sandbox.keyRoot() + "\\Install";
  // writeText must store a plain REG_SZ, not an expandable type, and the raw read must give back
  // the same characters.
  ASSERT_TRUE(makeSystemRegistry()->writeText(key, "Path", "C:\\中\\lib\\"));
  DWORD type = 0;
  wchar_t buffer[64] = {};
  // Passed in as the buffer's capacity in bytes; RegGetValueW overwrites it with the bytes it
  // wrote. RRF_RT_ANY accepts any type so the test can check the type itself.
  DWORD bytes = sizeof buffer;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, win32::wide(key).c_str(), L"Path", RRF_RT_ANY, &type,
                         buffer, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(buffer), L"C:\\中\\lib\\");
}

}  // namespace
}  // namespace norra::platform
