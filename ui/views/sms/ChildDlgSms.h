// CChildDlgSms: the SMS pane behind the main window's "Sms" tab (template
// 854): the sender id, the recipients with Phonebook, the text with its
// counter, Now or Later with the date and time pickers, and Send. It shows
// CSmsPaneModel's state and forwards what the user does; the engine's
// connection states reach it on the notification bus. It adds a verified
// number to the own profile itself (the user server's add-number request,
// whose answer it takes over to the GUI thread); everything else of a send
// goes to the main window (ISmsPaneHost).
//
//   CChildDlgSms sms(host, kernel, settings, main.GetId());
//   sms.SetBusId(bus.Register(&sms));
//   sms.Create();
//
// GUI thread only, apart from the add-number answer (engine thread, the
// framework lock held), which only posts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/bus/NotificationBus.h"
#include "ui/skin/SkinDialog.h"
#include "ui/views/model/SmsPaneModel.h"
#include "ui/views/model/VerificationTasks.h"
#include "ui/views/import/ImportContactsDlg.h"
#include "ui/views/import/KernelImportHost.h"
#include "vtp/requests/UserServerRequests.h"

namespace Zorv::Engine {
class CKernel;
}
namespace Zorv::Ui {
class CSkinEditW;
}

namespace Zorv::Views {

class CChildDlgSms : public Ui::CSkinDialog,
                     public ISmsPaneWindow,
                     public ISmsPaneHost,
                     public Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::IAddPhoneNumber,
                     public Task::Verification::IGetVerifiedNumbers,
                     public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = Sms::kTemplate;
  static constexpr uint32_t kStateMessage = 0x8001;       // WM_APP + 1
  static constexpr uint32_t kAddNumberAnswer = 0x8022;    // WM_APP + 34
  static constexpr uint32_t kVerifiedNumbersAnswer = 0x8023;  // WM_APP + 35
  // An add-contact reply's result when the contact was added.
  static constexpr uint16_t kAddedResult = 1;

  CChildDlgSms(ISmsPaneHost& host, Engine::CKernel& kernel, App::CSettingsCalvanet& settings, Ui::WindowId parent);
  ~CChildDlgSms() override;

  CSmsPaneModel& Model() { return model_; }
  void SetBusId(Engine::WindowId id) { busId_ = id; }

  // ISmsPaneWindow
  void Refresh() override;
  void SetTimer(bool on) override;

  // ISmsPaneHost: the main window's, apart from the add-number request.
  std::string UserName() override { return host_.UserName(); }
  CContactRecord OwnContact() override { return host_.OwnContact(); }
  std::string ListSeparator() override { return host_.ListSeparator(); }
  int MessageBox(const std::string& text, uint32_t style) override { return host_.MessageBox(text, style); }
  bool IsFreeTrialSmsAllowed() override { return host_.IsFreeTrialSmsAllowed(); }
  std::string WwwBaseUrl() override { return host_.WwwBaseUrl(); }
  bool SendSms(const SSmsHandOver& sms) override { return host_.SendSms(sms); }
  void ShowTab(int tab) override { host_.ShowTab(tab); }
  void SaveSettings() override { host_.SaveSettings(); }
  bool StartGetVerifiedNumbers() override;
  void CancelGetVerifiedNumbers() override;
  bool RunNumberVerification(const std::string& number) override { return host_.RunNumberVerification(number); }
  bool StartAddPhoneNumber(const std::string& number) override;
  void CancelAddPhoneNumber() override;
  void RecordSmsDestinations(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                             uint32_t kind) override {
    host_.RecordSmsDestinations(names, numbers, kind);
  }
  void OfferAddContact(const std::string& number) override { host_.OfferAddContact(number); }
  void AddMobileContact() override { host_.AddMobileContact(); }
  void ForwardAddContactReplies(AddReplyTarget target) override { host_.ForwardAddContactReplies(std::move(target)); }
  void OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) override {
    host_.OnContactAdded(wParam, std::move(reply));
  }

  // The add-contact dialog's reply while the pane is its target: a user
  // added while the phone book is shown comes checked at the top of it
  // with his mobile numbers; the main window then answers the reply.
  void OnContactAddReply(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply);

  // IAddPhoneNumber (engine thread)
  void IAddPhoneNumberSuccess(Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef request,
                              uintptr_t context) override;
  void IAddPhoneNumberFailed(Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef request,
                             uintptr_t context, const std::string& text) override;

  // IGetVerifiedNumbers (engine thread)
  void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) override;
  void IGetVerifiedNumbersNoData() override;
  void IGetVerifiedNumbersFailed(const std::string& text) override;

  // Engine::INotificationReceiver
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  void OnTimer(uint32_t timerId) override;
  void OnShowWindow(bool show) override;
  bool OnClose() override { return true; }
  void OnOK() override {}
  void OnCancel() override { model_.OnCancel(); }

 public:
  // The phone-book picker while it exists (tests).
  CImportContactsDlg* PhoneBook() const { return phoneBook_.get(); }

 private:
  void ShowPhoneBook();
  void SetPicker(int controlId, int64_t moment);
  int64_t PickedMoment();

  ISmsPaneHost& host_;
  Engine::CKernel& kernel_;
  CSmsPaneModel model_;
  Engine::WindowId busId_ = Engine::kNoWindow;
  bool registered_ = false;
  Session::Outbound::ConnectionServer::UserServer::AddPhoneNumber::CAddPhoneNumberRef addNumber_ = nullptr;
  Ui::CSkinEditW* textEdit_ = nullptr;  // the text box: the skin's own edit
  ICancelable* verifiedLookup_ = nullptr;  // under the framework lock
  bool updating_ = false;  // the controls are being filled: their changes are ours
  // The phone-book picker (the contacts import dialog picking SMS numbers),
  // made on first use.
  CKernelImportHost phoneBookHost_;
  std::unique_ptr<CImportContactsDlg> phoneBook_;
  bool forwardingReplies_ = false;  // the add-contact dialog's replies come here
};

}  // namespace Zorv::Views
