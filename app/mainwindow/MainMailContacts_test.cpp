// "Your Outlook Contacts" (command 33175) in the main window, with the
// contact exchange's test module as the mail client's interface module.
#include "app/mainwindow/MainMailContacts.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/mainwindow/MainWindowTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "platform/File.h"
#include "ui/views/start/ChildDlgStart.h"

namespace Zorv::App {
namespace {

// The module is taken from the folder the window is given (the program's
// library folder in the program).
class MainWindowWithMailModule : public MainWindowOnTheService {
 protected:
  void BeforeTheWindow() override {
    std::filesystem::copy_file(std::string(ZORV_MAIL_TEST_MODULES) + "/plain.so", ModulePath());
    mailModuleFolder = modules.Path();
  }
  std::string ModulePath() const { return modules.Path() + "/mapiitf.so"; }
  bool ModuleMapped() const {
    void* handle = ::dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  }
  Platform::CTestTempFolder modules;
};

// Switched on, the module is loaded and started; the contacts it reports
// from its own thread join the contact store and the contact list (the
// first 10 numbers), and its end counts them on the start page and unloads
// it. Switched off, the setting is saved off. A module that cannot be
// loaded is told, and the feature goes off again.
TEST_F(MainWindowWithMailModule, YourOutlookContactsShowsTheModulesContacts) {
  LogOn();
  ASSERT_FALSE(settings.GetShowYourOutlookContacts());
  ASSERT_TRUE(window->RunCommand(33175));
  EXPECT_TRUE(settings.GetShowYourOutlookContacts()) << ::testing::PrintToString(boxes);
  CContactRecord anna;
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] { return kernel.GetContactStore().FindContact("Anna Berg", CContactRecord::kKindAddressBook, anna); }, 30000));
  EXPECT_EQ(anna.extraNumbers.size(), 10u);
  EXPECT_EQ(anna.extraNumbers[0], "+31205551000");
  EXPECT_TRUE(Listed("Anna Berg", CContactRecord::kKindAddressBook));
  // Its end: unloaded.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !ModuleMapped(); }, 30000));
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  // The start page counts it with the account's two.
  EXPECT_EQ(window->Panes().StartPane().GetItemText(Views::CChildDlgStart::kContactCount).rfind(
                "You have a total of 3 contacts (", 0),
            0u)
      << window->Panes().StartPane().GetItemText(Views::CChildDlgStart::kContactCount);
  window->RunCommand(Tab::kContacts);
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-outlook-contacts");

  ASSERT_TRUE(window->RunCommand(33175));
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());

  // No module in the folder: the user is told, the feature stays off.
  ASSERT_TRUE(Platform::DeleteFile(ModulePath()));
  ASSERT_TRUE(window->RunCommand(33175));
  EXPECT_FALSE(settings.GetShowYourOutlookContacts());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Unable to display your outlook contacts.\r\n\r\nError: ModuleNotLoadable (1)\r\n\r\nThis feature is now "
            "disabled. You can re-enable it in the view menu.");
}

}  // namespace
}  // namespace Zorv::App
