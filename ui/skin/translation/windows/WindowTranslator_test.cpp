/*
 * Runs the translator over a real dialog with one control of each kind and a nested menu. Language
 * files are written to a temporary folder and loaded into the fixture's engine, then
 * TranslateWindow() or TranslateMenu() reaches the fixture's translator through the window layer.
 * Most checks compare several passes over the same dialog, since what matters is how the records
 * of one pass steer the next. The last test leaves the fixture's translator aside and uses the
 * global one.
 */
#include "ui/skin/translation/windows/WindowTranslator.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

// The separator counts as a position, so "&Recent" is item 3 of the File menu. Item 101 is checked
// and 103 grayed so that the test can see both states survive a new caption.
constexpr const char* kResources = R"(
dialog 901 "Options" 0 0 250 190
  style popup caption sysmenu
  menu 902
  control 1 Button "&OK" 140 170 50 14 default
  control 2 Button "Cancel" 195 170 50 14
  control 10 Static "Your name:" 5 5 60 8
  control 11 Edit "" 70 4 100 12 border
  control 12 ComboBox "" 5 20 100 60 dropdownlist
  control 13 SysListView32 "" 5 40 240 60 report border
  control 14 Button "Sounds" 5 105 240 40 groupbox
  control 15 Button "Play sounds" 10 118 100 10 checkbox
  control 16 msctls_statusbar32 "" 0 150 250 12
end

menu 902
  popup "&File"
    item 100 "&Open...\tCtrl+O"
    item 101 "&Save" checked
    separator
    popup "&Recent"
      item 102 "Clear"
    end
  end
  popup "&Help"
    item 103 "&About" grayed
  end
end
)";

// The German of every text of the dialog; Dutch lacks "Cancel".
constexpr const char* kGerman =
    "FILEVERSION=2\nLANGUAGE=Deutsch\nLANGVERSION=1\n"
    "ORIGINAL=Options\nTRANSLATION=Optionen\n"
    "ORIGINAL=&OK\nTRANSLATION=&In Ordnung\n"
    "ORIGINAL=Cancel\nTRANSLATION=Abbrechen\n"
    "ORIGINAL=Your name:\nTRANSLATION=Ihr Name:\n"
    "ORIGINAL=Peter\nTRANSLATION=Pietro\n"
    "ORIGINAL=Red\nTRANSLATION=Rot\n"
    "ORIGINAL=Green\nTRANSLATION=Gr\xC3\xBCn\n"
    "ORIGINAL=Name\nTRANSLATION=Bezeichnung\n"
    "ORIGINAL=Sounds\nTRANSLATION=T\xC3\xB6ne\n"
    "ORIGINAL=Play sounds\nTRANSLATION=T\xC3\xB6ne abspielen\n"
    "ORIGINAL=Ready\nTRANSLATION=Bereit\n"
    "ORIGINAL=&File\nTRANSLATION=&Datei\n"
    "ORIGINAL=&Open...\tCtrl+O\nTRANSLATION=\xC3\x96&ffnen...\tStrg+O\n"
    "ORIGINAL=&Save\nTRANSLATION=&Speichern\n"
    "ORIGINAL=&Recent\nTRANSLATION=&Zuletzt\n"
    "ORIGINAL=Clear\nTRANSLATION=Leeren\n"
    "ORIGINAL=&About\nTRANSLATION=\xC3\x9C&ber\n";
// Besides "Cancel" it lacks "Green", "Play sounds", "&Open..." and others that the German file
// has. Those places must return to English when Dutch follows German.
constexpr const char* kDutch =
    "FILEVERSION=2\nLANGUAGE=Nederlands\nLANGVERSION=1\n"
    "ORIGINAL=Options\nTRANSLATION=Opties\n"
    "ORIGINAL=&OK\nTRANSLATION=&Goed\n"
    "ORIGINAL=Your name:\nTRANSLATION=Uw naam:\n"
    "ORIGINAL=Red\nTRANSLATION=Rood\n"
    "ORIGINAL=Name\nTRANSLATION=Naam\n"
    "ORIGINAL=Ready\nTRANSLATION=Klaar\n"
    "ORIGINAL=&File\nTRANSLATION=&Bestand\n"
    "ORIGINAL=Clear\nTRANSLATION=Wissen\n";

// A status bar whose parts the translation reaches.
class CStatusBar final : public CWindow, public ITextParts {
 public:
  std::vector<std::string> parts{"Ready", "Offline"};
  int GetTextPartCount() override { return static_cast<int>(parts.size()); }
  // No range check: the index has to be from 0 to GetTextPartCount() - 1, which is how the
  // translator loops.
  std::string GetTextPart(int part) override { return parts[static_cast<size_t>(part)]; }
  void SetTextPart(int part, const std::string& text) override { parts[static_cast<size_t>(part)] = text; }
};

class CTestDialog final : public CDialogWindow {
 public:
  CStatusBar status;

 protected:
  bool OnInitDialog() override {
    CComboBox colours(GetItem(12));
    for (const char* colour : {"Red", "Green", "Blue"}) {
      const int index = colours.AddString(colour);
      // Data that differs per entry (0x1001, 0x1002, 0x1003) shows whether replacing an entry's
      // text loses or mixes up what belongs to it.
      colours.SetItemData(index, 0x1001u + static_cast<uintptr_t>(index));
    }
    colours.SetCurSel(1);
    CListCtrl list(GetItem(13));
    list.InsertColumn(0, "Name", 100);
    list.InsertColumn(1, "Value", 100);
    // Ties the object to control 16. Without this the translator would find no ITextParts there
    // and skip the status bar.
    return status.SubclassItem(16, GetId());
  }
};

class WindowTranslatorTest : public ::testing::Test {
 protected:
  WindowTranslatorTest() {
    UiTest::Application();
    // Registered before Create(), because the template contains a control of this class.
    RegisterCustomWindowClass("msctls_statusbar32");
    std::string error;
    EXPECT_TRUE(resources_.Load("options.zres", kResources, &error)) << error;
    dialog_.UseTemplate(resources_.FindDialog(901));
    EXPECT_TRUE(dialog_.Create());
    dialog_.SetMenu(CMenu::FromTemplate(*resources_.FindMenu(902)));
    // From here the free functions TranslateWindow() and TranslateMenu() used in the tests end up
    // in translator_.
    SetTranslator(&translator_);
  }
  // The window layer holds a pointer to a member, so it is cleared before the members are
  // destroyed.
  ~WindowTranslatorTest() override { SetTranslator(nullptr); }

  void Load(const char* text) {
    ASSERT_TRUE(Platform::WriteFileAtomically(folder_ / "language.lang", text));
    // Replaces the previous table but must keep the recorded source texts: the next pass needs
    // them to get from German to Dutch.
    ASSERT_TRUE(language_.LoadFile(folder_ / "language.lang"));
  }
  std::string Text(int controlId) { return dialog_.GetItemText(controlId); }
  CMenu& File() { return *dialog_.GetMenu()->GetSubMenu(0); }

  Platform::CTestTempFolder folder_;
  CResourceSet resources_;
  CTestDialog dialog_;
  CTranslator language_;
  CWindowTranslator translator_{language_};
};

TEST_F(WindowTranslatorTest, ADialogAndItsMenuFollowTheLanguageAndBack) {
  // What the user typed stays, also a text the language translates.
  QTest::keyClicks(dialog_.ItemWidget(11), "Peter");
  CComboBox colours(dialog_.GetItem(12));
  CListCtrl list(dialog_.GetItem(13));

  Load(kGerman);
  TranslateWindow(dialog_.GetId(), true);
  EXPECT_EQ(dialog_.GetText(), "Optionen");
  EXPECT_EQ(Text(1), "&In Ordnung");
  EXPECT_EQ(Text(2), "Abbrechen");
  EXPECT_EQ(Text(10), "Ihr Name:");
  // The German file does translate "Peter", so this fails if edit fields are ever included.
  EXPECT_EQ(Text(11), "Peter");
  EXPECT_EQ(Text(14), "T\xC3\xB6ne");
  EXPECT_EQ(Text(15), "T\xC3\xB6ne abspielen");
  EXPECT_EQ(colours.GetItemText(0), "Rot");
  EXPECT_EQ(colours.GetItemText(1), "Gr\xC3\xBCn");
  // "Blue" has no German and stays; "Value", "Offline" and "&Help" play the same part for the
  // columns, the status bar and the menu.
  EXPECT_EQ(colours.GetItemText(2), "Blue");
  EXPECT_EQ(colours.GetCurSel(), 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(colours.GetItemData(i), 0x1001u + static_cast<uintptr_t>(i));
  EXPECT_EQ(list.GetColumnText(0), "Bezeichnung");
  EXPECT_EQ(list.GetColumnText(1), "Value");
  EXPECT_EQ(dialog_.status.parts, (std::vector<std::string>{"Bereit", "Offline"}));
  // Menus: "&" and the shortcut are part of the text; the check mark, the
  // grayed item and the sub-menu stay.
  CMenu& bar = *dialog_.GetMenu();
  EXPECT_EQ(bar.GetItemText(0), "&Datei");
  EXPECT_EQ(bar.GetItemText(1), "&Help");
  EXPECT_EQ(File().GetItemText(0), "\xC3\x96&ffnen...\tStrg+O");
  EXPECT_EQ(File().GetItemId(0), 100);
  EXPECT_EQ(File().GetItemText(1), "&Speichern");
  EXPECT_TRUE(bar.IsItemChecked(101));
  EXPECT_EQ(File().GetItemText(3), "&Zuletzt");
  ASSERT_NE(File().GetSubMenu(3), nullptr);
  EXPECT_EQ(File().GetSubMenu(3)->GetItemText(0), "Leeren");
  EXPECT_EQ(bar.GetSubMenu(1)->GetItemText(0), "\xC3\x9C&ber");
  EXPECT_FALSE(bar.IsItemEnabled(103));
  EXPECT_TRUE(bar.Choose(100));  // the command still reaches the dialog

  // Dutch lacks "Cancel": that button goes back to English.
  Load(kDutch);
  TranslateWindow(dialog_.GetId(), true);
  EXPECT_EQ(dialog_.GetText(), "Opties");
  EXPECT_EQ(Text(1), "&Goed");
  // The record turns "Abbrechen" back into "Cancel", for which Dutch has nothing. Looking up the
  // German text instead would have left it standing.
  EXPECT_EQ(Text(2), "Cancel");
  EXPECT_EQ(Text(11), "Peter");
  EXPECT_EQ(Text(15), "Play sounds");
  EXPECT_EQ(colours.GetItemText(0), "Rood");
  EXPECT_EQ(colours.GetItemText(1), "Green");
  EXPECT_EQ(colours.GetCurSel(), 1);
  EXPECT_EQ(list.GetColumnText(0), "Naam");
  EXPECT_EQ(dialog_.status.parts, (std::vector<std::string>{"Klaar", "Offline"}));
  EXPECT_EQ(bar.GetItemText(0), "&Bestand");
  EXPECT_EQ(File().GetItemText(0), "&Open...\tCtrl+O");
  EXPECT_EQ(File().GetSubMenu(3)->GetItemText(0), "Wissen");

  // English again.
  language_.Clear();
  // The table is empty now, so each text comes from the records alone; they have to outlive
  // Clear().
  TranslateWindow(dialog_.GetId(), true);
  EXPECT_EQ(dialog_.GetText(), "Options");
  EXPECT_EQ(Text(1), "&OK");
  EXPECT_EQ(Text(10), "Your name:");
  EXPECT_EQ(colours.GetItemText(0), "Red");
  EXPECT_EQ(list.GetColumnText(0), "Name");
  EXPECT_EQ(dialog_.status.parts, (std::vector<std::string>{"Ready", "Offline"}));
  EXPECT_EQ(bar.GetItemText(0), "&File");
  EXPECT_EQ(File().GetItemText(3), "&Recent");
  EXPECT_EQ(File().GetSubMenu(3)->GetItemText(0), "Clear");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(colours.GetItemData(i), 0x1001u + static_cast<uintptr_t>(i));
}

TEST_F(WindowTranslatorTest, WithoutRecordingTranslationsAreNoSourceTexts) {
  // A chain on purpose: the translation "Stop" is itself a source text with the translation
  // "Halt".
  Load("FILEVERSION=2\nORIGINAL=Cancel\nTRANSLATION=Stop\nORIGINAL=Stop\nTRANSLATION=Halt\n"
       "ORIGINAL=Your name:\nTRANSLATION=Ihr Name:\n");
  TranslateWindow(dialog_.GetId(), false);
  EXPECT_EQ(Text(2), "Stop");
  EXPECT_EQ(Text(10), "Ihr Name:");
  TranslateWindow(dialog_.GetId(), false);
  // With recording, the second pass would first go back to "Cancel" and show "Stop" again.
  EXPECT_EQ(Text(2), "Halt");  // unless a translation is itself a source text
  EXPECT_EQ(Text(10), "Ihr Name:");
  EXPECT_EQ(language_.GetSourceTextCount(), 0u);

  // A popup menu translated on its own touches no window.
  std::unique_ptr<CMenu> popup = CMenu::FromTemplate(*resources_.FindMenu(902));
  Load(kGerman);
  // The popup is built from the same template as the dialog's menu but is a separate object, and
  // German does have "&File". The dialog's caption therefore shows that only the given menu is
  // touched.
  TranslateMenu(*popup, kNoWindow, false);
  EXPECT_EQ(popup->GetItemText(0), "&Datei");
  EXPECT_EQ(dialog_.GetMenu()->GetItemText(0), "&File");
}

TEST_F(WindowTranslatorTest, TextsTheProgramSetsSinceStayAndClosedWindowsAreForgotten) {
  Load(kGerman);
  TranslateWindow(dialog_.GetId(), true);
  ASSERT_EQ(Text(10), "Ihr Name:");
  dialog_.SetItemText(10, "Peter's name:");  // the program's own text since
  CComboBox colours(dialog_.GetItem(12));
  // The record for entry 0 still says "Red", shown as "Rot". Trusted by index alone, it would turn
  // the new "Blue" into the Dutch "Rood".
  colours.ResetContent();
  colours.AddString("Blue");  // refilled: entry 0 is another entry now
  Load(kDutch);
  TranslateWindow(dialog_.GetId(), true);
  // The record expects "Ihr Name:" here, finds another text and is ignored.
  EXPECT_EQ(Text(10), "Peter's name:");
  EXPECT_EQ(colours.GetItemText(0), "Blue");
  EXPECT_EQ(Text(1), "&Goed");

  // Placeholders that disagree leave the English text.
  Load("FILEVERSION=2\nORIGINAL=Your name:\nTRANSLATION=%s\n");
  // Set back to the source text by hand, since the program's own text from above would not be
  // looked up successfully. The "%s" has no counterpart in it, so the lookup refuses the pair.
  dialog_.SetItemText(10, "Your name:");
  TranslateWindow(dialog_.GetId(), true);
  EXPECT_EQ(Text(10), "Your name:");

  Load(kGerman);
  TranslateWindow(dialog_.GetId(), true);
  // The baseline with one dialog open; its places are already recorded at this point.
  const size_t records = language_.GetSourceTextCount();
  {
    CTestDialog other;
    other.UseTemplate(resources_.FindDialog(901));
    ASSERT_TRUE(other.Create());
    TranslateWindow(other.GetId(), true);
    // The second dialog has window ids of its own, so its texts add records and do not replace the
    // first dialog's.
    EXPECT_GT(language_.GetSourceTextCount(), records);
  }
  // Lets pending window events finish before the check for closed windows.
  UiTest::ProcessEvents();
  TranslateWindow(dialog_.GetId(), true);
  // A recorded pass over one window also drops the records of others that are gone. Translating
  // the first dialog again renews its records without adding to them.
  EXPECT_EQ(language_.GetSourceTextCount(), records);
}

TEST_F(WindowTranslatorTest, TheGlobalTranslatorAndTheUsersLanguage) {
  InstallGlobalTranslator();
  EXPECT_EQ(GetTranslator(), &CWindowTranslator::Global());
  // This engine is shared by the whole process, so the pair must be cleared again before the test
  // ends.
  CTranslator::Global().SetPairs("", 0, {{"Original text", "Originaltext"}});
  EXPECT_EQ(LoadTranslatedString(278), "Originaltext");
  CTranslator::Global().Clear();
  EXPECT_EQ(LoadTranslatedString(278), "Original text");
  SetTranslator(nullptr);

  const int id = GetUserUILanguageId();
  // The locale of the machine is unknown, so only the form is checked: two lower-case letters, the
  // first in the high byte. "en" would be 0x656E.
  EXPECT_GE(id >> 8, 'a');
  EXPECT_LE(id >> 8, 'z');
  EXPECT_GE(id & 0xFF, 'a');
  EXPECT_LE(id & 0xFF, 'z');
}

}  // namespace
}  // namespace Zorv::Ui
