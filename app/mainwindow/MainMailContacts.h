// The main window's mail-client contacts ("Your Outlook Contacts"): the
// mail client's interface module, taken only from the program's library
// folder, as the main controller drives it (IMailContactsModule). The
// module reports from a thread of its own; its events come here on the
// notification bus (WM_APP + 23) and change the contact list: a contact
// added, removed or changed (kind 3 contacts of the contact store), a
// failure (the controller stops it, switches the feature off and tells
// the user), its end (the start page counts the contacts again and the
// module is unloaded) or a refresh (the list is drawn and counted again).
//
//   CMainMailContacts mail(ProgramLibraryFolder(), deliveringBus, windowBus, hooks);
//   views.mailContacts = &mail;
//
// GUI thread, but for the module's callback.
#pragma once

#include <functional>
#include <string>

#include "app/MainViews.h"
#include "engine/bus/NotificationBus.h"
#include "ui/contacts/exchange/MailClientModule.h"

class CContactStore;

namespace Zorv::App {

class CMainMailContacts final : public IMailContactsModule, public Engine::INotificationReceiver {
 public:
  static constexpr uint32_t kEventMessage = 0x8000 + 23;  // WM_APP + 23
  // The most numbers of one contact the list takes.
  static constexpr size_t kMaxNumbers = 10;

  struct SHooks {
    std::function<CContactStore&()> store;
    std::function<IContactsView*()> contacts;
    // The module failed with this code and its name.
    std::function<void(uint32_t code, const std::string& name)> failed;
    // The contact list changed as a whole (the module's end or refresh):
    // the start page's contact count follows.
    std::function<void()> counted;
  };

  // `folder`: the program's library folder; `poster` the bus the module's
  // thread posts on, `windowBus` the one this object receives from.
  CMainMailContacts(std::string folder, Engine::INotificationBus& poster, Engine::CNotificationBus& windowBus,
                    SHooks hooks);
  ~CMainMailContacts() override;
  CMainMailContacts(const CMainMailContacts&) = delete;
  CMainMailContacts& operator=(const CMainMailContacts&) = delete;

  // IMailContactsModule.
  bool Load(const std::string& file, uint32_t& error) override;
  bool Start(uint32_t& error) override;
  void Stop() override;
  bool Unload(bool force) override;
  std::string ErrorName(uint32_t error) override { return Contacts::GetMailClientModuleErrorName(error); }

  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

  // The folder modules come from: "lib/<program>" beside the program's
  // own folder ("/usr/lib/plovik" for "/usr/bin/plovik").
  static std::string ProgramLibraryFolder();

 private:
  void OnEvent(const Contacts::CMailClientEvent& event);

  Engine::CNotificationBus& windowBus_;
  SHooks hooks_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  Contacts::CMailClientModule module_;
};

}  // namespace Zorv::App
