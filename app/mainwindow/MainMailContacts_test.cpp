// "Your Outlook Contacts" (command 33175) in the main window, with the
// contact exchange's test module as the mail client's interface module.
#include "app/mainwindow/MainMailContacts.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/mainwindow/MainWindowTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"
#include "support/testpaths/TestPaths.h"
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

// The bus the module's thread posts on: its first post stays in flight until
// the thread named `destroyer` sleeps (blocked, or done and waiting for the
// module's end).
class CHeldPoster final : public Engine::INotificationBus {
 public:
  bool Post(Engine::WindowId, uint32_t, uint32_t, int64_t, std::unique_ptr<Engine::INotificationPayload>) override {
    if (!held_.exchange(false)) return true;
    inFlight = true;
    entered = true;
    Platform::Eventually([&] { return destroyer != 0 && Platform::IsThreadAsleep(destroyer); },
                         std::chrono::seconds(30));
    inFlight = false;
    return true;
  }
  bool IsWindow(Engine::WindowId) override { return true; }
  bool IsWindowVisible(Engine::WindowId) override { return true; }

  std::atomic<bool> entered{false};
  std::atomic<bool> inFlight{false};
  std::atomic<uint32_t> destroyer{0};

 private:
  std::atomic<bool> held_{true};
};

// The window's mail-client contacts go (and the bus after them) while the
// module's thread is posting an event: they wait until the post is done, as
// a module that goes on reporting after it was told to stop would otherwise
// post on a bus that is gone.
TEST(MainMailContacts, GoingWaitsForAnEventThatIsBeingPosted) {
  Platform::CTestTempFolder modules;
  const std::string path = modules.Path() + "/mapiitf.so";
  std::filesystem::copy_file(std::string(ZORV_MAIL_TEST_MODULES) + "/plain.so", path);
  CHeldPoster poster;
  Engine::CNotificationBus windowBus;
  CContactStore store;
  CMainMailContacts::SHooks hooks;
  hooks.store = [&]() -> CContactStore& { return store; };
  auto mail = std::make_unique<CMainMailContacts>(modules.Path(), poster, windowBus, hooks);
  uint32_t error = 0;
  ASSERT_TRUE(mail->Load("mapiitf.so", error)) << error;
  ASSERT_TRUE(mail->Start(error)) << error;
  ASSERT_TRUE(Platform::Eventually([&] { return poster.entered.load(); }));
  poster.destroyer = static_cast<uint32_t>(Platform::CurrentThreadId());
  mail.reset();
  EXPECT_FALSE(poster.inFlight);
  // The module stays loaded (its thread may still run): its own stop ends
  // the thread before the test's bus goes.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  reinterpret_cast<void (*)()>(::dlsym(module, "_Stop"))();
  ::dlclose(module);
  EXPECT_FALSE(poster.inFlight);
}

}  // namespace
}  // namespace Zorv::App
