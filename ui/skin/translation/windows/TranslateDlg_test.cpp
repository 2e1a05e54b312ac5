/*
 * Drives the language editor as a user would, with clicks and key presses, and checks its list,
 * the model behind it and the files it writes. The fixture gives each test a temporary folder with
 * one German language file, an engine and translator of its own, and an editor whose owner is a
 * recording stub. Questions and file choosers are scripted: a test queues answers and paths, acts,
 * and then reads what was asked. Toggle() comes first in each test, because it shows the window
 * that the helpers click and type in. Rows are found by their English text, not by fixed
 * positions.
 */
#include "ui/skin/translation/windows/TranslateDlg.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <deque>

#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/translation/LanguageList.h"
#include "ui/skin/translation/Translator.h"
#include "ui/skin/translation/windows/WindowTranslator.h"

namespace Zorv::Ui {
namespace {

// Texts chosen for the list's filter and for escaping. 9001 and 9002 differ only in case and share
// one row, 9003 to 9006 must give no row, and 9007 and 9008 hold a line break and quotes that have
// to survive typing and the CSV file.
constexpr const char* kExtraTexts =
    "strings\n"
    "  9001 \"Cancel\"\n"
    "  9002 \"CANCEL\"\n"
    "  9003 \"Hello %1, welcome\"\n"
    "  9004 \"----- Separator -----\"\n"
    "  9005 \"#Your account credit is: ...\"\n"
    "  9006 \"%\"\n"
    "  9007 \"Line one\\r\\nline two\"\n"
    "  9008 \"Say \\\"hi\\\"\"\n"
    "end\n";

// The main window as the editor sees it.
class COwner final : public ITranslateDlgOwner {
 public:
  WindowId GetOwnerWindow() override { return kNoWindow; }
  const CLanguageList& GetLanguageList() override { return languages; }
  void RetranslateAll() override {
    ++retranslations;
    // Only the editor is reached, not a whole program's windows. That is enough for the activation
    // test to see one of the editor's own controls change its text.
    if (editor != nullptr) editor->Retranslate();
  }
  void SetSelectedLanguageFile(const std::string& value) override { selectedLanguage = value; }
  int MessageBox(WindowId, const std::string& text, const std::string&, uint32_t) override {
    asked.push_back(text);
    // A question with no queued answer gets No, so the test goes on without applying or saving.
    // The text is recorded either way, which lets tests count the questions.
    if (answers.empty()) return kIdNo;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  CLanguageList languages;
  // Set by the fixture once both objects exist, since the editor already needs its owner in its
  // constructor. Not owned; while it is null, RetranslateAll() only counts.
  CTranslateDlg* editor = nullptr;
  int retranslations = 0;
  std::string selectedLanguage;
  std::vector<std::string> asked;
  std::deque<int> answers;
};

class TranslateDlgTest : public ::testing::Test {
 protected:
  TranslateDlgTest() {
    // The members, editor_ among them, are constructed before this body runs. The editor therefore
    // receives the address of a resource set that is still empty, and the texts must be loaded
    // here, before a test calls Toggle().
    UiTest::Application();
    // Redirected before a value is written, so that the window position the editor stores ends up
    // in the temporary folder.
    Platform::SetRegistryFolder(folder_.Path());
    Ng::SetAppRegistryKey("Company", "Product");
    std::string error;
    EXPECT_TRUE(resources_.LoadFile(std::string(kProgramResourceFolder) + "/language-editor.zres", &error)) << error;
    EXPECT_TRUE(resources_.Load("extra.zres", kExtraTexts, &error)) << error;
    EXPECT_TRUE(Platform::CreateFolders(folder_ / "languages"));
    EXPECT_TRUE(Platform::WriteFileAtomically(folder_ / "languages/german.lang",
                                              "FILEVERSION=2\r\nLANGUAGE=Deutsch\r\nLANGVERSION=5\r\n"
                                              "ORIGINAL=Cancel\r\nTRANSLATION=Abbrechen\r\n"
                                              "ORIGINAL=Save\r\nTRANSLATION=Speichern\r\n"));
    // The file has to exist and the folder has to be set before Refresh(), or the editor's
    // language box would lack "Deutsch".
    SetLanguageFolders(folder_ / "languages", "");
    owner_.languages.Refresh("");
    owner_.editor = &editor_;
    SetTranslator(&translator_);
    SetMessageBoxHandler([](const SMessageBoxRequest& request) {
      ADD_FAILURE() << "a message box the editor does not route through its owner: " << request.text;
      return kIdCancel;
    });
    // Each request is kept for inspection. An empty queue returns false, as a cancelled chooser
    // does; otherwise one path is used up per call, so a second chooser cannot reuse the first
    // one's path.
    SetFileDialogHandler([this](const SFileDialogRequest& request, std::string& path) {
      choosers_.push_back(request);
      if (paths_.empty()) return false;
      path = paths_.front();
      paths_.pop_front();
      return true;
    });
  }
  ~TranslateDlgTest() override {
    // The handler captures this fixture and the translator is a member, so both are unhooked
    // before the members are destroyed.
    SetFileDialogHandler(nullptr);
    SetMessageBoxHandler(nullptr);
    SetTranslator(nullptr);
    SetLanguageFolders("", "");
    Platform::SetRegistryFolder("");
  }

  QTreeWidget* Tree() { return qobject_cast<QTreeWidget*>(editor_.ItemWidget(CTranslateDlg::kList)); }
  QWidget* TranslationBox() { return editor_.ItemWidget(CTranslateDlg::kTranslation); }
  CListCtrl List() { return CListCtrl(editor_.GetItem(CTranslateDlg::kList)); }
  // Asks the model, while Cell() and Click() take a row of the list. Combining them works only
  // while both keep the same order, after a sort too. The result is -1 for a text without a row.
  int Row(const std::string& source) { return editor_.Model().FindRow(source); }
  int Selected() { return List().GetNextSelected(); }
  std::string Cell(int row) { return List().GetItemText(row, 1); }
  void Click(int row) {
    QTreeWidgetItem* item = Tree()->topLevelItem(row);
    // visualItemRect() is relative to the viewport, so a row scrolled out of view would put the
    // click outside it.
    Tree()->scrollToItem(item);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
  }
  // Types the text over what the box holds; a line break as Ctrl+Enter.
  void Type(const std::string& text) {
    auto* box = qobject_cast<QPlainTextEdit*>(TranslationBox());
    // The first key replaces the selection. An empty text sends no key and so leaves the old
    // content in place.
    box->selectAll();
    size_t at = 0;
    // For "[Line one\r\nline two]" the break is found at 9: "[Line one" is typed, then Ctrl+Enter,
    // and typing resumes at 11 with "line two]".
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      QTest::keyClicks(box, QString::fromStdString(text.substr(at, end - at)));
      QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    }
    QTest::keyClicks(box, QString::fromStdString(text.substr(at)));
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Command(int id) { ASSERT_TRUE(editor_.GetMenu()->Choose(id)); }
  std::string Read(const std::string& path) {
    std::string text;
    EXPECT_TRUE(Platform::ReadWholeFile(path, text)) << path;
    return text;
  }

  Platform::CTestTempFolder folder_;
  CResourceSet resources_;
  CTranslator language_;
  CWindowTranslator translator_{language_};
  COwner owner_;
  // Declared after the owner, engine and resources it is given, so it is destroyed before them.
  CTranslateDlg editor_{owner_, language_, &resources_};
  std::deque<std::string> paths_;
  std::vector<SFileDialogRequest> choosers_;
};

TEST_F(TranslateDlgTest, FillsEditsAndSavesALanguage) {
  editor_.Toggle();
  ASSERT_TRUE(editor_.IsShown());
  // One row per text, filtered, texts equal but for case once.
  const CTranslateModel& model = editor_.Model();
  EXPECT_EQ(List().GetItemCount(), static_cast<int>(model.GetRowCount()));
  EXPECT_GE(Row("Cancel"), 0);
  EXPECT_EQ(Row("CANCEL"), -1);
  for (const char* hidden : {"Hello %1, welcome", "----- Separator -----", "#Your account credit is: ...", "%", ""}) {
    EXPECT_EQ(Row(hidden), -1) << hidden;
  }
  for (const char* shown : {"Language editor", "Export to comma seperated file...", "Never", "Say \"hi\""}) {
    EXPECT_GE(Row(shown), 0) << shown;
  }
  EXPECT_EQ(List().GetColumnText(0), "Original text");
  CComboBox languages(editor_.GetItem(CTranslateDlg::kLanguages));
  // The entry for a new language plus the one file the fixture wrote.
  ASSERT_EQ(languages.GetCount(), 2);
  EXPECT_EQ(languages.GetItemText(0), "<New Language>");
  EXPECT_EQ(languages.GetItemText(1), "Deutsch");
  // No row is selected yet, so there is nothing a typed text could belong to.
  EXPECT_FALSE(TranslationBox()->isEnabled());

  // Click a row, type, Enter: stored, and on to the next row.
  const int cancel = Row("Cancel");
  Click(cancel);
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kSourceText), "Cancel");
  EXPECT_TRUE(TranslationBox()->isEnabled());
  Type("Abbrechen");
  QTest::keyClick(TranslationBox(), Qt::Key_Return);
  EXPECT_EQ(Cell(cancel), "Abbrechen");
  EXPECT_EQ(model.RowAt(cancel).translation, "Abbrechen");
  EXPECT_EQ(Selected(), cancel + 1);
  EXPECT_TRUE(model.IsChanged());
  EXPECT_TRUE(editor_.IsShown());  // Enter closes nothing

  // Ctrl+Z copies the English text; Ctrl+Down stores it and moves on; Ctrl+Up back.
  const int next = cancel + 1;
  QTest::keyClick(TranslationBox(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kTranslation), model.RowAt(next).source);
  QTest::keyClick(TranslationBox(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Cell(next), model.RowAt(next).source);
  EXPECT_EQ(Selected(), next + 1);
  QTest::keyClick(TranslationBox(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Selected(), next);

  // Ctrl+Enter breaks the line inside the box.
  Type("eins");
  QTest::keyClick(TranslationBox(), Qt::Key_Return, Qt::ControlModifier);
  // Not Type(), which would select everything and overwrite "eins".
  QTest::keyClicks(TranslationBox(), "zwei");
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kTranslation), "eins\r\nzwei");

  // Leaving a row with an unstored edit asks: No drops it, Yes keeps it.
  owner_.answers = {kIdNo};
  Click(cancel);
  // This is the first question of the test: the moves by Enter, Ctrl+Down and Ctrl+Up left no
  // unstored text behind and asked nothing.
  ASSERT_EQ(owner_.asked.size(), 1u);
  EXPECT_EQ(owner_.asked[0], "You have made changes.\r\nShould these changes be applied?");
  // Still the English copy that Ctrl+Down stored; the two typed lines are gone.
  EXPECT_EQ(Cell(next), model.RowAt(next).source);
  Type("Abbruch");
  owner_.answers = {kIdYes};
  Click(next);
  EXPECT_EQ(Cell(cancel), "Abbruch");

  // Enter on the last row stores and stays there.
  const int last = List().GetItemCount() - 1;
  Click(last);
  Type("Letzte");
  QTest::keyClick(TranslationBox(), Qt::Key_Return);
  EXPECT_EQ(Cell(last), "Letzte");
  EXPECT_EQ(Selected(), last);

  // The language's name marks it changed; its revision alone does not.
  QTest::keyClicks(editor_.ItemWidget(CTranslateDlg::kLanguageName), "Testisch");
  editor_.SetItemText(CTranslateDlg::kRevision, "3");

  // Save without a file asks for one; ".lang" is appended.
  paths_ = {folder_ / "testisch"};
  Command(CTranslateDlg::kCommandSave);
  ASSERT_EQ(choosers_.size(), 1u);
  EXPECT_TRUE(choosers_[0].save);
  EXPECT_TRUE(choosers_[0].overwritePrompt);
  EXPECT_EQ(model.GetFilePath(), folder_ / "testisch.lang");
  EXPECT_FALSE(model.IsChanged());
  // A separate engine reads the file back, so the checks below see what was written and not what
  // the editor holds in memory.
  CTranslator saved;
  ASSERT_TRUE(saved.LoadFile(folder_ / "testisch.lang"));
  EXPECT_EQ(saved.GetLanguageName(), "Testisch");
  EXPECT_EQ(saved.GetLanguageVersion(), 3);
  std::string translation;
  EXPECT_TRUE(saved.Lookup("Cancel", translation));
  EXPECT_EQ(translation, "Abbruch");
  // The rows "Cancel", the one after it and the last one. The middle one counts although its
  // translation equals its source; rows without a translation are not written.
  EXPECT_EQ(saved.GetCount(), 3u);
  // The caption names the file, with "*" once changed again.
  EXPECT_TRUE(UiTest::WaitFor([&] { return editor_.GetText() == "Language editor - " + folder_ / "testisch.lang"; }));
  Click(cancel);
  Type("Abbrechen");
  QTest::keyClick(TranslationBox(), Qt::Key_Return);
  // Waited for, because the caption need not change within the key press itself. "/" binds before
  // "+", so the "*" is simply the end of the path string.
  EXPECT_TRUE(UiTest::WaitFor([&] { return editor_.GetText() == "Language editor - " + folder_ / "testisch.lang*"; }));
  Command(CTranslateDlg::kCommandSave);  // to the same file, without asking
  EXPECT_EQ(choosers_.size(), 1u);
  EXPECT_FALSE(model.IsChanged());

  UiTest::WritePng(editor_.TopWidget(), "translation-editor");
}

TEST_F(TranslateDlgTest, ExportImportLanguagesAndActivation) {
  editor_.Toggle();
  const CTranslateModel& model = editor_.Model();
  for (const char* source : {"Cancel", "Line one\r\nline two", "Say \"hi\"", "Available languages:"}) {
    // Looked up anew for each text, since Enter has moved the selection on. Enter also stored the
    // previous text, so this click leaves no edit to ask about.
    Click(Row(source));
    Type(std::string("[") + source + "]");
    QTest::keyClick(TranslationBox(), Qt::Key_Return);
  }
  ASSERT_EQ(model.RowAt(Row("Line one\r\nline two")).translation, "[Line one\r\nline two]");

  paths_ = {folder_ / "out.csv"};
  Command(CTranslateDlg::kCommandExport);
  EXPECT_EQ(choosers_.back().defaultExtension, "csv");
  EXPECT_EQ(choosers_.back().filter, "Comma Seperated File (*.csv)|*.csv||");
  const std::string exported = Read(folder_ / "out.csv");
  // CSV doubles a quote inside a quoted cell. This matches the source cell only: the translation's
  // cell has a bracket after its opening quote.
  EXPECT_NE(exported.find("\"Say \"\"hi\"\"\""), std::string::npos);

  // Import: the unsaved changes are asked about first; then every cell is
  // emptied and filled from the file.
  Click(Row("Never"));
  // Translated after the export, so out.csv holds no translation for it. That makes it the row
  // that shows whether the import empties cells first.
  Type("Nie");
  QTest::keyClick(TranslationBox(), Qt::Key_Return);
  owner_.asked.clear();
  paths_ = {folder_ / "out.csv"};
  Command(CTranslateDlg::kCommandImport);
  // No answer is queued, so the stub says No: nothing is saved, and the single queued path is left
  // for the import's own chooser.
  ASSERT_EQ(owner_.asked.size(), 1u);
  EXPECT_EQ(owner_.asked[0], "You have made changes, should the changes be saved");
  EXPECT_EQ(Cell(Row("Never")), "");
  EXPECT_EQ(Cell(Row("Cancel")), "[Cancel]");
  paths_ = {folder_ / "again.csv"};
  Command(CTranslateDlg::kCommandExport);
  // Equal text proves the round trip, line breaks, quotes and row order included.
  EXPECT_EQ(Read(folder_ / "again.csv"), exported);

  // A sort by the translation column puts the translated rows last.
  emit Tree()->header()->sectionClicked(1);
  // Empty cells sort first, then the four bracketed texts by their first letter: A, C, L, S.
  EXPECT_EQ(Cell(List().GetItemCount() - 1), "[Say \"hi\"]");

  // Activation: the program's language takes the rows, every window follows
  // (the editor too), without writing a file.
  Command(CTranslateDlg::kCommandActivate);
  EXPECT_EQ(owner_.retranslations, 1);
  std::string text = "Cancel";
  EXPECT_TRUE(language_.TranslateString(text));
  EXPECT_EQ(text, "[Cancel]");
  // Changed through RetranslateAll(), which the stub passes back to the editor.
  EXPECT_EQ(editor_.GetItemText(1265), "[Available languages:]");
  EXPECT_EQ(owner_.selectedLanguage, editor_.GetText());  // no file: the caption

  // Choosing a language loads its file (after asking about the changes).
  owner_.answers = {kIdNo};
  CComboBox languages(editor_.GetItem(CTranslateDlg::kLanguages));
  QTest::keyClick(editor_.ItemWidget(CTranslateDlg::kLanguages), Qt::Key_Down);
  // One key press is enough because the box stood on entry 0. The queued No drops the changes and
  // lets the file load.
  ASSERT_EQ(languages.GetCurSel(), 1);
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kLanguageName), "Deutsch");
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kRevision), "5");
  EXPECT_EQ(Cell(Row("Cancel")), "Abbrechen");
  // The German file has no such text, so the earlier translation must not linger.
  EXPECT_EQ(Cell(Row("Say \"hi\"")), "");
  EXPECT_EQ(model.GetFilePath(), folder_ / "languages/german.lang");
  EXPECT_FALSE(model.IsChanged());

  // "<New Language>" starts afresh.
  QTest::keyClick(editor_.ItemWidget(CTranslateDlg::kLanguages), Qt::Key_Up);
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kLanguageName), "");
  EXPECT_EQ(editor_.GetItemText(CTranslateDlg::kRevision), "1");
  EXPECT_EQ(model.GetFilePath(), "");
  EXPECT_EQ(Cell(Row("Cancel")), "");

  // Open: a file that holds only part of a language is loaded and said so.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder_ / "broken.lang",
                                            "FILEVERSION=2\nORIGINAL=Cancel\nTRANSLATION=Annuleren\n"
                                            "ORIGINAL=Never\nTRANSLATION=Nooit \xE9\xE9n\n"));
  // Cleared so that the one entry expected below is the message about the file.
  owner_.asked.clear();
  paths_ = {folder_ / "broken.lang"};
  Command(CTranslateDlg::kCommandOpen);
  EXPECT_EQ(choosers_.back().filter, "Language files (*.lang)|*.lang|All Files (*.*)|*.*||");
  EXPECT_EQ(Cell(Row("Cancel")), "Annuleren");
  ASSERT_EQ(owner_.asked.size(), 1u);
  EXPECT_NE(owner_.asked[0].find("line 5 is not UTF-8 text"), std::string::npos);
}

TEST_F(TranslateDlgTest, ClosingAsksAndOnlyHides) {
  editor_.Toggle();
  Click(Row("Cancel"));
  Type("Abbrechen");
  QTest::keyClick(TranslationBox(), Qt::Key_Return);
  QTest::keyClick(TranslationBox(), Qt::Key_Escape);
  EXPECT_TRUE(editor_.IsShown());  // Escape closes nothing

  owner_.answers = {kIdCancel};
  editor_.Toggle();
  EXPECT_TRUE(editor_.IsShown());
  // No closes the window without saving, yet it discards nothing: the model is still marked as
  // changed when the window is shown again.
  owner_.answers = {kIdNo};
  editor_.Toggle();
  EXPECT_FALSE(editor_.IsShown());
  uint32_t width = 0;
  // Hiding the window is what writes its position; the test checks only that the value exists.
  EXPECT_TRUE(Ng::AppRegReadDWORD("WindowPositions", "TranslateDlgDX", width));

  editor_.Toggle();  // the rows and their translations stay
  EXPECT_TRUE(editor_.IsShown());
  EXPECT_EQ(Cell(Row("Cancel")), "Abbrechen");
  EXPECT_TRUE(editor_.Model().IsChanged());
}

}  // namespace
}  // namespace Zorv::Ui
