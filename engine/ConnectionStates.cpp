/*
 * Gives names to the engine's numeric connection states, events, window codes and kernel timers.
 * The first three are looked up in arrays whose index is the number itself, all through NameOf;
 * the timers go through a switch. Each function returns a string literal, so the result is never
 * null, needs no freeing and stays valid for the whole run. A number without a name gives
 * "Unknown".
 */
#include "engine/ConnectionStates.h"

namespace Zorv::Engine {

namespace {

// N comes from the array passed in, so the bound always fits the table. The value is an int64_t so
// that both callers' types fit without changing sign: state -1 stays negative and fails the first
// test, and code 4294967295 stays large and fails the second.
template <size_t N>
const char* NameOf(const char* const (&names)[N], int64_t value) {
  return value >= 0 && value < static_cast<int64_t>(N) ? names[value] : "Unknown";
}

// The position in the list is the state's number, so the order must follow the enumeration: 0
// gives "NULL", 7 gives "LOGGED_ON". The first entry is the word "NULL", not a null pointer.
const char* const kStateNames[] = {"NULL",
                                   "CHECKING_INTERNET",
                                   "CONNECTING",
                                   "CONNECTING_VTP_STEP1",
                                   "CONNECTING_VTP_STEP2",
                                   "CONNECTING_VTP_STEP3",
                                   "LOGGING_ON",
                                   "LOGGED_ON",
                                   "LOGGING_OFF",
                                   "REGISTERING"};

// The size check below notices a missing or extra name but not two that are swapped. A new event
// needs its name at the same position as in the enumeration, or every later event is named
// wrongly.
const char* const kEventNames[] = {"CONNECT",
                                   "LOGON",
                                   "LOGOFF",
                                   "REGISTER",
                                   "ADDRESS_OK",
                                   "ADDRESS_FAIL",
                                   "NAT_OK",
                                   "NAT_FAIL",
                                   "NAT_SWITCH",
                                   "CONNECT_OK",
                                   "CONNECT_FAIL",
                                   "LOGON_OK",
                                   "LOGON_FAIL",
                                   "REGISTER_OK",
                                   "REGISTER_FAIL",
                                   "LOGOFF_OK",
                                   "SERVER_TIMEOUT",
                                   "HEARTBEAT_TIMEOUT",
                                   "LOGGED_ON_AT_ANOTHER_PLACE",
                                   "SERVER_ERROR",
                                   "HTTPS_OK",
                                   "HTTPS_FAIL",
                                   "HTTPS_CLOSED",
                                   "UDP_STOPPED",
                                   "CONFIG_LOADED",
                                   "CONFIG_FAILED",
                                   "SESSION_ENDED",
                                   "MESSAGE_ERROR",
                                   "INTERNET_OK",
                                   "INTERNET_NOT_OK",
                                   "VTP_UP",
                                   "VTP_DOWN",
                                   "VTP_CS_STOPPED",
                                   "VTP_PROXY_WANTS_TO_STOP",
                                   "CONNECTION_IS_FINE"};

// Covers the codes from 0 up to msgSubscriptionMutation, 32 in all. A higher code gives "Unknown".
const char* const kUiCodeNames[] = {"msgCONNECTING",
                                    "msgCHECKING_INTERNET",
                                    "msgLOGGED_ON",
                                    "msgLOGGING_ON",
                                    "msgLOGGED_OFF",
                                    "msgLOGGING_OFF",
                                    "msgCONTACT_RECEIVED",
                                    "msgCONTACTGROUP_RECEIVED",
                                    "msgCONTACT_STATUS_CHANGE",
                                    "msgSTATUS_CHANGE",
                                    "msgCONTACT_PROFILE_CHANGE",
                                    "msgCONTACTGROUP_CHANGE",
                                    "msgCONTACT_NAME_CHANGE",
                                    "msgCONTACT_GROUP_CHANGE",
                                    "msgCONTACT_DELETED",
                                    "msgCONTACTGROUP_DELETED",
                                    "msgPROFILE_CHANGE",
                                    "msgDUPLICATE_LOGIN",
                                    "msgLOGON_FAIL",
                                    "msgBALANCE",
                                    "msgINBOUND_CALL",
                                    "msgLOGGED_ON_P2P",
                                    "msgShowReloginDlg",
                                    "msgCloseReloginDlg",
                                    "msgPopupMessage",
                                    "msgQueuedMessage",
                                    "msgSmsResponse",
                                    "msgUSStats",
                                    "msgConnectionServerAddress",
                                    "msgCONTACT_DISPLAYPICTURE_CHANGE",
                                    "msgBonusQueryResponse",
                                    "msgSubscriptionMutation"};

// These stop the build when an enumeration and its table differ in length. Without them a table
// that is too short would quietly give "Unknown" for the last values.
static_assert(sizeof kStateNames / sizeof *kStateNames == kConnectionStateCount);
static_assert(sizeof kEventNames / sizeof *kEventNames == kConnectionEventCount);
// Codes count from 0, so the last one plus one is the length. A code added behind
// msgSubscriptionMutation does not trip this check unless the constant named here changes too.
static_assert(sizeof kUiCodeNames / sizeof *kUiCodeNames == msgSubscriptionMutation + 1);

}  // namespace

const char* ConnectionStateName(int32_t state) { return NameOf(kStateNames, state); }
const char* ConnectionEventName(int32_t event) { return NameOf(kEventNames, event); }
const char* UiCodeName(uint32_t code) { return NameOf(kUiCodeNames, code); }

// The cases name the constants, so the ids may have gaps or change their order. No size check
// guards this list: a timer without a case is reported as "Unknown".
const char* KernelTimerName(uint32_t id) {
  switch (id) {
    case kTimerHeartbeat: return "Heartbeat";
    case kTimerLogoffTimeout: return "LogoffTimeout";
    case kTimerReConnect: return "ReConnect";
    case kTimerHeartbeatResponseTimeout: return "HeartbeatResponseTimeout";
    case kTimerTest: return "Test";
    case kTimerReCheckInternet: return "ReCheckInternet";
    case kTimerVtpProxyWantsToStop: return "VtpProxyWantsToStop";
    default: return "Unknown";
  }
}

}  // namespace Zorv::Engine
