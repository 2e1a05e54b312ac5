/*
 * Checks CLanguageList against real files in two temporary folders that stand in for the program's
 * and the user's language folder. One test covers which files are taken, in what order and with
 * which paths; the other covers the limit and the custom file that comes on top of it.
 */
#include "ui/skin/translation/LanguageList.h"

#include <gtest/gtest.h>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "ui/skin/translation/Translator.h"

namespace Zorv::Ui {
namespace {

class LanguageListTest : public ::testing::Test {
 protected:
  // The folders are members, so they exist before this body runs and are still there when the
  // destructor's body resets the paths.
  LanguageListTest() { SetLanguageFolders(program_.Path(), user_.Path()); }
  ~LanguageListTest() override { SetLanguageFolders("", ""); }

  static void WriteLanguage(const std::string& path, const std::string& name, int version) {
    ASSERT_TRUE(Platform::WriteFileAtomically(
        path, Platform::Format("FILEVERSION=2\r\nLANGUAGE=%s\r\nLANGVERSION=%d\r\n", name.c_str(), version)));
  }
  std::vector<std::string> Names(const CLanguageList& list) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
      LanguageEntry entry;
      EXPECT_TRUE(list.GetEntry(i, entry));
      names.push_back(entry.displayName);
    }
    return names;
  }

  Platform::CTestTempFolder program_;
  Platform::CTestTempFolder user_;
};

TEST_F(LanguageListTest, ListsTheReadableFilesOfBothFoldersThenTheCustomFile) {
  WriteLanguage(program_ / "german.lang", "Deutsch", 3);
  // The extension counts in either case, while the names sort by bytes: 'D' comes before 'g', so
  // this file leads the list.
  WriteLanguage(program_ / "Dutch.LANG", "Nederlands", 1);
  WriteLanguage(user_ / "mine.lang", "Mine", 7);
  // Three entries that must stay out: a header without LANGVERSION=, a good header under another
  // extension, and a folder whose name ends like a language file.
  ASSERT_TRUE(Platform::WriteFileAtomically(program_ / "old.lang", "FILEVERSION=2\r\nLANGUAGE=No version\r\n"));
  ASSERT_TRUE(Platform::WriteFileAtomically(program_ / "notes.txt", "FILEVERSION=2\r\nLANGUAGE=x\r\nLANGVERSION=1\r\n"));
  ASSERT_TRUE(Platform::CreateFolders(program_ / "folder.lang"));

  CLanguageList list;
  EXPECT_EQ(list.GetCount(), 0u);
  list.Refresh("german.lang");  // a bare name: from the program's folder
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Nederlands", "Deutsch", "Mine", "Custom language file (Deutsch)"}));
  LanguageEntry entry;
  ASSERT_TRUE(list.GetEntry(1, entry));
  EXPECT_EQ(entry.filePath, program_ / "german.lang");
  EXPECT_EQ(entry.languageVersion, 3);
  ASSERT_TRUE(list.GetEntry(3, entry));
  EXPECT_EQ(entry.filePath, "german.lang");  // as the settings hold it
  std::string path;
  EXPECT_TRUE(list.GetFilePath(2, path));
  EXPECT_EQ(path, user_ / "mine.lang");
  EXPECT_FALSE(list.GetEntry(4, entry));
  EXPECT_FALSE(list.GetFilePath(4, path));

  // Each refresh lists anew; a custom file whose header does not read is left out.
  list.Refresh(program_ / "old.lang");
  EXPECT_EQ(list.GetCount(), 3u);
}

TEST_F(LanguageListTest, AtMost99FilesAndTheCustomFile) {
  // Three digits with leading zeros make the order of the names that of the numbers, so the 99
  // files taken are 000 to 098.
  for (int i = 0; i < 120; ++i) WriteLanguage(program_ / Platform::Format("lang%03d.lang", i), Platform::Format("L%03d", i), i);
  WriteLanguage(user_ / "custom.lang", "Custom", 1);
  CLanguageList list;
  list.Refresh("");
  ASSERT_EQ(list.GetCount(), 99u);
  LanguageEntry entry;
  ASSERT_TRUE(list.GetEntry(98, entry));
  EXPECT_EQ(entry.displayName, "L098");
  // A path with a '/' is used as it stands, and the full list does not keep the custom file out.
  list.Refresh(user_ / "custom.lang");
  ASSERT_EQ(list.GetCount(), 100u);
  ASSERT_TRUE(list.GetEntry(99, entry));
  EXPECT_EQ(entry.displayName, "Custom language file (Custom)");
}

}  // namespace
}  // namespace Zorv::Ui
