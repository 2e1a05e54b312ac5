/*
 * Checks the combo box and list view wrappers and the file choosers against controls built from a
 * small dialog template that the fixture loads from text. The fixture's constructor makes the
 * dialog, so a test starts with control 1 as an empty drop-down list, control 2 as an empty sorted
 * report list and control 3 as a plain text, and wraps them by way of GetItem. The file chooser
 * test uses the dialog only as the owner window; it drives the open chooser from a timer, or puts
 * a handler in its place.
 */
#include "ui/platform/ListControls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

class ListControlsTest : public ::testing::Test {
 protected:
  ListControlsTest() {
    UiTest::Application();
    std::string error;
    EXPECT_TRUE(resources_.Load("lists.zres",
                                "dialog 900 \"Lists\" 0 0 200 150\n"
                                "  style popup caption\n"
                                "  control 1 ComboBox \"\" 5 5 100 60 dropdownlist\n"
                                "  control 2 SysListView32 \"\" 5 25 190 100 report singlesel sortascending\n"
                                "  control 3 Static \"text\" 5 130 100 8\n"
                                "end\n",
                                &error))
        << error;
    dialog_.UseTemplate(resources_.FindDialog(900));
    EXPECT_TRUE(dialog_.Create());
  }

  // Declared before dialog_, so it is destroyed after it and the set the template was found in
  // outlives the dialog.
  CResourceSet resources_;
  CDialogWindow dialog_;
};

TEST_F(ListControlsTest, ComboEntriesKeepTheirDataAndTheSelection) {
  CComboBox combo(dialog_.GetItem(1));
  ASSERT_TRUE(combo.IsValid());
  EXPECT_EQ(combo.AddString("One"), 0);
  EXPECT_EQ(combo.AddString("Three"), 1);
  EXPECT_EQ(combo.InsertString(1, "Two"), 1);
  // Inserting "Two" at 1 pushed "Three" to 2, so the data and the selection below belong to
  // "Three"; the new text must disturb neither.
  ASSERT_TRUE(combo.SetItemData(2, 0xBEEF));
  ASSERT_TRUE(combo.SetCurSel(2));
  EXPECT_TRUE(combo.SetItemText(2, "Drei"));
  EXPECT_EQ(combo.GetItemText(2), "Drei");
  EXPECT_EQ(combo.GetItemData(2), 0xBEEFu);
  EXPECT_EQ(combo.GetCurSel(), 2);
  EXPECT_EQ(GetWindowTextOf(combo.GetId()), "Drei");
  EXPECT_TRUE(combo.DeleteString(0));
  EXPECT_EQ(combo.GetCount(), 2);
  EXPECT_FALSE(combo.SetItemText(5, "x"));
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  EXPECT_EQ(combo.GetCurSel(), -1);

  // Control 3 is a static, not a combo box, so the wrapper must report itself invalid and answer
  // -1.
  CComboBox notACombo(dialog_.GetItem(3));
  EXPECT_FALSE(notACombo.IsValid());
  EXPECT_EQ(notACombo.GetCount(), -1);
  EXPECT_EQ(notACombo.AddString("x"), -1);
}

TEST_F(ListControlsTest, ListViewColumnsRowsAndSelection) {
  CListCtrl list(dialog_.GetItem(2));
  ASSERT_TRUE(list.IsValid());
  EXPECT_EQ(list.GetColumnCount(), 0);
  EXPECT_EQ(list.InsertColumn(0, "Original text", 120), 0);
  EXPECT_EQ(list.InsertColumn(1, "Translated text", 120), 1);
  EXPECT_EQ(list.GetColumnCount(), 2);
  EXPECT_EQ(list.GetColumnText(1), "Translated text");
  EXPECT_TRUE(list.SetColumnText(1, "Vertaalde tekst"));
  EXPECT_EQ(list.GetColumnText(1), "Vertaalde tekst");

  // Sorted as the style says, A-Z folded.
  for (const char* text : {"b", "C", "a"}) list.InsertItem(list.GetItemCount(), text);
  UiTest::ProcessEvents();
  EXPECT_EQ(list.GetItemText(0, 0), "a");
  EXPECT_EQ(list.GetItemText(1, 0), "b");
  EXPECT_EQ(list.GetItemText(2, 0), "C");

  // With sorting off a row stays where it was inserted, so the row number InsertItem answers is
  // still right when the data is set: rows 0, 1 and 2 carry 10, 11 and 12.
  list.SetAutoSort(false);
  list.DeleteAllItems();
  for (const char* text : {"b", "C", "a"}) {
    const int row = list.InsertItem(list.GetItemCount(), text);
    list.SetItemData(row, static_cast<uintptr_t>(row) + 10);
  }
  EXPECT_EQ(list.GetItemText(0, 0), "b");
  EXPECT_TRUE(list.SetItemText(2, 1, "A"));
  EXPECT_EQ(list.GetItemText(2, 1), "A");
  EXPECT_EQ(list.GetItemData(2), 12u);
  EXPECT_FALSE(list.SetItemText(3, 0, "x"));

  EXPECT_EQ(list.GetSelectedCount(), 0);
  ASSERT_TRUE(list.SetSelected(1, true));
  EXPECT_EQ(list.GetSelectedCount(), 1);
  EXPECT_EQ(list.GetNextSelected(), 1);
  EXPECT_EQ(list.GetNextSelected(1), -1);
  ASSERT_TRUE(list.SetSelected(2, true));  // single selection: the other row lets go
  EXPECT_EQ(list.GetNextSelected(), 2);
  EXPECT_TRUE(list.EnsureVisible(2));

  // A column inserted in front moves the cells with it.
  EXPECT_EQ(list.InsertColumn(0, "First", 50), 0);
  EXPECT_EQ(list.GetColumnText(1), "Original text");
  EXPECT_EQ(list.GetItemText(2, 2), "A");
  EXPECT_EQ(list.GetItemText(2, 1), "a");
}

TEST_F(ListControlsTest, FileChoosers) {
  EXPECT_EQ(FileDialogNameFilters("Language files (*.lang)|*.lang|All Files (*.*)|*.*||"),
            (std::vector<std::string>{"Language files (*.lang)", "All Files (*)"}));
  // A description without its patterns gets them in brackets, with the semicolons turned to
  // spaces; *.* above becomes a plain *.
  EXPECT_EQ(FileDialogNameFilters("Pictures|*.png;*.jpg||"), (std::vector<std::string>{"Pictures (*.png *.jpg)"}));
  EXPECT_TRUE(FileDialogNameFilters("").empty());

  // The desktop's chooser: a typed name gets the default extension.
  Platform::CTestTempFolder folder;
  // GetSaveFilePath blocks while the chooser is open, so the steps that fill it in and accept it
  // have to be queued before the call.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(UiTest::WaitFor([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    chooser->setDirectory(QString::fromStdString(folder.Path()));
    chooser->selectFile(QStringLiteral("export"));
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(chooser, "accept");
  });
  std::string path;
  ASSERT_TRUE(GetSaveFilePath(dialog_.GetId(), "Comma Seperated File (*.csv)|*.csv||", "csv", true, path));
  EXPECT_EQ(path, folder / "export.csv");

  SetFileDialogHandler([](const SFileDialogRequest& request, std::string& chosen) {
    EXPECT_FALSE(request.save);
    EXPECT_EQ(request.defaultExtension, "");
    chosen = "/chosen.lang";
    return true;
  });
  EXPECT_TRUE(GetOpenFilePath(dialog_.GetId(), "Language files (*.lang)|*.lang||", "", path));
  EXPECT_EQ(path, "/chosen.lang");
  // The handler is set through a free function, not held by the fixture, so the test clears it
  // itself.
  SetFileDialogHandler(nullptr);
}

}  // namespace
}  // namespace Zorv::Ui
