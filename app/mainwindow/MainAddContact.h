// The main window's add-contact dialog: the one it keeps for its life
// (made at the first "Add contact"), the engine's add requests for it on
// the notification bus, and the main window's answer to their replies.
//
//   CMainAddContact add(main);
//   add.Open("", "", 1);            // button 1002, menu 32931, the contacts pane
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/views/contacts/AddContactV4Dlg.h"

namespace Zorv::App {

class CCalvanetDlg;

class CMainAddContact final : public Views::IAddContactHost {
 public:
  explicit CMainAddContact(CCalvanetDlg& main) : main_(main) {}
  ~CMainAddContact();

  // Only while logged on; an open search dialog is closed first. The
  // reason decides the dialog's text and where its replies go.
  void Open(const std::string& number, const std::string& name, uint64_t groups,
            Views::CAddContactV4Dlg::EReason reason = Views::CAddContactV4Dlg::kReasonNone);
  // Where the replies of a dialog opened for a message recipient or a
  // contact's numbers go (the SMS pane); none: the main window's answer.
  void SetReplyTarget(std::function<void(uint32_t, std::unique_ptr<CVoipSignalingMessageV2>)> target);
  bool CloseIfOpen();
  void Retranslate();
  Views::CAddContactV4Dlg* Dialog() { return dialog_.get(); }

  // Views::IAddContactHost.
  bool IsLoggedOn() override;
  bool AddContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                  const CContactRecord& contact) override;
  bool IsRequestPending(uint16_t queryId) override;
  void StopRequest(uint16_t queryId) override;
  int OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) override;
  int32_t CountryKey() override;
  void EndSearchDialog() override;

 private:
  CCalvanetDlg& main_;
  std::unique_ptr<Views::CAddContactV4Dlg> dialog_;
  std::function<void(uint32_t, std::unique_ptr<CVoipSignalingMessageV2>)> replyTarget_;
  Engine::WindowId busId_ = Engine::kNoWindow;
};

}  // namespace Zorv::App
