/*
 * Tests the skin selection dialog by clicking and typing in its real controls, then reading the
 * controls, the choice, the owner stub and the stored profile. The fixture builds a new dialog for
 * each test with the built-in skin chosen. File choosing is answered through SetFileDialogHandler
 * and folder choosing by an override, so no desktop chooser has to open.
 */
#include "ui/skin/SelectSkinDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "ui/platform/FileDialog.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"

namespace Zorv::Ui {
namespace {

class CChoiceOwner final : public ISkinChoiceOwner {
 public:
  void SetSkinChoice(const SSkinChoice& choice) override { taken = choice; }
  void ReActivateSkin(bool atRunTime, uint8_t) override {
    ++applied;
    appliedAtRunTime = atRunTime;
  }
  // Values that no test expects, so a choice that was not handed over cannot pass the comparison.
  SSkinChoice taken{"none", -5, -5};
  int applied = 0;
  bool appliedAtRunTime = false;
};

// The folder chooser answered by the test.
class CTestSelectSkinDlg final : public CSelectSkinDlg {
 public:
  using CSelectSkinDlg::CSelectSkinDlg;
  std::string folderToChoose;

 protected:
  bool ChooseSkinFolder(std::string& folder) override {
    // An empty answer stands for a chooser closed without a choice.
    if (folderToChoose.empty()) return false;
    folder = folderToChoose;
    return true;
  }
};

class SelectSkinDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // Set before Create, because OnInitDialog fills the controls from it.
    dialog_.choice = SSkinChoice{"", kSkinSourceBuiltIn, 0};
    ASSERT_TRUE(dialog_.Create());
  }
  // A test's handler may capture that test's locals by reference, so it must not stay installed
  // after the test.
  void TearDown() override { SetFileDialogHandler(nullptr); }
  bool Checked(int id) { return dialog_.IsButtonChecked(id); }
  void Click(int id) { qobject_cast<QAbstractButton*>(dialog_.ItemWidget(id))->click(); }

  // The member order matters: the dialog keeps a reference to owner_, so owner_ is built before it
  // and destroyed after it, and profile_ encloses both.
  Testing::CSkinProfileScope profile_;
  CChoiceOwner owner_;
  CTestSelectSkinDlg dialog_{owner_, kNoWindow};
};

TEST_F(SelectSkinDlgTest, ShowsTheChoiceAndWritesItsPicture) {
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdBuiltIn));
  EXPECT_FALSE(Checked(CSelectSkinDlg::kIdSkinFolder));
  // No built-in skins are listed, so none is selected.
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog_.ItemWidget(CSelectSkinDlg::kIdBuiltInList))->count(), 0);
  dialog_.Show(true);
  UiTest::ProcessEvents();
  UiTest::WritePng(dialog_.TopWidget(), "dialog-139-select-skin");
}

TEST_F(SelectSkinDlgTest, TypingAPathSelectsTheSkinFolder) {
  qobject_cast<QLineEdit*>(dialog_.ItemWidget(CSelectSkinDlg::kIdPath))->setText("/home/anna/skins/blue");
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdSkinFolder));
  EXPECT_FALSE(Checked(CSelectSkinDlg::kIdBuiltIn));
  EXPECT_EQ(dialog_.choice.source, kSkinSourceFolder);
  // With another source selected, typing changes only the path.
  Click(CSelectSkinDlg::kIdSkinFile);
  qobject_cast<QLineEdit*>(dialog_.ItemWidget(CSelectSkinDlg::kIdPath))->setText("/home/anna/blue.skin");
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdSkinFile));
}

TEST_F(SelectSkinDlgTest, ChoosersSelectTheKindOfWhatWasChosen) {
  SFileDialogRequest asked;
  SetFileDialogHandler([&](const SFileDialogRequest& request, std::string& chosen) {
    asked = request;
    chosen = "/home/anna/Evening.skin";
    return true;
  });
  // Starts from the folder source, so the archive button can become checked only through the
  // chosen file.
  Click(CSelectSkinDlg::kIdSkinFolder);
  Click(CSelectSkinDlg::kIdBrowseFile);
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdSkinFile));
  EXPECT_EQ(dialog_.GetItemText(CSelectSkinDlg::kIdPath), "/home/anna/Evening.skin");
  EXPECT_FALSE(asked.save);
  EXPECT_EQ(FileDialogNameFilters(asked.filter).size(), 4u);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(FileDialogNameFilters(asked.filter).front().rfind("All skinfiles (", 0), 0u);
  // A chooser left without a choice changes nothing.
  SetFileDialogHandler([](const SFileDialogRequest&, std::string&) { return false; });
  Click(CSelectSkinDlg::kIdBuiltIn);
  Click(CSelectSkinDlg::kIdBrowseFile);
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdBuiltIn));

  dialog_.folderToChoose = "/home/anna/skins/evening";
  Click(CSelectSkinDlg::kIdBrowseFolder);
  EXPECT_TRUE(Checked(CSelectSkinDlg::kIdSkinFolder));
  EXPECT_EQ(dialog_.GetItemText(CSelectSkinDlg::kIdPath), "/home/anna/skins/evening");
}

TEST_F(SelectSkinDlgTest, ApplyHandsTheChoiceOverStoresItAndAppliesTheSkin) {
  dialog_.folderToChoose = "/home/anna/skins/evening";
  Click(CSelectSkinDlg::kIdBrowseFolder);
  Click(CSelectSkinDlg::kIdApply);
  // The fixture set index 0, but reading the empty list back through UpdateData made it -1.
  const SSkinChoice expected{"/home/anna/skins/evening", kSkinSourceFolder, -1};  // nothing listed, nothing selected
  EXPECT_EQ(owner_.taken, expected);
  EXPECT_EQ(owner_.applied, 1);
  EXPECT_TRUE(owner_.appliedAtRunTime);
  EXPECT_EQ(ReadSkinChoice(), expected);
  // Cancel afterwards keeps what Apply did.
  Click(kIdCancel);
  EXPECT_EQ(dialog_.GetResult(), kIdCancel);
  EXPECT_EQ(ReadSkinChoice(), expected);
  EXPECT_EQ(owner_.applied, 1);
}

}  // namespace
}  // namespace Zorv::Ui
