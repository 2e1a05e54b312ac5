// The small adapters between the main window's controller and the real
// panes of ui/views and ui/contacts: each turns one side's interface into
// calls of the other, and decides nothing itself.
//
//   controller -> pane:  IContactsView     over CChildDlgContacts
//                        IActiveCallsView  over CActiveCallsModel
//                        IDirectCallView   over CDirectCallModel
//   pane -> window:      IViewsHost, IContactsPaneHost, ILogonPaneShell
//                        through SPaneWindow's functions
//   credentials:         IMainCredentials  over the profile's account
//
// The panes are made after the controller is (their windows need the main
// window's), so the controller-side adapters hold a pointer that stays null
// until then and answer as an empty pane would.
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/MainViews.h"
#include "app/UserSettings.h"
#include "app/mainwindow/MainWindowParts.h"
#include "engine/webconfig/WebConfigValues.h"
#include "ui/contacts/model/ContactsPaneModel.h"
#include "ui/views/history/ChildDlgHistory.h"
#include "ui/views/logon/ChildDlgLogon.h"
#include "ui/views/model/ChildBusyModel.h"
#include "ui/views/model/LogonDialogModel.h"
#include "ui/views/model/SmsPaneModel.h"
#include "ui/views/model/ViewsHost.h"
#include "ui/views/contacts/AddContactV4Dlg.h"

namespace Zorv::Contacts {
class CChildDlgContacts;
class CSpeedDialList;
class IContactCommandsHost;
class IContactTooltipHost;
}
namespace Zorv::Views {
class CActiveCallsModel;
class CDirectCallModel;
class CLoginCredentials;
}  // namespace Zorv::Views

namespace Zorv::App {

class CMainController;
class CSettingsCalvanet;

// What the panes need of the main window besides its controller.
struct SPaneWindow {
  Engine::CKernel* kernel = nullptr;
  CSettingsCalvanet* settings = nullptr;
  SUserSettings* userSettings = nullptr;
  IMessageBoxes* boxes = nullptr;
  std::function<CWebConfigValues()> webConfig;
  std::function<uint32_t()> languageId;
  // The main window's context menu at a point of the screen.
  std::function<void(int x, int y)> contextMenu;
  std::function<void()> showAbout;
  // A dial-pad key: the window's one route for dial keys (the digit into
  // the connected call and its tone); empty: nothing.
  std::function<void(char key)> dialKey;
  // The active-calls pane's volume bar moved (0..100): the output volume.
  std::function<void(int position)> volumeSlider;
  // The logon dialog, modal, on its page 0 (existing user) or 1 (new
  // user); its result.
  std::function<int(int page)> runLogonDialog;
  // The history pane's requests: the window's Clear History command (it
  // asks first), the add-contact dialog, the next unread message in its
  // popup, closing that popup when it shows a message (by history id), the
  // message viewer, and a voicemail played.
  std::function<void()> clearHistory;
  std::function<void(const std::string& number, const std::string& name)> addContact;
  std::function<void()> showNextUnreadMessage;
  std::function<bool(uint32_t historyId)> closeMessagePopupOf;
  std::function<void(const std::string& header, const std::string& text, bool sms)> viewMessage;
  std::function<void(const std::string& path)> playRecording;
  // The start page's profile link: the own profile.
  std::function<void()> showProfile;
  // The start page's tip link: the mail client's contacts imported.
  std::function<void()> importContacts;
  // The user's speed-dial keys (the window's list).
  Contacts::CSpeedDialList* speedDial = nullptr;
  // The SMS pane's send: the main window's SMS items; false when nothing
  // was started.
  std::function<bool(const Views::SSmsHandOver&)> sendSms;
  // The SMS pane's add-contact dialog: opened for a message recipient or
  // for a picker's new numbers (its replies then go to the target the pane
  // set; none: the window's), and the window's own answer to a reply.
  std::function<void(const std::string& number, Views::CAddContactV4Dlg::EReason reason)> addContactFor;
  std::function<void(Views::ISmsPaneHost::AddReplyTarget target)> forwardAddContactReplies;
  std::function<void(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply)> contactAdded;
  // What the contacts pane's commands and tooltips ask of the window.
  Contacts::IContactCommandsHost* contactCommands = nullptr;
  Contacts::IContactTooltipHost* contactTooltips = nullptr;
};

// The account of the logon pane as the main window's credentials.
class CProfileCredentials final : public IMainCredentials {
 public:
  explicit CProfileCredentials(Views::CLoginCredentials& account) : account_(account) {}
  std::string GetUsername() override;
  std::string GetPassword() override;
  bool IsAutoLogon() override;
  void SetCredentials(const std::string& userName, std::string& password, bool autoLogon) override;

 private:
  Views::CLoginCredentials& account_;
};

class CContactsViewAdapter final : public IContactsView {
 public:
  // `window`: its message boxes tell why a contact cannot be called.
  CContactsViewAdapter(CMainController*& controller, const SPaneWindow& window)
      : controller_(controller), window_(window) {}
  void SetPane(Contacts::CChildDlgContacts* pane) { pane_ = pane; }

  bool UpdateContact(const std::string& previousName, const std::string& userName, uint32_t kind) override;
  void UpdateContactStatus(const std::string& userName, uint32_t kind) override;
  void RemoveContact(const std::string& userName, uint32_t kind) override;
  bool UpdateGroup(int32_t groupId) override;
  void RemoveGroup(int32_t groupId) override;
  void RefreshList() override;
  void PrepareMostUsed(bool show, int32_t maxItems) override;
  void AddMostUsedContact(const std::string& name, uint32_t kind) override;
  void SetLoggedOn(bool loggedOn) override;
  bool CallContact(const CContactRecord& contact, bool direct, int* callId, bool fromControlInterface) override;
  bool GetSelectedEntry(std::string& name, uint32_t& kind, bool& callable) override;
  bool IsVisible() override;

 private:
  CMainController*& controller_;
  const SPaneWindow& window_;
  Contacts::CChildDlgContacts* pane_ = nullptr;
};

class CActiveCallsViewAdapter final : public IActiveCallsView {
 public:
  void SetModel(Views::CActiveCallsModel* model) { model_ = model; }

  void AddCall(int id) override;
  void RemoveCall(int id) override;
  bool HasCall(int id) override;
  void UpdateCall(int id) override;
  int GetCallCount() override;
  int GetCallIdAt(int index) override;
  bool IsSelected(int index) override;
  int GetRingingCallId() override;
  void ResetPendingCall() override {}

 private:
  Views::CActiveCallsModel* model_ = nullptr;
};

class CDirectCallViewAdapter final : public IDirectCallView {
 public:
  void SetModel(Views::CDirectCallModel* model) { model_ = model; }
  void SetClick2CallMode(bool on) override;
  void ReloadCallerIds() override;

 private:
  Views::CDirectCallModel* model_ = nullptr;
};

// The call panes' host: dialling, tones and the number field go to the
// controller, the rest to the main window.
class CMainViewsHost final : public Views::IViewsHost {
 public:
  CMainViewsHost(CMainController*& controller, SPaneWindow& window) : controller_(controller), window_(window) {}

  bool Dial1(uint32_t callKind, const std::string& target, bool direct) override;
  void PlayDtmf(char key) override;
  void AppendToNumber(const std::string& text) override;
  void AnswerCall(int callId) override;
  void ShowMainContextMenu(int x, int y) override;
  void OnVolumeSlider(int position) override;
  CContactRecord OwnContact() override;
  int32_t AccountCountry() override;
  bool IsOtherWindowInForeground() override;
  int MessageBox(const std::string& text, uint32_t style) override;
  bool IsRequestChargeInfoEnabled() override;
  bool GetLocalAccessNumber(int32_t country, std::string& number) override;
  uint32_t LanguageId() override;

 private:
  CWebConfigValues WebConfig();
  CMainController*& controller_;
  SPaneWindow& window_;
};

// The history pane's host: calls through the controller and the contacts
// pane, the rest to the main window.
class CMainHistoryHost final : public Views::IHistoryPaneHost {
 public:
  CMainHistoryHost(CMainController*& controller, SPaneWindow& window, IContactsView& contacts)
      : controller_(controller), window_(window), contacts_(contacts) {}

  bool Dial(uint32_t kind, const std::string& target, bool direct, const std::string& ownNumber) override;
  bool CallContact(const CContactRecord& contact) override;
  void AddContact(const std::string& number, const std::string& name) override;
  void ClearHistory() override;
  void ShowNextUnreadMessage() override;
  bool CloseMessagePopupOf(uint32_t historyId) override;
  void ViewMessage(const std::string& header, const std::string& text, bool sms) override;
  int MessageBox(const std::string& text, uint32_t style) override;
  void PlayRecording(const std::string& path) override;
  int32_t CountryKey() override;
  uint32_t LanguageId() override;
  bool IsOtherWindowInForeground() override;

 private:
  CMainController*& controller_;
  SPaneWindow& window_;
  IContactsView& contacts_;
};

class CMainContactsHost final : public Contacts::IContactsPaneHost {
 public:
  CMainContactsHost(CMainController*& controller, SPaneWindow& window) : controller_(controller), window_(window) {}

  void SetDialText(const std::string& text) override;
  void ClearDialText() override;
  // What attached programs of the control interface hear of the list.
  bool IsControlInterfaceOn() override;
  void NotifyDialText() override;
  void NotifyGroup(const std::string& note) override;
  // No profile window or display pictures yet.
  void ShowContactInProfile(const CContactRecord&) override {}
  void RequestChangedDisplayPicture(const std::string&) override {}
  int32_t GetSortSetting() override;
  int32_t GetCountryKey() override;
  std::string GetSpeedDialKey(const std::string& userName, uint32_t kind) override;
  std::string GetExpandedGroups() override;
  void SetExpandedGroups(const std::string& groups) override;
  bool IsOtherWindowInForeground() override;

 private:
  CMainController*& controller_;
  SPaneWindow& window_;
};

// What the logon dialog asks of the main window: the registrations made
// since the program started (one is all a run may make) and the service's
// order to remove the program, which is only logged.
class CLogonDialogShell final : public Views::ILogonDialogShell {
 public:
  int SuccessfulRegistrations() override { return registrations_; }
  void AddSuccessfulRegistration() override { ++registrations_; }
  void SelfDestruct() override;
  // "Register New User..." stays grey from now on.
  bool RegistrationsUsedUp() const { return registrations_ >= Views::CLogonDialogModel::kRegistrationLimit; }

 private:
  int registrations_ = 0;
};

// What the getting-started wizard asks of the main window: the logon
// dialog's registration count and self-destruct, the engine messages the
// controller keeps while the wizard runs, and the devices for calls.
class CGettingStartedShell final : public Views::IGettingStartedShell {
 public:
  CGettingStartedShell(CLogonDialogShell& registrations, CMainController& controller, Engine::CKernel& kernel,
                       CUserSettings& settings)
      : registrations_(registrations), controller_(controller), kernel_(kernel), settings_(settings) {}
  int SuccessfulRegistrations() override { return registrations_.SuccessfulRegistrations(); }
  void AddSuccessfulRegistration() override { registrations_.AddSuccessfulRegistration(); }
  void SelfDestruct() override { registrations_.SelfDestruct(); }
  void BeginWizardLogon() override;
  int32_t LastEngineMessage() override;
  Views::SWizardMessage LogonFailure() override;
  bool IsLoggedOn() override;
  Views::SAudioDevices AudioDevices() override;
  void UseAudioDevices(const Views::SAudioDevices& devices) override;

 private:
  CLogonDialogShell& registrations_;
  CMainController& controller_;
  Engine::CKernel& kernel_;
  CUserSettings& settings_;
};

class CLogonShell final : public Views::ILogonPaneShell {
 public:
  CLogonShell(CMainController*& controller, SPaneWindow& window) : controller_(controller), window_(window) {}
  void ShowAbout() override;
  // The logon dialog on its new-user page.
  int RunSignupDialog() override;
  void ExitApplication(uint32_t reason, const std::string& text) override;

 private:
  CMainController*& controller_;
  SPaneWindow& window_;
};

}  // namespace Zorv::App
