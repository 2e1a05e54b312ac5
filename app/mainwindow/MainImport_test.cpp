// "Import from Outlook...": where the desktop runs its address-book service
// (a private session bus of the test's) the cards are read without asking
// for a file; where none runs, the user's vCard export is read. Either way
// the user the service's directory finds is added there.
#include "app/mainwindow/MainImport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/mainwindow/MainWindowTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/addressbook/AddressBookTestSession.h"
#include "ui/platform/FileDialog.h"
#include "ui/views/import/ImportContactsDlg.h"
#include "ui/views/profile/ProfileDlg.h"

namespace Zorv::App {
namespace {

TEST_F(MainWindowOnTheService, TheDesktopsAddressBookImportAddsTheUserFoundOnTheService) {
  Platform::CAddressBookTestSession& session = Platform::CAddressBookTestSession::Get();
  ASSERT_TRUE(session.Ok()) << session.Output();
  ASSERT_TRUE(session.Clear()) << session.Output();
  ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Vos;Cleo;;;\r\nEMAIL:cleo@example.org\r\nEND:VCARD\r\n"));
  ASSERT_TRUE(session.Add("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lind;Per;;;\r\nEMAIL:per@nowhere.example\r\nEND:VCARD\r\n"));
  LogOn();
  Ui::SetFileDialogHandler([&](const Ui::SFileDialogRequest&, std::string&) {
    ADD_FAILURE() << "a file was asked for";
    return false;
  });
  ASSERT_TRUE(window->RunCommand(32959));
  Views::CImportContactsDlg* dialog = window->MailImport()->Dialog();
  ASSERT_NE(dialog, nullptr);
  dialog->OnNext();
  // Both cards are read; the directory knows only Cleo's address.
  Views::CImportContactsListDlg& list = dialog->ListPage();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.IsVisible() && !list.matching && list.ItemCount() == 1; }, 30000));
  EXPECT_EQ(list.ItemText(0), " Cleo Vos<cleo@example.org>");
  EXPECT_TRUE(list.IsChecked(0));
  Ui::UiTest::WritePng(dialog->TopWidget(), "main-window-import-desktop-address-book");
  dialog->OnNext();
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return ServiceHolds("anna", "cleo") && !dialog->IsVisible(); }, 30000));
  Ui::SetFileDialogHandler({});
}

// The contacts pane's import on a desktop without an address-book service
// (never the desktop the tests run on: its address book is the user's):
// the dialog asks for the user's vCard export, whose records are matched
// against the service's directory, and the user found is added there.
TEST_F(MainWindowOnTheService, WithoutAnAddressBookServiceTheChosenVCardFileIsImported) {
  Platform::CTestTempFolder nobody;
  Platform::CSessionBusAddress noService("unix:path=" + nobody / "bus");
  LogOn();
  const std::string book = profile.Path() + "/book.vcf";
  ASSERT_TRUE(Platform::WriteFileAtomically(
      book, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Vos;Cleo;;;\r\nEMAIL:cleo@example.org\r\nEND:VCARD\r\n"));
  std::vector<std::string> filters;
  Ui::SetFileDialogHandler([&](const Ui::SFileDialogRequest& request, std::string& path) {
    filters.push_back(request.filter);
    path = book;
    return true;
  });
  ASSERT_TRUE(window->RunCommand(32959));
  ASSERT_NE(window->MailImport(), nullptr);
  Views::CImportContactsDlg* dialog = window->MailImport()->Dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsVisible());
  EXPECT_TRUE(dialog->InfoPage().IsVisible()) << "not the display-picture dialog";
  dialog->OnNext();
  Views::CImportContactsListDlg& list = dialog->ListPage();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.IsVisible() && !list.matching && list.ItemCount() == 1; }, 30000));
  EXPECT_EQ(filters, std::vector<std::string>{"VCard Files (*.vcf)|*.vcf||"});
  EXPECT_EQ(list.ItemText(0), " Cleo Vos<cleo@example.org>");
  EXPECT_TRUE(list.IsChecked(0));
  // The item's icon shows the user found in the window's profile window;
  // the dialog's end closes it.
  list.OnClickList(0, 30);
  Views::CProfileDlg* card = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowTitle().startsWith("Profile for")) {
      card = dynamic_cast<Views::CProfileDlg*>(Ui::CWindow::FromId(Ui::IdOf(top)));
    }
  }
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Contact().userName, "cleo");
  EXPECT_TRUE(list.IsChecked(0));
  dialog->OnNext();
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return ServiceHolds("anna", "cleo") && !dialog->IsVisible(); }, 30000));
  EXPECT_FALSE(card->IsVisible());
  Ui::SetFileDialogHandler({});
}

}  // namespace
}  // namespace Zorv::App
