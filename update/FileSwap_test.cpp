/*
 * Runs CFileSwap on real files in a temporary folder: one successful swap, then failures of the
 * renames, of the checks and of the removal of an old copy. SetUp lays out an installation with
 * its downloads, and Items names three of them as the update: a zipped program, a plain language
 * file and a zipped file that was not installed before. Files reads the folder back as a map, so a
 * whole state is compared at once. Two tests loop over cases and call SetUp again for each, to
 * start from the same layout.
 */
#include "update/FileSwap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/skin/zip/ZipTestSupport.h"

namespace Zorv::Update {
namespace {

using Ui::Testing::MakeZip;

// Fails the rename whose number (from 1) is `failAt`, and counts them.
class CFailingRenames final : public ISwapFileSystem {
 public:
  // The count goes on through the rollback. With failAt 2 the program's new file cannot take its
  // place, and the third rename, which puts the old program back, succeeds again.
  bool Rename(const std::string& from, const std::string& to) override {
    if (++renames == failAt) return false;
    return ISwapFileSystem::Rename(from, to);
  }
  // The count is raised before it is compared, so the first call is number 1 and a failAt of 0
  // makes nothing fail.
  int failAt = 0;
  int renames = 0;
};

class FileSwapTest : public testing::Test {
 public:
  // May run again within a test: each Put replaces the contents of a file that is already there.
  void SetUp() override {
    install_ = folder_.Path() + "/install/";
    ASSERT_TRUE(Platform::CreateFolders(install_ + "languages"));
    // The installation before the update, and its downloads beside it.
    Put("plovik", "old program", 0755);
    Put("languages/de.lang", "old language");
    Put("skin.zip.old", "left by the update before");
    PutZip("plovik.new", {{"plovik", "new program"}});
    Put("languages/de.lang.new", "new language");
    // With no installed readme.txt this item needs a single rename, which is why the three items
    // take five renames and not six.
    PutZip("readme.txt.new", {{"readme.txt", "a new file"}});
  }
  void Put(const std::string& name, const std::string& contents, uint32_t mode = 0644) {
    ASSERT_TRUE(Platform::WriteFileAtomically(install_ + name, contents, mode));
  }
  void PutZip(const std::string& name, const std::vector<Ui::Testing::SZipEntry>& entries) {
    const auto bytes = MakeZip(entries);
    ASSERT_FALSE(bytes.empty());
    Put(name, std::string(bytes.begin(), bytes.end()));
  }
  // The order matters: it fixes the number of each rename and which item a failure names first.
  std::vector<CFileSwap::SItem> Items() const {
    return {{install_ + "plovik", "plovik", true, ""},
            {install_ + "languages/de.lang", "languages/de.lang", false, ""},
            {install_ + "readme.txt", "readme.txt", true, ""}};
  }
  // Every file of the install folder with its contents (archives as "zip").
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    // Just these names are looked for; a file of any other name would go unnoticed.
    for (const char* name : {"plovik", "plovik.old", "plovik.new", "languages/de.lang", "languages/de.lang.old",
                             "languages/de.lang.new", "readme.txt", "readme.txt.old", "readme.txt.new",
                             "skin.zip.old"}) {
      std::string contents;
      if (!Platform::ReadWholeFile(install_ + name, contents)) continue;
      // An archive that was not unpacked shows up as "zip", so it cannot pass for the plain file
      // that the tests expect.
      files[name] = contents.rfind("PK", 0) == 0 ? "zip" : contents;
    }
    return files;
  }
  uint32_t Mode(const std::string& name) const {
    struct stat status {};
    return ::stat((install_ + name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }

  Platform::CTestTempFolder folder_;
  std::string install_;
};

TEST_F(FileSwapTest, EveryFileTakesItsPlaceAndTheOldOnesAreKept) {
  CFileSwap swap(install_);
  const CFileSwap::SResult result = swap.Swap(Items());
  EXPECT_TRUE(result.ok) << result.detail;
  const std::map<std::string, std::string> after = {
      {"plovik", "new program"},
      {"plovik.old", "old program"},
      {"languages/de.lang", "new language"},
      {"languages/de.lang.old", "old language"},
      {"readme.txt", "a new file"},  // no ".old": there was no file before
      {"skin.zip.old", "left by the update before"},  // no item of that name
  };
  EXPECT_EQ(Files(), after);
  // PutZip wrote the download with 0644, so 0755 can only have come from the installed program.
  EXPECT_EQ(Mode("plovik"), 0755u);  // the program stays executable
  // There was no file to take a mode from, so this is the fallback.
  EXPECT_EQ(Mode("readme.txt"), 0644u);
}

// A rename failing anywhere in the swap leaves the old installation whole.
TEST_F(FileSwapTest, AFailedRenameLeavesTheOldInstallWhole) {
  // Renames in order: plovik -> .old (1), .new -> plovik (2), de.lang -> .old (3),
  // .new -> de.lang (4), readme.txt.new -> readme.txt (5).
  const std::map<std::string, std::string> before = {
      {"plovik", "old program"},      {"plovik.new", "new program"},
      {"languages/de.lang", "old language"}, {"languages/de.lang.new", "new language"},
      {"readme.txt.new", "a new file"},   {"skin.zip.old", "left by the update before"},
  };
  struct Case {
    int failAt;
    const char* name;
  };
  // With failAt 4, renames 1 to 3 are done and the fourth fails. The fifth puts de.lang back, the
  // sixth returns the new program to ".new" and the seventh restores the old program.
  for (const Case c : {Case{1, "plovik"}, Case{2, "plovik"}, Case{3, "languages/de.lang"},
                       Case{4, "languages/de.lang"}, Case{5, "readme.txt"}}) {
    SCOPED_TRACE(c.failAt);
    SetUp();
    CFailingRenames files;
    files.failAt = c.failAt;
    CFileSwap swap(install_, &files);
    const CFileSwap::SResult result = swap.Swap(Items());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.textId, kTextUnableToRename);
    EXPECT_EQ(result.name, c.name);
    // The downloads are unpacked and ready for another try; the installed files are the old ones.
    EXPECT_EQ(Files(), before);
    // Removes this case's files, so that nothing left over can make the next case look right.
    for (const auto& entry : before) Platform::DeleteFile(install_ + entry.first);
  }
}

TEST_F(FileSwapTest, RefusalsBeforeAnyFileIsTouched) {
  // Each change spoils one thing, either in the files on disk or in the list of items. Items that
  // come before the spoiled one are checked first and may already be unpacked, so the test looks
  // at the installed files and not at the downloads.
  struct Case {
    const char* name;
    std::function<void(FileSwapTest&, std::vector<CFileSwap::SItem>&)> change;
    int32_t textId;
    std::string failed;
  };
  const Case cases[] = {
      {"name that leaves the folder",
       [](FileSwapTest& t, auto& items) { items.push_back({t.install_ + "../evil", "../evil", false, ""}); },
       kTextUnableToUnzip, "../evil"},
      {"path that is not the folder and the name",
       [](FileSwapTest&, auto& items) { items.push_back({"/tmp/evil", "evil", false, ""}); }, kTextUnableToUnzip,
       "evil"},
      {"data file whose path is not its folder and the name's last part",
       [](FileSwapTest& t, auto& items) {
         // The path that would match is the data folder followed by "de.lang"; this one lies a
         // level higher.
         items.push_back({t.folder_.Path() + "/evil", "languages/de.lang", false, t.folder_.Path() + "/data/"});
       },
       kTextUnableToUnzip, "languages/de.lang"},
      {"archive without the entry",
       [](FileSwapTest& t, auto&) { t.PutZip("readme.txt.new", {{"other.txt", "x"}}); }, kTextUnableToUnzip,
       "readme.txt"},
      {"entry whose name leaves its folder",
       [](FileSwapTest& t, auto& items) {
         // Here the item's path and name agree, so the refusal has to come from the archive, which
         // holds no entry called "evil".
         t.PutZip("evil.new", {{"../evil", "x"}});
         items.push_back({t.install_ + "evil", "evil", true, ""});
       },
       kTextUnableToUnzip, "evil"},
      {"zip bomb: an entry larger than the cap",
       [](FileSwapTest& t, auto&) { t.PutZip("readme.txt.new", {{"readme.txt", std::string(4 << 20, '\0')}}); },
       kTextUnableToUnzip, "readme.txt"},
      {"damaged archive", [](FileSwapTest& t, auto&) { t.Put("readme.txt.new", "PK but nothing more"); },
       kTextUnableToUnzip, "readme.txt"},
      {"download missing", [](FileSwapTest& t, auto&) { Platform::DeleteFile(t.install_ + "languages/de.lang.new"); },
       kTextUnableToUnzip, "languages/de.lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto items = Items();
    c.change(*this, items);
    CFileSwap swap(install_);
    // 1 << 20 is 1 MiB, a quarter of the 4 << 20 bytes in the oversized entry. The other contents
    // are a few bytes long and stay below it.
    swap.SetMaxFileBytes(1 << 20);
    const CFileSwap::SResult result = swap.Swap(items);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.textId, c.textId);
    EXPECT_EQ(result.name, c.failed);
    std::string contents;
    ASSERT_TRUE(Platform::ReadWholeFile(install_ + "plovik", contents));
    EXPECT_EQ(contents, "old program");
    // readme.txt was not installed before, so finding it would mean that the swap had begun.
    EXPECT_FALSE(Platform::FileExists(install_ + "readme.txt"));
    EXPECT_FALSE(Platform::FileExists(folder_.Path() + "/evil"));
    EXPECT_FALSE(Platform::FileExists("/tmp/evil"));
  }
}

TEST_F(FileSwapTest, AnOldFileThatCannotBeDeletedStopsBeforeTheSwap) {
  // A folder in the place of the ".old" file cannot be deleted as a file.
  ASSERT_TRUE(Platform::CreateFolders(install_ + "plovik.old/inside"));
  // The program is the first item: its archive unpacks, then the folder blocks the removal of the
  // old copy, so the result names the program.
  CFileSwap swap(install_);
  const CFileSwap::SResult result = swap.Swap(Items());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.textId, kTextUnableToDelete);
  EXPECT_EQ(result.name, "plovik");
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(install_ + "plovik", contents));
  EXPECT_EQ(contents, "old program");
}

}  // namespace
}  // namespace Zorv::Update
