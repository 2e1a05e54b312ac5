// The enumerations of a call (CCall) and their names for the trace: its
// states (the engine's ECallState), the events its state machines take, the
// UI codes it posts to its window, and its timers' order.
//
//   ZORV_TRACE("CALL[%d]: statechange old=%s new=%s", id, CallStateToString(old), CallStateToString(now));
//
// No state: the name functions may be called from any thread.
#pragma once

#include <cstdint>

#include "engine/KernelCalls.h"

namespace Zorv::Calls {

using Engine::ECallState;

// The events a call's state machines take. 25 and 34 to 35 have no name in
// the trace table; 36 is never raised but the Final state still takes it.
enum ECallEvent : uint32_t {
  evtLocalStart = 0,
  evtRemoteStart = 1,
  evtRinging = 2,
  evtLocalEnd = 3,
  evtRemoteEnd = 4,
  evtCleanup = 5,
  evtAccept = 6,
  evtEndOk = 7,
  evtLocalData = 8,
  evtRemoteData = 9,
  evtDataTimeout = 10,
  evtServerTimeout = 11,
  evtLocalConnect = 12,
  evtRemoteConnect = 13,
  evtDuration = 14,
  evtResponseTimeout = 15,
  evtStartSilenceTicker = 16,
  evtPublicAddressOk = 17,
  evtPublicAddressFail = 18,
  evtPublicAddressTimeout = 19,
  evtTestMessage = 20,
  evtLocalHold = 21,
  evtRemoteHold = 22,
  evtLocalResume = 23,
  evtRemoteResume = 24,
  evtNoAnswerTimeout = 25,
  evtForwarded = 26,
  evtAdditionalSessionInfo = 27,
  evtP2PConnectionTimeout = 28,
  evtDialingTimeout = 29,
  evtActivateVoiceMail = 30,
  evtPlayComplete = 31,
  evtPlayCanceled = 32,
  evtDtmf = 33,
  evtVoiceEngineStopped = 36,
};

// The codes a call posts to its window (first parameter); the second is
// the call id unless the code carries a payload (see CCall::SendUIMessage).
enum ECallUiCode : uint32_t {
  msgAddCallToUI = 0,
  msgRemoveCallFromUI = 1,
  msgAppendToHistory = 2,
  msgAppendToHistoryV2 = 3,  // payload: the record (CHistoryCall)
  msgConnecting = 4,
  msgCallFailed = 5,
  msgCleanup = 6,
  msgConnected = 7,
  msgUpdateCall = 8,
  msgCallEnded = 9,
  msgPresentInboundCall = 10,
  msgStopRing = 11,
  msgStartRingback = 12,
  msgStopRingback = 13,
  msgDisplayText = 14,  // payload: a text
  msgLocalHeld = 15,
  msgOptAddContact = 16,
  msgDestinationNotFree = 17,
  msgBalanceTooLow = 18,
  msgFreeTimeLimitReached = 19,  // payload: the end text given
  msgTestTimeLimitReached = 20,  // payload: the end text given
  msgOtherPartyNotFound = 21,    // payload: the other party's name
  msgMaxFreeTrialCallsReached = 22,
  msgRemoteHeld = 23,
  msgUpdateBanner = 24,
  msgSendNotifySms = 25,
  msgNoCreditsToStartCall = 26,
  msgNoCreditsToCompleteCall = 27,
  msgOneMinuteLeft = 28,
};

// Voicemail sub-states of a connected call.
enum ECallSubState : uint32_t { kSubStateNone = 0, kSubStateGreeting = 1, kSubStateRecording = 2 };

// "unknown" for a value without a name.
const char* CallStateToString(uint32_t state);
const char* CallEventToString(uint32_t event);
// Each name ends with a comma, as the trace has always shown them, except
// "msgMaxFreeTrialCallsReached".
const char* CallUIMessageToString(uint32_t code);

}  // namespace Zorv::Calls
