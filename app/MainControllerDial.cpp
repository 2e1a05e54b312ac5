// Dialling: what a dialled text is, what may not be called, the conference
// question, the call or click-to-call that starts; answering, hanging up
// and ending calls from the tray and the popups; the call buttons' state.
#include "app/MainControllerInternal.h"
#include "app/SettingsCalvanet.h"
#include "app/UsageStatistics.h"
#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "calls/Click2Call.h"
#include "calls/Conference.h"
#include "calls/EndCauses.h"
#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "framework/trace/Trace.h"
#include "framework/util/StringHelpers.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

// Values of Dial1's callType. With kDialDecide Dial1 looks the text up and settles on a contact, a
// number or a user; the other three skip that lookup. kDialUserThroughProxy takes the same branch
// as kDialUser and differs in the flag and the type handed to StartOutboundP2P.
constexpr uint32_t kDialDecide = 0;
constexpr uint32_t kDialUser = 1;
constexpr uint32_t kDialNumber = 2;
constexpr uint32_t kDialUserThroughProxy = 3;
constexpr uint32_t kEndNormal = 1;
constexpr uint32_t kEndBusy = 2;
constexpr uint32_t kEndNoAnswer = 3;
constexpr uint32_t kEndInvalidNumber = 9;
constexpr const char* kEchoUser = "ECHO123";
// The most-used list's kind of a called telephone number.
constexpr uint32_t kMostUsedNumber = 1;

// The number as it is dialled: the first "(0)", then the first "( 0 )",
// and every character that is neither a digit nor "+" go.
std::string CleanNumber(std::string text) {
  // The zero has to go together with its brackets: the filter below drops brackets but keeps
  // digits, so "+31 (0)20 555" would become "+31020555" instead of "+3120555". Each spelling is
  // erased once, so "(0)(0)12" gives "012".
  for (const char* zero : {"(0)", "( 0 )"}) {
    if (const size_t at = text.find(zero); at != std::string::npos) text.erase(at, std::strlen(zero));
  }
  // A text without digits or "+", such as "abc", comes out empty. Dial1 tests for that before it
  // creates a call.
  std::string number;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+') number += c;
  }
  return number;
}

std::string StartFailedText(const std::string& reason) { return "Unable to start the call.\r\nError: " + reason; }

// The call-start message carries at most this many characters of a
// destination; a longer one could never be sent.
constexpr size_t kMaxDestinationLength = 40;

// Builds the refusal from an end cause, so a destination that is too long reads like a call that
// failed to start although no call object was made. Dial1 passes the invalid-number cause for
// numbers and the not-found cause for user names.
std::string TooLongText(uint32_t cause) {
  return StartFailedText(
      Calls::EndCauseText({.cause = cause, .location = Calls::kEndAtClient, .direction = Engine::kCallOutbound}));
}

}  // namespace

// Reports a refused or failed dial in one of two ways. The style applies to the message box alone;
// the tray text has the fixed caption "Error:". Dial1 reports through here before it returns, so
// callers need not show a text of their own.
void CMainController::ShowDialError(bool fromControlInterface, const std::string& text, uint32_t style) {
  if (fromControlInterface) {
    // Another program asked: no box waits for a user who may not be there.
    if (views_.tray->IsVisible(ITrayPopups::kDial)) views_.tray->Close(ITrayPopups::kDial);
    views_.tray->ShowText(ITrayPopups::kDial, text, "Error:");
    return;
  }
  ModalLast([&] { return views_.boxes->MessageBox(text, _Private::ProductName(), style); });
}

// Creates a call that has not started. The caller owns it until a start succeeds: after a failed
// start Dial1 and StartEchoTestCall delete it, after a good one they leave it alive. Output and
// input device come from the same set, so the speaker phone switch changes both together.
// lastBalance_ is the value ShowBalance stored, in the service's sign and not as a credit.
Calls::CCall* CMainController::NewCall(bool handOn) {
  const SUserSettings& s = *userSettings_;
  // An environment given in services_ takes the place of the default one. The call receives a
  // reference to it.
  Calls::SCallEnvironment& env =
      services_.callEnvironment != nullptr ? *services_.callEnvironment : Calls::DefaultCallEnvironment();
  return new Calls::CCall(env, window_, kCallMessage, handOn, s.speakerPhone ? s.outputSpeakerPhone : s.output,
                          s.speakerPhone ? s.inputSpeakerPhone : s.input, s.autoVolumeControl != 0, lastBalance_);
}

// An empty result means that no own caller id is passed with the call. The web configuration
// decides first, so a number still stored in the settings has no effect while custom caller ids
// are not allowed.
std::string CMainController::CallerIdForCalls() {
  return WebConfig().customCallerIdAllowed ? Settings().GetCallerIdForCalls() : std::string();
}

// Counts a started call in the stored most-used list and shows it in the contacts pane, both with
// the same destination and kind. The call's name goes first, and its number serves when the name
// is empty. A name that belongs to no contact is kept as it is and counted as a user.
void CMainController::RecordMostUsed(Calls::CCall& call) {
  CContactStore& store = Kernel().GetContactStore();
  const int32_t country = ownContact_.country;
  std::string destination = call.GetName();
  uint32_t kind = CContactRecord::kKindUser;
  if (!destination.empty()) {
    CContactRecord contact;
    if (store.FindContact(destination, CContactRecord::kKindUnknown, contact)) {
      destination = contact.userName;
      kind = contact.kind;
    }
  } else {
    std::string name;
    bool ambiguous = false;
    destination = call.GetNumber();
    // A number becomes a contact entry only when exactly one contact fits. With an ambiguous match
    // the number itself is counted, and the kind is set again because the lookup had it as an
    // output argument.
    if (store.FindContactByNumber(destination, country, name, kind, ambiguous, true) && !ambiguous) {
      destination = name;
    } else {
      kind = kMostUsedNumber;
    }
  }
  Kernel().GetMostUsedContacts().CountCall(destination, country, kind);
  if (views_.contacts != nullptr) views_.contacts->AddMostUsedContact(destination, kind);
}

// Puts the calls of the list on hold except the given one: with rows 5, 7 and 9 and callId 7,
// calls 5 and 9 are held. Callers skip this for a call that joins a conference, whose parties have
// to stay connected.
void CMainController::HoldOtherRows(int callId) {
  if (views_.activeCalls == nullptr) return;
  IActiveCallsView& rows = *views_.activeCalls;
  for (int i = 0; i < rows.GetCallCount(); ++i) {
    const int id = rows.GetCallIdAt(i);
    if (id != callId) Kernel().HoldCall(id, true, true);
  }
}

// May return null, when the kernel has no conference or one of another type, so callers test the
// result before they read its count. A conference given in services_ goes before the kernel's.
Calls::CConference* CMainController::Conference() {
  if (services_.conference != nullptr) return services_.conference;
  return dynamic_cast<Calls::CConference*>(Kernel().GetConference());
}

// Takes a dial request from text to started call in a fixed order: refuse while another call is
// being set up, settle the type, ask for an own number if needed, settle the conference, then
// start by number or by user. *callId is -1 until a start function gets it, so it tells a caller
// which call belongs to the request. The boxes on the way let other events run, and for that
// reason call state is read again after them.
bool CMainController::Dial1(uint32_t callType, std::string text, bool destinationIsContact,
                            bool fromControlInterface, int* callId, bool skipSetUpCheck, bool direct,
                            const std::string& ownNumber) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::Dial1 - type %u", callType);
  if (Exiting()) {
    // The exit ends every call: none starts now.
    ZORV_TRACE("CCalvanetDlg::Dial1 - the client exits");
    return false;
  }
  Engine::CKernel& kernel = Kernel();
  CContactStore& store = kernel.GetContactStore();
  const std::string asTyped = text;
  // The echo user goes around the set-up check, the contact lookup and the conference question
  // below. The comparison ignores case but comes before the trimming, so the text has to match
  // without blanks around it.
  if (Platform::EqualsNoCase(text, "echo123") && StartEchoTestCall(fromControlInterface, callId)) return true;
  // OnLoggedOn arms this timer. It is killed before the stop, so that the test cannot be started
  // by the timer while the call is being made.
  timers_.Kill(kTimerWanTest);
  StopWanTest();
  text = Platform::TrimBlanks(text);
  // Stands in for a caller that passes no callId, so the rest of the method can write and read
  // *callId without null checks.
  int ownId = -1;
  if (callId == nullptr) callId = &ownId;
  *callId = -1;

  // One call set-up at a time: the first row still being set up refuses the new call, with a text
  // that depends on who is calling whom. Connected calls do not count here; they are held or
  // joined further down.
  if (!skipSetUpCheck && views_.activeCalls != nullptr) {
    IActiveCallsView& rows = *views_.activeCalls;
    for (int i = 0; i < rows.GetCallCount(); ++i) {
      uint32_t direction = 0;
      if (!kernel.IsCallBeingSetUp(rows.GetCallIdAt(i), direction)) continue;
      const std::string refusal =
          direction == Engine::kCallInbound
              ? LoadTranslatedString(407, "Someone is calling you, please answer or end that call before starting a "
                                          "new call.")
          : direction == Engine::kCallOutbound
              ? LoadTranslatedString(406, "You are already calling someone, please complete that callsetup before "
                                          "starting a new call.")
              : LoadTranslatedString(408, "Only one callsetup at a time is allowed.");
      ShowDialError(fromControlInterface, refusal, Box::kOk);
      return false;
    }
  }

  // Shift overrules the type the caller asked for, which also skips the lookup below. The key is
  // read a second time when the number is started.
  if (views_.shell->IsShiftKeyDown()) callType = kDialNumber;
  const int32_t country = ownContact_.country;
  // The order of the tests decides what a text means: speed dial, exact contact, number, contact
  // by display name, and user name last. A display name made of digits is therefore dialled as a
  // number. "12" counts as a number through IsAllDigits even where it is not a valid phone number.
  if (callType == kDialDecide) {
    CContactRecord contact;
    bool chosen = views_.parts->LookupSpeedDial(text, contact) ||
                  store.FindContact(text, CContactRecord::kKindUnknown, contact);
    if (!chosen) {
      if ((!text.empty() && text[0] == '#') || IsValidPhoneNumber(text, country, false) || Ng::IsAllDigits(text)) {
        callType = kDialNumber;
      } else {
        bool ambiguous = false;
        if (store.FindContactByName(text, contact, ambiguous)) {
          if (ambiguous) {
            ShowDialError(fromControlInterface,
                          "Multiple contacts found.\nPlease select the contact you want to call from your "
                          "contactlist.",
                          Box::kIconError);
            // The error may have been a box that stood open while the client began to exit, so the
            // tab is changed only if that did not happen.
            if (!Exiting()) ShowTab(Tab::kContacts);
            return false;
          }
          chosen = true;
        } else {
          callType = kDialUser;
        }
      }
    }
    if (chosen) {
      // The pane dials the contact's number back through here; what it
      // started is the answer (a contact with nothing to dial starts
      // nothing).
      return views_.contacts != nullptr &&
             views_.contacts->CallContact(contact, false, callId, fromControlInterface);
    }
  }

  // A number passed by the caller goes before the stored one and is not stored itself. Only an own
  // number entered in the dialog below is written, so that the next direct call finds it and does
  // not ask.
  std::string aNumber = ownNumber.empty() ? GetClick2CallNumber() : ownNumber;
  if (direct && aNumber.empty()) {
    std::string entered;
    const std::optional<bool> confirmed = Modal([&] { return views_.dialogs->RunOwnNumberDialog(entered); });
    if (!confirmed || !*confirmed || entered.empty()) return false;
    aNumber = entered;
    WriteClick2CallNumber(aNumber);
    if (views_.directCall != nullptr) views_.directCall->SetClick2CallMode(true);
  }

  // join decides two things later on: whether the new call starts inside the conference, and
  // whether the other calls are held. It stays null for an ordinary call.
  Calls::CConference* conference = Conference();
  Engine::IKernelConference* join = nullptr;
  if (!fromControlInterface && !direct && conference != nullptr) {
    // The question is asked only when there is exactly one active call and it is connected.
    // Requests from the control interface skip it, as they skip other waiting boxes, and so do
    // direct calls.
    if (kernel.GetActiveCalls(nullptr) == 1 && kernel.FindConnectedCall() >= 0) {
      const std::string question =
          "Do you want to start a conference call?\r\nIf you click 'no' the current call will be put on hold, if "
          "you click 'yes' you will be able to talk with both parties simultaneously.";
      const std::optional<int> answer =
          Modal([&] { return views_.boxes->MessageBox(question, "", Box::kYesNo | Box::kIconQuestion); });
      if (!answer) return false;
      // The call may have ended while the user thought about it.
      const int connected = kernel.FindConnectedCall();
      // Answering no does not end the dialling: join stays null and HoldOtherRows puts the current
      // call on hold after the new one has started. If the call ended while the box was open, yes
      // also leads to an ordinary call.
      if (answer == Box::kAnswerYes && connected >= 0) {
        if (Engine::IKernelCall* call = kernel.GetCall(connected)) {
          conference->Add(*call);
          join = conference;
        }
      }
    }
    // Covers a call that was in the conference before, for which no question was asked. With two
    // conference parties connected there are two active calls, so the question above is skipped
    // and the new call joins here.
    const int connected = kernel.FindConnectedCall();
    if (connected >= 0 && kernel.IsCallInConference(connected)) join = conference;
  }

  Calls::CCall* call = nullptr;
  std::string dialled;
  if (callType == kDialNumber) {
    // A leading "#" hides the caller for this one call: "#1234" dials "1234" restricted. When the
    // user's own profile is restricted already, the "#" is not erased here but falls out in
    // CleanNumber.
    bool restricted = ownContact_.presenceRestricted;
    if (!restricted && !text.empty() && text[0] == '#') {
      restricted = true;
      text.erase(0, 1);
    }
    const std::string number = CleanNumber(text);
    if (number.empty()) {
      ShowDialError(fromControlInterface, LoadTranslatedString(187, "Empty number"), Box::kIconError);
      return false;
    }
    // Measured after cleaning, so blanks and dashes do not count towards the limit. 40 characters
    // pass and 41 are refused, before the number enters the history.
    if (number.size() > kMaxDestinationLength) {
      ShowDialError(fromControlInterface, TooLongText(kEndInvalidNumber), Box::kOk);
      return false;
    }
    // Added before the start, so a number whose call fails is still in the history and can be
    // chosen again.
    views_.view->AddToNumberHistory(number);
    // Only the fact that some contact has this number matters here. The name and kind are thrown
    // away, and an ambiguous match counts as well.
    if (!destinationIsContact) {
      std::string name;
      uint32_t kind = 0;
      bool ambiguous = false;
      destinationIsContact = store.FindContactByNumber(number, country, name, kind, ambiguous, false);
    }
    // A direct call links the user's own telephone with the dialled one, so it gets no row, plays
    // no tones and holds no other call: the branch returns before all of that. The object is
    // deleted here only if it did not start; otherwise it lives on and reports to window_ by
    // kClick2CallMessage.
    if (direct && !aNumber.empty()) {
      auto* click = new Calls::CClick2Call(window_, kClick2CallMessage);
      int id = -1;
      if (click->Start(aNumber, number, country, restricted, id, destinationIsContact)) {
        *callId = id;
        CountUsageEvent(kUsageStartClick2Call);
      } else {
        ZORV_TRACE("CCalvanetDlg::Dial1 - the click-to-call did not start");
        delete click;
      }
      return true;
    }
    call = NewCall(fromControlInterface);
    // A conference with at least two members takes every new call, including one from the control
    // interface, for which the question above was not asked.
    if (conference != nullptr && conference->GetCount() > 1) join = conference;
    // With Shift held the text goes out exactly as typed, blanks and a leading "#" included:
    // "#12-34" is dialled as such, while the cleaned form is "1234". The checks and the history
    // entry above used the cleaned form.
    dialled = views_.shell->IsShiftKeyDown() ? asTyped : number;
    if (!call->StartOutboundPSTN(dialled, static_cast<uint32_t>(country), restricted, CallerIdForCalls(), callId,
                                 join, -1, destinationIsContact)) {
      // The end cause has to be read before the call is deleted, because the text comes from the
      // call itself.
      ShowDialError(fromControlInterface, StartFailedText(call->GetEndCauseString()), Box::kOk);
      delete call;
      return false;
    }
    CountUsageEvent(kUsageStartPstn);
  } else {
    // Direct calls work between telephones, so a user name needs the computer. Yes goes on as an
    // ordinary call, no leads to the start tab, and a box without an answer stops the dialling.
    if (direct) {
      const std::string question = LoadTranslatedString(
          618, "Sorry, 'Phone-to-phone' cannot be used in conjunction with 'computer to computer' calls.\r\nWould you "
               "like to continue using your computer to make this call?");
      const std::optional<int> answer = Modal(
          [&] { return views_.boxes->MessageBox(question, _Private::ProductName(), Box::kYesNo | Box::kIconExclamation); });
      if (!answer) return false;
      if (answer != Box::kAnswerYes) {
        ShowTab(Tab::kStart);
        return false;
      }
    }
    // The logged-on name is empty without a logon; the comparison is then left out.
    const std::string self = kernel.GetLoggedOnUser();
    if (!self.empty() && Platform::EqualsNoCase(text, self)) {
      ShowDialError(fromControlInterface, "Sorry, you cannot call yourself.", Box::kOk);
      return false;
    }
    if (text.size() > kMaxDestinationLength) {
      ShowDialError(fromControlInterface, TooLongText(Calls::kEndOtherPartyNotFound), Box::kOk);
      return false;
    }
    views_.view->AddToNumberHistory(text);
    if (conference != nullptr && conference->GetCount() > 1) join = conference;
    call = NewCall(fromControlInterface);
    dialled = text;
    if (!call->StartOutboundP2P(text, static_cast<uint32_t>(country), callType == kDialUserThroughProxy, callId,
                                CallerIdForCalls(), join, callType, destinationIsContact)) {
      ShowDialError(fromControlInterface, StartFailedText(call->GetEndCauseString()), Box::kOk);
      delete call;
      return false;
    }
    CountUsageEvent(kUsageStartP2P);
    // Only calls to users are counted in this method, after the start succeeded, so failed
    // attempts do not raise the count.
    RecordMostUsed(*call);
  }

  views_.sounds->PlayDtmfToontjes();
  AddCallRow(*callId);
  std::string name;
  uint32_t kind = 0;
  bool ambiguous = false;
  // The call gets a contact's name only when the match is unique and the name is not empty.
  // Otherwise it keeps the name it was started with, instead of one picked from several contacts.
  if (store.FindContactByNumber(dialled, country, name, kind, ambiguous, false) && !ambiguous && !name.empty()) {
    call->SetName(name);
  }
  // The rows of a joined call are the parties it is to talk with, so they must not be put on hold.
  if (join != nullptr) return false;
  HoldOtherRows(*callId);
  return true;
}

// Starts the test call without the set-up check and without a question. It joins a conference that
// has two or more members and otherwise holds the other calls. Unlike Dial1 it hands the client's
// language to the start.
bool CMainController::StartEchoTestCall(bool fromPopup, int* callId) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::StartEchoTestCall");
  int ownId = -1;
  if (callId == nullptr) callId = &ownId;
  *callId = -1;
  const std::string callerId = CallerIdForCalls();
  views_.view->AddToNumberHistory(kEchoUser);
  Calls::CConference* conference = Conference();
  Engine::IKernelConference* join = conference != nullptr && conference->GetCount() > 1 ? conference : nullptr;
  Calls::CCall* call = NewCall(false);
  if (!call->StartOutboundP2P(kEchoUser, static_cast<uint32_t>(ownContact_.country), false, callId, callerId, join,
                              0, false, LanguageId())) {
    ShowDialError(fromPopup, StartFailedText(call->GetEndCauseString()), Box::kOk);
    delete call;
    return false;
  }
  CountUsageEvent(kUsageStartP2P);
  // Runs before SetName below, so the name counted is the one the call got at its start. Without a
  // name nothing is counted, which keeps RecordMostUsed from falling back to the number.
  if (!call->GetName().empty()) RecordMostUsed(*call);
  views_.sounds->PlayDtmfToontjes();
  AddCallRow(*callId);
  call->SetName(kEchoUser);
  if (join == nullptr) HoldOtherRows(*callId);
  return true;
}

// Answers an incoming call, but first settles an outgoing one that is still being set up, since
// the two cannot go on together. The user chooses which one stays. Calls already connected need no
// question and are held after the answer.
void CMainController::AnswerCall(int callId) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::AnswerCall - %d", callId);
  Engine::CKernel& kernel = Kernel();
  if (views_.activeCalls != nullptr) {
    IActiveCallsView& rows = *views_.activeCalls;
    for (int i = 0; i < rows.GetCallCount(); ++i) {
      const int other = rows.GetCallIdAt(i);
      uint32_t direction = 0;
      if (other == callId || !kernel.IsCallBeingSetUp(other, direction) || direction != Engine::kCallOutbound) {
        continue;
      }
      const std::string question = LoadTranslatedString(
          462, "You have an outgoing call active.\r\nPress yes to answer the incoming call and disconnect the "
               "outgoing call or\r\npress no to refuse the incoming call and continue your outgoing call.\r\n\r\n"
               "Answer the incoming call?");
      const std::optional<int> answer =
          Modal([&] { return views_.boxes->MessageBox(question, "", Box::kYesNo | Box::kIconExclamation); });
      if (!answer) return;
      if (answer != Box::kAnswerYes) {
        // The two endings carry different causes: the refused caller gets busy, while the outgoing
        // call given up below ends as not answered.
        kernel.EndCall(callId, "Incoming call refused because an outgoing is in progress", kEndBusy, kCleanupMs);
        return;
      }
      kernel.EndCall(other, "Incoming call answered", kEndNoAnswer, kCleanupMs);
      // Leaving the loop after the first match also means that the rows are not walked any further
      // once EndCall may have changed them.
      break;
    }
  }
  kernel.AnswerCall(callId);
  HoldOtherRows(callId);
}

// Reads the list view without a null test, so the caller has to make sure that it exists, as
// UpdateCallButtons does.
bool CMainController::AnyRowInProgress(bool selectedOnly) {
  IActiveCallsView& rows = *views_.activeCalls;
  for (int i = 0; i < rows.GetCallCount(); ++i) {
    if ((!selectedOnly || rows.IsSelected(i)) && Kernel().IsCallInProgress(rows.GetCallIdAt(i))) return true;
  }
  return false;
}

// A single call in progress is ended whatever row is selected. With several, the selected rows are
// ended, and without a selection the user is asked whether to end them all. The result is true on
// every path, also after cancel.
bool CMainController::Hangup(const std::string& reason, uint32_t endCause) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::Hangup - %s", reason.c_str());
  if (views_.activeCalls == nullptr) return true;
  IActiveCallsView& rows = *views_.activeCalls;
  Engine::CKernel& kernel = Kernel();
  // The ids are copied before a box opens or a call ends. Rows may come or go in that time, and an
  // index into the list would then point at another call.
  std::vector<int> inProgress, selected, all;
  for (int i = 0; i < rows.GetCallCount(); ++i) {
    const int id = rows.GetCallIdAt(i);
    all.push_back(id);
    if (kernel.IsCallInProgress(id)) inProgress.push_back(id);
    if (rows.IsSelected(i)) selected.push_back(id);
  }
  if (inProgress.size() == 1) {
    kernel.EndCall(inProgress.front(), reason, endCause, kCleanupMs);
    rows.ResetPendingCall();
  } else if (inProgress.size() > 1) {
    if (selected.empty()) {
      const std::string question = LoadTranslatedString(
          289, "Click OK to end all active calls or\r\npress cancel and select the specific calls from the "
               "'active-call-list' that you want to end.");
      const std::optional<int> answer =
          Modal([&] { return views_.boxes->MessageBox(question, "", Box::kOkCancel | Box::kIconInformation); });
      if (answer != Box::kAnswerOk) return true;
      selected = all;
    }
    for (int id : selected) kernel.EndCall(id, reason, endCause, kCleanupMs);
  }
  return true;
}

// Works out the two buttons separately: the first answers or dials, the second refuses or ends. A
// ringing incoming call enables the first even while it is resting or the dial text is empty.
void CMainController::UpdateCallButtons() {
  Ng::CFrameworkLock lock;
  Engine::CKernel& kernel = Kernel();
  const bool loggedOn = kernel.IsLoggedOn();
  bool ringing = false;
  int rowCount = 0;
  if (views_.activeCalls != nullptr) {
    IActiveCallsView& rows = *views_.activeCalls;
    rowCount = rows.GetCallCount();
    for (int i = 0; i < rowCount && !ringing; ++i) {
      uint32_t direction = 0;
      ringing = kernel.IsCallRinging(rows.GetCallIdAt(i), direction) && direction == Engine::kCallInbound;
    }
  }
  bool offHook = ringing;
  if (!offHook && !CallButtonResting() && loggedOn) {
    std::string name;
    uint32_t kind = 0;
    bool callable = false;
    // Without dial text, a callable contact selected on the contacts tab is enough. A selection
    // that remains on a tab out of view does not count.
    offHook = !GetDialText().empty() || (currentTab_ == Tab::kContacts && views_.contacts != nullptr &&
                                         views_.contacts->GetSelectedEntry(name, kind, callable) && callable);
  }
  bool onHook = false;
  if (loggedOn && views_.activeCalls != nullptr) {
    IActiveCallsView& rows = *views_.activeCalls;
    int selected = 0;
    for (int i = 0; i < rowCount; ++i) selected += rows.IsSelected(i) ? 1 : 0;
    if (ringing) {
      onHook = true;
    } else if (rowCount == 1) {
      // Follows the rules of Hangup: a lone row counts without being selected, while with more
      // rows a selection limits the test to itself. With three rows and only an idle one selected,
      // the button is off although the others may be in progress.
      onHook = kernel.IsCallInProgress(rows.GetCallIdAt(0));
    } else if (rowCount > 1) {
      onHook = AnyRowInProgress(selected > 0);
    }
  }
  views_.view->EnableCallButtons(offHook, onHook);
}

// Carries out what a taskbar popup asks: 0 answers, 1 ends, 2 calls a user, 3 calls a number. A
// callId of -1 stands for no call and is ignored. Kind 2 marks the destination as a contact, and
// neither dialling kind goes through the lookup of kDialDecide.
void CMainController::OnTaskbarWndRequest(uint32_t kind, int callId, const std::string& text) {
  switch (kind) {
    case 0:
      if (callId != -1) AnswerCall(callId);
      return;
    case 1:
      if (callId != -1) Kernel().EndCall(callId, "End call by taskwindow-button", kEndNormal, kCleanupMs);
      return;
    case 2:
      Dial1(kDialUser, text, true);
      return;
    case 3:
      Dial1(kDialNumber, text);
      return;
    default:
      return;
  }
}

void CMainController::OnEndCallFromTray(uint32_t command) {
  // Guards the array index below: the first command maps to entry 0, the last allowed one to entry
  // kEndCallMenuItems - 1.
  if (command < kFirstEndCallCommand || command >= kFirstEndCallCommand + kEndCallMenuItems) return;
  Kernel().EndCall(endCallMenuIds_[command - kFirstEndCallCommand], "End call from traypopup", kEndNormal,
                   kCleanupMs);
}

void CMainController::OnEndAllCallsFromTray() {
  if (views_.activeCalls == nullptr) return;
  // Collects the ids first, so that a row vanishing while its call ends cannot make the loop skip
  // the next one.
  std::vector<int> ids;
  for (int i = 0; i < views_.activeCalls->GetCallCount(); ++i) ids.push_back(views_.activeCalls->GetCallIdAt(i));
  for (int id : ids) Kernel().EndCall(id, "All calls ended by traypopup", kEndNormal, kCleanupMs);
}

}  // namespace Zorv::App
