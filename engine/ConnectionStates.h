// The names the engine's connection state machine works with: its ten
// states, its thirty-five events, the engine timers, the connection types
// and the UI codes the engine posts to the main window, each with the name
// table the trace prints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::Engine {

enum EConnectionState : int32_t {
  NULL_STATE = 0,  // "NULL"
  CHECKING_INTERNET = 1,
  CONNECTING = 2,
  CONNECTING_VTP_STEP1 = 3,
  CONNECTING_VTP_STEP2 = 4,
  CONNECTING_VTP_STEP3 = 5,
  LOGGING_ON = 6,
  LOGGED_ON = 7,
  LOGGING_OFF = 8,
  REGISTERING = 9,
};
inline constexpr int32_t kConnectionStateCount = 10;

enum EConnectionEvent : int32_t {
  CONNECT = 0,
  LOGON = 1,
  LOGOFF = 2,
  REGISTER = 3,
  ADDRESS_OK = 4,
  ADDRESS_FAIL = 5,
  NAT_OK = 6,
  NAT_FAIL = 7,
  NAT_SWITCH = 8,
  CONNECT_OK = 9,
  CONNECT_FAIL = 10,
  LOGON_OK = 11,
  LOGON_FAIL = 12,
  REGISTER_OK = 13,
  REGISTER_FAIL = 14,
  LOGOFF_OK = 15,
  SERVER_TIMEOUT = 16,
  HEARTBEAT_TIMEOUT = 17,
  LOGGED_ON_AT_ANOTHER_PLACE = 18,
  SERVER_ERROR = 19,
  HTTPS_OK = 20,
  HTTPS_FAIL = 21,
  HTTPS_CLOSED = 22,
  UDP_STOPPED = 23,
  CONFIG_LOADED = 24,
  CONFIG_FAILED = 25,
  SESSION_ENDED = 26,
  MESSAGE_ERROR = 27,
  INTERNET_OK = 28,
  INTERNET_NOT_OK = 29,
  VTP_UP = 30,
  VTP_DOWN = 31,
  VTP_CS_STOPPED = 32,
  VTP_PROXY_WANTS_TO_STOP = 33,
  CONNECTION_IS_FINE = 34,
};
inline constexpr int32_t kConnectionEventCount = 35;

// "Unknown" for a value outside the tables.
const char* ConnectionStateName(int32_t state);
const char* ConnectionEventName(int32_t event);

// The transports of the peer-to-peer connection (TCP is "HTTPS" in events
// and on the command line).
enum EConnectionType : uint32_t { kConnectionUdp = 0, kConnectionTcp = 1, kConnectionVtp = 2 };

// The engine timers on its timer thread.
enum EKernelTimer : uint32_t {
  kTimerHeartbeat = 3,
  kTimerLogoffTimeout = 5,
  kTimerReConnect = 6,
  kTimerHeartbeatResponseTimeout = 13,
  kTimerTest = 15,
  kTimerReCheckInternet = 18,
  kTimerVtpProxyWantsToStop = 100,
};
const char* KernelTimerName(uint32_t id);

// The UI codes: the wParam of every notification to the main window.
enum EUiCode : uint32_t {
  msgCONNECTING = 0,
  msgCHECKING_INTERNET = 1,
  msgLOGGED_ON = 2,
  msgLOGGING_ON = 3,
  msgLOGGED_OFF = 4,
  msgLOGGING_OFF = 5,
  msgCONTACT_RECEIVED = 6,
  msgCONTACTGROUP_RECEIVED = 7,
  msgCONTACT_STATUS_CHANGE = 8,
  msgSTATUS_CHANGE = 9,
  msgCONTACT_PROFILE_CHANGE = 10,
  msgCONTACTGROUP_CHANGE = 11,
  msgCONTACT_NAME_CHANGE = 12,
  msgCONTACT_GROUP_CHANGE = 13,
  msgCONTACT_DELETED = 14,
  msgCONTACTGROUP_DELETED = 15,
  msgPROFILE_CHANGE = 16,
  msgDUPLICATE_LOGIN = 17,
  msgLOGON_FAIL = 18,
  msgBALANCE = 19,
  msgINBOUND_CALL = 20,
  msgLOGGED_ON_P2P = 21,
  msgShowReloginDlg = 22,
  msgCloseReloginDlg = 23,
  msgPopupMessage = 24,
  msgQueuedMessage = 25,
  msgSmsResponse = 26,
  msgUSStats = 27,
  msgConnectionServerAddress = 28,
  msgCONTACT_DISPLAYPICTURE_CHANGE = 29,
  msgBonusQueryResponse = 30,
  msgSubscriptionMutation = 31,
};
const char* UiCodeName(uint32_t code);

// The reason string ids that travel with msgLOGGED_OFF.
inline constexpr uint32_t kReasonNoInternet = 323;        // "Connection failure, no internet connection available"
inline constexpr uint32_t kReasonCheckFirewall = 393;     // "... check your internet connection/firewall"
inline constexpr uint32_t kReasonNoServerAddress = 466;   // "... unable to get a valid server address"

}  // namespace Zorv::Engine
