/*
 * Has the service connect two phones, the A side first and then the B side, while this client
 * signals and follows the progress. User requests, service messages and timer expiries become
 * events for Run, which reacts by the current state; SetState does the work of entering a state
 * and SetEndCause records why a call ended. Progress leaves as UI codes on the notification bus,
 * and the getters turn the kept fields into texts. Entry points that touch those fields take the
 * framework lock, also when nested, so it must be re-entrant; steps such as Run and SetState rely
 * on it being held.
 */
#include "calls/Click2Call.h"

#include <cinttypes>
#include <cstdio>

#include "calls/CallsServices.h"
#include "calls/PhoneInfoList.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/history/HistoryCall.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerEngine.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"

namespace Zorv::Calls {

using M = CVoipSignalingMessageV2;
using Ng::CFrameworkLock;

namespace {

// The engine's connection state "logged on".
constexpr int32_t kLoggedOnState = 7;

// End causes with a meaning of their own here.
constexpr uint32_t kCauseNoCredit = 5;
// These numbers are compared with the cause in the service's messages and are kept in history
// records, so they cannot be renumbered freely.
constexpr uint32_t kCauseNotFree = 6;
// Also set by this client when no answer to the start message arrives in time.
constexpr uint32_t kCauseNetwork = 4;
constexpr uint32_t kCauseTimeLimit = 19;
constexpr uint32_t kCauseTimeLimitFree = 20;
// Set when the engine is not logged on at Start or at a duration tick, and when a connected call
// is aborted.
constexpr uint32_t kCauseLoggedOff = 22;
// Used before Connected when the service ends the call without giving a cause.
constexpr uint32_t kCauseRejected = 24;
constexpr uint32_t kCauseNoSuchUser = 29;
constexpr uint32_t kCauseMaxFreeCalls = 30;

// An id of 0 marks a missing text; TextOf then gives an empty string and looks nothing up.
struct SText {
  uint32_t id;
  const char* english;
};
constexpr SText kNoText{0, ""};

std::string TextOf(const SText& text) { return text.id == 0 ? std::string() : LoadTranslatedString(text.id, text.english); }

// End texts that depend on where the call ended: this client (4), the A
// side (6), the B side (7), anywhere else.
struct SLocatedEndText {
  uint32_t cause;
  SText thisClient, aSide, bSide, other;
};

constexpr SText k506{506, "You ended the call"};
constexpr SText k511{511, "The other party did not answer your call"};
constexpr SText k515{515, "Sorry, a network problem ended this call"};
constexpr SText k519{519, "The call failed due to sound device problems"};
constexpr SText k525{525, "The call was ended because the client was exited"};
constexpr SText k530{530, "A system error ended this call"};
constexpr SText k533{533, "A cryptographic error ended this call"};
constexpr SText k536{536, "Sorry, no media data received"};
constexpr SText k591{591, "The call was answered on another line."};
constexpr SText k611{611, "Sorry, computer-to-computer calls are impossible"};
constexpr SText k416{416, "Due to an unknown error this client ended the call"};

// A cause belongs either here or in kFixedEndTexts, which is searched first and would win. Cause 4
// shows the columns at work: 513 at the A side, 514 at the B side, and 515 at this client and
// elsewhere.
constexpr SLocatedEndText kLocatedEndTexts[] = {
    {1, k506, k506, {507, "The other party ended the call"}, {508, "The call was ended"}},
    {2, kNoText, {509, "You were busy with another call"}, {510, "The other party was busy"}, kNoText},
    {3, kNoText, {512, "You missed this call"}, k511, kNoText},
    {4, k515, {513, "Sorry, a local network problem ended this call"},
     {514, "Sorry, a remote network problem ended this call"}, k515},
    {21, k519, {518, "The call failed due to sound device problems on this computer"},
     {517, "The call failed due to sound device problems at the other party"}, k519},
    {22, {760, "The call was still in progress when client logged off."},
     {521, "The call was ended because you logged off"}, {520, "The other party logged off"},
     {522, "The call was ended due to a logoff"}},
    {23, k525, {524, "The call was ended because you exited the client"}, {523, "The other party ended the client"},
     k525},
    {25, k530, {529, "The call was ended due to a system error"}, {528, "The other party experienced a system error"},
     k530},
    {26, k533, {532, "The call was ended due to a cryptographic error"},
     {531, "The other party experienced a cryptographic error"}, k533},
    {27, k536, {537, "Sorry, no data received from the other party"},
     {538, "Sorry, the other party was unable to receive data"}, k536},
    {31, k591, {589, "The call was answered on another line. (local)"},
     {590, "This forwarded call was answered on another line"}, k591},
    {32, {610, "Sorry, you are not able to make computer-to-computer calls"}, k611, k611, k611},
};
// Serves a cause found in neither table: cause 99 gives 504 at the B side and 416 at this client.
constexpr SLocatedEndText kUnknownEndText{
    0, k416, k416, {504, "The other party ended the call due to an unknown error"},
    {505, "Due to an unknown error the call was ended"}};

// End texts whatever the location.
struct SFixedEndText {
  uint32_t cause;
  SText text;
};
constexpr SText k412{412, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"};
constexpr SText k516{516, "Sorry, you are not allowed to make this call"};
// Causes may share one text: 7, 19 and 20 all give 412.
constexpr SFixedEndText kFixedEndTexts[] = {
    {6, {413, "Sorry, this destination is not free. Please buy credit and call again"}},
    {7, k412},  {19, k412}, {20, k412},
    {8, k516},  {16, k516}, {17, k516}, {18, k516},
    {9, {414, "The number you dialed is invalid"}},
    {10, k515}, {12, k515}, {13, k515}, {14, k515}, {15, k515},
    {11, {494, "There is a problem with your account, please go to your account page."}},
    {24, {526, "The other party rejected the call"}},
    {28, {542, "The person you want to call is not logged on"}},
    {29, {543, "The person you want to call does not exist"}},
    {30, {565, "The maximum free calls has been reached"}},
    {48, {887, "Phone to phone calls are not supported"}},
};

// Tries the credit cause, then the fixed texts, then the located ones, with the unknown texts as
// the fallback. The credit text stands apart because it takes the auto-logon link as an argument,
// fetched at each call. The result can be empty: cause 2 at this client has no text.
std::string EndCauseText(uint32_t cause, uint32_t location) {
  if (cause == kCauseNoCredit) {
    return FormatTranslatedString(
        415,
        "Sorry, you do not have enough credit to complete this call. <a href=\"%s\">Go to your accountpage to buy "
        "credit!</a>",
        Engine::GetAutoLogonUrl().c_str());
  }
  for (const SFixedEndText& fixed : kFixedEndTexts) {
    if (fixed.cause == cause) return TextOf(fixed.text);
  }
  const SLocatedEndText* texts = &kUnknownEndText;
  for (const SLocatedEndText& located : kLocatedEndTexts) {
    if (located.cause == cause) texts = &located;
  }
  // Locations 3 and 5 have no column in the table, so these two pairs are answered before the
  // switch. Its default branch would give an empty text for cause 3 and text 611 for cause 32.
  if (cause == 3 && location == 3) return TextOf(k511);
  if (cause == 32 && location == 5) {
    return TextOf({606, "Sorry, the other party is not able to receive computer-to-computer calls"});
  }
  switch (location) {
    case CClick2Call::kLocationThisClient:
      return TextOf(texts->thisClient);
    case CClick2Call::kLocationASide:
      return TextOf(texts->aSide);
    case CClick2Call::kLocationBSide:
      return TextOf(texts->bSide);
    default:
      return TextOf(texts->other);
  }
}

// The click-to-call's traces print "unknown" for every state and event
// name, as they always have.
const char* StateName(uint32_t) { return "unknown"; }
const char* EventName(uint32_t) { return "unknown"; }

// 3725 seconds give 01:02:05. Hours do not wrap at a day: 90000 seconds give 25:00:00.
std::string FormatSeconds(uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return text;
}

// One side of the tariff text; empty never (a free side says so).
std::string SideTariff(int64_t setupCharge, int64_t tariff) {
  // Amounts are in millionths. With the plain amount format, a tariff of 20000 and a setup charge
  // of 50000 give "0.02 / Minute (connection fee: 0.05)"; the tariff alone gives "0.02 / Minute".
  if (setupCharge == 0 && tariff == 0) return LoadTranslatedString(196, "This call is FREE!");
  const std::string fee = setupCharge != 0 ? FormatCreditAmount(setupCharge) : std::string();
  std::string rate;
  if (tariff != 0) rate = FormatCreditAmount(tariff) + " / " + LoadTranslatedString(383, "Minute");
  if (!rate.empty() && !fee.empty()) return rate + " (" + LoadTranslatedString(376, "connection fee:") + " " + fee + ")";
  if (!rate.empty()) return rate;
  // Only a setup charge is left here, since both amounts being zero returned at the top: 50000
  // gives "0.05 per call".
  return fee + " " + LoadTranslatedString(749, "per call");
}

}  // namespace

CClick2Call::CClick2Call(Engine::WindowId window, uint32_t uiMessage)
    : CP2PReference(kClick2Call), window_(window), uiMessage_(uiMessage) {
  Constructor();
}

CClick2Call::CClick2Call() : CP2PReference(kClick2Call) { Constructor(); }

// Shared by both constructors. The zero in connectTick_ carries a meaning: SetState reads it as a
// call that was never connected.
void CClick2Call::Constructor() {
  state_ = kNull;
  startTime_ = connectTime_ = endTime_ = 0;
  connectTick_ = endTick_ = 0;
  duration_ = 0;
  chargeInfoPresent_ = fairUseExceeded_ = appended_ = false;
  chargeInfo_ = IEClickToCallChargeInfoV1{};
}

// A timer that outlived the object would call TimerHandler on freed memory, so all of them are
// stopped, under the lock.
CClick2Call::~CClick2Call() {
  CFrameworkLock lock;
  GetTimerEngine().StopAllTimers(this);
}

// Copies what describes the call: numbers, end details, times and duration. The state, id, window,
// timers, charge information and appended_ stay the target's own, so a copy of a running call does
// not itself become a running call.
CClick2Call& CClick2Call::operator=(const CClick2Call& other) {
  if (this == &other) return *this;
  CFrameworkLock lock;
  aNumber_ = other.aNumber_;
  bNumber_ = other.bNumber_;
  endCause_ = other.endCause_;
  endText_ = other.endText_;
  endLocation_ = other.endLocation_;
  startTime_ = other.startTime_;
  connectTime_ = other.connectTime_;
  endTime_ = other.endTime_;
  connectTick_ = other.connectTick_;
  endTick_ = other.endTick_;
  duration_ = other.duration_;
  return *this;
}

void CClick2Call::CopyInto(Engine::IKernelClick2Call& target) {
  // A target of another class is left untouched, without any sign to the caller.
  if (auto* click = dynamic_cast<CClick2Call*>(&target)) *click = *this;
}

// The arguments are stored before the event is raised because the start message is built from the
// fields, not from parameters. Returns false when the engine is not logged on or no slot is free.
bool CClick2Call::Start(const std::string& aNumber, const std::string& bNumber, int32_t country, bool flag, int& id,
                        bool destinationIsContact) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::Start");
  aNumber_ = aNumber;
  bNumber_ = bNumber;
  country_ = country;
  flag_ = flag;
  destinationIsContact_ = destinationIsContact;
  // This exit records a cause but raises no event: the state stays as it was, no history entry is
  // asked for and id is not written.
  if (CallsKernel().GetConnectionState() != kLoggedOnState) {
    SetEndCause(kCauseLoggedOff, kLocationThisClient, "");
    return false;
  }
  // Run claims the slot while handling this event, so id_ can be read only afterwards; it is -1
  // when the claim failed.
  Event(kEventStart, nullptr);
  id = id_;
  return id_ != -1;
}

// The cause is stored first because UserEnd reads it while the event is handled. The text is only
// traced; it reaches neither the service nor the end text.
void CClick2Call::End(const std::string& text, uint32_t cause) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::End");
  ZORV_TRACE("%s", text.c_str());
  requestedEndCause_ = cause;
  Event(kEventEnd, nullptr);
}

void CClick2Call::Abort() {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::Abort");
  // An abort names no cause; before Connected it ends the way a logoff does.
  requestedEndCause_ = kAbortEndCause;
  Event(kEventAbort, nullptr);
}

void CClick2Call::MessageFromOtherParty(const CVoipSignalingMessageV2& message) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::MessageFromOtherParty");
  const uint32_t type = message.m_tHeader.messagetype;
  // A start response is handled just like a session end: progress is reported by the side messages
  // below, not by this answer.
  if (type == M::mtSessionStartResponse || type == M::mtSessionEnd) {
    Event(kEventServiceEnd, &message);
  } else if (type >= M::mtASideDialing && type <= M::mtBSideConnected) {
    // Maps by distance from the first message type, so the event numbers from kEventASideDialing
    // on must run in the same order as the message types, without gaps. The third message type in
    // the range becomes the third event.
    Event(kEventASideDialing + (type - M::mtASideDialing), &message);
  }
}

// Raises an event without a message. A service end raised this way counts as one without a cause,
// and A-side dialing brings no charge information.
void CClick2Call::StateMachine(uint32_t event) {
  CFrameworkLock lock;
  Event(event, nullptr);
}

void CClick2Call::Event(uint32_t event, const CVoipSignalingMessageV2* message) {
  ZORV_TRACE("CClick2Call::StateMachine");
  Run(event, message);
}

// Each state accepts the events listed under it; any other event is traced and changes nothing, so
// a late or repeated message leaves the call where it is. The message may be null and is passed on
// only to the steps that read it.
void CClick2Call::Run(uint32_t event, const CVoipSignalingMessageV2* message) {
  const bool ending = event == kEventEnd || event == kEventAbort;
  switch (state_) {
    case kNull:
      if (event == kEventStart) {
        startTime_ = Platform::Clock().UnixTime();
        // The claim writes id_, which every message and most UI codes of this call carry. If it
        // fails the state stays Null and no UI code is posted.
        if (!StartClick2CallSession(this, id_) || id_ < 0) {
          // No slot: nothing can be sent for it; the caller sees false.
          ZORV_TRACE("CClick2Call::StateMachine - no free session slot");
          id_ = -1;
          return;
        }
        // Must follow the claim, since the message carries id_ as its call id.
        SendClick2CallStartMessage();
        SetState(kConnecting);
        PostUi(kUiStarted);
        PostUi(kUiStartSent);
        // Limits the wait for the first sign from the service. Entering A-side dialing or Ended
        // stops it again.
        StartTimer(&responseExpectedTimer_, false);
        return;
      }
      if (ending) return UserEnd();
      break;
    case kEnded:
      // Raised by the timer that SetState starts on entering Ended. Until it fires, the ended call
      // keeps its state, so GetStateText can still show why it ended.
      if (event == kEventCleanup) {
        SetState(kNull);
        PostUi(kUiCleanedUp);
        return;
      }
      break;
    case kConnecting:
      // The charge information is taken before the state changes, because SetState posts kUiUpdate
      // and GetTariff should have its data by then. This is the one event whose message is
      // searched for tariffs.
      if (event == kEventASideDialing) {
        TakeChargeInformation(message);
        SetState(kASideDialing);
        return;
      }
      if (ending) return UserEnd();
      if (event == kEventServiceEnd) return ServiceEnd(message, false);
      // No end message is sent here, unlike when the user ends the call at this stage.
      if (event == kEventResponseExpected) {
        SetEndCause(kCauseNetwork, kLocationThisClient, "");
        SetState(kEnded);
        StopTimer(&responseExpectedTimer_);
        return;
      }
      break;
    case kASideDialing:
    case kASideRinging:
      // Ringing counts only after dialing and may be skipped: the connected event below is
      // accepted from both states. The B side works the same way.
      if (event == kEventASideRinging && state_ == kASideDialing) return SetState(kASideRinging);
      if (event == kEventASideConnected) {
        SetState(kASideConnected);
        PostUiText(kUiASideAnswered, aNumber_);
        return;
      }
      if (ending) return UserEnd();
      if (event == kEventServiceEnd) return ServiceEnd(message, true);
      break;
    case kASideConnected:
      if (event == kEventBSideDialing) return SetState(kBSideDialing);
      if (ending) return UserEnd();
      if (event == kEventServiceEnd) return ServiceEnd(message, true);
      break;
    case kBSideDialing:
    case kBSideRinging:
      if (event == kEventBSideRinging && state_ == kBSideDialing) return SetState(kBSideRinging);
      if (event == kEventBSideConnected) {
        // Wall-clock time for the history record; the duration is measured with the ticks SetState
        // takes.
        connectTime_ = Platform::Clock().UnixTime();
        SetState(kConnected);
        return;
      }
      if (ending) return UserEnd();
      if (event == kEventServiceEnd) return ServiceEnd(message, true);
      break;
    case kConnected:
      if (event == kEventEnd) return UserEnd();
      // Unlike an abort in the earlier states, this sends no end message and uses the logged-off
      // cause in place of the requested one.
      if (event == kEventAbort) {
        SetEndCause(kCauseLoggedOff, kLocationThisClient, "");
        SetState(kEnded);
        return;
      }
      if (event == kEventServiceEnd) {
        ServiceEndConnected(message);
        return;
      }
      // Besides refreshing the UI, the tick is where a connected call notices that the engine has
      // lost its logon, so that can take up to one timer period.
      if (event == kEventDuration) {
        PostUi(kUiUpdate);
        if (CallsKernel().GetConnectionState() != kLoggedOnState) {
          SetEndCause(kCauseLoggedOff, kLocationThisClient, "");
          SetState(kEnded);
        }
        return;
      }
      break;
    default:
      break;
  }
  ZORV_TRACE("Previous event %s not handled in state %s", EventName(event), StateName(state_));
}

// Relies on End or Abort having stored requestedEndCause_. The cause is recorded before SetState,
// so the UI codes posted on entering Ended find it in place.
void CClick2Call::UserEnd() {
  SetEndCause(requestedEndCause_, kLocationThisClient, "");
  // Before a slot was claimed nothing reached the service.
  if (id_ >= 0) SendClick2CallEndMessage(requestedEndCause_);
  SetState(kEnded);
}

// Handles an end from the service before Connected. While Connecting, the location is set to the
// service whatever the message says; later it comes from the message, or is kLocationNone when
// absent. A missing cause becomes a rejection.
void CClick2Call::ServiceEnd(const CVoipSignalingMessageV2* message, bool locationFromMessage) {
  if (message != nullptr && message->IsPresent(M::ieEndCauseV1)) {
    uint32_t location = kLocationService;
    if (locationFromMessage) {
      location = message->IsPresent(M::ieEndLocationV1) ? message->m_tEndLocationV1.eEndLocation : kLocationNone;
    }
    SetEndCause(message->m_tEndCauseV1.eCause, location, message->m_tEndCauseV1.sCause);
  } else {
    SetEndCause(kCauseRejected, kLocationService, "");
  }
  SetState(kEnded);
  PostUi(kUiServiceEnded);
}

// Differs from ServiceEnd in two ways: a missing cause is not replaced by a rejection, and
// kUiServiceEnded is not posted.
void CClick2Call::ServiceEndConnected(const CVoipSignalingMessageV2* message) {
  // Without a cause the one already kept stays.
  if (message != nullptr && message->IsPresent(M::ieEndCauseV1)) {
    const uint32_t location =
        message->IsPresent(M::ieEndLocationV1) ? message->m_tEndLocationV1.eEndLocation : kLocationNone;
    SetEndCause(message->m_tEndCauseV1.eCause, location, message->m_tEndCauseV1.sCause);
  }
  SetState(kEnded);
}

// Values are only ever added: a message without one of these elements leaves what an earlier one
// brought.
void CClick2Call::TakeChargeInformation(const CVoipSignalingMessageV2* message) {
  if (message == nullptr) return;
  if (message->IsPresent(M::ieClickToCallChargeInfoV1)) {
    chargeInfoPresent_ = true;
    chargeInfo_ = message->m_tClickToCallChargeInfoV1;
  }
  if (message->IsPresent(M::ieFairUsePolicyExceededV1)) fairUseExceeded_ = true;
}

void CClick2Call::SetState(uint32_t state) {
  // Entering the same state again does nothing, so timers are not restarted and codes are not
  // posted twice.
  if (state == state_) return;
  ZORV_TRACE("CLICK2CALL[%d]: statechange old=%s new=%s", id_, StateName(state_), StateName(state));
  // The auto-add timer counts connected time only, so it is held when the call leaves Connected.
  if (state_ == kConnected) PauseTimer(&autoAddContactTimer_);
  switch (state) {
    case kEnded: {
      endTime_ = Platform::Clock().UnixTime();
      endTick_ = Platform::Clock().TickCount();
      // Ticks are milliseconds and the division drops the rest: connected at 10000 and ended at
      // 75500 gives 65 seconds. A call that never connected gets 0.
      duration_ = connectTick_ != 0 ? (endTick_ - connectTick_) / 1000 : 0;
      StopTimer(&durationTimer_);
      StopTimer(&responseExpectedTimer_);
      // Gives the ended call some time on show before Cleanup takes it back to Null.
      StartTimer(&cleanupTimer_, false);
      AppendCallToHistory();
      PostUi(kUiEnded);
      break;
    }
    case kASideDialing:
      StopTimer(&responseExpectedTimer_);
      break;
    case kConnected:
      // Zero means not connected yet, so a tick that is already set is kept.
      if (connectTick_ == 0) connectTick_ = Platform::Clock().TickCount();
      PostUi(kUiConnected);
      CountUsageEvent(kUsageConnClick2Call);
      StartTimer(&durationTimer_, true);
      break;
    default:
      break;
  }
  // Assigned only after the entry work, so during the switch state_ still names the state being
  // left. kUiUpdate comes after it and is the code by which the UI can read the new state.
  state_ = state;
  PostUi(kUiUpdate);
}

// Must run before SetState(kEnded): the check at its end needs state_ to be Connected still in
// order to measure the time so far. Causes without a case here are recorded and post nothing.
void CClick2Call::SetEndCause(uint32_t cause, uint32_t location, const std::string& text) {
  endCause_ = cause;
  endLocation_ = location;
  endText_ = text;
  switch (cause) {
    case kCauseNoCredit:
      PostUi(kUiNoCredit);
      break;
    case kCauseNotFree:
      PostUi(kUiNotFree);
      break;
    case kCauseTimeLimit:
    case kCauseTimeLimitFree:
      // For the time limits the service's text goes to the UI in the payload and is not kept. The
      // text parameter must not refer to endText_, which is emptied before the text is posted.
      endText_.clear();
      PostUiText(cause == kCauseTimeLimit ? kUiTimeLimit : kUiTimeLimitFree, text);
      break;
    case kCauseNoSuchUser:
      PostUiText(kUiNoSuchUser, bNumber_);
      break;
    case kCauseMaxFreeCalls:
      endText_.clear();
      PostUi(kUiMaxFreeCalls);
      break;
    default:
      break;
  }
  if (cause == kCauseNoCredit || cause == kCauseNotFree || cause == kCauseTimeLimit || cause == kCauseTimeLimitFree) {
    // The duration is only fixed on entering Ended, after this: the time
    // connected so far tells whether the call was ever connected.
    PostUi(SecondsSoFar() == 0 ? kUiNeverConnected : kUiWasConnected);
  }
}

// Posts a request and stores nothing itself; whoever receives the code does the appending. The
// flag is set before posting, so one call asks only once.
void CClick2Call::AppendCallToHistory() {
  if (appended_) return;
  appended_ = true;
  PostUi(kUiAppendToHistory);
}

// Without a bus the code is dropped and the call goes on. The receiver gets id_, which is -1 after
// a failed claim, and no payload.
void CClick2Call::PostUi(uint32_t code) {
  Engine::INotificationBus* bus = CallsBus();
  if (bus != nullptr) bus->Post(window_, uiMessage_, code, id_, nullptr);
}

// The text travels in the payload, and the id position holds 0 here, not id_ as in PostUi. A
// receiver cannot tell from that number which call it concerns.
void CClick2Call::PostUiText(uint32_t code, const std::string& text) {
  Engine::INotificationBus* bus = CallsBus();
  if (bus != nullptr) bus->Post(window_, uiMessage_, code, 0, Engine::MakePayload<std::string>(text));
}

// Builds the session start from the stored fields and the kernel's data. Each element needs its
// presence flag as well as its value, because readers test the flag, as IsPresent does on the
// receiving side here.
void CClick2Call::SendClick2CallStartMessage() {
  ZORV_TRACE("CClick2Call::SendClick2CallStartMessage");
  Engine::CKernel& kernel = CallsKernel();
  M message;
  message.m_tHeader.messagetype = M::mtSessionStart;
  message.SetPresent(M::ieCallIdV1);
  message.m_tCallIdV1 = {true, static_cast<uint32_t>(id_)};
  message.SetPresent(M::ieSessionTypeV1);
  message.m_tSessionTypeV1.eSessionType = M::stClickToCall;
  int major = 0, minor = 0, build = 0;
  // Version and hardware address are optional: when the kernel cannot supply one, its element is
  // left out and the call still starts.
  if (kernel.GetProductVersion(major, minor, build)) {
    message.SetPresent(M::ieProcessVersionV1);
    message.m_tProcessVersionV1.process = static_cast<M::EProcess>(1);
    message.m_tProcessVersionV1.major = static_cast<uint32_t>(major);
    message.m_tProcessVersionV1.minor = static_cast<uint32_t>(minor);
    message.m_tProcessVersionV1.build = static_cast<uint32_t>(build);
  }
  if (std::array<uint8_t, 6> mac{}; kernel.GetMacAddressBytes(mac)) {
    message.SetPresent(M::ieMacAddressV1);
    message.m_tMacAddressV1.address = mac;
  }
  // Two numbers go out: the A number as the source the service dials first, and the selected
  // caller id. They may differ.
  CPhoneInfoList& callerIds = CPhoneInfoList::GetInstance();
  message.SetPresent(M::ieSourceV3);
  message.m_tSourceV3.eType = M::ptPSTN;
  message.m_tSourceV3.sSource = aNumber_;
  message.m_tSourceV3.bPresentationRest = callerIds.IsPresentationRestricted();
  message.m_tSourceV3.Country = static_cast<uint16_t>(country_);
  message.SetPresent(M::ieCallerIdV2);
  message.m_tCallerIdV2.bDoNotModifyCallerId = false;
  message.m_tCallerIdV2.CallerId = callerIds.GetSelected();
  message.SetPresent(M::ieDestinationV1);
  message.m_tDestinationV1.eType = M::ptPSTN;
  message.m_tDestinationV1.sDestination = bNumber_;
  message.SetPresent(M::ieDateTimeV1);
  M::SetLegacyDateTimeFromCTime(message.m_tDateTimeV1.datetime, Platform::Clock().UnixTime());
  message.SetPresent(M::ieProductInfoV1);
  message.m_tProductInfoV1.product = static_cast<uint16_t>(Engine::GetProductNumber());
  message.m_tProductInfoV1.brand = static_cast<uint16_t>(Engine::GetBrandNumber());
  message.SetPresent(M::ieMediaInfoV2);
  message.m_tMediaInfoV2 = IEMediaInfoV2{};
  message.SetPresent(M::ieClickToCallTypeV1);
  message.m_tClickToCallTypeV1.eClickToCallType = M::c2cClientDirectCallback;
  // This element has no value to fill in; its presence alone says that the destination is a
  // contact.
  if (destinationIsContact_) message.SetPresent(M::ieDestinationIsContactV1);
  int32_t route = 1;
  kernel.Send(message, route, nullptr, -1);
}

void CClick2Call::SendClick2CallEndMessage(uint32_t cause) { CallsKernel().SendCallEndMessage(*this, false, cause); }

// Timers are told apart by the address of their field, not by its value, so these members must
// keep their place while a timer runs. All but the auto-add timer feed the state machine.
void CClick2Call::TimerHandler(uint32_t* item) {
  CFrameworkLock lock;
  ZORV_TRACE("* Timer = %s(%p)", GetTimerName(item), static_cast<void*>(item));
  if (item == &cleanupTimer_) {
    Event(kEventCleanup, nullptr);
  } else if (item == &responseExpectedTimer_) {
    Event(kEventResponseExpected, nullptr);
  } else if (item == &durationTimer_) {
    Event(kEventDuration, nullptr);
  } else if (item == &autoAddContactTimer_) {
    PostUi(kUiAutoAddContact);
  } else {
    ZORV_TRACE("Timer not handled");
  }
}

const char* CClick2Call::GetTimerName(const uint32_t* item) {
  if (item == &responseExpectedTimer_) return "ResponseExpected";
  if (item == &cleanupTimer_) return "Cleanup";
  if (item == &durationTimer_) return "Duration";
  if (item == &autoAddContactTimer_) return "AutoAddContact";
  return "Unknown";
}

// Does nothing unless the automatic phonebook is on. A timer that already runs is resumed and
// delayMs is ignored; otherwise the field receives the delay and is then started.
void CClick2Call::SetAutoAddContactTimer(uint32_t delayMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::SetAutoAddContactTimer");
  if (!GetAutoPhonebook()) return;
  if (TimerRunning(&autoAddContactTimer_)) {
    ResumeTimer(&autoAddContactTimer_);
  } else {
    // The field is both the timer's delay and its identity, so it is set before the start.
    autoAddContactTimer_ = delayMs;
    StartTimer(&autoAddContactTimer_, false);
  }
}

int CClick2Call::GetId() {
  CFrameworkLock lock;
  return id_;
}

uint32_t CClick2Call::GetState() {
  CFrameworkLock lock;
  return state_;
}

// Depends on the order of the state values: every state from Connecting to Connected must lie
// between the two, and Null and Ended outside them.
bool CClick2Call::InProgress() {
  CFrameworkLock lock;
  return state_ >= kConnecting && state_ <= kConnected;
}

uint32_t CClick2Call::GetEndCause() {
  CFrameworkLock lock;
  return endCause_;
}

uint32_t CClick2Call::GetEndLocation() {
  CFrameworkLock lock;
  return endLocation_;
}

// The text the service sent with the cause, empty for the time limits and the free-call maximum.
// GetEndCauseString gives the translated explanation instead.
std::string CClick2Call::GetEndText() {
  CFrameworkLock lock;
  return endText_;
}

// True once the request has been posted; it does not tell whether the entry was written.
bool CClick2Call::IsAppended() {
  CFrameworkLock lock;
  return appended_;
}

bool CClick2Call::IsFairUseExceeded() {
  CFrameworkLock lock;
  return fairUseExceeded_;
}

void CClick2Call::GetAnrAndBnr(std::string& aNumber, std::string& bNumber) {
  CFrameworkLock lock;
  aNumber = aNumber_;
  bNumber = bNumber_;
}

int64_t CClick2Call::GetStartTime() {
  CFrameworkLock lock;
  return startTime_;
}

std::string CClick2Call::GetEndCauseString() {
  CFrameworkLock lock;
  return EndCauseText(endCause_, endLocation_);
}

// Needs no lock, as it reads no field of the call.
std::string CClick2Call::EndCauseStringOf(uint32_t cause, uint32_t location) { return EndCauseText(cause, location); }

std::string CClick2Call::GetStateText() {
  CFrameworkLock lock;
  switch (state_) {
    case kEnded:
      // Cause 1 at this client reads "Call ended (You ended the call)" in English. In Null the
      // switch falls to its default and the text is empty.
      return LoadTranslatedString(616, "Call ended") + " (" + EndCauseText(endCause_, endLocation_) + ")";
    case kConnecting:
      return LoadTranslatedString(337, "Connecting...");
    case kASideDialing:
      return LoadTranslatedString(339, "A-side dialing...");
    case kASideRinging:
      return LoadTranslatedString(612, "A-side ringing... (pick up your phone !)");
    case kASideConnected:
      return LoadTranslatedString(613, "A-side connected");
    case kBSideDialing:
      return LoadTranslatedString(614, "B-side dialing...");
    case kBSideRinging:
      return LoadTranslatedString(615, "B-side ringing...");
    case kConnected:
      return LoadTranslatedString(338, "Connected");
    default:
      return {};
  }
}

// A fixed duration wins, which also serves calls loaded from history, whose state_ is not
// Connected. Otherwise the time is counted from connectTick_ while Connected.
uint32_t CClick2Call::SecondsSoFar() {
  if (duration_ != 0) return duration_;
  if (state_ == kConnected) return (Platform::Clock().TickCount() - connectTick_) / 1000;
  return 0;
}

// Returns false and leaves text alone while less than one full second has been counted.
bool CClick2Call::GetDuration(std::string& text) {
  CFrameworkLock lock;
  const uint32_t seconds = SecondsSoFar();
  if (seconds == 0) return false;
  text = FormatSeconds(seconds);
  return true;
}

bool CClick2Call::GetTariff(std::string& text) {
  CFrameworkLock lock;
  // Tariffs are shown only while the call runs, from A-side dialing to Connected; the comparison
  // relies on the order of the state values. Afterwards the result is false although the charge
  // information is still kept.
  if (!chargeInfoPresent_ || state_ < kASideDialing || state_ > kConnected) return false;
  const std::string aSide = SideTariff(chargeInfo_.iASideSetupCharge, chargeInfo_.iASideTariff);
  const std::string bSide = SideTariff(chargeInfo_.iBSideSetupCharge, chargeInfo_.iBSideTariff);
  // A free A side and a B side at 20000 a minute read "A-side: This call is FREE!, B-side: 0.02 /
  // Minute" with the plain amount format.
  std::string result = "A-side: " + aSide + ", B-side: " + bSide;
  if (fairUseExceeded_) result += LoadTranslatedString(602, " (fair use policy exceeded)");
  text = result;
  return true;
}

bool CClick2Call::GetStartTimeString(std::string& text, bool timeOnly) {
  CFrameworkLock lock;
  Platform::SSystemTime start;
  // A start time of 0 means the call was never started. On failure text is not changed.
  if (startTime_ == 0 || !Platform::UnixTimeToLocalTime(startTime_, start)) return false;
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", start.hour, start.minute, start.second);
  // The short form needs neither the current time nor a day name, so it returns before they are
  // worked out.
  if (timeOnly) {
    text = clock;
    return true;
  }
  std::string day;
  Platform::SSystemTime now;
  const bool haveNow = Platform::UnixTimeToLocalTime(Platform::Clock().UnixTime(), now);
  if (haveNow && now.year == start.year && now.month == start.month && now.day == start.day) {
    day = LoadTranslatedString(191, "Today");
  } else if (haveNow && now.year == start.year && now.month == start.month && now.day == start.day + 1) {
    day = LoadTranslatedString(192, "Yesterday");
  } else {
    // The table begins with Sunday to match dayOfWeek, where 0 is Sunday; the remainder keeps the
    // index inside its seven entries. This branch also serves when the current time cannot be
    // converted.
    static constexpr SText kWeekdays[] = {{282, "Sunday"},   {283, "Monday"}, {284, "Tuesday"}, {285, "Wednesday"},
                                          {286, "Thursday"}, {287, "Friday"}, {288, "Saturday"}};
    day = TextOf(kWeekdays[start.dayOfWeek % 7]);
  }
  char date[96];
  std::snprintf(date, sizeof date, ", %02u-%02u-%04u %s", start.day, start.month, start.year, clock);
  text = day + date;
  return true;
}

// The caller owns the record. It holds the service's own end text, not the translated one, so the
// explanation is made anew from cause and location when shown. The duration is 0 until the call
// has entered Ended.
std::unique_ptr<CHistoryClick2Call> CClick2Call::MakeHistoryRecord() {
  CFrameworkLock lock;
  auto record = std::make_unique<CHistoryClick2Call>();
  record->aNumber = aNumber_;
  record->bNumber = bNumber_;
  record->endCause = static_cast<int32_t>(endCause_);
  record->endCauseString = endText_;
  record->endLocation = static_cast<int32_t>(endLocation_);
  record->callStartTime = startTime_;
  record->connectTime = connectTime_;
  record->callEndTime = endTime_;
  record->duration = static_cast<int32_t>(duration_);
  return record;
}

void CClick2Call::Save(TextLines::CLineWriter& writer) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::Save");
  MakeHistoryRecord()->Save(writer);
}

// The record is applied whether or not it was read as valid, so the call's earlier values are gone
// even when this returns false.
bool CClick2Call::Load(TextLines::CLineReader& reader) {
  CFrameworkLock lock;
  ZORV_TRACE("CClick2Call::Load");
  CHistoryClick2Call record;
  const bool valid = record.Load(reader);
  ApplyRecord(record);
  return valid;
}

// Takes no lock itself; Load holds it. State, id and ticks are not part of a record and stay as
// they are.
void CClick2Call::ApplyRecord(const CHistoryClick2Call& record) {
  aNumber_ = record.aNumber;
  bNumber_ = record.bNumber;
  endCause_ = static_cast<uint32_t>(record.endCause);
  endText_ = record.endCauseString;
  endLocation_ = static_cast<uint32_t>(record.endLocation);
  startTime_ = record.callStartTime;
  connectTime_ = record.connectTime;
  endTime_ = record.callEndTime;
  // A negative duration becomes 0, as the cast alone would turn -1 into 4294967295 seconds.
  duration_ = record.duration > 0 ? static_cast<uint32_t>(record.duration) : 0;
}

}  // namespace Zorv::Calls
