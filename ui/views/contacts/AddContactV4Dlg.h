// CAddContactV4Dlg: the modeless "Add a contact" window (template 953). Two
// radio buttons choose the page: a telephone contact (CAddContactPagePSTN)
// or another user of the service by login name (CAddContactPageP2P). Both
// end in AddContact, which checks the numbers, asks a user's approval
// message and sends the request; the reply goes to the main window's
// handler, or to the reply target a caller set.
//
//   CAddContactV4Dlg add(host, main.GetId());
//   add.SetBusId(panes.Listen(&add));          // the engine's replies
//   add.Open("+31 20 1234567", "Shop", 1, 0, CAddContactV4Dlg::kReasonNone);
//
// The main window keeps one for the program's life; its window is made at
// the first Open and afterwards only hidden and shown. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "engine/contacts/ContactRecord.h"
#include "ui/platform/DialogWindow.h"
#include "ui/views/contacts/AddContactPageP2P.h"
#include "ui/views/contacts/AddContactPagePSTN.h"

class CVoipSignalingMessageV2;

namespace Zorv::Views {

// What the dialog needs of the engine and the main window.
class IAddContactHost {
 public:
  virtual bool IsLoggedOn() = 0;
  virtual bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                          const CContactRecord& contact) = 0;
  virtual bool IsRequestPending(uint16_t queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;
  // The main window's answer to an add reply (tells the user); 1 when the
  // contact was added.
  virtual int OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) = 0;
  // The main window's country (numbers without country code).
  virtual int32_t CountryKey() = 0;
  virtual void EndSearchDialog() = 0;

 protected:
  ~IAddContactHost() = default;
};

class CAddContactV4Dlg final : public Ui::CDialogWindow, public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplate = 953;
  static constexpr int kPhoneRadio = 1097;
  static constexpr int kUserRadio = 1098;
  static constexpr int kGroupBox = 1522;
  // The engine's add replies: the query id in the high 16 bits of wParam.
  static constexpr uint32_t kAddReply = 0x8000 + 1;

  // Why the dialog opens (the main window's one-shot reasons).
  enum EReason { kReasonNone, kReasonNumbersForContact, kReasonMessageRecipient, kReasonCallParty };

  CAddContactV4Dlg(IAddContactHost& host, Ui::WindowId parent);
  ~CAddContactV4Dlg() override;

  void SetBusId(Engine::WindowId id) { busId_ = id; }
  // The reply of the next adds goes there instead of the main window
  // (kept while the dialog opens for a message recipient or numbers).
  void SetReplyTarget(std::function<void(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2>)> target) {
    replyTarget_ = std::move(target);
  }
  void Open(const std::string& numberOrName, const std::string& displayName, uint64_t groups, int32_t second,
            EReason reason);
  bool CloseIfOpen();
  void Retranslate();
  // The common end of both pages: false when nothing was sent.
  bool AddContact(CContactRecord contact);

  int Mode() const { return mode_; }
  void ShowPage(int mode);
  uint16_t QueryId() const { return queryId_; }
  bool ForwardsReplies() const { return forwardReplies_; }
  CAddContactPageP2P& UserPage() { return userPage_; }
  CAddContactPagePSTN& PhonePage() { return phonePage_; }

  // Engine::INotificationReceiver.
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;
  void OnAddReply(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnKeyDown(const Ui::SKeyEvent& key) override;
  void OnOK() override {}
  void OnCancel() override { OnClose(); }
  bool OnClose() override;
  void OnDestroy() override;

 private:
  void EnableRadios(bool enable);
  void Relayout();

  IAddContactHost& host_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  CAddContactPageP2P userPage_;
  CAddContactPagePSTN phonePage_;
  int mode_ = 0;
  uint16_t queryId_ = 0;
  bool forwardReplies_ = false;
  std::function<void(uint32_t, std::unique_ptr<CVoipSignalingMessageV2>)> replyTarget_;
};

}  // namespace Zorv::Views
