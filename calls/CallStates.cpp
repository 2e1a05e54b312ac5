/*
 * Turns the numeric states, events and UI codes of a call into names for the trace. Each function
 * uses its argument as an index into a constexpr table, so a name's position is its enumerator's
 * value, and inserting or dropping an entry shifts the names after it. Values past the end of a
 * table give "unknown". The returned pointers refer to string literals, which live as long as the
 * program and must not be freed.
 */
#include "calls/CallStates.h"

#include <array>

namespace Zorv::Calls {

const char* CallStateToString(uint32_t state) {
  static constexpr std::array<const char*, 13> kNames = {
      "Null",          "Final",          "LocalStarting", "RemoteStarting", "LocalEnding",
      "LocalHeld",     "LocalAccepted",  "RemoteAccepted", "LocalRinging",  "RemoteRinging",
      "Connected",     "RemoteHeld",     "LocalAndRemoteHeld"};
  // The parameter is unsigned, so one comparison covers the range: 12 gives "LocalAndRemoteHeld",
  // 13 gives "unknown".
  return state < kNames.size() ? kNames[state] : "unknown";
}

const char* CallEventToString(uint32_t event) {
  // 25, 34 and 35 have no entry of their own: the trace shows "unknown".
  static constexpr std::array<const char*, 37> kNames = {
      "evtLocalStart",        "evtRemoteStart",          "evtRinging",
      "evtLocalEnd",          "evtRemoteEnd",            "evtCleanup",
      "evtAccept",            "evtEndOk",                "evtLocalData",
      "evtRemoteData",        "evtDataTimeout",          "evtServerTimeout",
      "evtLocalConnect",      "evtRemoteConnect",        "evtDuration",
      "evtResponseTimeout",   "evtStartSilenceTicker",   "evtPublicAddressOk",
      "evtPublicAddressFail", "evtPublicAddressTimeout", "evtTestMessage",
      "evtLocalHold",         "evtRemoteHold",           "evtLocalResume",
      "evtRemoteResume",      nullptr,                   "evtForwarded",
      "evtAdditionalSessionInfo", "evtP2PConnectionTimeout", "evtDialingTimeout",
      "evtActivateVoiceMail", "evtPlayComplete",         "evtPlayCanceled",
      "evtDtmf",              nullptr,                   nullptr,
      "evtVoiceEngineStopped"};
  // The range test has to come first, since it guards the read of the entry. Event 25 is inside
  // the table but null there, and printing a null through %s would be undefined.
  return event < kNames.size() && kNames[event] != nullptr ? kNames[event] : "unknown";
}

const char* CallUIMessageToString(uint32_t code) {
  static constexpr std::array<const char*, 29> kNames = {
      "msgAddCallToUI,",         "msgRemoveCallFromUI,",      "msgAppendToHistory,",
      "msgAppendToHistoryV2,",   "msgConnecting,",            "msgCallFailed,",
      "msgCleanup,",             "msgConnected,",             "msgUpdateCall,",
      "msgCallEnded,",           "msgPresentInboundCall,",    "msgStopRing,",
      "msgStartRingback,",       "msgStopRingback,",          "msgDisplayText,",
      "msgLocalHeld,",           "msgOptAddContact,",         "msgDestinationNotFree,",
      "msgBalanceTooLow,",       "msgFreeTimeLimitReached,",  "msgTestTimeLimitReached,",
      "msgOtherPartyNotFound,",  "msgMaxFreeTrialCallsReached", "msgRemoteHeld,",
      "msgUpdateBanner,",        "msgSendNotifySms,",         "msgNoCreditsToStartCall,",
      "msgNoCreditsToCompleteCall,", "msgOneMinuteLeft,"};
  // There is no null test here because the 29 slots are all filled. A larger size without a
  // matching name would leave a null slot to be returned.
  return code < kNames.size() ? kNames[code] : "unknown";
}

}  // namespace Zorv::Calls
