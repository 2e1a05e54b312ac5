// The main window's contact backup and restore: "Backup Contacts to File..."
// and "Restore Contacts from File..." ask for a file ("vcf" or "cbk") and
// start the file exchange (ui/contacts/exchange); its end comes back here
// on the notification bus, and a failure's text is shown in a message box
// "File open error". The engine's answers to the restore's add requests
// come here too; the contacts they add reach the list through the engine,
// so nothing more is shown for them.
//
//   CMainContactFiles files(kernel, deliveringBus, windowBus, GetId(), ownProfile, hooks);
//   files.Backup();   // command 33108
//
// GUI thread; the exchange's workers post from their own threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "ui/contacts/exchange/ContactFileExchange.h"
#include "ui/contacts/exchange/KernelContactExchange.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CMainContactFiles final : public Engine::INotificationReceiver {
 public:
  static constexpr const char* kFilter = "VCard Files (*.vcf)|*.vcf|Voip contacts (*.cbk)|*.cbk||";

  struct SHooks {
    std::function<bool()> isLoggedOn;
    std::function<void()> showNotLoggedOn;
    std::function<void(const std::string& text, const std::string& caption)> messageBox;
    // The user's own profile (GUI thread); false when there is none.
    std::function<bool(CContactRecord& profile)> ownProfile;
  };

  // `poster` is the bus the workers post on (it wakes the window);
  // `windowBus` the one this object receives from.
  CMainContactFiles(Engine::CKernel& kernel, Engine::INotificationBus& poster, Engine::CNotificationBus& windowBus,
                    Ui::WindowId owner, SHooks hooks);
  ~CMainContactFiles();
  CMainContactFiles(const CMainContactFiles&) = delete;
  CMainContactFiles& operator=(const CMainContactFiles&) = delete;

  void Backup();
  void Restore();
  // Stops a running backup or restore (the exit).
  void Stop();

  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 private:
  void Start(int operation, bool save);

  Engine::CNotificationBus& windowBus_;
  Ui::WindowId owner_;
  SHooks hooks_;
  // The own profile as a backup started: the worker reads this copy, never
  // the window's record.
  std::mutex profileLock_;
  bool hasProfile_ = false;     // guarded by profileLock_
  CContactRecord profile_;      // guarded by profileLock_
  Contacts::CKernelContactExchange host_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  std::unique_ptr<Contacts::CContactFileExchange> exchange_;
};

}  // namespace Zorv::App
