// The SMS pane's host (Views::ISmsPaneHost) and the controller's view of the
// pane (ISmsView): the user name, the own profile, message boxes, the web
// configuration and the tabs come from the main window; a send goes to the
// main window's SMS items (with the sender id and the schedule); the
// recipients count as most-used SMS destinations; a single recipient that
// no contact owns is offered as a new contact while the automatic phone
// book is on.
//
// The number-verification wizard runs over the main window for the
// account's country; the pane itself asks for the verified numbers.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "app/mainwindow/PaneAdapters.h"
#include "ui/views/model/SmsPaneModel.h"

namespace Zorv::Views {
class CChildDlgSms;
}

namespace Zorv::App {

class CMainController;

class CSmsPaneHost final : public Views::ISmsPaneHost {
 public:
  CSmsPaneHost(CMainController*& controller, SPaneWindow& window, Views::IViewsHost& views, IContactsView& contacts)
      : controller_(controller), window_(window), views_(views), contacts_(contacts) {}

  std::string UserName() override;
  CContactRecord OwnContact() override { return views_.OwnContact(); }
  std::string ListSeparator() override;
  int MessageBox(const std::string& text, uint32_t style) override { return views_.MessageBox(text, style); }
  bool IsFreeTrialSmsAllowed() override;
  std::string WwwBaseUrl() override;
  bool SendSms(const Views::SSmsHandOver& sms) override;
  void ShowTab(int tab) override;
  void SaveSettings() override;
  bool StartGetVerifiedNumbers() override { return false; }  // the pane's own
  void CancelGetVerifiedNumbers() override {}
  bool RunNumberVerification(const std::string& number) override;
  bool StartAddPhoneNumber(const std::string&) override { return false; }  // the pane's own
  void CancelAddPhoneNumber() override {}
  void RecordSmsDestinations(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                             uint32_t kind) override;
  void OfferAddContact(const std::string& number) override;
  void AddMobileContact() override;
  void ForwardAddContactReplies(AddReplyTarget target) override;
  void OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) override;

 private:
  CMainController*& controller_;
  SPaneWindow& window_;
  Views::IViewsHost& views_;
  IContactsView& contacts_;
};

class CSmsViewAdapter final : public ISmsView {
 public:
  void SetPane(Views::CChildDlgSms* pane) { pane_ = pane; }
  void SetSingleMessageLimit(bool on) override;
  void ReloadCallerIds() override;

 private:
  Views::CChildDlgSms* pane_ = nullptr;
};

}  // namespace Zorv::App
