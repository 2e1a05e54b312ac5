// CSslConnectionControl: gives the VTP transport one usable TLS link to a VTP
// proxy. It opens the link through the SSL connector, identifies the client
// on it, hands every byte and every loss of the link to the client protocol
// (which it owns) and passes the transport's session operations down to the
// protocol while the link is up; it reports the link's fate upward through
// ISslConnectionControl.
//
// This is the first form of connection control: it connects the one proxy
// given to SetProxy and declares the link operational as soon as the client
// has identified itself. The choice among proxies, the probing with echoes
// and the proxy-information exchange come with its full state machine,
// which keeps the operations and callbacks declared here.
//
//   CSslConnectionControl& control = CSslConnectionControl::GetInstance();
//   control.Init(identity, adaptors, &transport, &transport);
//   control.SetProxy("192.0.2.10", "proxy1");
//   control.Start(&keepTrying);        // ... ISslConnectionControl_Connected(delay)
//
// Threads: no thread and no lock of its own. Every entry (the transport's
// calls, the connector's link events, the timers) runs with the framework
// lock held; events raised from within another are handled at once.
#pragma once

#include <cstdint>
#include <string>

#include "vtp/OsAdaptors.h"
#include "vtp/VtpClientProtocol.h"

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

// The system adaptors of the VTP core, none owned.
struct SOsAdaptors {
  IOs_ApplicationTimers* timers = nullptr;
  IOs_SslConnector* connector = nullptr;
  IOs_Configuration* configuration = nullptr;
  IOs_UtcTime* utcTime = nullptr;
  IOs_Dns* dns = nullptr;
  IOs_WebRequest* webRequest = nullptr;
};

// Connection control's reports to the transport.
class ISslConnectionControl {
 public:
  virtual ~ISslConnectionControl() = default;
  // The link is operational; `delayMs` is the largest round trip measured
  // by the last probe of the link.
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
                              public IVtpClientProtocolReport,
                              public IVtpClientProtocolTx,
                              public IApplicationTimers {
 public:
  static constexpr int32_t kProxyPort = 443;
  static constexpr uint32_t kConnectTimeoutMs = 10000;
  // A connect that cannot be started reaches the caller as a connect error
  // after the current event, through this short timer.
  static constexpr uint32_t kConnectNotStartedMs = 10;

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
  virtual bool TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                               IVtpClientProtocolRxVtp* callback, CVtpChannel*& session, std::string& errorText);
  virtual void TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  virtual void TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool encryption);
  virtual void CancelSession(CVtpChannel* session);

  // The proxy the next Start connects to.
  void SetProxy(const std::string& address, const std::string& serviceName);
  bool IsOperational() const { return state_ == EState::kOperational; }
  bool GetKeepTrying() const { return keepTrying_; }
  uint32_t GetLinkHandle() const { return handle_; }
  CVtpClientProtocol& Protocol() { return protocol_; }

  // ISslConnector
  void ISslConnector_Connected(uint32_t handle, uintptr_t context) override;
  void ISslConnector_ConnectError(uint32_t handle, uintptr_t context, int32_t code, const std::string& text) override;
  void ISslConnector_Disconnected(uint32_t handle, uintptr_t context, int32_t code, const std::string& text) override;
  void ISslConnector_Data(uint32_t handle, uintptr_t context, const uint8_t* bytes, uint32_t length) override;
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

 private:
  enum class EState { kIdle, kConnecting, kOperational, kStopping };

  void StartConnectTimer(const char* reason, uint32_t timeoutMs);
  void StopConnectTimer();
  uintptr_t ConnectTimerId() const { return reinterpret_cast<uintptr_t>(&connectTimerReason_); }
  void LinkFailed(bool connected, int32_t code, const std::string& reason);

  SClientIdentity identity_;
  SOsAdaptors adaptors_;
  ISslConnectionControl* owner_ = nullptr;
  ISslConnectionControlLog* log_ = nullptr;
  CVtpClientProtocol protocol_;
  EState state_ = EState::kIdle;
  bool keepTrying_ = false;
  std::string proxyAddress_;
  std::string proxyServiceName_;
  uint32_t handle_ = 0;
  bool preferredWanSet_ = false;
  int32_t preferredWan_ = 0;
  // The reason the connect timer delivers; null while it does not run.
  const char* connectTimerReason_ = nullptr;
};

}  // namespace Vtp
