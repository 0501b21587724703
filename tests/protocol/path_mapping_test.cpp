#include "protocol/path_mapping.h"

#include <gtest/gtest.h>

#include "support/recording_messages.h"
#include "support/temp_dir.h"

namespace norra::protocol {
namespace {

class PathMappingTest : public ::testing::Test {
 protected:
  std::string lastMessage() const {
    return messages.shown.empty() ? "" : messages.shown.back().text;
  }

  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::makeSystemFileSystem();
  testing::RecordingMessages messages;
  PathMappingContext context{"http://mirror.example/norra/", dir.local("store") + "\\",
                             dir.local("run"), *files, messages};
};

TEST_F(PathMappingTest, MapsAddressesToStoredAndInstalledCopies) {
  const char* full = "http://mirror.example/norra/file/lib/5.1/sub/a.dll";
  EXPECT_EQ(storeRelativePath(context, full), "5.1\\sub\\a.dll");
  EXPECT_EQ(installRelativePath(context, full), "sub\\a.dll");
  // The site address is removed whatever its letter case; a relative address
  // maps the same way.
  EXPECT_EQ(installRelativePath(context, "HTTP://Mirror.Example/norra/file/lib/v/a.dll"), "a.dll");
  EXPECT_EQ(installRelativePath(context, "x/lib/y/z.dll"), "z.dll");  // second part "lib"
  EXPECT_EQ(libUpdataPath(context, "file/lib/5.1/sub/a.dll"),
            context.runDir + "\\kodoLibUpdata\\5.1\\sub\\a.dll");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PathMappingTest, RefusesAddressesOfTheWrongShape) {
  // Three parts leave no install-relative path; neither "file" first nor
  // "lib" second is not a download address.
  for (const char* address : {"file/lib/a.dll", "data/x/y/z.txt"}) {
    messages.shown.clear();
    EXPECT_EQ(installRelativePath(context, address), "") << address;
    ASSERT_EQ(messages.shown.size(), 1u) << address;
    EXPECT_EQ(messages.shown[0].text, "传输文件格式错误！");
    EXPECT_EQ(messages.shown[0].caption, "错误");
    EXPECT_EQ(messages.shown[0].style, 16);
  }
}

// Addresses a hostile or broken server could send, each of which would
// otherwise lead a later step outside the storage folder or the installation.
const char* const kHostileAddresses[] = {
    "file/lib/v/../../../evil.dll",           // climbing out
    "file/lib/v/..\\..\\evil.dll",            // climbing out with backslashes
    "file/lib/../x/y.dll",                    // ".." in the edition place
    "file/lib/v/./a.dll",                     // "." as a part
    "file/lib/v//a.dll",                      // an empty part in the middle
    "/file/lib/v/a.dll",                      // a leading separator
    "\\file\\lib\\v\\a.dll",                  // a leading backslash
    "file/lib/v/C:/Windows/evil.dll",         // a drive
    "file/lib/v/a.dll:stream",                // a colon (alternate stream)
    "http://other.example/file/lib/v/a.dll",  // another host: its "http:" stays
    "file/lib/v/a\x01.dll",                   // a control character
    "file/lib/v/\x81/../../evil.dll",         // a broken GBK lead byte before "/"
};

TEST_F(PathMappingTest, RefusesAddressesThatCouldLeaveTheirFolder) {
  for (const char* address : kHostileAddresses) {
    messages.shown.clear();
    EXPECT_EQ(installRelativePath(context, address), "") << address;
    EXPECT_EQ(storeRelativePath(context, address), "") << address;
    EXPECT_EQ(libUpdataPath(context, address), "") << address;
    EXPECT_EQ(messages.shown.size(), 3u) << address;
    EXPECT_EQ(lastMessage(), "传输文件格式错误！") << address;
  }
}

// Names Windows treats specially: a device instead of a file, or a name it
// silently shortens. Each row must be refused; the right-hand column are
// near misses that are ordinary files and must pass.
struct SpecialName {
  const char* refused;
  const char* accepted;
};
const SpecialName kSpecialNames[] = {
    {"file/lib/v/CON", "file/lib/v/CONS"},                // the console
    {"file/lib/v/con.txt", "file/lib/v/icon.txt"},        // any case, any extension
    {"file/lib/v/Nul.tar.gz", "file/lib/v/null.gz"},      // extension after the first dot
    {"file/lib/v/PRN/a.dll", "file/lib/v/PRN1/a.dll"},    // a folder part too
    {"file/lib/v/aux .dll", "file/lib/v/aux_.dll"},       // spaces before the extension
    {"file/lib/v/COM1.dll", "file/lib/v/COM0.dll"},       // COM1 to COM9 only
    {"file/lib/v/lpt9", "file/lib/v/lpt10"},              // LPT1 to LPT9 only
    {"file/lib/v/CONIN$", "file/lib/v/CONIN"},            // console input
    {"file/lib/v/conout$.log", "file/lib/v/conout.log"},  // console output
    {"file/lib/v/a.dll.", "file/lib/v/a.dll"},            // a final dot is dropped
    {"file/lib/v/a.dll ", "file/lib/v/a b.dll"},          // so is a final space
    {"file/lib/v/sub./a.dll", "file/lib/v/.sub/a.dll"},   // in a folder part too
    {"file/lib/v ./a.dll", "file/lib/v.1/a.dll"},         // in the edition folder
};

TEST_F(PathMappingTest, RefusesNamesWindowsTreatsSpecially) {
  for (const SpecialName& name : kSpecialNames) {
    EXPECT_FALSE(isSafeRelativeAddress(name.refused)) << name.refused;
    EXPECT_TRUE(isSafeRelativeAddress(name.accepted)) << name.accepted;
    messages.shown.clear();
    EXPECT_EQ(storeRelativePath(context, name.refused), "") << name.refused;
    EXPECT_EQ(lastMessage(), "传输文件格式错误！") << name.refused;
    EXPECT_NE(storeRelativePath(context, name.accepted), "") << name.accepted;
  }
}

TEST_F(PathMappingTest, CreatesStorageFoldersOnDemand) {
  ASSERT_TRUE(files->createDirectoryPath(context.storeFolder));
  std::string deepest =
      makeStoreDirectories(context, "http://mirror.example/norra/file/lib/5.1/sub/");
  EXPECT_EQ(deepest, context.storeFolder + "5.1\\sub\\");
  EXPECT_EQ(files->attributesOf(deepest), platform::attributes::kDirectory);
  // Two parts: the storage folder itself.
  EXPECT_EQ(makeStoreDirectories(context, "file/lib/"), context.storeFolder);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PathMappingTest, StorageFoldersStayInsideTheStorageFolder) {
  ASSERT_TRUE(files->createDirectoryPath(context.storeFolder));
  for (const char* address :
       {"file/lib/../../", "file/lib/v/..\\..\\", "file/lib/C:/x/", "/file/lib/v/"}) {
    messages.shown.clear();
    EXPECT_EQ(makeStoreDirectories(context, address), "") << address;
    EXPECT_EQ(lastMessage(), "传输文件格式错误！") << address;
  }
  EXPECT_FALSE(files->exists(dir.local("x")));
  // The folders made are the parts the check read: once "/" is "\", a lead
  // byte before "//" pairs with the first one, and no folder without a name
  // is asked for (found by fuzz/path_mapping).
  messages.shown.clear();
  EXPECT_EQ(makeStoreDirectories(context, "file/l\xCF//"), context.storeFolder);
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PathMappingTest, AFileInTheWayOfAStorageFolderIsReported) {
  ASSERT_TRUE(files->createDirectoryPath(context.storeFolder));
  ASSERT_TRUE(files->writeFile(context.storeFolder + "5.1", "not a folder"));
  EXPECT_EQ(makeStoreDirectories(context, "file/lib/5.1/sub/"), "");
  EXPECT_EQ(lastMessage(), "创建目录失败！");
}

}  // namespace
}  // namespace norra::protocol
