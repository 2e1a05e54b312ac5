// "Import from Outlook..." where the desktop runs its address-book service
// (a private session bus of the test's): the cards are read without asking
// for a file, and the user the service's directory finds is added there.
#include "app/mainwindow/MainImport.h"

#include <gtest/gtest.h>

#include "app/mainwindow/MainWindowTestSupport.h"
#include "platform/addressbook/AddressBookTestSession.h"
#include "ui/platform/FileDialog.h"
#include "ui/views/import/ImportContactsDlg.h"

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

}  // namespace
}  // namespace Zorv::App
