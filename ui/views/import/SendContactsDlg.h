// CSendContactsDlg: the modeless "Send contacts to other users" dialog
// (template 774). The user types the recipients (';' between them), moves
// contacts of the own list from "All contacts" to "Contacts to send" and
// presses Send: each recipient that is a user of the service in the list
// gets a contact-transfer session; when one connects the dialog hides and
// the chosen contacts go out on it one by one, 100 ms apart (a timer, not
// a pause of the GUI thread), and the session ends.
//
//   CSendContactsDlg send(host, sessions, main.GetId());
//   send.SetBusId(bus.Register(&send));   // the sessions' reports
//   send.Show("bert");
//
// GUI thread only; the sessions report through the notification bus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "ui/contacts/exchange/ContactSender.h"
#include "ui/skin/base/CaptionDialog.h"

class QListWidget;

namespace Zorv::Views {

class ISendContactsHost {
 public:
  virtual bool IsLoggedOn() = 0;
  // The whole contact list, every kind alike.
  virtual std::vector<CContactRecord> AllContacts() = 0;

 protected:
  ~ISendContactsHost() = default;
};

class CSendContactsDlg final : public Ui::CCaptionDialog, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplate = 774;
  static constexpr int kRecipients = 1363;
  static constexpr int kAll = 1098;
  static constexpr int kChosen = 1365;
  static constexpr int kAdd = 1047;
  static constexpr int kRemove = 1364;
  static constexpr int kSend = 1099;
  // The sessions' reports: wParam the code, the payload the session's record.
  static constexpr uint32_t kSessionMessage = 0x8000 + 7;
  static constexpr uint32_t kSendTimer = 1;

  CSendContactsDlg(ISendContactsHost& host, Contacts::IContactSessions& sessions, Ui::WindowId parent);
  ~CSendContactsDlg() override;

  void SetBusId(Engine::WindowId id) { busId_ = id; }
  void Show(const std::string& recipients);
  void Retranslate();

  // The entry's text for a contact.
  static std::string EntryText(const CContactRecord& contact);

  // ---- the lists (for the tests, as the user sees them)
  std::vector<std::string> AllEntries() const;
  std::vector<std::string> ChosenEntries() const;
  // Selects the entries of the list with the texts.
  void Select(int listId, const std::vector<std::string>& texts);
  void OnAdd() { Move(kAll, kChosen); }
  void OnRemove() { Move(kChosen, kAll); }
  void OnSend();
  void OnSessionMessage(uint32_t code, int slot, const CVoipSignalingMessageV2* message);
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  void OnTimer(uint32_t timerId) override;
  bool IsSending() const { return sender_.HasQueued(); }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override {}
  void OnCancel() override { CWindow::Show(false); }
  bool OnClose() override {
    CWindow::Show(false);
    return true;
  }

 private:
  QListWidget* List(int id) const;
  void FillLists();
  void Move(int from, int to);
  void UpdateSend();
  // The user names of the chosen contacts, in list order.
  std::vector<std::string> ChosenNames() const;

  ISendContactsHost& host_;
  Contacts::CContactSender sender_;
  Engine::WindowId busId_ = Engine::kNoWindow;
};

}  // namespace Zorv::Views
