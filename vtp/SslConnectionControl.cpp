#include "vtp/SslConnectionControl.h"

#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

constexpr const char* kNoProxy = "No proxy operational";
constexpr const char* kAllInUse = "All sessions are in use";

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

}  // namespace

CSslConnectionControl& CSslConnectionControl::GetInstance() {
  static CSslConnectionControl instance;
  return instance;
}

CSslConnectionControl::CSslConnectionControl() = default;
CSslConnectionControl::~CSslConnectionControl() = default;

bool CSslConnectionControl::Init(const SClientIdentity& identity, const SOsAdaptors& adaptors,
                                 ISslConnectionControl* owner, ISslConnectionControlLog* log) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Init");
  identity_ = identity;
  adaptors_ = adaptors;
  owner_ = owner;
  log_ = log;
  state_ = EState::kIdle;
  protocol_.Init(this, this, adaptors.utcTime);
  return true;
}

void CSslConnectionControl::SetProxy(const std::string& address, const std::string& serviceName) {
  proxyAddress_ = address;
  proxyServiceName_ = serviceName;
}

void CSslConnectionControl::Start(const bool* keepTrying) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Start");
  if (keepTrying) keepTrying_ = *keepTrying;
  if (state_ != EState::kIdle) {
    if (log_) log_->ISslConnectionControlLog_Log("Vtp::CSslConnectionControl::Sm::Start event not handled");
    return;
  }
  Trace().Trace("* Address     = %s", proxyAddress_.c_str());
  Trace().Trace("* ServiceName = %s", proxyServiceName_.c_str());
  state_ = EState::kConnecting;
  std::string errorText;
  if (adaptors_.connector &&
      adaptors_.connector->IOs_SslConnector_Connect(proxyAddress_, kProxyPort, proxyServiceName_, 0, handle_,
                                                     errorText, this)) {
    Trace().Trace("* Connecting to [%s] Handle:%u", proxyAddress_.c_str(), handle_);
    StartConnectTimer("Connection timed out", kConnectTimeoutMs);
  } else {
    StartConnectTimer("Connection could not be started", kConnectNotStartedMs);
  }
}

void CSslConnectionControl::Cancel() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Cancel");
  switch (state_) {
    case EState::kConnecting:
      // The link is cut at once: no event of it follows, so its end is
      // reported here.
      StopConnectTimer();
      if (handle_ != 0 && adaptors_.connector) adaptors_.connector->IOs_SslConnector_Cancel(handle_);
      LinkFailed(false, -1, "Cancel requested");
      return;
    case EState::kOperational:
      state_ = EState::kStopping;
      if (adaptors_.connector) adaptors_.connector->IOs_SslConnector_Close(handle_, "Cancel requested");
      return;
    default:
      return;
  }
}

void CSslConnectionControl::Exit() {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::Exit");
  StopConnectTimer();
  protocol_.Exit();
}

bool CSslConnectionControl::RtpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                            uint8_t payloadType, int32_t frameSize, int32_t payloadSize,
                                            IVtpClientProtocolRxRtp* callback, CVtpChannel*& session,
                                            std::string& errorText) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::RtpSessionStart");
  if (state_ != EState::kOperational) {
    errorText = kNoProxy;
    return false;
  }
  if (!protocol_.Tx_UdpRtpSessionStart(handle_, context, address, port, payloadType, frameSize, payloadSize, callback,
                                       session)) {
    errorText = kAllInUse;
    return false;
  }
  return true;
}

void CSslConnectionControl::RtpSendData(CVtpChannel* session, const uint8_t* payload) {
  if (state_ == EState::kOperational) protocol_.Tx_UdpRtpSendData(session, payload);
}

bool CSslConnectionControl::TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                            IVtpClientProtocolRxVtp* callback, CVtpChannel*& session,
                                            std::string& errorText) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSessionStart");
  if (!protocol_.Tx_VtpTcpSessionStart(handle_, context, address, port, callback, session)) {
    errorText = kAllInUse;
    return false;
  }
  return true;
}

void CSslConnectionControl::TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message,
                                        bool encryption) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSendData");
  if (state_ == EState::kOperational) protocol_.Tx_VtpTcpSendData(session, message, encryption);
}

void CSslConnectionControl::TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length,
                                        bool encryption) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::TcpSendData");
  if (state_ == EState::kOperational) protocol_.Tx_VtpTcpSendData(session, bytes, length, encryption);
}

void CSslConnectionControl::CancelSession(CVtpChannel* session) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::CancelSession");
  if (state_ == EState::kOperational) protocol_.Tx_CancelSession(session);
}

// ---------------------------------------------------------------------------
// The link's events

void CSslConnectionControl::ISslConnector_Connected(uint32_t handle, uintptr_t) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_Connected");
  if (state_ != EState::kConnecting) return;
  handle_ = handle;
  protocol_.Tx_SendIdentify(handle, identity_.majorVersion, identity_.minorVersion, identity_.build,
                            identity_.description);
  StopConnectTimer();
  state_ = EState::kOperational;
  if (owner_) owner_->ISslConnectionControl_Connected(0);
  if (preferredWanSet_ && owner_) owner_->ISslConnectionControl_PreferredWan(preferredWan_);
}

void CSslConnectionControl::ISslConnector_ConnectError(uint32_t handle, uintptr_t, int32_t code,
                                                       const std::string& text) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_ConnectError");
  Trace().Trace("* Error reason:%s Handle:%u", text.c_str(), handle);
  if (state_ != EState::kConnecting) return;
  StopConnectTimer();
  LinkFailed(false, code, text);
}

void CSslConnectionControl::ISslConnector_Disconnected(uint32_t handle, uintptr_t, int32_t code,
                                                       const std::string& text) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::ISslConnector_Disconnected");
  if (handle != handle_) return;
  preferredWanSet_ = false;
  protocol_.VtpProxyConnectionLost(handle);
  LinkFailed(true, code, text);
}

void CSslConnectionControl::ISslConnector_Data(uint32_t handle, uintptr_t, const uint8_t* bytes, uint32_t length) {
  protocol_.Rx_DecodeFromProxy(handle, bytes, length);
}

void CSslConnectionControl::LinkFailed(bool connected, int32_t code, const std::string& reason) {
  handle_ = 0;
  state_ = EState::kIdle;
  if (!owner_) return;
  if (connected) {
    owner_->ISslConnectionControl_Disconnected(code, reason);
  } else {
    owner_->ISslConnectionControl_ConnectError(code, reason);
  }
}

// ---------------------------------------------------------------------------
// The protocol's reports and writes

void CSslConnectionControl::IVtpProtocolReport_Error(const std::string& text) {
  if (owner_) owner_->ISslConnectionControl_Error(text);
}

void CSslConnectionControl::IVtpProtocolReport_NewPreferredWan(int32_t preferredWan) {
  preferredWanSet_ = true;
  preferredWan_ = preferredWan;
  if (state_ == EState::kOperational && owner_) owner_->ISslConnectionControl_PreferredWan(preferredWan);
}

void CSslConnectionControl::IVtpProtocolReport_ShutdownRequested() {
  if (state_ == EState::kOperational && owner_) owner_->ISslConnectionControl_ShutdownRequested();
}

void CSslConnectionControl::IVtpProtocolReport_AllSessionsEnded() {}

void CSslConnectionControl::IVtpProtocolReport_StreamUnusable(uint32_t handle, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IVtpProtocolReport_StreamUnusable");
  Trace().Trace("* Reason:%s", reason.c_str());
  // The close is reported as the link's disconnection when it completes.
  if (handle == handle_ && adaptors_.connector) adaptors_.connector->IOs_SslConnector_Close(handle, reason);
}

void CSslConnectionControl::IVtpProtocolTx_Send(uint32_t handle, const uint8_t* bytes, uint32_t length) {
  std::string scratch;
  if (adaptors_.connector) adaptors_.connector->IOs_SslConnector_SendData(handle, bytes, length, scratch);
}

void CSslConnectionControl::StartConnectTimer(const char* reason, uint32_t timeoutMs) {
  connectTimerReason_ = reason;
  if (adaptors_.timers) adaptors_.timers->IOs_ApplicationTimers_StartTimer(ConnectTimerId(), timeoutMs, this);
}

void CSslConnectionControl::StopConnectTimer() {
  connectTimerReason_ = nullptr;
  if (adaptors_.timers) adaptors_.timers->IOs_ApplicationTimers_StopTimer(ConnectTimerId(), this);
}

void CSslConnectionControl::IApplicationTimers_TimerFired(uintptr_t id) {
  CVtpTraceOperation operation("Vtp::CSslConnectionControl::IApplicationTimers_TimerFired");
  if (id != ConnectTimerId() || !connectTimerReason_) return;
  const std::string reason = connectTimerReason_;
  connectTimerReason_ = nullptr;
  if (state_ != EState::kConnecting) return;
  if (handle_ != 0 && adaptors_.connector) adaptors_.connector->IOs_SslConnector_Cancel(handle_);
  LinkFailed(false, -1, reason);
}

}  // namespace Vtp
