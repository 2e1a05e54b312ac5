// The main window's contacts import: the one import dialog it keeps for
// its life (made at the first use) and the mail client's reader. "Import
// from Outlook..." (command 32959, also the contacts pane's offer) opens the
// dialog on its information page; its Next starts the reader on the
// desktop's address book (or, where no address-book service runs, a vCard
// file the user chooses), whose records come back here
// on the notification bus and go on to the dialog (or, when nothing could
// be read, the reader's message in a box). A second dialog serves the
// invitations: an e-mail address the directory does not know, invited by
// mail (ShowTellAFriend), and after logon the user who invited this one,
// found and added (ResumeTellAFriend).
//
//   CMainImport import(kernel, deliveringBus, windowBus, GetId(), hooks);
//   import.OpenMailImport();   // command 32959
//
// GUI thread; the reader posts from its own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "engine/bus/NotificationBus.h"
#include "ui/contacts/exchange/KernelContactSessions.h"
#include "ui/contacts/exchange/OutlookContactReader.h"
#include "ui/views/import/ImportContactsDlg.h"
#include "ui/views/import/KernelImportHost.h"
#include "ui/views/import/SendContactsDlg.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::App {

class CMainImport final : public Views::ISendContactsHost, public Engine::INotificationReceiver {
 public:
  static constexpr const char* kFilter = "VCard Files (*.vcf)|*.vcf||";

  struct SHooks {
    std::function<std::string()> ownUserName;
    std::function<void(const std::string& text, const std::string& caption)> messageBox;
    std::function<void()> bringToFront;
    std::function<void()> refreshHistoryAndCallNames;
    std::function<void()> closeProfileWindow;
    std::function<void(const CContactRecord&)> showProfile;
    std::function<CContactRecord()> ownProfile;
  };

  // `poster` is the bus the reader posts on (it wakes the window);
  // `windowBus` the one this object and the dialog receive from.
  CMainImport(Engine::CKernel& kernel, Engine::INotificationBus& poster, Engine::CNotificationBus& windowBus,
              Ui::WindowId owner, SHooks hooks);
  ~CMainImport();
  CMainImport(const CMainImport&) = delete;
  CMainImport& operator=(const CMainImport&) = delete;

  void OpenMailImport();
  // Enters a mode of the dialog (made when there is none yet).
  void ShowStep(Views::EImportMode mode);
  bool IsVisible() const;
  // Contacts offered to be added, each checked (the user himself and the
  // contacts the list holds left out): sent by another user (`sender`) or
  // read from a file (no sender). The dialog shows when one is left.
  void OfferContacts(const CContactRecord* sender, const std::vector<CContactRecord>& contacts);
  // The mail client's contacts: matched as the reader's records are.
  void OfferMailContacts(const std::vector<CContactRecord>& contacts);
  void Retranslate();
  // The tell-a-friend dialog for an address that found nobody.
  void ShowTellAFriend(const std::string& address);
  // After logon: the inviting user the profile names ("TellAFriend",
  // "Username"), searched and added by the hidden tell-a-friend dialog.
  void ResumeTellAFriend();
  Views::CImportContactsDlg* TellAFriendDialog() { return tellAFriend_.get(); }
  // Stops a running read (the exit).
  void Stop() { reader_.Stop(); }
  Views::CImportContactsDlg* Dialog() { return dialog_.get(); }

  // "Send Contacts to a Contact..." and the contact list's "Send
  // Contacts...": the send-contacts dialog with the recipients.
  void ShowSendContacts(const std::string& recipients);
  Views::CSendContactsDlg* SendDialog() { return send_.get(); }
  // Views::ISendContactsHost.
  bool IsLoggedOn() override { return host_.IsLoggedOn(); }
  std::vector<CContactRecord> AllContacts() override { return host_.Contacts(); }

  // Engine::INotificationReceiver: the reader's end.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 private:
  Views::CImportContactsDlg& EnsureDialog();
  Views::CImportContactsDlg& EnsureTellAFriend();
  // `dialog`, made and put on the window bus (as `busId`) when there is none.
  Views::CImportContactsDlg& Ensure(std::unique_ptr<Views::CImportContactsDlg>& dialog, Engine::WindowId& busId);
  // The dialog's Next on the information page: false when the user chose
  // no address book.
  bool StartReader();
  friend class CMainImportView;

  Engine::CNotificationBus& windowBus_;
  const Ui::WindowId owner_;
  SHooks hooks_;
  // The dialogs' engine (the main window's dialogs pick no numbers: the
  // panes keep their own).
  Views::CKernelImportHost host_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  Engine::WindowId dialogBusId_ = Engine::kNoWindow;
  std::unique_ptr<Views::CImportContactsDlg> dialog_;
  std::unique_ptr<Views::CImportContactsDlg> tellAFriend_;
  Engine::WindowId tellAFriendBusId_ = Engine::kNoWindow;
  Contacts::COutlookContactReader reader_;
  // The contact-transfer sessions report to the send dialog.
  Contacts::CBusSessionWindow sessionWindow_;
  Contacts::CKernelContactSessions sessions_;
  std::unique_ptr<Views::CSendContactsDlg> send_;
  Engine::WindowId sendBusId_ = Engine::kNoWindow;
};

// The contacts another user sends, as the main controller offers them
// (IContactsImport), reaching the import dialog once the window made it.
class CMainImportView final : public IContactsImport {
 public:
  explicit CMainImportView(std::function<CMainImport*()> import) : import_(std::move(import)) {}
  bool Exists() override { return import_() != nullptr; }
  bool HasWindow() override;
  bool IsVisible() override;
  void ShowStep(int step) override;
  void Offer(const CContactRecord& contact) override;
  void ShowSender(const CContactRecord& sender) override;
  void Show() override;

 private:
  std::function<CMainImport*()> import_;
};

}  // namespace Zorv::App
