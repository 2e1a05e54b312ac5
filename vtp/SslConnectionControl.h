// CSslConnectionControl: gives the VTP transport one usable TLS link to a VTP
// proxy and keeps it. It picks a proxy (an enforced one, the next of the
// stored list through CProxySelect, or an emergency address from the
// retrievers), opens a TLS link to it on port 443 through the SSL connector,
// identifies the client, measures a proxy of the list with a burst of echoes,
// runs the proxy-information (PAS) exchange and then declares the link
// operational. While it is, the transport's session operations pass to the
// client protocol, which this object owns. Every outcome goes upward
// through ISslConnectionControl.
//
// A state machine of 22 states drives it (ConnectionControlStates.h): each
// event is a virtual operation of the state base Sm; a state overrides the
// events it handles and the base logs every other one through
// ISslConnectionControlLog. The states combine the smm_ actions below.
//
//   CSslConnectionControl& control = CSslConnectionControl::GetInstance();
//   control.Init(identity, adaptors, &transport, &transport);
//   control.Start(&keepTrying);        // ... ISslConnectionControl_Connected(delay)
//
// Threads: no thread and no lock of its own. Every entry (the transport's
// calls, the connector's link events, the timers, the retrievers' answers)
// runs with the framework lock held; events raised from within another are
// handled at once, nested, on the state current at that moment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vtp/OsAdaptors.h"
#include "vtp/ProxySelect.h"
#include "vtp/VtpClientProtocol.h"
#include "vtp/VtpEmergencyProxyAddressRetriever.h"

namespace Zorv::Ng::Connections::Vtp {
class CPASClientMessage;
}

namespace Vtp {

// Who the client is: sent on every link (the client identification) and in
// the proxy-information request.
struct SClientIdentity {
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  int32_t build = 0;
  std::string description;
  std::string deviceModel;
  std::string deviceVersion;
  std::string applicationType;
  std::string applicationName;
  std::string applicationVersion;
  int32_t platform = 1;
};

// The system adaptors of the VTP core and the maker of emergency
// retrievers, none owned. Without `retrievers` no emergency kind has
// anything to offer.
struct SOsAdaptors {
  IOs_ApplicationTimers* timers = nullptr;
  IOs_SslConnector* connector = nullptr;
  IOs_Configuration* configuration = nullptr;
  IOs_UtcTime* utcTime = nullptr;
  IOs_Dns* dns = nullptr;
  IOs_WebRequest* webRequest = nullptr;
  AddressRetriever::IVtpEmergencyProxyAddressRetrieverFactory* retrievers = nullptr;
};

// Connection control's reports to the transport.
class ISslConnectionControl {
 public:
  virtual ~ISslConnectionControl() = default;
  // The link is operational; `delayMs` is the largest round trip measured
  // by the last probe (0 when none ran since the last reset).
  virtual void ISslConnectionControl_Connected(int32_t delayMs) = 0;
  virtual void ISslConnectionControl_ConnectError(int32_t code, const std::string& reason) = 0;
  virtual void ISslConnectionControl_Disconnected(int32_t code, const std::string& reason) = 0;
  virtual void ISslConnectionControl_PreferredWan(int32_t preferredWan) = 0;
  virtual void ISslConnectionControl_ShutdownRequested() = 0;
  virtual void ISslConnectionControl_ProbeFailed() = 0;
  virtual void ISslConnectionControl_Error(const std::string&) {}
};

// Texts of events that connection control's state does not handle.
class ISslConnectionControlLog {
 public:
  virtual ~ISslConnectionControlLog() = default;
  virtual void ISslConnectionControlLog_Log(const std::string&) {}
};

class CSslConnectionControl : public ISslConnector,
                              public IVtpClientProtocolEcho,
                              public IVtpClientProtocolRxVtp,
                              public IVtpClientProtocolReport,
                              public IVtpClientProtocolTx,
                              public IApplicationTimers,
                              public AddressRetriever::IVtpEmergencyProxyAddressRetrieverResult {
 public:
  static constexpr int32_t kProxyPort = 443;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  // Failures found while an event is handled reach the state through these
  // short timers, after the event.
  static constexpr uint32_t kConnectNotStartedMs = 10;
  static constexpr uint32_t kPasSessionFailureMs = 10;
  static constexpr uint32_t kIdleReportMs = 10;
  static constexpr uint32_t kPasResponseTimeoutMs = 5000;
  // A PAS session the proxy neither accepts nor refuses is given up after
  // this long, as one it refused.
  static constexpr uint32_t kPasConnectTimeoutMs = 10000;
  // A close that cannot be asked of the connector (no link, or one it no
  // longer knows) is reported as the link's end after this long.
  static constexpr uint32_t kLinkGoneMs = 10;
  static constexpr uint32_t kEchoIntervalMs = 20;
  static constexpr uint32_t kPasSessionRetryMs = 5000;
  static constexpr uint32_t kLastPacketOutEchoMs = 5000;
  static constexpr int32_t kMaxPasRetries = 3;
  static constexpr int32_t kProbeTableSize = 100;
  // The most echoes a probe test sends: their sequence numbers are one byte.
  static constexpr int32_t kMaxProbes = 255;

  // The state base: one virtual operation per event. The base's handling
  // logs "<event> event not handled in state <name>" and changes nothing.
  class Sm {
   public:
    Sm(const char* name, CSslConnectionControl* owner) : name_(name), owner_(owner) {}
    virtual ~Sm() = default;
    Sm(const Sm&) = delete;
    Sm& operator=(const Sm&) = delete;

    virtual void Start();
    virtual void EchoResponse(const uint8_t* bytes, uint32_t length);
    virtual void EchoTimerFired();
    virtual void LastPacketOutEchoTimerFired();
    virtual void PasResponseTimeout();
    virtual void PasConnected();
    virtual void PasConnectError(const std::string& reason);
    virtual void PasConnectRefused();
    virtual void IdleReportTimerFired(const std::string& reason);
    virtual void SessionRetryTimerFired();
    virtual void ConnectError(int32_t code, const std::string& reason);
    virtual void Connected(const std::string& address, const std::string& serviceName);
    virtual void Disconnected(int32_t code, const std::string& reason);
    virtual void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message);
    virtual void PasReject(const std::string& reason);
    virtual void PasSessionEnded();
    virtual void ShutdownReqFromProxy();
    virtual void Cancel();
    virtual void NoMoreActiveSessions();
    virtual void EmergencyProxyAddressAvailable(const std::string& address, const std::string& serviceName);
    virtual void EmergencyProxyAddressUnavailable();

    const char* Name() const { return name_; }

   protected:
    // Picks the next proxy (enforced, stored list, emergency) or the wait,
    // starts the connect and switches the state.
    void SelectProxyAndSwitchState();
    CSslConnectionControl& Owner() const { return *owner_; }

   private:
    void NotHandled(const char* event);

    const char* name_;
    CSslConnectionControl* owner_;
  };

  // The per-link context.
  struct CSmContext {
    struct SProbeEntry {
      uint32_t sendTime = 0;
      uint32_t arrivalTime = 0;
    };
    // Clears the link, the PAS session, the probe results and the table;
    // keeps the proxy, the preferred WAN value, the probe settings and the
    // round-trip sum.
    void Reset();

    uint32_t linkHandle = 0;
    std::string proxyAddress;
    std::string proxyServiceName;
    bool preferredWanSet = false;
    int32_t preferredWan = 0;
    CVtpChannel* pasSession = nullptr;
    int32_t probesSent = 0;
    int32_t pasRetries = 0;
    int32_t numberOfProbes = 50;
    int32_t probePayloadBytes = 42;
    int32_t failedProbeTests = 0;
    int32_t roundTripSum = 0;
    int32_t largestRoundTrip = 0;
    SProbeEntry probes[kProbeTableSize];
  };

  // The 22 states (ConnectionControlStates.h), one set per connection
  // control.
  struct SStates;
  SStates& States() { return *states_; }

  static CSslConnectionControl& GetInstance();

  CSslConnectionControl();
  ~CSslConnectionControl() override;
  CSslConnectionControl(const CSslConnectionControl&) = delete;
  CSslConnectionControl& operator=(const CSslConnectionControl&) = delete;

  // The operations of the transport. Virtual so that the transport's tests
  // can put a recording connection control in its place.
  virtual bool Init(const SClientIdentity& identity, const SOsAdaptors& adaptors, ISslConnectionControl* owner,
                    ISslConnectionControlLog* log);
  // `keepTrying` nullptr keeps the flag as the last Start set it.
  virtual void Start(const bool* keepTrying);
  virtual void Cancel();
  virtual void Exit();
  // "No proxy operational" unless the link is operational; "All sessions are
  // in use" when no channel is free.
  virtual bool RtpSessionStart(uintptr_t context, const std::string& address, int32_t port, uint8_t payloadType,
                               int32_t frameSize, int32_t payloadSize, IVtpClientProtocolRxRtp* callback,
                               CVtpChannel*& session, std::string& errorText);
  virtual void RtpSendData(CVtpChannel* session, const uint8_t* payload);
  // Passed to the protocol in every state that has a link up; without one
  // "No link to a proxy" (a session must belong to a link, so that its
  // owner hears when the link goes).
  virtual bool TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                               IVtpClientProtocolRxVtp* callback, CVtpChannel*& session, std::string& errorText);
  virtual void TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  virtual void TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool encryption);
  virtual void CancelSession(CVtpChannel* session);
  virtual void HoldAcknowledgements(CVtpChannel* session, bool hold);

  // For the transport, the facade and tests.
  const char* StateName() const;
  bool IsOperational() const;
  // The TLS link in use is connected (its channels can be opened).
  bool IsLinkUp() const { return linkUp_; }
  // For tests: raise an event on the current state directly; what the
  // last PAS message decoded to.
  Sm& CurrentState() { return *state_; }
  const Zorv::Ng::Connections::Vtp::CPASClientMessage& LastPasMessage() const { return *pasReceived_; }
  bool GetKeepTrying() const { return keepTrying_; }
  uint32_t GetLinkHandle() const { return context_.linkHandle; }
  const CSmContext& Context() const { return context_; }
  CVtpClientProtocol& Protocol() { return protocol_; }
  CProxySelect& ProxySelect() { return selector_; }
  int32_t EmergencyKindInUse() const { return emergencyKind_; }
  bool HasEmergencyRetriever() const { return retriever_ != nullptr; }

  // ISslConnector
  void ISslConnector_Connected(uint32_t handle, uintptr_t context) override;
  void ISslConnector_ConnectError(uint32_t handle, uintptr_t context, int32_t code, const std::string& text) override;
  void ISslConnector_Disconnected(uint32_t handle, uintptr_t context, int32_t code, const std::string& text) override;
  void ISslConnector_Data(uint32_t handle, uintptr_t context, const uint8_t* bytes, uint32_t length) override;
  // IVtpClientProtocolEcho
  void IVtpProtocolEcho_Data(uint32_t handle, const uint8_t* bytes, uint32_t length) override;
  // IVtpClientProtocolRxVtp: the PAS session
  void IVtpProtocolRxVtp_Stopped(CVtpChannel* session, uintptr_t context, int32_t code,
                                 const std::string& reason) override;
  void IVtpProtocolRxVtp_Data(CVtpChannel* session, uintptr_t context, const uint8_t* bytes,
                              uint32_t length) override;
  void IVtpProtocolRxVtp_Connected(CVtpChannel* session, uintptr_t context) override;
  void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* session, uintptr_t context, int32_t code,
                                       const std::string& reason) override;
  void IVtpProtocolRxVtp_Refused(CVtpChannel* session, uintptr_t context) override;
  void IVtpProtocolRxVtp_StopRequest(CVtpChannel* session, uintptr_t context) override;
  // IVtpClientProtocolReport
  void IVtpProtocolReport_Error(const std::string& text) override;
  void IVtpProtocolReport_NewPreferredWan(int32_t preferredWan) override;
  void IVtpProtocolReport_ShutdownRequested() override;
  void IVtpProtocolReport_AllSessionsEnded() override;
  void IVtpProtocolReport_StreamUnusable(uint32_t handle, const std::string& reason) override;
  // IVtpClientProtocolTx
  void IVtpProtocolTx_Send(uint32_t handle, const uint8_t* bytes, uint32_t length) override;
  // IApplicationTimers
  void IApplicationTimers_TimerFired(uintptr_t id) override;
  // IVtpEmergencyProxyAddressRetrieverResult
  void IVtpEmergencyProxyAddressRetrieverResultSuccess(const std::string& address,
                                                       const std::string& serviceName) override;
  void IVtpEmergencyProxyAddressRetrieverResultFailed() override;

  // ---------------------------------------------------------------------
  // The elementary actions the states combine; only the states call them.

  // The link
  void smm_TryConnectToProxy(const std::string& address, const std::string& serviceName, std::string& errorText);
  void smm_DisconnectFromProxy(const std::string& reason);
  // The link ends at once and without a final event: its channels end as a
  // lost link's do, and the bytes it left are dropped.
  void smm_CancelProxyConnection();
  void smm_SetNewState(Sm& state);
  // Reports upward
  void smm_NotifyProxyConnect();
  void smm_NotifyProxyConnectError(int32_t code, const std::string& reason);
  void smm_NotifyProxyDisconnected(int32_t code, const std::string& reason);
  void smm_NotifyPreferredWan();
  void smm_NotifyShutdownRequested();
  void smm_NotifyProxyProbeFailed();
  void smm_NotifyProxyUsable();
  void smm_ResetProxySelectCounter();
  // Timers
  void smm_StartEchoTimer();
  void smm_StopEchoTimer();
  void smm_StartIdleReportTimer(const std::string& reason);
  void smm_StopIdleReportTimer();
  void smm_StartPasSessionRetryTimer();
  void smm_StopPasSessionRetryTimer();
  void smm_StartLastPacketOutEchoTimer();
  void smm_StopLastPacketOutEchoTimer();
  // Probing
  void smm_BeginEchoTest();
  void smm_SendEchoRequest();
  bool smm_IsLastEchoResponse(const uint8_t* bytes, uint32_t length);
  bool smm_EchoResponseWithinLimit();
  bool smm_IsVtpEchoTotalFailure() const;
  // Proxy choice
  bool smm_TryFetchProxy(std::string& address, std::string& serviceName, bool& wait);
  int32_t smm_TryFetchEmergencyProxy(std::string& address, std::string& serviceName);
  void ChooseEmergencyProxyMethod();
  int32_t TryRemainingVtpEmergencyProxyAddressRetrievers(std::string& address, std::string& serviceName);
  // The retriever in use is deleted and forgotten; the kind stays.
  void smm_DeleteRetriever();
  // The PAS exchange
  void smm_StartPasSession();
  void smm_SendPasRequest();
  void smm_HandlePasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message);
  // Stops the PAS timers and cancels the PAS session if one is open.
  void smm_CancelPasSession();
  bool smm_CheckRetryPasSession();
  // The key that names this client to the service: a hash of the machine
  // identity, so that the identity itself (which also keys the stored
  // values) never leaves the machine.
  std::string UniqueKey();

  // The context's proxy, for the statistics of the states.
  const std::string& ProxyAddress() const { return context_.proxyAddress; }
  const std::string& ProxyServiceName() const { return context_.proxyServiceName; }
  int32_t NumberOfProbes() const { return context_.numberOfProbes; }
  int32_t ProbePayloadBytes() const { return context_.probePayloadBytes; }
  void Log(const std::string& text);

 private:
  // A one-shot timer of this object: its identity is the address of its
  // record; a reason is kept for the timers that deliver one.
  struct STimer {
    uint32_t timeoutMs = 0;
    std::string reason;
    bool running = false;
  };
  void StartTimer(STimer& timer, uint32_t timeoutMs, const std::string& reason = {});
  void StopTimer(STimer& timer);
  // The kept reason, cleared, so that a handler may start the timer again.
  std::string TakeReason(STimer& timer);
  static uintptr_t TimerId(const STimer& timer) { return reinterpret_cast<uintptr_t>(&timer); }
  // The channels of a link that ended without a final event, and what it
  // left in the receive buffer, go at once.
  void ReleaseLink(uint32_t handle);
  // Bounds what decoding a PAS message may build (the settings' limits).
  void LimitPasDecoding();
  // An option as an integer brought into [low, high]; `fallback` when not
  // stored.
  int32_t IntOption(const char* name, int32_t fallback, int32_t low, int32_t high);
  // A deviation factor (stored in thousandths): the "_User" option when
  // stored and not empty, else the plain one, else `fallback`.
  double FactorOption(const std::string& name, double fallback);

  CSmContext context_;
  bool keepTrying_ = false;
  SClientIdentity identity_;
  SOsAdaptors adaptors_;
  ISslConnectionControl* owner_ = nullptr;
  ISslConnectionControlLog* log_ = nullptr;
  std::unique_ptr<AddressRetriever::VtpEmergencyProxyAddressRetriever> retriever_;
  std::unique_ptr<SStates> states_;
  Sm* state_ = nullptr;
  CVtpClientProtocol protocol_;
  CProxySelect selector_;
  // The request built for each exchange and what was last received.
  std::unique_ptr<Zorv::Ng::Connections::Vtp::CPASClientMessage> pasRequest_;
  std::unique_ptr<Zorv::Ng::Connections::Vtp::CPASClientMessage> pasReceived_;
  int32_t emergencyKind_ = AddressRetriever::kEmergencyNone;
  int32_t emergencyRoundStart_ = AddressRetriever::kEmergencyNone;

  STimer connectTimer_;
  STimer pasSessionFailureTimer_;
  STimer pasResponseTimer_;
  STimer echoTimer_;
  STimer idleReportTimer_;
  STimer pasSessionRetryTimer_;
  STimer lastPacketOutEchoTimer_;
  STimer pasConnectTimer_;
  STimer linkGoneTimer_;
  bool linkUp_ = false;
};

}  // namespace Vtp
