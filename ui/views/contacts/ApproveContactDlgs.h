// The two approval dialogs of the contacts between users of the service.
//
// CApproveContactInDlg, "Approval request" (template 209): someone added
// the user; may that person see the user's presence? The requester is named
// in bold, with the request's message (or the usual one). DoModal answers
// kYes (approve), kNo (refuse: the requester goes) or kLater: the window's
// close box and a log-off (EndForLogoff) leave the request undecided, so
// that it comes again at the next logon.
//
// CApproveContactOutDlg, "Say hello to your new contact(s)" (template 831):
// the personal message that goes with a request to add a user, at most 255
// characters, counted below the field. After "Next >", RequestMessage()
// is what the request carries: empty when the usual text was left as it
// is (the receiver then shows its own).
//
//   CApproveContactInDlg ask(main.GetId());
//   ask.contact = requester;
//   switch (ask.DoModal()) { case CApproveContactInDlg::kYes: ... }
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "ui/platform/DialogWindow.h"

namespace Zorv::Views {

class CApproveContactInDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 209;
  static constexpr int kWho = 1383;
  static constexpr int kMessage = 1399;
  static constexpr int kViewProfile = 32926;
  static constexpr int kYes = 1;
  static constexpr int kNo = 2;
  static constexpr int kLater = 3;

  explicit CApproveContactInDlg(Ui::WindowId parent) : CDialogWindow(kTemplate, parent) {}

  // Who asks: "name" or "display name (name)".
  static std::string Requester(const CContactRecord& contact);
  // The account was logged off while the dialog is open: undecided.
  void EndForLogoff() { EndDialog(kLater); }
  // "View profile" (the profile window; empty: not offered).
  void SetShowProfile(std::function<void(const CContactRecord&)> show) { showProfile_ = std::move(show); }

  CContactRecord contact;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  // The close box: undecided.
  bool OnClose() override {
    EndDialog(kLater);
    return true;
  }
  void OnCancel() override { EndDialog(kNo); }

 private:
  std::function<void(const CContactRecord&)> showProfile_;
};

class CApproveContactOutDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 831;
  static constexpr int kIntro = 1414;
  static constexpr int kMessage = 1413;
  static constexpr int kCounter = 1415;
  static constexpr int kMaxMessage = 255;

  explicit CApproveContactOutDlg(Ui::WindowId parent) : CDialogWindow(kTemplate, parent) {}

  // The usual request text (string 548), translated.
  static std::string DefaultMessage();
  // What the request carries after "Next >": empty for the usual text.
  std::string RequestMessage() const;

  std::string displayName;
  std::string userName;
  std::string message = DefaultMessage();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void DoDataExchange(Ui::CDataExchange& dx) override { dx.Text(kMessage, message); }

 private:
  void UpdateCounter();
  std::string counterFormat_;
};

}  // namespace Zorv::Views
