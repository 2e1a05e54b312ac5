// Why and where a call ended, and the texts the call views and the history
// show for it.
//
// Every call, click-to-call and history record carries an end cause (the
// protocol's end-cause numbers, 0 "Undefined" to 85), an end location (where
// the end came from) and an end text (details the ending side gave). The
// text a user reads is chosen here from the cause, the location and the
// call's direction; the end text itself goes only to the history.
//
//   EndCauseText({.cause = kEndNormal, .location = kEndAtClient})  // "You ended the call"
//
// The texts are the program's string resources, translated through
// LoadTranslatedString. No state: any thread may call these.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Calls {

// End causes the call's texts and actions tell apart.
inline constexpr uint32_t kEndUndefined = 0;
inline constexpr uint32_t kEndNormal = 1;
inline constexpr uint32_t kEndBusy = 2;
inline constexpr uint32_t kEndNoAnswer = 3;
inline constexpr uint32_t kEndNetworkFailure = 4;
inline constexpr uint32_t kEndBalanceTooLow = 5;
inline constexpr uint32_t kEndDestinationNotFree = 6;
inline constexpr uint32_t kEndTimeLimitReached = 7;
inline constexpr uint32_t kEndFreeTimeLimitReached = 19;
inline constexpr uint32_t kEndTestTimeLimitReached = 20;
inline constexpr uint32_t kEndSoundDeviceProblems = 21;
inline constexpr uint32_t kEndClientLoggedOff = 22;
inline constexpr uint32_t kEndClientStopped = 23;
inline constexpr uint32_t kEndRejected = 24;
inline constexpr uint32_t kEndClientSystemError = 25;
inline constexpr uint32_t kEndCryptoError = 26;
inline constexpr uint32_t kEndNoMediaReceived = 27;
inline constexpr uint32_t kEndOtherPartyNotLoggedOn = 28;
inline constexpr uint32_t kEndOtherPartyNotFound = 29;
inline constexpr uint32_t kEndMaxFreeTrialCallsReached = 30;
inline constexpr uint32_t kEndAnswered = 31;
inline constexpr uint32_t kEndP2PCommunicationImpossible = 32;
inline constexpr uint32_t kEndFairUsePolicyLimitReached = 34;
inline constexpr uint32_t kEndDestinationNotSupported = 35;
inline constexpr uint32_t kEndRecordingLimitReached = 38;
inline constexpr uint32_t kEndResellerBalanceTooLow = 47;
inline constexpr uint32_t kEndMediaTypeNotSupported = 77;
inline constexpr uint32_t kEndAnsweredElsewhere = 85;

// End locations. Any other value counts as none.
inline constexpr uint32_t kEndAtNone = 0;
inline constexpr uint32_t kEndAtFarSide = 2;    // the gateway or network of a telephone call
inline constexpr uint32_t kEndAtClient = 4;     // this client
inline constexpr uint32_t kEndAtOtherUser = 5;  // the other user of a call between users

// What the end-cause text depends on.
struct SEndCauseQuery {
  uint32_t cause = 0;
  uint32_t location = 0;
  uint32_t direction = 0;  // 1 inbound, 2 outbound, 0 none
  uint32_t otherPartyType = 0;
  int32_t sipEndCause = -1;  // -1 none
};

// The user's text for an end (translated).
std::string EndCauseText(const SEndCauseQuery& query);

// The protocol's name of a call type; "Unknown" for any other value. Both
// 10 and 11 are "Click2Call".
const char* CallTypeToString(uint32_t callType);

}  // namespace Zorv::Calls
