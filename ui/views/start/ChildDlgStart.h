// CChildDlgStart: the main window's "Start" pane (template 723): the
// account's credit, its free days or unlimited free calls, the number of
// contacts, and the link to the account's web page. The link logs the user
// on to the web site by itself: the pane registers a one-time GUID with the
// service ("LogonToMyAccount") and then opens the auto-logon address with
// it; the account notices the main window hands on (low balance, a
// destination that is not free, ...) are recorded per user under
// "AutoLogon", and their action goes with the next page opened.
//
//   CChildDlgStart start(kernel, credentials, parent);
//   start.Create(CChildDlgStart::kTemplateId, parent);
//   start.ShowAccountInfo(AccountValuesOf(balance, bonusEnabled), true, &serviceTime);
//
// The link's answer from the service arrives on the notification bus.
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/MainViews.h"
#include "engine/bus/NotificationBus.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/controls/MyHyperLink.h"
#include "ui/skin/controls/SkinHtml.h"
#include "ui/views/start/StartPageTexts.h"
#include "ui/views/start/TipList.h"

class CVoipSignalingMessageV2;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

class CLoginCredentials;

class CChildDlgStart : public Ui::CSkinDialog,
                       public App::IStartView,
                       public Ui::ISkinHtml,
                       public Engine::INotificationReceiver {
 public:
  static constexpr int kTemplateId = 723;
  static constexpr int kAccountHeading = 1250;
  static constexpr int kContactsHeading = 1251;
  static constexpr int kCredit = 1249;
  static constexpr int kAccountLink = 1252;
  static constexpr int kContactCount = 1254;
  static constexpr int kExpiration = 1255;
  static constexpr int kSubscriptions = 1257;
  static constexpr int kProfileButton = 1762;
  static constexpr int kTip = 1698;
  static constexpr uint32_t kTipTimer = 5;
  static constexpr uint32_t kTipMs = 60000;
  // The engine's connection states (WM_APP + 1).
  static constexpr uint32_t kStateMessage = 0x8001;
  static constexpr uint32_t kTipImportContacts = 1;
  static constexpr uint32_t kFreeDayTimer = 2;
  static constexpr uint32_t kUnlimitedTimer = 3;
  static constexpr uint32_t kUnlimitedMs = 30000;
  static constexpr uint32_t kLogonTimer = 4;
  static constexpr uint32_t kLogonTimerMs = 7000;
  static constexpr uint32_t kLogonRequestMs = 5000;
  static constexpr uint32_t kDayMs = kFreeDayMs;
  // The reply message of "LogonToMyAccount" (WM_APP).
  static constexpr uint32_t kReplyMessage = 0x8000;

  CChildDlgStart(Engine::CKernel& kernel, CLoginCredentials& credentials, Ui::WindowId parent);
  ~CChildDlgStart() override;

  const std::string& SkinName() const { return skinName_; }
  void SetBusId(Engine::WindowId id) { busId_ = id; }
  // The tip's link "import outlook contacts": the mail client's contacts.
  void SetImportContacts(std::function<void()> import) { importContacts_ = std::move(import); }
  // The engine's connection state: the tips of a logged-on user.
  void OnConnectionState(uint32_t state);
  // The tip timer's work: the first unread tip in the tip box.
  void ShowNextTip();
  Ui::CSkinHtml& TipBox() { return tip_; }
  CTipList& Tips() { return tips_; }

  // Ui::ISkinHtml
  void OnSkinHtmlClose(Ui::CSkinHtml* html) override;
  void OnSkinHtmlLink(Ui::CSkinHtml* html, const std::string& url) override;
  // Where the pages open (the desktop's browser unless a test captures).
  void SetOpenUrl(std::function<void(const std::string&)> open) { openUrl_ = std::move(open); }
  // The profile link opens the own profile.
  void SetShowProfile(std::function<void()> show) { showProfile_ = std::move(show); }

  // App::IStartView
  void SetContactCount(size_t total, size_t online) override;
  // The notice's action goes with the next account page.
  void ShowAccountNotice(const std::string& text, uint32_t action) override { SetAccountAction(text, action); }

  // The credit and expiration lines; `restartTimers` starts the free-day
  // and unlimited-calls countdowns afresh, the free days counting down at
  // the end of the service's day (`serviceTime`, the balance's date and
  // time; none: a day from now).
  void ShowAccountInfo(const SAccountValues& account, bool restartTimers,
                       const SLegacyDateTime* serviceTime = nullptr);
  void SetAccountAction(const std::string& text, uint32_t action);
  void OnAccountLinkClicked();
  // True when a "LogonToMyAccount" request went out.
  bool StartLogonToMyAccount();
  void OnLogonToMyAccountReply(uint32_t wParam, const CVoipSignalingMessageV2* reply);
  // The account values shown last.
  const SAccountValues& Account() const { return account_; }
  // The interval the free-day countdown last started with (0: stopped).
  uint32_t FreeDayTimerMs() const { return freeDayMs_; }
  const std::string& Guid() const { return guid_; }
  bool IsRequestPending() const { return requestPending_; }
  // The link's present address.
  const std::string& LinkAddress() const { return link_.GetURL(); }

  // Engine::INotificationReceiver: the answer to "LogonToMyAccount".
  void Receive(Engine::WindowId window, Engine::SNotification notification) override;

 protected:
  bool OnInitDialog() override;
  intptr_t OnMessage(Ui::SAppMessage& message) override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnTimer(uint32_t id) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  std::string PlainAddress();
  void OpenAccountPage();
  void RecordAction(uint32_t action);
  void StartFreeDayTimer(const SLegacyDateTime* serviceTime);
  void StopFreeDayTimer();
  void Layout();
  void Open(const std::string& url);

  Engine::CKernel& kernel_;
  CLoginCredentials& credentials_;
  std::string skinName_ = "Start";
  Ui::CMyHyperLink link_;
  SAccountValues account_;
  uint32_t freeDayMs_ = 0;
  bool expirationShown_ = false;
  bool shifted_ = false;
  std::string guid_;
  uint16_t queryId_ = 0;
  bool requestPending_ = false;
  bool openWhenReady_ = false;
  uint32_t action_ = 0;
  Engine::WindowId busId_ = Engine::kNoWindow;
  std::function<void(const std::string&)> openUrl_;
  std::function<void()> showProfile_;
  std::function<void()> importContacts_;
  Ui::CSkinHtml tip_;
  CTipList tips_;
  CTip* shownTip_ = nullptr;
};

}  // namespace Zorv::Views
