// The calls' UI codes: the active-calls rows and the tab to return to, the
// process priority, ring decisions, missed calls, the history, account
// notices and what attached programs hear.
#include "app/MainControllerInternal.h"
#include "app/SettingsCalvanet.h"
#include "calls/Call.h"
#include "calls/CallStates.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactStore.h"
#include "engine/history/HistoryCall.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"

namespace Zorv::App {

namespace {

// End causes compared here with what the kernel or a history record gives: 1, 3 and 21 in
// OnCallEnded, 9 in AddHistoryRecord.
constexpr uint32_t kEndNormal = 1;
constexpr uint32_t kEndNoAnswer = 3;
constexpr uint32_t kEndInvalidNumber = 9;
constexpr uint32_t kEndSoundDeviceProblems = 21;
constexpr uint32_t kVerificationAfterCall = 8;
// Used when the configured timeout is zero or negative.
constexpr uint32_t kDefaultAutoAddContactMs = 30000;
// The remote-hold line of the control interface.
constexpr uint32_t kDetailRemoteHold = 10;
// The popup menu of a call from another user.
constexpr uint32_t kPopupMenu = 138;
constexpr uint32_t kPopupMenuUserCall = 11;

// The two hex escapes are the UTF-8 bytes of one letter. A hex escape runs on as long as hex
// digits follow, and the "o" after the second one ends it; a following letter from a to f would be
// swallowed into the escape.
std::string InvalidNumberText() {
  return LoadTranslatedString(
      366,
      "Call ended: the number you dialed is invalid.\r\n\r\nMake sure you enter the phone number in the international "
      "format!\r\n\r\nFor example: if the number is a Brazil phone number, enter it like this: +551123456789. +55 is "
      "the country code for Brazil, 11 for area S\xC3\xA3o Paulo, and then you enter the local number you want to "
      "call.");
}

}  // namespace

// Has two exclusive outcomes: with the bonus enabled it only sends the query and shows nothing
// here, otherwise it opens the account page dialog.
void CMainController::OfferCreditAtFreeCallsLimit() {
  if (WebConfig().bonusEnabled) {
    Kernel().SendBonusQueryMessage();
    return;
  }
  ModalLast([&] {
    // The account page knows this reason by the call's code for it.
    views_.dialogs->ShowAccountPageForReason(
        LoadTranslatedString(566, "You have reached the maximum number of free trial calls.\r\nTo make "
                                  "unlimited calls please buy credit.\r\n\r\nDo you want to go to the website "
                                  "where you can buy credit?"),
        Calls::msgMaxFreeTrialCallsReached);
    return 0;
  });
}

// Does nothing when no control interface is there, so callers can report each state without
// testing for it.
void CMainController::ReportCallState(int id, uint32_t code) {
  if (views_.control != nullptr) views_.control->NotifyCallStatus(id, code);
}

// Rows are keyed by group id where a call has a group, else by call id, so the calls of a group
// share one row. With calls 5 and 6 in group 2, the first adds row 2 and the second finds it there
// and adds nothing. A negative id adds no row but still raises the priority and shows the active
// tab.
void CMainController::AddCallRow(int id) {
  if (!views_.shell->IsHighPriority()) views_.shell->SetHighPriority(true);
  if (id >= 0 && views_.activeCalls != nullptr) {
    IActiveCallsView& rows = *views_.activeCalls;
    int row = id;
    int group = -1;
    if (Kernel().GetCallGroupId(id, group)) row = group;
    // Dialling adds its call's row at once; the call's own notice comes later.
    if (!rows.HasCall(row)) {
      // Remembered only for the first row, and before the ShowTab below moves to the active tab. A
      // second call leaves the stored tab alone, so the end of the last call leads back to where
      // the user was before the first one.
      if (rows.GetCallCount() == 0) returnTab_ = currentTab_;
      rows.AddCall(row);
    }
  }
  if (activeCallsTabAutoHide_ && views_.view->HasSkinControl("show.activecalls")) {
    views_.view->ShowSkinControl("show.activecalls", true);
  }
  ShowTab(Tab::kActive);
}

// The caller must pass the same key that AddCallRow used: the group id for a grouped call, the
// call id otherwise. The count is read after the removal, so the return to the earlier tab happens
// once no rows are left.
void CMainController::RemoveCallRow(int row) {
  if (views_.activeCalls == nullptr) return;
  views_.activeCalls->RemoveCall(row);
  if (views_.activeCalls->GetCallCount() == 0) AfterLastRowRemoved();
}

// Undoes AddCallRow: lowers the priority, goes back to the stored tab and only then hides the
// button. The order matters, since HideActiveCallsButton looks at the tab that is current by then.
void CMainController::AfterLastRowRemoved() {
  if (views_.shell->IsHighPriority()) views_.shell->SetHighPriority(false);
  ShowTab(returnTab_);
  HideActiveCallsButton();
}

void CMainController::HideActiveCallsButton() {
  if (!activeCallsTabAutoHide_) return;
  views_.view->ShowSkinControl("show.activecalls", false);
  // The stored tab can be the active-calls tab itself, if the user was on it when the first call
  // came. The start tab is taken then, so that the user isn't left on a tab whose button is
  // hidden.
  if (currentTab_ == Tab::kActive) ShowTab(Tab::kStart);
}

// Takes ownership of the record and passes it on to the history view; without that view the record
// is dropped on return, but the invalid number box still appears.
void CMainController::AddHistoryRecord(std::unique_ptr<CHistoryCall> record) {
  // Read before the move below, which leaves the record pointer empty.
  const auto cause = static_cast<uint32_t>(record->endCause);
  if (views_.history != nullptr) views_.history->AddCall(std::move(record));
  // The box comes after the record is handed over, so the history already has the call while the
  // box waits for the user.
  if (cause == kEndInvalidNumber) {
    ModalLast([&] {
      views_.boxes->ShowAttention("Invalid phone number", InvalidNumberText());
      return 0;
    });
  }
}

// Dispatches each UI code of a call. For most codes the value is the call's id, narrowed to int;
// the codes that need more read it from the payload, and do nothing or use an empty text when the
// payload lacks the expected type. The payload belongs to this method and lives until it returns,
// so pointers into it hold for the whole case but mustn't be kept afterwards.
void CMainController::OnCallMessage(uint32_t code, int64_t value,
                                    std::unique_ptr<Engine::INotificationPayload> payload) {
  Ng::CFrameworkLock lock;
  // The duration tick comes twice a second.
  Ng::LogTrace::CTraceOutputPause pause(code == Calls::msgUpdateCall);
  ZORV_TRACE("CCalvanetDlg::OnCallMessage - %s %lld", Calls::CallUIMessageToString(code),
             static_cast<long long>(value));
  const int id = static_cast<int>(value);
  Engine::CKernel& kernel = Kernel();
  switch (code) {
    case Calls::msgAddCallToUI:
      return AddCallRow(id);
    case Calls::msgRemoveCallFromUI:
      return RemoveCallRow(id);
    // RemoveCall tells through emptiedGroup whether the call was the last of its group. If call 6
    // empties group 2, row 2 goes, because AddCallRow filed it under the group; if the value stays
    // at -1, the call's own id is used.
    case Calls::msgCleanup: {
      int emptiedGroup = -1;
      kernel.RemoveCall(id, emptiedGroup);
      return RemoveCallRow(emptiedGroup >= 0 ? emptiedGroup : id);
    }
    case Calls::msgAppendToHistory:
      // The cast also yields null when the kernel has no such call, and then nothing is recorded.
      // This code therefore needs the call to be still in the kernel, while the V2 code below
      // brings a finished record with it.
      if (auto* call = dynamic_cast<Calls::CCall*>(kernel.GetCall(id))) {
        AddHistoryRecord(std::make_unique<CHistoryCall>(call->ToHistoryRecord()));
      }
      return;
    case Calls::msgAppendToHistoryV2:
      if (auto* record = Engine::PayloadValue<CHistoryCall>(payload.get())) {
        // The record is moved out of the payload, which dies with this method anyway.
        AddHistoryRecord(std::make_unique<CHistoryCall>(std::move(*record)));
      }
      return;
    case Calls::msgConnecting:
    case Calls::msgCallFailed:
    case Calls::msgUpdateCall:
      if (views_.activeCalls != nullptr) views_.activeCalls->UpdateCall(id);
      return ReportCallState(id, code);
    case Calls::msgConnected: {
      if (userSettings_->hideOnConnection) views_.view->HideWindow();
      // Only the first active call starts the blinking and raises the window; further calls find
      // both already set. AfterCallEnded takes both back when no active call is left.
      if (kernel.GetActiveCalls(nullptr) == 1) {
        timers_.Set(kTimerCallBlink, kCallBlinkMs);
        if (userSettings_->onTopWhenConnected) views_.view->SetTopmost(true);
      }
      if (views_.activeCalls != nullptr) views_.activeCalls->UpdateCall(id);
      const CWebConfigValues config = WebConfig();
      if (config.autoAddPstnContacts) {
        const int32_t timeout = config.autoAddPstnContactsTimeoutMs;
        // The sign is tested before the cast: -1 cast to unsigned would become a wait of
        // 4294967295 ms. So 5000 stays 5000, while 0 and -1 give 30000.
        kernel.SetAutoAddContactTimer(id, timeout > 0 ? static_cast<uint32_t>(timeout) : kDefaultAutoAddContactMs);
      }
      return ReportCallState(id, code);
    }
    case Calls::msgCallEnded:
      return OnCallEnded(id);
    case Calls::msgPresentInboundCall:
      return OnPresentInboundCall(id);
    case Calls::msgStopRing:
      views_.sounds->PlayRing(false);
      return ReportCallState(id, code);
    case Calls::msgStartRingback: {
      const uint32_t type = kernel.GetCallType(id);
      int group = -1;
      // A call to another user gets the local tone in any case, a telephone call only when it
      // belongs to a group. The group id itself isn't used, only whether there is one.
      const bool pstn = type == Engine::kCallPstnOut || type == Engine::kCallPstnOutPlugin;
      // The far side's ring-back plays in a telephone call's own media.
      if (type == Engine::kCallP2POut || (pstn && kernel.GetCallGroupId(id, group))) {
        views_.sounds->PlayRingback(true);
      }
      return ReportCallState(id, code);
    }
    case Calls::msgStopRingback: {
      int group = -1;
      uint32_t direction = 0;
      // PlayRingback names no call, so stopping it would silence the tone for the whole group. If
      // calls 5 and 6 of a group are dialling and 5 stops ringing, the tone goes on for 6, and the
      // stop isn't reported to the control interface either.
      if (kernel.GetCallGroupId(id, group) && kernel.IsCallRinging(group, direction) &&
          direction == Engine::kCallOutbound) {
        return;  // another call of the group still rings outbound
      }
      views_.sounds->PlayRingback(false);
      return ReportCallState(id, code);
    }
    case Calls::msgDisplayText:
      if (auto* text = Engine::PayloadValue<std::string>(payload.get())) {
        ModalLast([&] { return views_.boxes->MessageBox(*text, "", Box::kOk); });
      }
      return;
    case Calls::msgLocalHeld:
      return ReportCallState(id, code);
    case Calls::msgRemoteHeld:
      // The other side's hold goes out as a call detail, not as a status code like the local hold
      // above.
      if (views_.control != nullptr) views_.control->NotifyCallDetail(id, kDetailRemoteHold, "");
      return;
    case Calls::msgOptAddContact: {
      std::string number, name;
      if (kernel.GetCallNumberAndName(id, number, name, nullptr)) OnOptAddContact(number, name);
      return;
    }
    case Calls::msgDestinationNotFree:
    case Calls::msgBalanceTooLow:
    case Calls::msgFreeTimeLimitReached:
    case Calls::msgTestTimeLimitReached: {
      if (views_.start == nullptr) return;
      // The two time limit codes bring the seconds as text. Without that payload the limit becomes
      // an empty string, so the %s below never gets a null pointer.
      const auto* seconds = Engine::PayloadValue<std::string>(payload.get());
      const char* limit = seconds != nullptr ? seconds->c_str() : "";
      if (code == Calls::msgDestinationNotFree) {
        views_.start->ShowAccountNotice(
            LoadTranslatedString(
                490, "Sorry, you do not have enough credit to complete this call.\r\nPlease, buy credit here."),
            3);
      } else if (code == Calls::msgBalanceTooLow) {
        views_.start->ShowAccountNotice(
            LoadTranslatedString(
                469, "Sorry, you do not have enough credit to complete this call.\r\nPlease buy credit here."),
            4);
      } else if (code == Calls::msgFreeTimeLimitReached) {
        views_.start->ShowAccountNotice(
            FormatTranslatedString(491,
                                   "The %s seconds time limit of this call has been reached.\r\nIf you want to "
                                   "enjoy FREE and UNLIMITED calls to our free destinations, please buy "
                                   "credit.\r\nYour credit will remain as long as you call our free "
                                   "destinations.\r\nDo you want to go to your account page?",
                                   limit),
            5);
      } else {
        views_.start->ShowAccountNotice(
            FormatTranslatedString(503,
                                   "This was a TESTCALL with a timelimit of %s seconds.\r\nIf you want to enjoy "
                                   "cheap calling to numerous destinations you have to buy some credit.\r\n\r\nDo "
                                   "you want to go to your account page to buy credit?",
                                   limit),
            6);
      }
      return;
    }
    case Calls::msgOtherPartyNotFound:
      if (auto* name = Engine::PayloadValue<std::string>(payload.get())) {
        const std::string question = LoadTranslatedString(
            546, "The user could not be found, make sure you have typed the right username.\r\n\r\nDo you want to "
                 "search the database for this user?");
        const std::optional<int> answer = Modal([&] {
          return views_.boxes->MessageBoxRemembered(question, "", Box::kYesNo | Box::kIconQuestion,
                                                    "OtherPartyNotFound");
        });
        // An empty answer, from a box that ended without one, doesn't equal yes, so no search
        // opens.
        if (answer == Box::kAnswerYes) views_.parts->OpenSearchDialog(*name);
      }
      return;
    case Calls::msgMaxFreeTrialCallsReached:
      OfferCreditAtFreeCallsLimit();
      return;
    case Calls::msgOneMinuteLeft:
      ModalLast([&] {
        views_.dialogs->ShowAccountPageForReason(
            LoadTranslatedString(183, "Within 1 minute your credit will expire! Buy credit now to keep enjoying "
                                      "our incredibly low rates!"),
            code);
        return 0;
      });
      return;
    case Calls::msgNoCreditsToStartCall:
    case Calls::msgNoCreditsToCompleteCall:
      ModalLast([&] {
        views_.dialogs->ShowAccountPageForReason("", code);
        return 0;
      });
      return;
    case Calls::msgUpdateBanner:
      return OnUpdateBanner(id);
    case Calls::msgSendNotifySms:
      return OnSendNotifySms(id);
    default:
      return;
  }
}

// Brings the remaining calls and the window into order after a call has ended: first a held call
// is resumed, then a waiting call may ring, and last the idle state is restored if nothing is
// active.
void CMainController::AfterCallEnded(bool clickToCall, int) {
  Engine::CKernel& kernel = Kernel();
  // Resumes only when the one call left is also the one on hold. With two held calls left none is
  // picked, and the choice stays with the user.
  if (kernel.GetActiveCalls(nullptr) == 1 && kernel.CountHeldCalls() == 1) {
    kernel.HoldCall(kernel.FindHeldCall(), false, true);
  }
  // A ringing call that had to knock during a conversation may ring aloud once no call is
  // connected; -1 means that none is.
  if (kernel.FindConnectedCall() == -1 && kernel.CountLocalRingingCalls() > 0) {
    views_.sounds->PlayKnock(false);
    views_.sounds->PlayRing(true);
  }
  if (kernel.GetActiveCalls(nullptr) == 0) {
    timers_.Kill(kTimerCallBlink);
    views_.view->SetTrayStatusIcon(ownStatus_);
    views_.view->SetTopmost(false);
    // A nonzero pendingWanTest_ means that a test was already started, so a second call ending
    // meanwhile starts no other one.
    if (!clickToCall && WebConfig().wanTestingEnabled && pendingWanTest_ == 0 && views_.wanTests != nullptr) {
      pendingWanTest_ = views_.wanTests->Start();
    }
  }
}

// Relies on the call still being in the kernel, since cause, direction, type and duration are all
// asked by id. The removal comes with msgCleanup, which must therefore follow this code.
void CMainController::OnCallEnded(int id) {
  Engine::CKernel& kernel = Kernel();
  AfterCallEnded(false, id);
  ReportCallState(id, Calls::msgCallEnded);
  uint32_t cause = 0;
  const bool hasCause = kernel.GetCallEndCause(id, cause);
  const bool inbound = kernel.GetCallDirection(id) == Engine::kCallInbound;
  // Only an unanswered inbound call counts here. One turned away as busy was already counted in
  // OnInboundCall, under another cause.
  if (hasCause && cause == kEndNoAnswer && inbound) AddMissedCall();
  std::string duration;
  const uint32_t type = kernel.GetCallType(id);
  // GetCallDurationText must stand before the empty test, as it fills the text being tested. The
  // prompt needs an outbound telephone call with a duration and a normal end.
  if (WebConfig().verificationAfterConnect && kernel.GetCallDurationText(id, duration) && !duration.empty() &&
      (type == Engine::kCallPstnOut || type == Engine::kCallPstnOutPlugin) && hasCause && cause == kEndNormal) {
    views_.shell->PostNumberVerificationPrompt(kVerificationAfterCall, 0);
  }
  if (inbound && hasCause && cause == kEndSoundDeviceProblems) {
    // The row's later removal goes to returnTab_, which would replace the history with the earlier
    // tab. Clearing it first prevents that.
    returnTab_ = Tab::kNone;
    ShowTab(Tab::kHistory);
  }
}

// The window and the popup depend on the user's settings, but the ring and the report to attached
// programs don't. The ring goes on until msgStopRing or another stop.
void CMainController::OnPresentInboundCall(int id) {
  Engine::CKernel& kernel = Kernel();
  if (userSettings_->showOnIncomingCall) views_.view->BringToFront();
  if (userSettings_->callMe != 0) {
    std::string name;
    kernel.GetCallDisplayName(name, id);
    ITrayPopups::SPopup popup;
    popup.text = FormatTranslatedString(155, "%s is calling you.", name.c_str());
    popup.reportsClicks = true;
    ITrayPopups::SEntry answer;
    answer.kind = 0;
    answer.label = "A";
    answer.callId = id;
    answer.image = "TaskBarWnd.Answer";
    // Copied from the answer entry so that both buttons carry the same call id.
    ITrayPopups::SEntry hangup = answer;
    hangup.kind = 1;
    hangup.label = "H";
    hangup.image = "TaskBarWnd.Hangup";
    popup.entries = {answer, hangup};
    // Only a call from another user gets the popup menu; for a telephone call both menu fields
    // keep their defaults.
    if (kernel.GetCallType(id) == Engine::kCallP2PIn) {
      popup.menu = kPopupMenu;
      popup.subMenu = kPopupMenuUserCall;
    }
    views_.tray->CreatePopup(popup);
  }
  views_.sounds->PlayRing(true);
  ReportCallState(id, Calls::msgPresentInboundCall);
}

// Offers to save a number only if the call has no name and no contact matches. Any match ends it,
// even an ambiguous one, and a withheld number arrives as the literal text compared here.
void CMainController::OnOptAddContact(const std::string& number, const std::string& name) {
  if (!name.empty() || number.empty() || number == "private number") return;
  std::string owner;
  uint32_t kind = 0;
  bool ambiguous = false;
  if (Kernel().GetContactStore().FindContactByNumber(number, ownContact_.country, owner, kind, ambiguous, false)) {
    return;
  }
  addContactOffered_ = true;
  views_.parts->ShowAddContactDlg(number, "", 1);
}

// Needs the option and a known number; if either is missing, the banners stay as they are.
void CMainController::OnUpdateBanner(int id) {
  if (!WebConfig().changeBannerOnCall) return;
  std::string number, name, second;
  if (!Kernel().GetCallNumberAndName(id, number, name, &second)) return;
  // The second number wins whenever the call has one.
  const std::string& dialled = second.empty() ? number : second;
  SBannerParams banner;
  banner.userName = UserName();
  banner.hasLanguage = true;
  banner.language = LanguageId();
  // Only the first six characters are passed on: "+551123456789" gives "+55112". A shorter number
  // is passed whole.
  banner.telephoneNumber = dialled.substr(0, 6);
  // Until a balance has come, the banner fields for it stay unset, so no placeholder amount is
  // sent as a real one.
  if (balanceReceived_) {
    banner.currency = currency_;
    banner.hasBalance = true;
    banner.balance = lastBalance_;
    banner.condition = balanceCondition_;
  }
  views_.view->RefreshBanners(banner);
}

// Uses the caller's display name in the text and sends it to the numbers from the settings,
// without asking the user.
void CMainController::OnSendNotifySms(int id) {
  if (!Settings().GetNotifyBySms()) return;
  std::string name;
  Kernel().GetCallDisplayName(name, id);
  views_.parts->SendSms(Settings().GetNotifyNumbers(), name + " left you a VoiceMail");
}

}  // namespace Zorv::App
