// CKernel: the client engine. One object per process owns the account's
// connection to the service: it starts the lower services (peer-to-peer
// facade, DNS interface, the engine timers, the key container, the web
// configuration, VTP), drives the connection state machine from NULL to
// LOGGED_ON and back through every failure, chooses UDP, TCP or VTP for each
// attempt, builds and sends the logon-path messages through Send, and tells
// the user interface every step through the notification bus.
//
//   CKernelAssembly assembly;                       // the real lower services
//   CKernel& kernel = CKernel::GetInstance();
//   kernel.SetServices(assembly.Services());
//   int32_t result, error;
//   if (!kernel.Init(nullptr, mainWindow, kWmApp + 5, kWmApp + 6, kWmApp + 7, kWmApp + 18, result, error))
//     ... "Critical error %d,%d" with result and error
//   kernel.Logon();                                  // NULL -> CHECKING_INTERNET -> ...
//   ... kernel.Shutdown1() ... kernel.Shutdown7();
//
// The state machine (KernelStateMachine.cpp) is a switch over the ten states
// and thirty-five events; an event raised inside a handler runs at once,
// nested. The protocol and server choice is in KernelConnect.cpp, the
// logon-path builders in KernelLogon.cpp, Send in KernelSend.cpp.
//
// Where later parts of the engine plug in: HandleSignalingMessage receives
// every signalling message of the connection server and the peers (the
// server-message dispatch belongs there); the request tables and the UI
// payload overloads of SendUIMessage serve the views.
//
// Threads: CKernel owns no thread but its timer thread. Every public
// operation takes the framework lock (recursive) for its whole run, except
// Init and the shut-down steps, which release it around the lower services'
// starts and stops.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ConnectionStates.h"
#include "engine/KernelCalls.h"
#include "engine/KernelNotifications.h"
#include "engine/KernelServices.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "engine/history/HistoryList.h"
#include "engine/history/SmsItem.h"
#include "framework/tables/MemDbs.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/InternetTest.h"
#include "p2p/session/FacadeBridge.h"
#include "p2p/session/P2PSessionHost.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "vtp/facade/Vtp.h"
#include "vtp/sessions/ConnectionServerSession.h"

class CP2PSession;

namespace Zorv::Engine {

class IKernelMainWindow;

// The usage counters the weekly statistics report.
struct SUsageCounters {
  uint32_t starts = 0;
  uint32_t manStops = 0;
  uint32_t crashes = 0;
  uint32_t autoStops = 0;
  uint32_t logonOk = 0;
  uint32_t logonFail = 0;
  uint32_t startPstn = 0;
  uint32_t startP2P = 0;
  uint32_t connPstn = 0;
  uint32_t connP2P = 0;
};

// Why the user or the program logged off.
struct SLogoffReason {
  uint32_t code = 0;
  std::string text;
};

class CKernel final : public Ng::IInternetTest,
                      public ISmsItemHost,
                      public ::IWebConfig,
                      public Vtp::IVtp,
                      public Vtp::ConnectionServerSession::IConnectionServerSession,
                      public Ng::TimersV2::ITimers,
                      public IKernelP2PEvents,
                      public IHistoryListHost,
                      public IP2PSessionWindow {
 public:
  static constexpr uint32_t kDefaultHeartbeatMs = 10000;
  static constexpr uint32_t kHeartbeatResponseTimeoutMs = 60000;
  static constexpr uint32_t kTestTimerMs = 5000;
  static constexpr uint32_t kVtpProxyWantsToStopMs = 60000;
  static constexpr uint32_t kConnectionIsFineMs = 65000;
  static constexpr uint32_t kWithinCycleDelayMs = 500;
  // The logoff waits this long for its answer before the server counts as
  // gone.
  static constexpr uint32_t kLogoffTimeoutMs = 5000;
  static constexpr uint16_t kDefaultUdpPort = 11113;
  static constexpr uint16_t kDefaultTcpPort = 443;
  static constexpr const char* kKeyContainerName = kAccountKeyContainerName;
  static constexpr uint32_t kProvRsaFull = kAccountKeyProvider;
  // Init's result codes.
  static constexpr int32_t kInitP2PFailed = 1;
  static constexpr int32_t kInitDnsFailed = 2;
  static constexpr int32_t kInitKeyContainerFailed = 3;
  // The desktop's message numbers: the main window hears the engine on
  // kWmApp + 5 and the web configuration's changes on kWmApp + 12.
  static constexpr uint32_t kWmApp = 0x8000;
  static constexpr uint32_t kWebConfigChangedMessage = kWmApp + 12;
  // The room in front of every signalling buffer that belongs to the transport.
  static constexpr uint32_t kTransportRoom = 18;

  static CKernel& GetInstance();

  CKernel();
  ~CKernel() override;
  CKernel(const CKernel&) = delete;
  CKernel& operator=(const CKernel&) = delete;

  // The lower services; before Init.
  void SetServices(const SKernelServices& services);

  // ---- Start and shut-down ----
  bool Init(IKernelMainWindow* mainWindow, WindowId window, uint32_t engineMessage, uint32_t callMessage,
            uint32_t sessionMessage, uint32_t unusedMessage, int32_t& resultCode, int32_t& errorCode);
  void Shutdown1();
  void Shutdown2();
  void Shutdown3(uint32_t reasonCode, const std::string& reasonText);
  void Shutdown4();
  void Shutdown5();
  void Shutdown6();
  void Shutdown7();
  bool IsInitialised();

  // ---- Connection ----
  bool IsLoggedOn() override;
  bool IsDisconnected();
  bool IsConnecting();
  int32_t GetConnectionState();
  void Logon();
  void Logoff(uint32_t reasonCode, const std::string& reasonText);
  void ReLogon(uint32_t reasonCode, const std::string& reasonText);
  // Registration of a new account: the sign-up form's values; `window`
  // receives the register reply with `message`.
  void Register(const std::string& emailAddress, const std::string& homePhone, int32_t country, WindowId window,
                uint32_t message);
  void EndSession(int slot);

  void HandleEvent(int32_t event);
  void HandleEvent(int32_t event, const CVoipSignalingMessageV2* message);
  void HandleEvent(int32_t event, const SLogoffReason& reason);

  void IncreaseReconnectCounter();
  void ResetReconnectCounter();
  uint32_t GetReconnectCounter();
  // (counter + 1) / 3; `cycleEnded` set when counter / 3 differs from it.
  uint32_t GetConnectCycleCount(bool& cycleEnded);
  uint32_t GetConnectionAttemptCount();

  bool ManualVtpGatewayEntryAllowed();
  void SetManualVtpGateway(const std::string& address);
  std::string GetManualVtpGateway();

  void GetConnectionDetails(uint32_t& type, std::string& address, bool& usingProxy, std::string& proxyAddress,
                            uint32_t& natType);
  void RegisterNotifyWindow(bool add, WindowId window, uint32_t message);
  // The local port the peer-to-peer sockets prefer from their next start;
  // -1: none.
  void SetLocalListeningPort(int port);
  // The port the peer-to-peer sockets listen on now; false when none.
  bool GetLocalListeningPort(uint16_t& port);

  // ---- Timers ----
  void StartTimer(uint32_t id);
  void StopTimer(uint32_t id);
  bool IsTimerRunning(uint32_t id);
  void StartConnectionIsFineTimer();
  void StopConnectionIsFineTimer();
  static void TimerThreadCallBack(void* self);
  void TimerCallBack();
  uint32_t GetHeartbeatInterval();

  // ---- Messages ----
  // Completes the header, adds the application, routing and language
  // elements, enciphers (all but the key exchange), encodes and hands the
  // message to the peer-to-peer layer. `route` in/out; `call` may be null;
  // `slot` -1 none.
  bool Send(CVoipSignalingMessageV2& message, int32_t& route, IKernelCall* call, int slot);
  void SendKeyExchange();
  // `intervalMs` -1: none.
  void SendHeartBeatMessage(int32_t intervalMs);
  void SendRegisterMessage();
  void SendLogonMessage(bool silent);
  void SendLogoffMessage(const SLogoffReason* reason);
  void FillLogonMediaInfo(IELogonMediaInfoV1& record);
  // ---- Other requests (KernelBuilders.cpp) ----
  // Error (201): a received message missed a mandatory element.
  void SendClientErrorMessage();
  // Stats (20) with the heartbeat interval in milliseconds.
  void SendStatsMessage(uint32_t heartbeatIntervalMs);
  // Stats (20): the weekly usage report with the current date and time, the
  // product version and the label number.
  void SendStatsMessage(const SUsageCounters& counters);
  // Stats (20): what the user chose when a contact's details changed.
  void SendStatsMessage(const IEAutoModifyContactStatsV1& autoModifyStats);
  // SendContact (23): one message to each recipient with every contact of
  // `contacts` the store holds; nothing when it holds none of them.
  void SendSendContactMessage(const std::vector<std::string>& recipients, const std::vector<std::string>& contacts);
  // QueuedMessage (602) from the service's sender name.
  void SendQueuedMessage(const std::string& text, uint32_t messageType, const SLegacyDateTime& creationDate);
  // The user's recorded voicemail greeting ("Welcome_<user>.wav" in the
  // program's folder, moved there from the older place beside it); empty
  // when not logged on or when there is none.
  std::string GetCustomWelcomeMessageFile();
  // The same, with the greeting's path also when none was recorded yet
  // (where a recording goes): true when the file is there. Not logged on:
  // false, the path untouched.
  bool GetCustomWelcomeMessageFile(std::string& path);
  // UserProfileRequest (501) for `userName`; its answer (only from the
  // server, only for the GUID returned) reaches `window` with `messageId`,
  // wParam 0 and a copy of the answer, or wParam 1 when none comes in time.
  // Empty when nothing went out.
  std::string SendGetUserInfoMessage(const std::string& userName, WindowId window, uint32_t messageId);
  // ---- Contact and account messages (KernelAccount.cpp) ----
  // Each fills its message and sends it to the server; none reports the
  // outcome (the answer arrives through the dispatch). `queryId` 0: none.
  void SendAddContactMessage(const CContactRecord& contact, uint16_t queryId);
  void SendDeleteContactMessage(const CContactRecord& contact);
  void SendApproveContactMessage(const CContactRecord& contact);
  void SendAddContactGroupMessage(const CContactGroupRecord& group, uint16_t queryId);
  void SendDeleteContactGroupMessage(const CContactGroupRecord& group);
  // The first argument is not read.
  void SendModifyContactGroupMessage(int32_t first, const CContactGroupRecord& group);
  void SendModifyContactMessage(const std::string& userName, const CContactRecord& contact);
  void SendMoveContactMessage(const CContactRecord& contact);
  void SendRenameContactMessage(const std::string& userName, const std::string& displayName, uint32_t contactType);
  void SendSearchMessage(const IESearchInfoV2& fields, uint16_t queryId);
  void SendSearchMessage(const IESearchInfoV3& fields, uint16_t queryId);
  void SendChangeStatusMessage(int32_t status);
  // Fills without sending; the profile becomes a user of the service.
  void CreateChangeProfileMessage(CContactRecord& profile, CVoipSignalingMessageV2& message);
  // The message's copies of both passwords are wiped after the send.
  void SendPasswordChangeMessage(const std::string& newPassword, const std::string& currentPassword);
  void SendEmailAddressChangeMessage(const std::string& emailAddress);
  void SendMailRequest(const IEMailRequestV1& mailRequest);
  void SendUSStatsRequest();
  void SendBonusQueryMessage();
  void SendTestMessage();
  void SendChangeDisplayPictureMessage(uint32_t checksum);
  void SendQueuedMessageResponse(uint32_t messageId);

  // ---- Call messages (KernelCallMessages.cpp) ----
  // Each takes the call's details through IKernelCall and sends with the
  // call as reference (so a call between users travels as a peer message),
  // except the forward answer, the DTMF digits, the statistics and the
  // click-to-call's end, which go without one. A call type a builder does
  // not serve sends nothing.
  // SessionStart (301): outbound calls only (2, 31 to the network, 4 to a user).
  void SendCallStartMessage(IKernelCall& call, const IEMediaInfoV2& mediaInfo);
  // SessionStartResponse (302), inbound calls only (1, 3): accepted (result 1)
  // without `refusalCause`, else refused (result 30) with it. `mediaInfo`
  // may be null.
  void SendCallStartResponseMessage(IKernelCall& call, const IEMediaInfoV2* mediaInfo,
                                    std::optional<uint32_t> refusalCause = std::nullopt);
  // CallRinging (303), CallConnected (304): inbound calls only (1, 3).
  void SendCallRingingMessage(IKernelCall& call);
  void SendCallConnectedMessage(IKernelCall& call);
  // SessionEnd (305) with the cause and its text (`causeText` null: empty);
  // a network call with a voice engine adds its statistics.
  void SendCallEndMessage(IKernelCall& call, bool responseRequired, uint32_t endCause,
                          const char* causeText = nullptr);
  // SessionEnd (305) for the click-to-call's id.
  void SendCallEndMessage(IKernelClick2Call& click2Call, bool responseRequired, uint32_t endCause,
                          const char* causeText = nullptr);
  // SessionEndResponse (306), with statistics as the end.
  void SendCallEndResponseMessage(IKernelCall& call);
  // CallHold (307), CallResume (308).
  void SendCallHoldMessage(IKernelCall& call);
  void SendCallResumeMessage(IKernelCall& call);
  // CallForwardResponse (309) to the connection server.
  void SendCallForwardResponseMessage(IKernelCall& call, const IEMediaInfoV2& mediaInfo);
  // GatewayInfo (318): DTMF digits towards the network ("Tdm").
  void SendDtmfSignaling(IKernelCall& call, const std::string& digits);
  // Stats (20) with the call's statistics.
  void SendCallStatsMessage(IKernelCall& call);

  // ---- Contact and account operations (KernelAccount.cpp) ----
  // All but CancelMailRequest do nothing and return false unless logged on.
  // The store keeps a deleted contact or group until the server's answer.
  bool DeleteContact(const std::string& userName, uint32_t kind);
  // The stored contact becomes "Offline" at once; kind 0 is resolved (users
  // of the service first) and written back.
  bool ApproveContact(CContactRecord& contact);
  bool ModifyContact(const std::string& userName, const CContactRecord& contact);
  bool MoveContact(const CContactRecord& contact);
  bool ModifyContactGroup(int32_t first, const CContactGroupRecord& group);
  bool DeleteContactGroup(int32_t groupId);
  // Enables the first forwarding alternative and sends the profile.
  bool ChangeProfile(CContactRecord& profile);
  bool ChangeStatus(int32_t status);
  // The answer of each reaches `window` with `messageId` (a copy of it),
  // while its kind is awaited.
  bool ChangePassword(WindowId window, uint32_t messageId, std::string newPassword, std::string currentPassword);
  bool ChangeEmailAddress(WindowId window, uint32_t messageId, const std::string& emailAddress);
  bool MailRequest(WindowId window, uint32_t messageId, const IEMailRequestV1& mailRequest);
  // A later answer to the mail request is not delivered.
  void CancelMailRequest();
  // Requests through the first request table (see StartRequest).
  bool SearchContact(WindowId window, uint32_t messageId, uint16_t& queryId, const IESearchInfoV2& fields);
  bool SearchContact(WindowId window, uint32_t messageId, uint16_t& queryId, const IESearchInfoV3& fields);
  bool AddContact(WindowId window, uint32_t messageId, uint16_t& queryId, const CContactRecord& contact);
  bool AddContactGroup(WindowId window, uint32_t messageId, uint16_t& queryId, const CContactGroupRecord& group);
  // `sessionType` 4 (a click-to-call) also names the direct call-back.
  bool RequestChargeInfo(WindowId window, uint32_t messageId, uint16_t& queryId, uint32_t sessionType,
                         int32_t country, const std::string& source, const std::string& destination,
                         bool destinationIsContact, uint32_t timeoutMs);

  // ---- Dispatch (KernelSignaling.cpp, KernelDispatch.cpp) ----
  // Decodes a signalling message of the peer-to-peer layer (from its flags
  // byte on) with `checkKind`, traces it and routes it; an undecodable one
  // is a MESSAGE_ERROR, and a server's message that misses a mandatory
  // element ends the session with the server.
  void HandleSignalingMessage(int slot, const uint8_t* bytes, uint32_t length, uint32_t checkKind);
  // Routes a decoded message: to the call, click-to-call or peer-to-peer
  // session of its slot, to a new peer-to-peer session, or to CSMessage.
  // `slot` is where the bytes came in: -1 from the connection server (its
  // link or the VTP session), 0 to 63 on that call's path from its peer.
  // A message on a call's path is the peer's whatever its header says; of
  // the server's, one whose header says it is another user's (relayed)
  // counts as that user's. Another user's message never reaches the
  // server's handling: it cannot change the connection, complete a
  // request or reach a window.
  void HandleSignalingMessage(int slot, const CVoipSignalingMessageV2& message);
  // The handler of every server message that belongs to no call or session.
  void CSMessage(const CVoipSignalingMessageV2& message);
  // The texts of the error-server message a message carries; false when it
  // carries none that decodes with its error information.
  bool DecodeAndHandleErrorServerMessage(const CVoipSignalingMessageV2& message, std::string& header,
                                         std::string& shortText, std::string& mediumText, std::string& longText);
  // Ends every call and session (click-to-calls only when asked; else they
  // are stopped).
  void EndAllSessions(uint32_t endCause, bool endClickToCalls);
  // In NULL: the ReConnect timer starts.
  void ScheduleReconnect();
  // The session keys the server sent: the key-exchange key the calls import
  // and the logon key (empty when none).
  std::vector<uint8_t> GetKeyExchangeSessionKey();
  std::vector<uint8_t> GetLogonSessionKey();

  // ---- Requests (KernelRequests.cpp) ----
  static constexpr uint32_t kDefaultRequestTimeoutMs = 30000;
  static constexpr uint16_t kLastQueryId = 59999;
  // A pending request of a view: its replies go to `window` with `messageId`,
  // wParam = query id * 65536 (+1 for the time-out notice).
  struct TRequestData {
    uint16_t queryId = 0;
    WindowId window = kNoWindow;
    uint32_t messageId = 0;
    uint32_t timeoutMs = kDefaultRequestTimeoutMs;
    int32_t replies = -1;  // -1: any number
    Ng::TimersV2::TimerHandle timer = Ng::TimersV2::kNoTimer;
    // Posts a copy of `reply` to the window and counts it; false (nothing
    // counted) when the window is gone.
    bool Handle(INotificationBus& bus, const CVoipSignalingMessageV2& reply);
    void Timeout(INotificationBus& bus) const;
  };
  // Sends `request` with a new query id (1 to 59999, skipping pending ones)
  // when logged on; `queryId` receives the id even when the send fails.
  // `timeoutMs` 0: the setting "RequestTimeoutMs". False when not logged on,
  // the id cannot be taken or the send fails; nothing is left pending then.
  bool StartRequest(WindowId window, uint32_t messageId, uint16_t& queryId, CVoipSignalingMessageV2& request,
                    uint32_t timeoutMs, int32_t replies);
  bool StopRequest(uint16_t queryId);
  bool IsRequestPending(uint16_t queryId);
  bool CancelRequestV2(uint16_t queryId);
  bool IsRequestV2Pending(uint16_t queryId);
  // Relay requests: the encoded request travels in BinaryDataV1; the
  // answer reaches `requester` once (success, failure or time-out).
  bool SendVerificationRequest(Ng::Messaging::CMessage& request, uint16_t& queryId,
                               Kernel::IVerificationServer* requester);
  bool SendUserServerRequest(Ng::Messaging::CMessage& request, uint16_t& queryId,
                             Kernel::IVerificationServer* requester);
  uint16_t GetNextQueryId();
  void SetNextQueryIdForTest(uint16_t id);
  uint16_t GetRelayQueryCounter();
  void SetRelayQueryCounterForTest(uint16_t id);

  // ---- UI codes (KernelRequests.cpp) ----
  // Each posts `code` to the main window with at most one payload; false
  // when there is no main window or the post fails (a payload is then freed).
  bool SendUIMessage(uint32_t code);
  bool SendUIMessage(uint32_t code, int32_t value);
  bool SendUIMessage(uint32_t code, std::unique_ptr<INotificationPayload> payload);
  bool SendUIMessage(uint32_t code, uint32_t value);
  // A copy of the message; null posts no payload.
  bool SendUIMessage(uint32_t code, const CVoipSignalingMessageV2* message);
  bool SendUIMessage(uint32_t code, const std::string& text);
  bool SendUIMessage(uint32_t code, const std::string& text, int32_t value);
  bool SendUIMessage(uint32_t code, SUiHeapInteger value);

  // ---- Lookups by slot (KernelSignaling.cpp) ----
  // With the framework lock held; valid only while it is held.
  IKernelCall* GetCall(int id);
  CP2PSession* GetP2PSession(int id);
  IKernelClick2Call* GetClick2Call(int id);
  // 1, 2 or 3; 0 for an empty slot or an id outside 0..63.
  int GetSlotKind(int id);

  // ---- Calls, call groups, click-to-calls and sessions by id (KernelCallAccess.cpp) ----
  // The engine owns the group from now on; its id (65 upward) is returned.
  int AddCallGroup(std::unique_ptr<IKernelCallGroup> group);
  // With the framework lock held; valid only while it is held.
  IKernelCallGroup* GetCallGroup(int id);
  int GetSessionCount();
  // Where an id may name a call or a group (or a click-to-call), the call
  // answers first, then the group, then the click-to-call; nothing found
  // gives false, 0 or an empty text.
  void GetCallStateText(std::string& text, int id);
  bool GetCallDurationText(int id, std::string& text);
  bool GetCallTimeText(int id, std::string& text, bool timeOnly);
  int64_t GetCallStartTime(int id);
  bool GetCallTariffText(int id, std::string& text);
  bool GetCallChargeText(int id, std::string& text);
  void GetCallDisplayName(std::string& text, int id);
  bool GetCallNumberAndName(int id, std::string& number, std::string& name, std::string* secondNumber);
  // Sessions and calls between users only.
  bool GetOtherPartyName(int id, std::string& name);
  // Empty when not logged on.
  std::string GetLoggedOnUser();
  bool IsCallInProgress(int id);
  bool IsCallHeld(int id);
  bool IsCallRinging(int id, uint32_t& direction);
  bool IsCallBeingSetUp(int id, uint32_t& direction);
  bool IsCallConnectedOrHeld(int id);
  bool IsCallAppendedToHistory(int id);
  bool IsCallInConference(int id);
  uint32_t GetCallType(int id);
  uint32_t GetCallDirection(int id);
  bool GetCallEndCause(int id, uint32_t& cause);
  bool GetCallGroupId(int id, int& groupId);
  // Active: being set up, ringing, connected or held (not ending).
  int GetActiveCalls(std::vector<int>* ids);
  int CountNetworkCallsInProgress();
  int CountConnectedCalls();
  int CountLocalRingingCalls();
  int CountHeldCalls();
  int FindHeldCall();
  int FindConnectedCall();
  int FindCallByName(const std::string& name);
  void AnswerCall(int id);
  void HoldCall(int id, bool hold, bool flag);
  void SendCallDtmf(int id, char digit);
  void SetCallDevices(const std::string& input, const std::string& output);
  void SetCallName(int id, const std::string& name);
  void SetCallDebugRecordings(int id, bool on);
  void SetAutoAddContactTimer(int id, uint32_t delayMs);
  bool GetCallPeakLevels(int id, float (&levels)[4]);
  bool GetCallStatistics(int id, void* record);
  void GetCallAudioData(int id, float* buffer, uint32_t count, uint32_t& copied);
  void CopyCall(int id, IKernelCall& target);
  // The local conference Init created (nullptr without one); with the
  // framework lock held, valid only while it is held.
  IKernelConference* GetConference() { return conference_; }
  bool AddCallToConference(int id);
  void PullCallFromConference(int id);
  void GetClick2CallAnrAndBnr(int id, std::string& aNumber, std::string& bNumber);
  bool GetClick2CallEndCause(int id, uint32_t& cause);
  void CopyClick2Call(int id, IKernelClick2Call& target);
  // A declined ringing inbound call with the normal cause ends as busy when
  // another call is connected, else as rejected for a caller whose client
  // knows that answer. A group ends each member with 8000 ms cleanup.
  void EndCall(int id, const std::string& text, uint32_t cause, uint32_t cleanupMs);
  // Ends the slot's session and deletes the call or click-to-call; a group
  // left empty is deleted and its id reported, else -1.
  void RemoveCall(int id, int& emptiedGroupId);
  void AcceptP2PSession(int id, uint32_t data);
  void RejectP2PSession(int id, uint32_t cause, uint32_t cleanupMs);
  // Only to a connected session; the message becomes a Data message.
  bool SendP2PSessionMessage(int id, CVoipSignalingMessageV2& message);
  void EndP2PSession(int id, uint32_t cause);
  bool GetP2PSessionPartyName(int id, std::string& name);
  uint32_t GetP2PSessionType(int id);
  void GetP2PSessionEndCause(int id, uint32_t& cause, uint32_t& location);
  void TestP2PSession(int id);

  // ---- Accessors ----
  uint32_t GetSessionId();
  void SetSessionId(uint32_t sessionId);
  uint32_t GetMessageSequenceNumber();
  bool IsNatDetectionSucceeded();
  // The engine's link to the service runs over VTP and VTP is up.
  bool IsVtpConnected();
  uint32_t GetConnectionType();
  void SetConnectionSpeed(int32_t speed);
  void SetServerSupportsProcessVersion101(bool supports);
  // The switch to VTP that the server asks for.
  void SetSwitchToVtp();
  IKernelKeyContainer* GetKeyContainer();
  IP2PSessionHost* GetSessionHost() { return services_.sessionHost; }
  // The objects that live with the engine: guarded by the framework lock.
  CContactStore& GetContactStore() { return *contactStore_; }
  CContactGroupStore& GetContactGroupStore() { return *groupStore_; }
  CHistoryList& GetHistoryList() { return *historyList_; }
  CMostUsedContacts& GetMostUsedContacts() { return *mostUsed_; }
  // IHistoryListHost and ISmsItemHost: the logged-on user's name.
  std::string GetUsername() override;
  std::string GetOwnDisplayName();
  std::string GetOwnEmailAddress();
  // ISmsItemHost
  bool SendSmsRequest(CVoipSignalingMessageV2& message) override;
  bool GetMacAddressBytes(std::array<uint8_t, 6>& address) override;
  bool GetProductVersion(int& major, int& minor, int& build) override;
  bool CreateGuidString(std::string& guid) override;

  // ---- Lower-layer callbacks ----
  // Ng::IInternetTest
  void IInternetTestOk(Ng::CInternetTest::STest* test, uint32_t context) override;
  void IInternetTestNotOk(Ng::CInternetTest::STest* test, uint32_t context) override;
  // IWebConfig
  void IWebConfigLoaded() override;
  void IWebConfigChanged() override;
  void IWebConfigFailed() override;
  // Vtp::IVtp
  void IVtp_TransportUp(int32_t delayMs) override;
  void IVtp_TransportDown() override;
  void IVtp_TransportNotPossible(const std::string& reason) override;
  void IVtp_StopRequest() override;
  void IVtp_PreferredWanToUseDetermined(int32_t preferredWan) override;
  // IConnectionServerSession
  void IConnectionServerSession_Data(uintptr_t context, const uint8_t* bytes, uint32_t length) override;
  void IConnectionServerSession_SessionStopped(uintptr_t context, int32_t code, const std::string& text) override;
  void IConnectionServerSession_SessionFailed(uintptr_t context, int32_t code, const std::string& text) override;
  void IConnectionServerSession_StopRequest(uintptr_t context) override;
  void IConnectionServerSession_Error(const std::string& text) override;
  // TimersV2::ITimers (the connection-is-fine timer)
  void ITimersTimerExpired(Ng::TimersV2::TimerHandle handle, void* context) override;
  // IKernelP2PEvents
  void P2PConnectionCallBack(const SP2PConnectionReport& report) override;
  void ClassP2PCallBack(uint32_t kind, int slot, const uint8_t* bytes, uint32_t length, bool p2p,
                        uint16_t sequence, bool isNg) override;
  void P2PCallSetupCallback(uint32_t code, int slot, const SMediaDescription& media) override;
  void P2PNatDetectionCallback(uint32_t code) override;
  void P2PHeartbeatDeterminationCallBack(uint32_t kind, uint32_t intervalMs) override;
  static void DnsAddressCallBack(void* self, const std::string& name, int32_t result, const sockaddr_in* address);
  // IP2PSessionWindow: the sessions the engine starts tell the main window.
  bool IP2PSessionWindow_Post(uint32_t messageId, uint32_t code,
                              std::unique_ptr<SP2PSessionNotification>& record) override;

  // For tests: put the machine into a state without running its side effects.
  void SetStateForTest(int32_t state);
  void SetRegistrationModeForTest(bool on) { registrationMode_ = on; }
  void SetHeartbeatDetectionFailedForTest(bool on) { heartbeatDetectionFailed_ = on; }
  bool HeartbeatDetectionFailedForTest() const { return heartbeatDetectionFailed_; }
  bool VtpTransportUpForTest() const { return vtpTransportUp_; }
  void SetVtpTransportUpForTest(bool up) { vtpTransportUp_ = up; }
  uint32_t ReCheckInternetCounterForTest() const { return reCheckInternetCounter_; }
  int32_t ServerIndexForTest() const { return serverIndex_; }
  sockaddr_in ServerAddressForTest() const { return serverAddress_; }

 private:
  // The state machine (KernelStateMachine.cpp).
  void StateMachine(int32_t event, const CVoipSignalingMessageV2* message, const SLogoffReason* reason);
  bool HandleInState(int32_t event, const CVoipSignalingMessageV2* message, const SLogoffReason* reason);
  void SetState(int32_t state, const CVoipSignalingMessageV2* message = nullptr, uint32_t reasonId = 0);
  void ConnectInNull();
  void StartInternetTest();
  void LogonOrRegister();
  void StopVtp();
  void RestartVtp();
  void Drop();
  // A NAT result in CONNECTING: the attempt's key exchange, unless one is
  // out already (the service starts a new session on each, while the
  // engine goes on with the first answer).
  void KeyExchangeOnNatResult();
  void CancelSession();
  bool IsVtp();
  void NoteHeartbeatFailure();
  void ReportHeartbeatFailure();
  void SetInitialHeartbeatIntervalAndStartDetection(const CVoipSignalingMessageV2* reply);
  void HeartbeatAfterLogon(const CVoipSignalingMessageV2* reply);

  // The choice of protocol and server (KernelConnect.cpp).
  void SelectConnectionProtocol();
  void TryToGetTheWebconfig();
  void ConnectToChosenServer();
  void StartVtpAttempt();
  void GetConnectionServerAddress();
  bool ConnectToVtpConnectionServerAndSendKeyExchange();

  uint32_t ReConnectDelay();
  uint32_t ReCheckInternetDelay();
  void RollBackInit(int step);
  uint32_t TickCount();
  int64_t Now();
  std::string UserName();
  bool CanPostUi();
  bool PostUi(uint32_t code, int64_t value, std::unique_ptr<INotificationPayload> payload);
  // The account-operation window gets a copy when it exists and is visible.
  void NotifyAccountWindow(const CVoipSignalingMessageV2* reply);

  // Slot scans (KernelCallAccess.cpp).
  template <class Predicate>
  int CountCalls(Predicate wanted);
  template <class Predicate>
  int FindCall(Predicate wanted);
  std::vector<IKernelCall*> GroupCalls(IKernelCallGroup& group);
  uint32_t RefineEndCause(IKernelCall& call, uint32_t cause);

  // Message helpers (KernelAccount.cpp).
  bool SendOwnMessage(CVoipSignalingMessageV2& message);
  void PutMachineAddresses(CVoipSignalingMessageV2& message);
  // False, with the reason, when the program's version cannot be read (the
  // element is left out then).
  void PutQoxInfo(CVoipSignalingMessageV2& message);
  bool PutProcessVersion(CVoipSignalingMessageV2& message, std::string* error = nullptr, uint32_t* code = nullptr);
  void FillAddContactMessage(const CContactRecord& contact, uint16_t queryId, CVoipSignalingMessageV2& message);
  void FillAddContactGroupMessage(const CContactGroupRecord& group, uint16_t queryId,
                                  CVoipSignalingMessageV2& message);
  void FillSearchMessage(const IESearchInfoV2& fields, uint16_t queryId, CVoipSignalingMessageV2& message);
  void FillSearchMessage(const IESearchInfoV3& fields, uint16_t queryId, CVoipSignalingMessageV2& message);
  void FillChargeInfoRequest(uint32_t sessionType, int32_t country, const std::string& source,
                             const std::string& destination, bool destinationIsContact,
                             CVoipSignalingMessageV2& message);

  // Call-message pieces (KernelCallMessages.cpp).
  bool SendCallMessage(CVoipSignalingMessageV2& message, IKernelCall& call);
  void SendInboundProgress(IKernelCall& call, uint32_t messageType);
  void SendHoldOrResume(IKernelCall& call, uint32_t messageType);
  void PutMacAddress(CVoipSignalingMessageV2& message);
  void PutStartStatistics(IKernelCall& call, bool outbound, CVoipSignalingMessageV2& message);
  void PutEndStatistics(IKernelCall& call, CVoipSignalingMessageV2& message);
  void PutMediaEncryption(CVoipSignalingMessageV2& message);
  void PutSwitchNumber(const char* name, CVoipSignalingMessageV2::EIE element, uint32_t& value,
                       CVoipSignalingMessageV2& message);
  void DefaultPrivateEndpoint(IEMediaInfoV2& media);
  // The NAT type the last detection found; 0 when none.
  uint32_t DetectedNatType();

  // Signalling (KernelSignaling.cpp).
  // `peer`: the message is another user's (see HandleSignalingMessage).
  void RouteToSlot(int slot, const CVoipSignalingMessageV2& message, bool peer);
  void StartInboundPeerSession(const CVoipSignalingMessageV2& message);
  bool DeliverToUserInfoWindow(const CVoipSignalingMessageV2& message, bool peer);
  // `slot` as the peer-to-peer layer gave it: -1 the connection server.
  void HandleUndecodable(const CVoipSignalingMessageV2& partial, const uint8_t* bytes, uint32_t length, int slot);
  void HandleEnvelope(const uint8_t* bytes, uint32_t length, int slot);
  void TraceAndRoute(int slot, const CVoipSignalingMessageV2& message, bool p2p);

  // Server messages (KernelDispatch.cpp, KernelContactMessages.cpp).
  void HandleRelayReply(const CVoipSignalingMessageV2& message);
  // Another user's session start that names no session type or a call.
  void HandleInboundCallOffer(const CVoipSignalingMessageV2& message);
  void HandleKeyExchange(const CVoipSignalingMessageV2& message);
  void SwitchToVtp();
  bool HandleInAnyState(const CVoipSignalingMessageV2& message);
  void HandleWhenLoggedOn(const CVoipSignalingMessageV2& message);
  void HandleHeartbeatResponse(const CVoipSignalingMessageV2& message);
  void CompleteRequest(const CVoipSignalingMessageV2& message);
  // True when the message was a contact or group message.
  bool HandleContactMessage(const CVoipSignalingMessageV2& message);
  void HandleContactStatusChange(const CVoipSignalingMessageV2& message);
  void HandleDisplayPictureChecksum(CContactRecord& contact, uint32_t checksum);
  void HandleProfileChange(const CVoipSignalingMessageV2& message, bool modifyReply);
  void TakeOwnProfile(const CVoipSignalingMessageV2& message);

  // Request tables (KernelRequests.cpp).
  struct TRelayRequest {
    Kernel::IVerificationServer* requester = nullptr;
    Ng::TimersV2::TimerHandle timer = Ng::TimersV2::kNoTimer;
  };
  enum class ETimed { kRequest, kRelay, kUserInfo };
  struct STimed {
    ETimed kind = ETimed::kRequest;
    uint16_t queryId = 0;
    std::string guid;
  };
  uint32_t RequestTimeoutMs(uint32_t given);
  Ng::TimersV2::TimerHandle StartExpiry(uint32_t ms, STimed what);
  void StopExpiry(Ng::TimersV2::TimerHandle& timer);
  void Expire(const STimed& what);
  void EndPendingRequests();
  bool SendRelayRequest(uint32_t messageType, const char* builder, const char* parameter,
                        Ng::Messaging::CMessage& request, uint16_t& queryId, Kernel::IVerificationServer* requester);
  bool TakeRelayRequest(uint16_t queryId, Kernel::IVerificationServer*& requester);

  SKernelServices services_;
  std::unique_ptr<IKernelTimerThread> ownTimerThread_;
  std::unique_ptr<CContactStore> contactStore_;
  std::unique_ptr<CContactGroupStore> groupStore_;
  std::unique_ptr<CHistoryList> historyList_;
  std::unique_ptr<CMostUsedContacts> mostUsed_;

  bool initialised_ = false;
  IKernelMainWindow* mainWindow_ = nullptr;
  WindowId uiWindow_ = kNoWindow;
  uint32_t engineMessage_ = 0;
  uint32_t callMessage_ = 0;
  uint32_t sessionMessage_ = 0;

  bool vtpTransportUp_ = false;
  int32_t connectionSpeed_ = 0;
  bool serverSupports101_ = false;

  int32_t serverIndex_ = -1;
  std::array<std::string, 2> serverEntries_;
  int32_t serverPort_ = -1;
  sockaddr_in serverAddress_{};

  // The own profile the registration sends.
  std::string ownEmail_, ownDisplayName_, ownFirstName_, ownMiddleName_, ownLastName_, ownCompany_, ownZipCode_,
      ownAreaCode_, ownHomePhone_, ownMobilePhone_, ownCity_;
  SLegacyDate ownBirthDate_;
  int32_t ownGender_ = 0;
  int32_t ownCountry_ = 0;

  uint32_t sessionId_ = 0;
  uint32_t sequenceNumber_ = 0;
  SLogoffReason lastLogoffReason_;
  int32_t state_ = NULL_STATE;
  bool heartbeatAnswered_ = true;
  uint32_t heartbeatIntervalMs_ = kDefaultHeartbeatMs;
  int32_t reconnectCounter_ = -1;
  uint32_t reCheckInternetCounter_ = 0;
  bool heartbeatDetectionFailed_ = false;
  bool natDetectionSucceeded_ = false;
  bool natKeyExchangeSent_ = false;  // this attempt's, on a NAT result
  std::vector<std::pair<WindowId, uint32_t>> notifyWindows_;
  // The account-operation window (password, e-mail change, mail request,
  // sign-up) and which answers it awaits.
  WindowId accountWindow_ = kNoWindow;
  uint32_t accountMessage_ = 0;
  bool passwordChangePending_ = false;
  bool emailChangePending_ = false;
  bool mailRequestPending_ = false;
  bool registrationMode_ = false;
  bool connectionServerDisabled_ = false;
  uintptr_t internetTest_ = 0;
  int64_t logonTime_ = 0;
  Ng::TimersV2::TimerHandle fineTimer_ = Ng::TimersV2::kNoTimer;
  bool manualGatewayAllowed_ = false;
  std::string manualGateway_;
  bool switchToVtp_ = false;
  // The key container was handed to the peer-to-peer layer as the
  // connection server's cipher.
  bool serverCipherSet_ = false;
  std::vector<uint8_t> keyExchangeKey_;
  std::vector<uint8_t> logonKey_;

  // The local conference: made by Init from the calls' factory, deleted by
  // Shutdown1 through it.
  IKernelConference* conference_ = nullptr;

  // The call groups by id; ids count from 65 so none is a slot.
  std::map<int, std::unique_ptr<IKernelCallGroup>> callGroups_;
  static constexpr int kFirstCallGroupId = 65;
  int nextCallGroupId_ = kFirstCallGroupId;

  // The two request tables and their ids; the windows of the user
  // information requests by the GUID the engine issued.
  Ng::CMemDbs<Ng::CMemDbsUInt, TRequestData> requests_;
  Ng::CMemDbs<Ng::CMemDbsUInt, TRelayRequest> relayRequests_;
  uint16_t nextQueryId_ = 1;
  uint16_t relayQueryCounter_ = 1;
  struct SUserInfoWindow {
    WindowId window = kNoWindow;
    uint32_t messageId = 0;
    Ng::TimersV2::TimerHandle timer = Ng::TimersV2::kNoTimer;
  };
  std::map<std::string, SUserInfoWindow> userInfoWindows_;
  std::map<Ng::TimersV2::TimerHandle, STimed> expiries_;

  // The last heartbeat failure: when (tick), at which interval, after how
  // long online (seconds).
  uint32_t heartbeatFailureTick_ = 0;
  uint32_t heartbeatFailureInterval_ = 0;
  int64_t heartbeatFailureOnline_ = 0;
};

}  // namespace Zorv::Engine
