// Where the Linux registry store lives and what its file cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace norra::platform {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Saves the old value before changing it; a null value unsets the variable, which lets a test
  // try the unset case.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object, as the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> previous_;
};

// Written in mixed case here, while the hand-written store below spells the section in lower case
// and is still found.
const char kKey[] = "Software\\Quillon\\Kodo\\Install";

// One registry object serves both settings, so it has to look the variable up on each call rather
// than remember the folder from its first call.
TEST(PosixRegistryLocation, FollowsXdgConfigHomeOnEveryCall) {
  testing::TempDir first;
  testing::TempDir second;
  auto registry = makeSystemRegistry();  // one object across both settings
  auto files = makeSystemFileSystem();
  {
    ScopedVariable config("XDG_CONFIG_HOME", first.native().c_str());
    // The value ends in a backslash and holds non-ASCII text, and the stored file must keep both
    // as written.
    ASSERT_TRUE(registry->writeText(kKey, "Path", "C:\\一\\lib\\"));
    std::optional<std::string> stored = files->readFile(first.local("norra\\registry.ini"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(stored->find("C:\\一\\lib\\"), std::string::npos) << *stored;
  }
  {
    ScopedVariable config("XDG_CONFIG_HOME", second.native().c_str());
    // A key that is absent from the second store reads as empty text, not as the first store's
    // value.
    EXPECT_EQ(registry->readText(kKey, "Path"), "") << "the second store is empty";
    ASSERT_TRUE(registry->writeText(kKey, "Path", "C:\\二\\lib\\"));
  }
  ScopedVariable config("XDG_CONFIG_HOME", first.native().c_str());
  // Back under the first folder the first value is still there, so the write under the second
  // folder did not touch the first store.
  EXPECT_EQ(registry->readText(kKey, "Path"), "C:\\一\\lib\\");
}

TEST(PosixRegistryLocation, UsesHomeConfigWhenXdgConfigHomeIsUnsetOrRelative) {
  testing::TempDir home;
  auto files = makeSystemFileSystem();
  ScopedVariable homeVariable("HOME", home.native().c_str());
  // The unset, relative and empty cases each fall back to $HOME/.config/norra/registry.ini; each
  // pass writes a value naming its own case, so it sees its own write and not an earlier one.
  for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config", ""}) {
    ScopedVariable config("XDG_CONFIG_HOME", xdg);
    std::string value = std::string("C:\\") + (xdg ? xdg : "unset") + "\\lib\\";
    ASSERT_TRUE(makeSystemRegistry()->writeText(kKey, "Path", value)) << value;
    std::optional<std::string> stored = files->readFile(home.local(".config\\norra\\registry.ini"));
    ASSERT_TRUE(stored.has_value()) << value;
    EXPECT_NE(stored->find(value), std::string::npos) << *stored;
  }
}

TEST(PosixRegistryLocation, AHandWrittenStoreIsRead) {
  // The store is an ordinary ini file; an unquoted value written by hand or
  // by an older tool is read like any private-profile value.
  testing::TempDir config;
  ScopedVariable variable("XDG_CONFIG_HOME", config.native().c_str());
  auto files = makeSystemFileSystem();
  ASSERT_TRUE(files->createDirectoryPath(config.local("norra")));
  // The section and name are in lower case with spaces around the equals sign and an unquoted
  // trailing backslash; the read must still match the key case-insensitively and trim the spaces.
  ASSERT_TRUE(files->writeFile(config.local("norra\\registry.ini"),
                               "[software\\quillon\\kodo\\install]\npath = C:\\IDE\\lib\\\n"));
  EXPECT_EQ(makeSystemRegistry()->readText(kKey, "Path"), "C:\\IDE\\lib\\");
}

struct Refused {
  const char* why;
  std::string key;
  std::string name;
  std::string value;
};

TEST(PosixRegistryLocation, RefusesWhatTheFileCannotHoldAndChangesNothing) {
  testing::TempDir config;
  ScopedVariable variable("XDG_CONFIG_HOME", config.native().c_str());
  auto registry = makeSystemRegistry();
  ASSERT_TRUE(registry->writeText(kKey, "Path", "kept"));
  // Each case is text that would change the file's structure or could not be read back intact: the
  // first would add an [Other] section with x=1, and the last is longer than a read can return.
  const Refused cases[] = {
      {"line break in the value", kKey, "Path", "C:\\a\r\n[Other]\r\nx=1"},
      {"equals sign in the name (it would end the name)", kKey, "Pa=th", "x"},
      {"closing bracket in the key path", "Software\\a]b", "Path", "x"},
      {"empty value name", kKey, "", "x"},
      {"empty key path", "", "Path", "x"},
      {"name with a leading space (the file trims it)", kKey, " Path", "x"},
      {"value longer than a read returns", kKey, "Path", std::string(10240, 'v')},
  };
  for (const Refused& c : cases) {
    EXPECT_FALSE(registry->writeText(c.key, c.name, c.value)) << c.why;
    // After each refusal the earlier value is unchanged, so a refused write must not rewrite or
    // half-write the file.
    EXPECT_EQ(registry->readText(kKey, "Path"), "kept") << c.why;
  }
  // Checks that the line breaks of the first case did not create a section named Other.
  EXPECT_EQ(registry->readText("Other", "x"), "") << "no section was smuggled in";
}

}  // namespace
}  // namespace norra::platform
