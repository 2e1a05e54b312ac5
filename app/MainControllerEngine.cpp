// The engine's events: connecting, logon and its failures, logoff,
// presence, balance, reconnect, user-server statistics and bonus answers.
#include <cstdlib>

#include "app/MainControllerInternal.h"
#include "app/DurationConversion.h"
#include "app/MainMessages.h"
#include "app/ProfileKeys.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "app/UsageStatistics.h"
#include "calls/PhoneInfoList.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"

namespace Zorv::App {

using M = CVoipSignalingMessageV2;

namespace _Private {

std::string ProductName() { return Engine::GetProductName(); }

// One call has its own string because the other text is in the plural. MissedCallsText(3) gives
// "You have 3 missed calls." in the default language, and 0 takes the plural form too.
std::string MissedCallsText(uint32_t count) {
  return count == 1 ? LoadTranslatedString(768, "You have one missed call.")
                    : FormatTranslatedString(451, "You have %d missed calls.", static_cast<int>(count));
}

}  // namespace _Private

namespace {

using _Private::ProductName;

// The reasons a logoff names (string ids); an id without a text here shows
// the plain logged-off text.
std::string LoggedOffReasonText(uint32_t id) {
  // The reason id is at the same time the id of its translated string, which is why the known
  // cases load the text by the id itself.
  switch (id) {
    case Engine::kReasonNoInternet:
      return LoadTranslatedString(id, "Connection failure, no internet connection available");
    case Engine::kReasonCheckFirewall:
      return LoadTranslatedString(id, "Connection failure, check your internet connection/firewall");
    case Engine::kReasonNoServerAddress:
      return LoadTranslatedString(id, "Connection failure, unable to get a valid server address");
    default:
      return LoadTranslatedString(211, "The client is not logged on");
  }
}

std::string NotLoggedOnText() { return LoadTranslatedString(211, "The client is not logged on"); }

// The minutes of a lock-out interval as a whole number.
std::string LockoutMinutes(const IEIntervalV1& element) {
  // ConvertDuration changes its argument, so it works on a copy and the received message stays as
  // it was. The cast drops any fraction: a value of 2.5 minutes would be shown as "2".
  SLegacyInterval interval = element.interval;
  ConvertDuration(interval, kDurationMinutes);
  return std::to_string(static_cast<int>(interval.value));
}

}  // namespace

// Receives the engine's events and passes each to its handler. The code decides which type the
// payload has, and PayloadValue gives a null pointer where it does not fit, so handlers test for
// null. The method owns the payload, so the pointers taken from it are good only until the handler
// returns; whatever is needed later has to be copied.
void CMainController::OnEngineMessage(uint32_t code, int64_t value,
                                      std::unique_ptr<Engine::INotificationPayload> payload) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnEngineMessage - %s", Engine::UiCodeName(code));
  // Whatever happens below, the payload goes when the handler returns.
  if (!Kernel().IsInitialised() || !views_.view->IsWindow() || code > Engine::msgSubscriptionMutation) return;
  // While the getting-started wizard runs, it learns of the logon's progress through lastEvent.
  // The comparison relies on the order of the codes: those up to msgLOGGING_OFF count, plus the
  // failure, which is named separately.
  if (gettingStarted_ && (code <= Engine::msgLOGGING_OFF || code == Engine::msgLOGON_FAIL)) {
    wizard_.lastEvent = static_cast<int32_t>(code);
  }
  const M* message = Engine::PayloadValue<M>(payload.get());
  switch (code) {
    case Engine::msgCONNECTING:
    case Engine::msgCHECKING_INTERNET:
    case Engine::msgLOGGING_ON:
      return OnConnecting(code);
    case Engine::msgLOGGED_ON_P2P:
      return SetStatusText(LoadTranslatedString(232, "The client is logged on"));
    case Engine::msgLOGGING_OFF:
      return OnLoggingOff();
    case Engine::msgLOGGED_ON:
      return OnLoggedOn(message);
    case Engine::msgLOGGED_OFF:
      return OnLoggedOff(static_cast<uint32_t>(value));
    case Engine::msgSTATUS_CHANGE:
      return OnStatusChange(static_cast<int32_t>(value));
    case Engine::msgDUPLICATE_LOGIN:
      return OnDuplicateLogin();
    case Engine::msgLOGON_FAIL:
      return OnLogonFail(message);
    case Engine::msgBALANCE:
      return ShowBalance(message);
    case Engine::msgSubscriptionMutation:
      return views_.parts->HandleSubscriptionMutation(message);
    case Engine::msgShowReloginDlg:
      return OnShowReloginDlg(static_cast<uint32_t>(value));
    case Engine::msgCloseReloginDlg:
      return OnCloseReloginDlg();
    case Engine::msgUSStats:
      return OnUserServerStats(message);
    case Engine::msgConnectionServerAddress:
      return;
    case Engine::msgBonusQueryResponse:
      return OnBonusQueryResponse(message);
    case Engine::msgCONTACT_RECEIVED:
      if (auto* key = Engine::PayloadValue<Engine::SContactKey>(payload.get())) OnContactReceived(*key);
      return;
    case Engine::msgCONTACTGROUP_RECEIVED:
      // This event carries only an id. The group is looked up first, so one that is no longer in
      // the store is not sent to the pane. The change and delete events below bring the whole
      // record and need no lookup.
      if (auto* id = Engine::PayloadValue<int32_t>(payload.get())) {
        CContactGroupRecord group;
        if (Kernel().GetContactGroupStore().FindGroup(*id, group) && views_.contacts != nullptr) {
          views_.contacts->UpdateGroup(*id);
        }
      }
      return;
    case Engine::msgCONTACTGROUP_CHANGE:
      if (auto* group = Engine::PayloadValue<CContactGroupRecord>(payload.get()); group && views_.contacts) {
        views_.contacts->UpdateGroup(static_cast<int32_t>(group->groupNumber));
      }
      return;
    case Engine::msgCONTACTGROUP_DELETED:
      if (auto* group = Engine::PayloadValue<CContactGroupRecord>(payload.get()); group && views_.contacts) {
        views_.contacts->RemoveGroup(static_cast<int32_t>(group->groupNumber));
      }
      return;
    case Engine::msgCONTACT_STATUS_CHANGE:
      if (auto* change = Engine::PayloadValue<Engine::SContactStatusChange>(payload.get())) {
        OnContactStatusChange(*change);
      }
      return;
    case Engine::msgCONTACT_PROFILE_CHANGE:
      if (auto* change = Engine::PayloadValue<Engine::SContactProfileChange>(payload.get())) {
        // The previous user name goes along so that the pane can find the row under its old name.
        // The most-used list is refreshed later by the timer rather than at each change.
        if (views_.contacts != nullptr) {
          views_.contacts->UpdateContact(change->previousUserName, change->userNameInProfile,
                                         change->contact.kind);
        }
        timers_.Set(kTimerMostUsed, kMostUsedMs);
      }
      return;
    case Engine::msgCONTACT_NAME_CHANGE:
    case Engine::msgCONTACT_GROUP_CHANGE:
      // These two events keep the user name, so the previous name is passed empty.
      if (message != nullptr && views_.contacts != nullptr) {
        views_.contacts->UpdateContact("", message->m_tUsernameV1.username,
                                       static_cast<uint32_t>(message->m_tContactTypeV1.eContactType));
      }
      return;
    case Engine::msgCONTACT_DELETED:
      if (auto* contact = Engine::PayloadValue<CContactRecord>(payload.get())) OnContactDeleted(*contact);
      return;
    case Engine::msgCONTACT_DISPLAYPICTURE_CHANGE:
      if (auto* name = Engine::PayloadValue<std::string>(payload.get())) {
        views_.parts->RequestChangedDisplayPicture(*name);
      }
      return;
    case Engine::msgPROFILE_CHANGE:
      if (message != nullptr) OnProfileChange(*message);
      return;
    case Engine::msgINBOUND_CALL:
      if (message != nullptr) OnInboundCall(*message);
      return;
    case Engine::msgPopupMessage:
      if (auto* text = Engine::PayloadValue<std::string>(payload.get())) OnPopupMessage(*text);
      return;
    case Engine::msgQueuedMessage:
      if (message != nullptr) OnQueuedMessage(*message);
      return;
    case Engine::msgSmsResponse:
      if (message != nullptr) OnSmsResponse(*message);
      return;
    default:
      return;
  }
}

// ---- Connection ----

void CMainController::LoggedOffAppearance(const std::string& statusText) {
  // Puts the window into its logged-off look. Caption and info text are the same in each case, and
  // only the status line takes the caller's reason. Setting ownStatus_ to offline also matters for
  // the next logon: LoggedOnStatus then falls back to online when the reply names no status.
  ownStatus_ = CContactRecord::kStatusOffline;
  views_.view->SetCaption(ProductName() + " - " + NotLoggedOnText());
  statusText_ = statusText;
  views_.view->ShowStatusText(statusText_);
  views_.view->SetInfoText(NotLoggedOnText() + "\r\n" + LoadTranslatedString(814, "Click this screen to logon"));
  views_.view->SetStatusIcon(CContactRecord::kStatusOffline);
}

// The blinking started here runs until OnLoggedOn, OnLogonFail or OnLoggedOff kills its timer. The
// logon popup is closed only once the logon itself begins, so it stays up during the steps before
// that.
void CMainController::OnConnecting(uint32_t code) {
  if (code == Engine::msgLOGGING_ON) views_.tray->Close(ITrayPopups::kLogon);
  timers_.Set(kTimerConnectBlink, kBlinkMs);
  switch (code) {
    case Engine::msgCONNECTING:
      return SetStatusText(LoadTranslatedString(426, "Connecting..."));
    case Engine::msgCHECKING_INTERNET:
      return SetStatusText(LoadTranslatedString(33119, "Checking internet connection..."));
    default:
      return SetStatusText(LoadTranslatedString(256, "Logging on..."));
  }
}

// First half of a logoff: what depends on the session is stopped while the engine is still busy
// with it. OnLoggedOff does the rest and kills the blink timer set here.
void CMainController::OnLoggingOff() {
  views_.view->HideLoggedOnControls();
  ShowTab(Tab::kHideAll);
  if (views_.mailContacts != nullptr) views_.mailContacts->Stop();
  timers_.Kill(kTimerUsStats);
  timers_.Kill(kTimerWanTest);
  // Without this the status line could go on showing the figures of the session that is ending.
  usStatsPresent_ = false;
  timers_.Set(kTimerLogoffBlink, kBlinkMs);
  SetStatusText(LoadTranslatedString(604, "Logging off..."));
}

void CMainController::TakeVerification(const M& message) {
  // A message without the element leaves the flags of an earlier one in place.
  if (!message.IsPresent(M::ieVerificationInfoV1)) return;
  const IEVerificationInfoV1& info = message.m_tVerificationInfoV1;
  verified_ = {info.Verified1, info.Verified2, info.Verified3, info.Verified4, info.Verified5};
}

// Builds the caller id choices from ownContact_, so that record has to be filled first. The
// voip-in number leads, empty slots are skipped and "No CallerID" closes the list, which is
// therefore never empty. With voip-in A and the numbers "" and B the result is A, B, "No
// CallerID".
void CMainController::RebuildCallerIds() {
  std::vector<std::string> entries;
  if (!ownContact_.voipInNumber.empty()) entries.push_back(ownContact_.voipInNumber);
  for (const std::string& number : ownContact_.numbers) {
    if (!number.empty()) entries.push_back(number);
  }
  entries.push_back("No CallerID");
  Calls::CPhoneInfoList& list = Calls::CPhoneInfoList::GetInstance();
  list.SetEntries(std::move(entries));
  // Selected after the new entries are set, so that the stored choice is applied to the list just
  // built.
  list.SetSelected(Settings().GetCallerIdForCalls());
}

// Takes the status from the reply if it lies above offline and not beyond appear-offline. Anything
// else, including no reply at all, keeps the current status, with offline turned into online
// because the user has just logged on.
int32_t CMainController::LoggedOnStatus(const M* reply) const {
  if (reply != nullptr && reply->IsPresent(M::ieUserstatusV2)) {
    const auto status = static_cast<int32_t>(reply->m_tUserstatusV2.status);
    if (status > CContactRecord::kStatusOffline && status <= CContactRecord::kStatusAppearOffline) return status;
  }
  return ownStatus_ == CContactRecord::kStatusOffline ? CContactRecord::kStatusOnline : ownStatus_;
}

// Brings the window from logged off to logged on. Own data come first, since the caller ids, the
// stored own number and the profile question are taken from ownContact_; then the lists of this
// user are loaded, and the timers are started last. The reply may be null, and each step that
// reads it tests for that.
void CMainController::OnLoggedOn(const M* reply) {
  IMainView& view = *views_.view;
  view.ShowLoggedOnControls();
  const CWebConfigValues config = WebConfig();
  const struct {
    const char* name;
    bool shown;
  } creditControls[] = {{"credits", config.showCredits},
                        {"freedays", config.showFreeDays},
                        {"buycredit", config.showBuyButton},
                        {"infotip", true}};
  for (const auto& control : creditControls) {
    // A credit control appears only when both the skin and the web configuration want it.
    // "infotip" has no configuration value and depends on the skin alone.
    if (view.SkinControlMarkedVisible(control.name) && control.shown) view.ShowSkinControl(control.name, true);
  }
  ShowTab(Tab::kStart);
  CountUsageEvent(kUsageLogonOk);

  if (reply != nullptr) {
    FillContactFromMessage(*reply, ownContact_);
    TakeVerification(*reply);
  }
  // Logged on, the user has the status the reply names (the one the logon
  // asked for); the engine tells of a change only when one follows.
  ownStatus_ = LoggedOnStatus(reply);
  RebuildCallerIds();
  ownContact_.kind = CContactRecord::kKindUser;
  ownContact_.SetForwardInfo(reply != nullptr && reply->IsPresent(M::ieForwardInfoV1) ? &reply->m_tForwardInfoV1
                                                                                       : nullptr);
  // Only a reply to a registration sets the click-to-call number; an ordinary logon leaves the
  // stored one alone. With A in slot 0, mobile B in slot 1 and a number C of another type in slot
  // 2, A is written, then B, and B remains.
  if (reply != nullptr && reply->m_tHeader.messagetype == M::mtRegisterResponse) {
    // The first number always, the others only when mobile; the last one written stays.
    for (int i = 0; i < CContactRecord::kNumberSlots; ++i) {
      if (ownContact_.numbers[i].empty()) continue;
      if (i == 0 || ownContact_.numberTypes[i] == CContactRecord::kNumberMobile) {
        WriteClick2CallNumber(ownContact_.numbers[i]);
      }
    }
  }

  SetStatusText(LoadTranslatedString(232, "The client is logged on"));
  view.SetStatusIcon(ownStatus_);
  timers_.Kill(kTimerConnectBlink);
  if (views_.contacts != nullptr) views_.contacts->RefreshList();
  // The tray icon shows the connection and is set to online here, whereas the status icon above
  // shows the user's own status, which may be appear-offline.
  view.SetTrayStatusIcon(CContactRecord::kStatusOnline);
  if (views_.contacts != nullptr) views_.contacts->SetLoggedOn(true);
  ShowTab(Tab::kStart);

  const std::string user = UserName();
  CMostUsedContacts& mostUsed = Kernel().GetMostUsedContacts();
  // The list belongs to a user, so the name has to be set before Load. OnLoggedOff empties both
  // again.
  mostUsed.SetUserName(user);
  mostUsed.Load();
  if (views_.contacts != nullptr) {
    // The pane gets its settings before the entries, so that it knows whether to show the list and
    // how many items it may hold when they arrive.
    views_.contacts->PrepareMostUsed(Settings().GetShowMostUsedContactList(),
                                     Settings().GetMaxMostUsedContactListItems());
    CMostUsedContacts::TPosition position;
    uint32_t total = 0;
    TMostUsedContact entry;
    for (bool more = mostUsed.GetFirst(position, total, entry); more;
         more = mostUsed.GetNext(position, total, entry)) {
      views_.contacts->AddMostUsedContact(entry.destination, entry.destinationType);
    }
  }

  if (views_.start != nullptr) views_.start->SetContactCount(0, 0);
  views_.parts->UpdateCaption();
  timers_.Set(kTimerAutoAway, kAutoAwayMs);
  Kernel().SetConnectionSpeed(static_cast<int32_t>(userSettings_->speed));

  if (views_.history != nullptr) {
    views_.history->Clear(false);
    views_.history->Reload();
  }
  views_.parts->LoadSpeedDial(user);
  if (view.HasSkinControl("infocombo")) view.LoadNumberHistory(UserSection("CallHistory"), "Call_");

  const uint32_t missed = ReadMissedCalls();
  if (missed > 0) ShowMissedCallsPopup();

  views_.parts->ResumeTellAFriend();
  SBannerParams banner;
  banner.userName = user;
  banner.hasLanguage = true;
  banner.language = LanguageId();
  view.RefreshBanners(banner);
  view.SetCreditLink(user);
  if (views_.start != nullptr) views_.start->ShowAccountNotice("", 0);

  const uint32_t logons = Ng::AppRegGetInt("Stats", "LogonOk", 0);
  const uint32_t profileShown = Ng::AppRegGetInt("Settings", "ProfileDialogShowAtLeastOnce", 0);
  // The profile dialog is offered from a stored count of four logons on, if it has not been shown
  // before and the user has no display name yet. With a count of 3 it stays away.
  if (logons > 3 && profileShown == 0 && ownContact_.displayName.empty()) views_.parts->OnPersonalProfile();

  if (config.showOnlineContacts) {
    // Asked for once right away, because the timer brings the next request only after a full
    // interval. The lower limit of 1 keeps a configured 0 or negative value from turning into a
    // zero or a huge unsigned interval: -5 becomes 1.
    Kernel().SendUSStatsRequest();
    timers_.Set(kTimerUsStats, static_cast<uint32_t>(std::max(config.showOnlineContactsIntervalMs, 1)));
  } else {
    timers_.Kill(kTimerUsStats);
  }
  if (Settings().GetShowYourOutlookContacts()) StartMailContactsModule();
  // Its error box may have been open while the exit began.
  if (Exiting()) return;
  // Set last, after the steps that may open a box. Dial1 and OnLoggingOff kill the connection test
  // timer again, so the test does not run into a call or a logoff.
  timers_.Set(kTimerWanTest, kWanTestMs);
  timers_.Set(kTimerHandOver, kHandOverMs);
}

// Loads and starts the module, and on failure tells the user and switches the feature off. The
// setting is saved, so the next logon does not try and fail again. OnLoggedOn has to check for an
// exit after this call because of the box.
void CMainController::StartMailContactsModule() {
  IMailContactsModule* module = views_.mailContacts;
  constexpr uint32_t kModuleNotLoadable = 1;
  // These starting values are what the user sees when there is no module object at all. Otherwise
  // Load or Start writes the code, and the module supplies the name for it.
  uint32_t error = kModuleNotLoadable;
  std::string errorName = "ModuleNotLoadable";
  bool started = false;
  if (module != nullptr) {
    // Start is not reached when Load fails, so error holds the code of the step that went wrong.
    started = module->Load("mapiitf.so", error) && module->Start(error);
    mailModuleLoaded_ = true;
    if (!started) errorName = module->ErrorName(error);
  }
  if (started) return;
  ZORV_TRACE("CCalvanetDlg::OnEngineMessage - the mail-client contacts module failed: %s", errorName.c_str());
  const std::string text = FormatTranslatedString(
      772, "Unable to display your outlook contacts.\r\n\r\nError: %s (%u)\r\n\r\nThis feature is now disabled. "
           "You can re-enable it in the view menu.",
      errorName.c_str(), error);
  // If the box ends without an answer, the setting is left untouched and nothing is saved.
  if (!Modal([&] { return views_.boxes->MessageBox(text, "Outlook contacts error", Box::kIconError); })) return;
  Settings().SetShowYourOutlookContacts(false);
  Settings().Save();
}

void CMainController::OnShowYourOutlookContacts() {
  const bool on = !Settings().GetShowYourOutlookContacts();
  ZORV_TRACE("CCalvanetDlg::OnShowYourOutlookContacts - %s", on ? "on" : "off");
  // Saved before the module starts, because a failed start sets the option back to off and saves
  // that. In the other order the failure would be overwritten by "on".
  Settings().SetShowYourOutlookContacts(on);
  Settings().Save();
  if (on) {
    StartMailContactsModule();
  } else if (views_.mailContacts != nullptr) {
    views_.mailContacts->Stop();
  }
}

// Handles a module that fails after it was started. It is stopped and the feature switched off
// before the box opens, so the state is settled whatever happens while the box is up.
void CMainController::OnMailContactsFailed(uint32_t code, const std::string& name) {
  ZORV_TRACE("CCalvanetDlg::OnMailClientEvent - the module failed: %s (%u)", name.c_str(), code);
  if (views_.mailContacts != nullptr) views_.mailContacts->Stop();
  Settings().SetShowYourOutlookContacts(false);
  Settings().Save();
  // A version or export problem asks for the program to be installed again.
  const std::string text =
      code >= 3 && code <= 10
          ? FormatTranslatedString(808, "Unable to display your outlook contacts.\r\nThe version of the Outlook interface "
                                        "is wrong, please reinstall %s\r\n\r\nError: %s (%u)\r\n\r\nThis feature is "
                                        "now disabled. You can re-enable it in the view menu.",
                                   ProductName().c_str(), name.c_str(), code)
          : FormatTranslatedString(772, "Unable to display your outlook contacts.\r\n\r\nError: %s (%u)\r\n\r\nThis "
                                        "feature is now disabled. You can re-enable it in the view menu.",
                                   name.c_str(), code);
  ModalLast([&] { return views_.boxes->MessageBox(text, ProductName(), Box::kIconError); });
}

void CMainController::ShowMissedCallsPopup() {
  // The missed-calls popup does not cover a message popup that is already up. The flag remembers
  // that it is still due, and the count is safe in storage meanwhile.
  if (views_.tray->IsVisible(ITrayPopups::kMessage)) {
    missedCallsPending_ = true;
    return;
  }
  views_.tray->ShowText(ITrayPopups::kMissedCalls, _Private::MissedCallsText(ReadMissedCalls()),
                        LoadTranslatedString(457, "Click the left mouse button to go to your call history or click "
                                                  "right to dismiss this message."));
}

void CMainController::AddMissedCall() {
  // Written before the popup is shown, because the popup reads the count back from storage: with 4
  // stored, the text speaks of 5.
  WriteMissedCalls(ReadMissedCalls() + 1);
  ShowMissedCallsPopup();
}

// Undoes what OnLoggedOn set up, whether the session ended on request or by a failure. It clears
// the own contact, the lists, the balance and the banners, so nothing of one user is left for the
// next. A reason of 0 gives the plain text, other ids go through LoggedOffReasonText.
void CMainController::OnLoggedOff(uint32_t reasonId) {
  IMainView& view = *views_.view;
  view.HideLoggedOnControls();
  ShowTab(Tab::kHideAll);
  dialTextChanged_ = true;
  if (views_.mailContacts != nullptr) views_.mailContacts->Stop();
  bonusReceived_ = balanceReceived_ = freeDaysReceived_ = voucherExpiryReceived_ = false;
  // Without a message ShowBalance resets the received flags and passes null on to the account
  // information. It does not change lastBalance_.
  ShowBalance(nullptr);
  ownContact_.Clear();
  view.SetCreditLink("");
  if (views_.start != nullptr) views_.start->ShowAccountNotice("", 0);
  timers_.Kill(kTimerUsStats);
  usStatsPresent_ = false;
  views_.shell->BroadcastSessionLoggedOff();
  timers_.Kill(kTimerAutoAway);
  LoggedOffAppearance(reasonId == 0 ? NotLoggedOnText() : LoggedOffReasonText(reasonId));
  // Both blink timers are killed, since the logoff can arrive during a connection attempt as well
  // as after OnLoggingOff.
  timers_.Kill(kTimerConnectBlink);
  timers_.Kill(kTimerLogoffBlink);
  if (views_.contacts != nullptr) views_.contacts->RefreshList();
  if (view.HasSkinControl("infocombo")) view.ClearNumberHistory();
  // The logon popup is not among those closed, so the notice shown by OnDuplicateLogin can stay up
  // through the logoff and still be clicked.
  views_.tray->Close(ITrayPopups::kMissedCalls);
  views_.tray->Close(ITrayPopups::kMessage);
  views_.tray->Close(ITrayPopups::kVoicemail);
  if (views_.contacts != nullptr) views_.contacts->SetLoggedOn(false);
  CMostUsedContacts& mostUsed = Kernel().GetMostUsedContacts();
  mostUsed.SetUserName("");
  mostUsed.Clear();
  if (views_.history != nullptr) views_.history->Clear(false);
  views_.parts->ClearSpeedDial();
  view.SetTrayStatusIcon(CContactRecord::kStatusOffline);
  if (views_.start != nullptr) views_.start->SetContactCount(0, 0);
  ShowBalance(nullptr);
  view.RefreshBanners(SBannerParams{});
}

// Also called while the user stays logged on, so only the status icon changes here. Going offline
// additionally tells the listeners that the session is over, as OnLoggedOff does.
void CMainController::OnStatusChange(int32_t status) {
  ownStatus_ = status;
  if (status == CContactRecord::kStatusOffline) views_.shell->BroadcastSessionLoggedOff();
  views_.view->SetStatusIcon(status);
}

void CMainController::OnDuplicateLogin() {
  LoggedOffAppearance(NotLoggedOnText());
  // The limit to single messages stays until ShowBalance receives a balance and sets it anew from
  // the credit.
  smsLimited_ = true;
  if (views_.sms != nullptr) views_.sms->SetSingleMessageLimit(true);
  views_.tray->ShowText(
      ITrayPopups::kLogon,
      FormatTranslatedString(369, "You have logged in to %s on another computer. Click here to log in again.",
                             ProductName().c_str()),
      "");
}

// Chooses caption, text and style from the result, then either leaves them to the wizard or shows
// them and offers the logon dialog again. Without a result element it keeps the values set first:
// result -1 and the unknown-error text.
void CMainController::OnLogonFail(const M* reply) {
  CountUsageEvent(kUsageLogonFail);
  timers_.Kill(kTimerConnectBlink);
  LoggedOffAppearance(NotLoggedOnText());

  const std::string product = ProductName();
  const std::string invalid = LoadTranslatedString(368, "The username/password is invalid.");
  uint32_t style = Box::kOk;
  // The wizard has its own way to ask for the name and password again. Result 15 also clears the
  // flag, since entering them once more does not help a client whose version is refused.
  bool offerLogonDialog = !gettingStarted_;
  int32_t result = -1;
  std::string caption = product + " - (-1)";
  std::string text = LoadTranslatedString(
      357, "Sorry, due to an unknown error, we could not log you on.\r\nPlease try again later.");
  if (reply != nullptr && reply->IsPresent(M::ieResultV1)) {
    result = reply->m_tResultV1.result;
    caption = product + " - (" + std::to_string(result) + ")";
    // The lock-out texts need a number of minutes. If the service sends no interval, results 51
    // and 52 fall back to the plain text about a wrong name or password, but keep their own icons.
    const bool interval = reply->IsPresent(M::ieIntervalV1);
    switch (result) {
      case 3:
        text = invalid;
        break;
      case 8:
      case 9:
      case 10:
      case 11:
        text = invalid;
        style = Box::kIconInformation;
        break;
      case 15:
        text = LoadTranslatedString(374, "Sorry, this version of the client is invalid.\r\nPlease download a new "
                                         "version or perform a LiveUpdate.");
        offerLogonDialog = false;
        break;
      case 50:
        text = LoadTranslatedString(359, "Sorry, due to an unknown error we could not log you on at this moment.");
        break;
      case 51:
        text = interval ? FormatTranslatedString(874,
                                                 "The username/password is wrong.\r\n\r\nYou have only one attempt "
                                                 "left to login correctly.\r\nIf this attempt fails you will be "
                                                 "locked out for %s minutes.",
                                                 LockoutMinutes(reply->m_tIntervalV1).c_str())
                        : invalid;
        style = Box::kIconExclamation;
        break;
      case 52:
        text = interval ? FormatTranslatedString(875,
                                                 "The maximum number of login attempts has been exceeded.\r\nYou "
                                                 "are locked out of the system for %s minutes.",
                                                 LockoutMinutes(reply->m_tIntervalV1).c_str())
                        : invalid;
        style = Box::kIconError;
        break;
      default:
        // For results without a case of their own, the service's extra information is shown if it
        // sent some; otherwise the general text is used, as for result 50.
        text = !reply->m_tResultV1.info.empty()
                   ? FormatTranslatedString(358, "Sorry, we could not log you on at this time.\r\nAdditional info: %s",
                                            reply->m_tResultV1.info.c_str())
                   : LoadTranslatedString(359,
                                          "Sorry, due to an unknown error we could not log you on at this moment.");
        break;
    }
  }
  ZORV_TRACE("CCalvanetDlg::OnEngineMessage - logon failed with result %d", result);

  if (gettingStarted_) {
    // The wizard shows the failure itself.
    wizard_.text = text;
    wizard_.caption = caption;
    wizard_.style = style;
    return;
  }
  if (result == 15) {
    views_.view->BringToFront();
    const std::string buttons = LoadTranslatedString(161, "Update now") + "\n" + LoadTranslatedString(163, "Close");
    const std::optional<int> answer =
        Modal([&] { return views_.boxes->MessageBoxWithButtons(text, caption, Box::kIconInformation, buttons); });
    if (!answer) return;
    // Answer 1 is the first button, "Update now". A live update that is already open is not opened
    // again. The lambda returns 0 only because Modal has to hand back a value, whose absence means
    // that nothing more may be done here.
    if (answer == 1 && !views_.dialogs->IsLiveUpdateOpen() && !Modal([&] {
          views_.dialogs->ShowLiveUpdate(1, 4);
          return 0;
        })) {
      return;
    }
  } else {
    if (reply != nullptr) {
      // An error message of the service names its own caption and text.
      std::string header, shortText, mediumText, longText;
      if (Kernel().DecodeAndHandleErrorServerMessage(*reply, header, shortText, mediumText, longText)) {
        if (!header.empty()) caption = header;
        // The medium text is preferred and the short one is used when it is empty. The caption
        // chosen above stays unless the service sent a header.
        text = !mediumText.empty() ? mediumText : shortText;
      }
    }
    if (!Modal([&] { return views_.boxes->MessageBox(text, caption, style); })) return;
  }
  if (offerLogonDialog) RunLogonLoop();
}

// Repeats the dialog until both fields are filled or the user cancels. The entries are read from
// the credentials object after the dialog closes, and settings are saved only when neither is
// empty. Each missing field has its own text, and after that box the dialog opens again.
void CMainController::RunLogonLoop() {
  Engine::ILoginCredentials& credentials =
      services_.credentials != nullptr ? *services_.credentials : Engine::CLoginCredentials::GetInstance();
  for (;;) {
    const std::optional<bool> entered = Modal([&] { return views_.dialogs->RunLogonDialog(); });
    if (!entered || !*entered) return;
    const std::string user = credentials.GetUsername();
    const std::string password = credentials.GetPassword();
    std::string missing;
    if (user.empty() && password.empty()) {
      missing = LoadTranslatedString(
          439, "The username and password are mandatory and should be at least 4 characters long");
    } else if (user.empty()) {
      missing = LoadTranslatedString(440, "The username is mandatory and should be at least 4 characters long");
    } else if (password.empty()) {
      missing = LoadTranslatedString(441, "The password is mandatory and should be at least 4 characters long");
    }
    if (missing.empty()) {
      views_.parts->SaveSettings();
      return;
    }
    if (!Modal([&] { return views_.boxes->MessageBox(missing, "", Box::kIconInformation); })) return;
  }
}

// Works only with the "rd" command-line switch. The first event opens the dialog, and later ones
// find relogonOpen_ set and just renew the countdown and the attempt number.
void CMainController::OnShowReloginDlg(uint32_t ms) {
  if (!views_.shell->HasCommandLineSwitch("rd")) return;
  const uint32_t attempt = Kernel().GetConnectionAttemptCount();
  if (relogonOpen_) {
    views_.dialogs->SetRelogonCountdown(ms, attempt);
    return;
  }
  // Set before the dialog runs, because further engine events can arrive while it is open and must
  // not open a second one.
  relogonOpen_ = true;
  ModalLast([&] {
    views_.dialogs->RunRelogonDialog(ms, attempt);
    return 0;
  });
  relogonOpen_ = false;
}

void CMainController::OnCloseReloginDlg() {
  // Ignored when no dialog is open. The flag is cleared here and again when the dialog's own call
  // returns, so either way of closing leaves it false.
  if (!relogonOpen_) return;
  views_.dialogs->EndRelogonDialog();
  relogonOpen_ = false;
}

void CMainController::OnUserServerStats(const M* reply) {
  // Only result 1 counts as success. Any other reply is ignored, and the figures already shown
  // remain.
  if (reply == nullptr || !reply->IsPresent(M::ieResultV1) || reply->m_tResultV1.result != 1) return;
  // A successful reply without figures clears the mark, so old numbers are not presented as
  // current. SetStatusText without an argument then redraws the line.
  usStatsPresent_ = reply->IsPresent(M::ieUserServerStatsV1);
  if (usStatsPresent_) usStats_ = reply->m_tUserServerStatsV1;
  SetStatusText();
}

// Decides what to offer when a call lacks credit. If the bonus has not been received yet, the user
// is asked to verify a number; any other cause leads to the account page with the text about
// buying credit. Replies that lack a cause or whose result is not 1 do nothing.
void CMainController::OnBonusQueryResponse(const M* reply) {
  if (reply == nullptr || !reply->IsPresent(M::ieEndCauseV1) || !reply->IsPresent(M::ieResultV1) ||
      reply->m_tResultV1.result != 1) {
    return;
  }
  constexpr uint32_t kBonusNotReceived = 55;
  constexpr uint32_t kVerificationPromptBonus = 3;
  constexpr uint32_t kAccountPageBuyCredit = 7;
  if (static_cast<uint32_t>(reply->m_tEndCauseV1.eCause) == kBonusNotReceived) {
    views_.shell->PostNumberVerificationPrompt(kVerificationPromptBonus, kVerificationPromptBonus);
    return;
  }
  const std::string text = LoadTranslatedString(
      469, "Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here.");
  ModalLast([&] {
    views_.dialogs->ShowAccountPage(text, kAccountPageBuyCredit);
    return 0;
  });
}

// ---- Balance ----

void CMainController::ShowBalance(const M* message) {
  Ng::CFrameworkLock lock;
  freeDaysReceived_ = message != nullptr && message->IsPresent(M::ieFreeDaysExpirationInfoV1);
  bonusReceived_ = message != nullptr && message->IsPresent(M::ieBonusV2);
  voucherExpiryReceived_ = message != nullptr && message->IsPresent(M::ieVoucherExpirationInfoV1);
  if (message == nullptr || !message->IsPresent(M::ieBalanceV4)) {
    balanceReceived_ = false;
    views_.parts->ShowAccountInformation(message);
    return;
  }
  const IEBalanceV4& balance = message->m_tBalanceV4;
  // The service counts the other way round: a balance of -250 is a credit of 250, a positive
  // balance is a debt. Text, SMS limit and low-credit test use credit, while lastBalance_ and the
  // banner keep the original sign.
  const int64_t credit = -balance.balance;
  std::string money;
  const std::string amount = CreditAmountText(credit);
  // If the currency cannot be formatted, the bare amount is shown, so the credit line does not
  // stay empty.
  if (!FormatCurrency(balance.currency, amount, money, -1)) money = amount;
  creditText_ = FormatTranslatedString(815, "Credits: %s", money.c_str());
  views_.view->SetSkinText("credits", creditText_);
  // This only makes the control visible. A credit of 0 or less changes its text but does not hide
  // it.
  if (credit > 0 && views_.view->SkinControlMarkedVisible("credits")) views_.view->ShowSkinControl("credits", true);
  balanceReceived_ = true;
  lastBalance_ = balance.balance;
  balanceCondition_ = static_cast<char>(balance.condition);
  currency_ = balance.currency;
  // A credit of exactly 0 is limited as well; from 1 upwards the limit is lifted, including one
  // set by OnDuplicateLogin.
  smsLimited_ = credit <= 0;
  if (views_.sms != nullptr) views_.sms->SetSingleMessageLimit(smsLimited_);

  const int32_t lowBalanceCents = WebConfig().lowBalanceMessageCents;
  const std::string autoLogon = UserKeyName(UserName());
  // The notice is left out when the message names a bonus or a voucher expiry, and when there is
  // no user key to look under.
  if (!bonusReceived_ && !voucherExpiryReceived_ && !autoLogon.empty()) {
    const std::string section = autoLogon + "\\AutoLogon";
    if (IsLowCredit(credit, lowBalanceCents)) {
      // A stored value other than 0 suppresses the notice for this user. The value is only read
      // here, not written.
      if (Ng::AppRegGetInt(section, "LowBalance", 0) == 0 && views_.start != nullptr) {
        views_.start->ShowAccountNotice(
            LoadTranslatedString(767, "You have almost run out of credits, click on the following link to "
                                      "activate your accountpage."),
            1);
      }
    }
    // At or above the threshold the notice value is left as it is: whether a
    // credit that recovered should arm the notice again is not settled.
  }

  SBannerParams banner;
  banner.userName = UserName();
  banner.hasLanguage = true;
  banner.language = LanguageId();
  banner.currency = currency_;
  banner.hasBalance = true;
  banner.balance = balance.balance;
  banner.condition = balanceCondition_;
  views_.view->RefreshBanners(banner);
  // Comes last, when the members above already hold the new balance, currency and condition.
  views_.parts->ShowAccountInformation(message);
}

}  // namespace Zorv::App
