// Names from outside become one path component by one rule: the contact
// store reads a picture under the name the peer-to-peer receiver wrote it,
// and no name leaves its folder.
#include <gtest/gtest.h>

#include "engine/brand/EngineTestSupport.h"
#include "engine/brand/UserFolders.h"
#include "p2p/session/DisplayPictureReceiver.h"
#include "platform/File.h"

namespace {

// Neither test expects each name to be accepted. The list mixes plain names with lone dots,
// separators of both kinds, an already escaped slash, a line break and UTF-8 bytes.
const char* const kHostileNames[] = {"anna", "a*b*", "../../etc/passwd", "..", ".", "", "a\\b c", ".hidden",
                                     "jos\xc3\xa9", "a/b", "%2F", "a\nb"};

TEST(UserFolders, PictureFileNamesAgreeWithThePictureReceiver) {
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    // Compares the two functions with each other, refusals included, so a change to either naming
    // rule alone fails here.
    EXPECT_EQ(DisplayPictureFileName(name), ContactPictureFileName(name));
  }
  EXPECT_EQ(DisplayPictureFileName("a*b"), "a@b.png");
  EXPECT_EQ(DisplayPictureFileName(".."), "");
}

TEST(UserFolders, EveryFolderStaysInsideTheProgramsFolder) {
  EngineTest::CDataFolderScope data;
  const std::string root = data.AppData();
  ASSERT_FALSE(root.empty());
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    std::string folder;
    const bool made = GetUserFolder(name, folder);
    // A folder must be made exactly when the name encodes to something.
    EXPECT_EQ(made, !UserNameToFileName(name).empty());
    if (!made) continue;
    // Equality with the direct parent also catches a name that became two nested folders.
    EXPECT_EQ(Zorv::Platform::FolderOf(folder), root);
    std::string sub;
    // The name begins with a dot, so no separator is stripped; the inner "/" has to be encoded for
    // the folder to stay one level down.
    ASSERT_TRUE(GetUserSubFolder(name, "../Transfers", sub));
    EXPECT_EQ(Zorv::Platform::FolderOf(sub), folder);
    EXPECT_TRUE(Zorv::Platform::FolderExists(sub));
  }
  std::string sub;
  std::string anna;
  ASSERT_TRUE(GetUserFolder("anna", anna));
  ASSERT_TRUE(GetUserSubFolder("anna", "\\Display Pictures\\", sub));
  EXPECT_EQ(sub, anna + "/" + Zorv::Platform::EncodeFileName("Display Pictures"));
  EXPECT_FALSE(GetUserSubFolder("anna", "\\", sub));
  EXPECT_FALSE(GetUserSubFolder("anna", "..", sub));
  EXPECT_FALSE(GetUserSubFolder("..", "Transfers", sub));
}

}  // namespace
