// CClick2Call: one click-to-call, a call that the service sets up between
// the user's own telephone (the A-number) and a destination (the B-number)
// while no audio passes through the program. It sends the start request,
// follows the service's progress messages through its state machine, keeps
// the times, the duration and the charge information, tells its window
// every change as a UI code, gives the views their texts and is kept in the
// call history with its own record.
//
//   auto* click = new CClick2Call(mainWindow, kWmApp + 18);
//   int id = -1;
//   if (!click->Start("+31205550100", "+4930555", 31, false, id, false)) ...
//   // the service's messages reach it through the engine (by slot id):
//   click->MessageFromOtherParty(message);        // 312 .. 317, 302, 305
//   click->End("Onhook button pressed", 1);       // the user hangs up
//   // UI code 7 (cleaned up): the window drops it, the engine frees its slot
//
// States: 0 Null, 1 Ended, 2 Connecting, 3 A-side dialing, 4 A-side ringing,
// 5 A-side connected, 6 B-side dialing, 7 B-side ringing, 8 Connected.
// Ringing states may be skipped; every state up to Connected may end in
// Ended, which returns to Null after the 5-second cleanup. Progress that
// arrives out of order is traced and changes nothing.
//
// UI codes go to the window with the UI message: the code as wParam and
// the click-to-call's id as lParam, or, for codes 4, 13, 14 and 15, a text
// as payload (see EUiCode).
//
// Threads: server messages arrive on the engine's receive paths, timers on
// the timer thread, user requests on the GUI thread; every operation takes
// the framework lock first. UI codes are posted, never sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/KernelCalls.h"
#include "engine/brand/TextFileLines.h"
#include "engine/bus/NotificationBus.h"
#include "p2p/facade/P2PReference.h"
#include "signalling/VoipSignalingMessageV2.h"

class CHistoryClick2Call;

namespace Zorv::Calls {

class CClick2Call final : public CP2PReference, public Engine::IKernelClick2Call {
 public:
  enum EState : uint32_t {
    kNull = 0,
    kEnded = 1,
    kConnecting = 2,
    kASideDialing = 3,
    kASideRinging = 4,
    kASideConnected = 5,
    kBSideDialing = 6,
    kBSideRinging = 7,
    kConnected = 8,
  };
  enum EEvent : uint32_t {
    kEventStart = 0,
    kEventASideDialing = 2,
    kEventASideRinging = 3,
    kEventASideConnected = 4,
    kEventBSideDialing = 5,
    kEventBSideRinging = 6,
    kEventBSideConnected = 7,
    kEventEnd = 8,
    kEventAbort = 9,
    kEventServiceEnd = 10,  // SessionStartResponse or SessionEnd
    kEventCleanup = 11,
    kEventDuration = 12,
    kEventSarClosed = 13,   // the engine's: the slot's segmentation gave up
    kEventResponseExpected = 14,
  };
  enum EUiCode : uint32_t {
    kUiStarted = 0,
    kUiAppendToHistory = 2,
    kUiStartSent = 3,
    kUiASideAnswered = 4,     // payload: the A-number
    kUiConnected = 5,
    kUiServiceEnded = 6,
    kUiCleanedUp = 7,
    kUiUpdate = 8,
    kUiEnded = 9,
    kUiAutoAddContact = 10,
    kUiNotFree = 11,          // end cause 6
    kUiNoCredit = 12,         // end cause 5
    kUiTimeLimit = 13,        // end cause 19; payload: the service's text
    kUiTimeLimitFree = 14,    // end cause 20; payload: the service's text
    kUiNoSuchUser = 15,       // end cause 29; payload: the B-number
    kUiMaxFreeCalls = 16,     // end cause 30
    kUiNeverConnected = 17,   // after 11 to 14, duration 0
    kUiWasConnected = 18,     // after 11 to 14, duration not 0
  };
  static constexpr uint32_t kResponseExpectedMs = 30000;
  static constexpr uint32_t kCleanupMs = 5000;
  static constexpr uint32_t kDurationMs = 500;
  static constexpr uint32_t kAutoAddContactMs = 5000;
  // End locations.
  static constexpr uint32_t kLocationNone = 0;
  static constexpr uint32_t kLocationService = 2;
  static constexpr uint32_t kLocationThisClient = 4;
  static constexpr uint32_t kLocationASide = 6;
  static constexpr uint32_t kLocationBSide = 7;
  // The usage counter of a connected click-to-call ("ConnClick2Call").
  static constexpr uint32_t kUsageConnClick2Call = 12;
  // What ends a click-to-call that the engine aborts before it connected
  // (logoff or loss of the connection).
  static constexpr uint32_t kAbortEndCause = 22;

  CClick2Call(Engine::WindowId window, uint32_t uiMessage);
  // For records read from the history.
  CClick2Call();
  ~CClick2Call() override;
  CClick2Call(const CClick2Call&) = delete;
  // Copies the record: numbers, end cause, text and location, the three
  // times, both ticks and the duration.
  CClick2Call& operator=(const CClick2Call& other);

  // Keeps the values; when the engine is logged on, starts (claims a slot,
  // sends the start message) and returns whether a slot was claimed, with
  // its id. Not logged on: end cause 22 at this client, false, no change of
  // state. `flag` is only kept.
  bool Start(const std::string& aNumber, const std::string& bNumber, int32_t country, bool flag, int& id,
             bool destinationIsContact);
  // The engine ends all sessions without a cause.
  void Abort();

  // ---- IKernelClick2Call ----
  int GetId() override;
  uint32_t GetState() override;
  void MessageFromOtherParty(const CVoipSignalingMessageV2& message) override;
  void StateMachine(uint32_t event) override;
  // Traces `text`, keeps `cause` as the requested end cause and ends.
  void End(const std::string& text, uint32_t cause) override;
  void Stop() override { Abort(); }
  // The state's text (the views' GetState).
  std::string GetStateText() override;
  bool GetDurationText(std::string& text) override { return GetDuration(text); }
  bool GetTimeText(std::string& text, bool timeOnly) override { return GetStartTimeString(text, timeOnly); }
  int64_t GetStartTime() override;
  bool GetTariffText(std::string& text) override { return GetTariff(text); }
  void GetAnrAndBnr(std::string& aNumber, std::string& bNumber) override;
  uint32_t GetEndCause() override;
  void SetAutoAddContactTimer(uint32_t delayMs) override;
  // `target` must be a CClick2Call; anything else is left alone.
  void CopyInto(Engine::IKernelClick2Call& target) override;

  // "hh:mm:ss" of the duration, or of the time connected so far; false
  // while it is 0.
  bool GetDuration(std::string& text);
  // The charge information's text; false without one or outside states 3 to 8.
  bool GetTariff(std::string& text);
  // The start time as "hh:mm:ss", or with "Today", "Yesterday" or the
  // weekday and the date; false without a start time.
  bool GetStartTimeString(std::string& text, bool timeOnly);
  bool InProgress();
  uint32_t GetEndLocation();
  std::string GetEndText();
  std::string GetEndCauseString();
  // The text of an end cause at a location, as GetEndCauseString gives it.
  static std::string EndCauseStringOf(uint32_t cause, uint32_t location);
  bool IsAppended();
  bool IsFairUseExceeded();

  // ---- History record ----
  // The record the history list keeps of it.
  std::unique_ptr<CHistoryClick2Call> MakeHistoryRecord();
  // Its lines in the history file (ANR=, BNR=, ENDCAUSE=, ENDCAUSESTRING=,
  // ENDLOCATION=, CALLSTARTTIME=, CONNSTARTTIME=, CALLENDTIME=, DURATION=
  // when not 0, then "----------"), and back; Load is false without an
  // ANR= line (the record is then not an item).
  void Save(TextLines::CLineWriter& writer);
  bool Load(TextLines::CLineReader& reader);

  // CTimerBase
  void TimerHandler(uint32_t* item) override;
  const char* GetTimerName(const uint32_t* item) override;

 private:
  void Constructor();
  void Event(uint32_t event, const CVoipSignalingMessageV2* message);
  void Run(uint32_t event, const CVoipSignalingMessageV2* message);
  void SetState(uint32_t state);
  void SetEndCause(uint32_t cause, uint32_t location, const std::string& text);
  void UserEnd();
  void ServiceEnd(const CVoipSignalingMessageV2* message, bool locationFromMessage);
  void ServiceEndConnected(const CVoipSignalingMessageV2* message);
  void ApplyRecord(const CHistoryClick2Call& record);
  void TakeChargeInformation(const CVoipSignalingMessageV2* message);
  void SendClick2CallStartMessage();
  void SendClick2CallEndMessage(uint32_t cause);
  void AppendCallToHistory();
  void PostUi(uint32_t code);
  void PostUiText(uint32_t code, const std::string& text);
  uint32_t SecondsSoFar();

  int id_ = -1;
  Engine::WindowId window_ = Engine::kNoWindow;
  uint32_t uiMessage_ = 0;
  std::string aNumber_;
  std::string bNumber_;
  int32_t country_ = 0;
  bool flag_ = false;
  bool destinationIsContact_ = false;
  uint32_t state_ = kNull;
  uint32_t requestedEndCause_ = 0;
  uint32_t endCause_ = 0;
  std::string endText_;
  uint32_t endLocation_ = 0;
  uint32_t duration_ = 0;
  int64_t startTime_ = 0;
  int64_t connectTime_ = 0;
  int64_t endTime_ = 0;
  uint32_t connectTick_ = 0;
  uint32_t endTick_ = 0;
  bool chargeInfoPresent_ = false;
  bool fairUseExceeded_ = false;
  IEClickToCallChargeInfoV1 chargeInfo_;
  bool appended_ = false;

  // Timer members: each holds its timeout in ms.
  uint32_t responseExpectedTimer_ = kResponseExpectedMs;
  uint32_t cleanupTimer_ = kCleanupMs;
  uint32_t durationTimer_ = kDurationMs;
  uint32_t autoAddContactTimer_ = kAutoAddContactMs;
};

}  // namespace Zorv::Calls
