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
#include <memory>
#include <string>
#include <vector>

#include "engine/ConnectionStates.h"
#include "engine/ContactStore.h"
#include "engine/HistoryList.h"
#include "engine/KernelServices.h"
#include "engine/MostUsedContacts.h"
#include "p2p/session/FacadeBridge.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/InternetTest.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "vtp/facade/Vtp.h"
#include "vtp/sessions/ConnectionServerSession.h"

namespace Zorv::Engine {

class IKernelMainWindow;

// The call a message belongs to, as Send reads it (the calls implement it).
class IKernelCall {
 public:
  // 1 PSTNIn, 2 PSTNOut, 3 P2PIn, 4 P2POut, 31 PSTNOutPlugin, ...
  virtual uint32_t GetCallType() = 0;
  // 1 Client, 2 PSTN, 3 Sip Client, ...
  virtual uint32_t GetOtherPartyType() = 0;
  // The call's slot.
  virtual int GetId() = 0;
  virtual uint16_t GetCountry() = 0;
  // The call's own signalling sequence number (starting at 1); the caller
  // takes the current value and the call advances it.
  virtual uint32_t TakeSequenceNumber() = 0;

 protected:
  ~IKernelCall() = default;
};

// Why the user or the program logged off.
struct SLogoffReason {
  uint32_t code = 0;
  std::string text;
};

class CKernel final : public Ng::IInternetTest,
                      public ::IWebConfig,
                      public Vtp::IVtp,
                      public Vtp::ConnectionServerSession::IConnectionServerSession,
                      public Ng::TimersV2::ITimers,
                      public IKernelP2PEvents,
                      public IHistoryListHost {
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
  static constexpr const char* kKeyContainerName = "P2P Calvanet";
  static constexpr uint32_t kProvRsaFull = 1;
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
  // The entry of every signalling message from the connection server (slot
  // -1) and the peers: the dispatch of server messages plugs in here.
  // `checkKind`: 2 for the peer-to-peer interface, 0 for the VTP session.
  void HandleSignalingMessage(int slot, const uint8_t* bytes, uint32_t length, uint32_t checkKind);

  // ---- UI codes ----
  bool SendUIMessage(uint32_t code);
  bool SendUIMessage(uint32_t code, int64_t value);
  bool SendUIMessage(uint32_t code, const CVoipSignalingMessageV2* message);
  bool SendUIMessage(uint32_t code, const std::string& text);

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
  // IHistoryListHost: the logged-on user's name.
  std::string GetUsername() override;
  std::string GetOwnDisplayName();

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
  void CancelSession();
  bool IsVtp();
  void NoteHeartbeatFailure();
  void ReportHeartbeatFailure();
  void SetInitialHeartbeatIntervalAndStartDetection(const CVoipSignalingMessageV2* reply);
  void NotifyRegisteringWindow(const CVoipSignalingMessageV2* reply);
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
  bool PostUi(uint32_t code, int64_t value, std::unique_ptr<INotificationPayload> payload);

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
  std::vector<std::pair<WindowId, uint32_t>> notifyWindows_;
  WindowId registerWindow_ = kNoWindow;
  uint32_t registerMessage_ = 0;
  bool registrationMode_ = false;
  bool connectionServerDisabled_ = false;
  uintptr_t internetTest_ = 0;
  int64_t logonTime_ = 0;
  Ng::TimersV2::TimerHandle fineTimer_ = Ng::TimersV2::kNoTimer;
  bool manualGatewayAllowed_ = false;
  std::string manualGateway_;
  bool switchToVtp_ = false;

  // The last heartbeat failure: when (tick), at which interval, after how
  // long online (seconds).
  uint32_t heartbeatFailureTick_ = 0;
  uint32_t heartbeatFailureInterval_ = 0;
  int64_t heartbeatFailureOnline_ = 0;
};

}  // namespace Zorv::Engine
