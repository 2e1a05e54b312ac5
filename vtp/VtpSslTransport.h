// CVtpSslTransport: the layer between the VTP facade and connection control.
// It owns connection control (and through it the client protocol), starts
// and cancels it, and turns connection control's reports into the few
// events the facade passes to the application: up, down, failed, a new
// preferred WAN, a stop request, a failed probe. The session requests of the
// layers above (RTP sessions, the connection-server session, TCP server
// sessions) pass through it to connection control while it is initialised.
//
//   CVtpSslTransport& transport = CVtpSslTransport::GetInstance();
//   transport.Init(&facade, identity, adaptors);   // the facade's Init
//   transport.Start(true);                          // ... IVtpSslTransport_Up(delay)
//   transport.TcpSessionStart(context, "ConnectionServer", 0, &session, ref, reason);
//   transport.Cancel();                             // ... IVtpSslTransport_Down
//
// States: Idle, Starting (connection control started, no outcome yet),
// Operational, Cancelling (waiting for the link to go), CancellingStarting
// (a Start came while cancelling: connection control is started again once
// the cancel completes, without a failure reaching the facade).
//
// Threads: no thread and no lock. Every operation is called with the
// framework lock held, and connection control reports with it held.
#pragma once

#include <cstdint>
#include <string>

#include "vtp/SslConnectionControl.h"

namespace Vtp {

// The transport's events for the facade.
class IVtpSslTransport {
 public:
  virtual ~IVtpSslTransport() = default;
  virtual void IVtpSslTransport_Up(int32_t delayMs) = 0;
  virtual void IVtpSslTransport_Down() = 0;
  virtual void IVtpSslTransport_Failed(const std::string& reason) = 0;
  virtual void IVtpSslTransport_NewPreferredWan(int32_t preferredWan) = 0;
  // (The name is spelled so.)
  virtual void IVtpSllTransport_StopRequest() = 0;
  virtual void IVtpSslTransport_ProbeFailed() = 0;
  virtual void IVtpSslTransport_Error(const std::string&) {}
};

class CVtpSslTransport final : public ISslConnectionControl, public ISslConnectionControlLog {
 public:
  enum EState : uint32_t {
    state_Idle = 0,
    state_Operational = 1,
    state_Starting = 2,
    state_Cancelling = 3,
    state_CancellingStarting = 4,
  };
  // "state_Idle", ...; "unknown" for any other value.
  static const char* StateName(uint32_t state);

  static CVtpSslTransport& GetInstance();

  // `control` nullptr: the process-wide connection control, fetched at Init
  // (tests give their own).
  explicit CVtpSslTransport(CSslConnectionControl* control = nullptr) : givenControl_(control) {}
  CVtpSslTransport(const CVtpSslTransport&) = delete;
  CVtpSslTransport& operator=(const CVtpSslTransport&) = delete;

  // Initialises connection control with the identity, the adaptors and this
  // transport; its result.
  bool Init(IVtpSslTransport* owner, const SClientIdentity& identity, const SOsAdaptors& adaptors);
  // `keepTrying`: while set, failed probe tests never end VTP.
  void Start(bool keepTrying);
  void Cancel();
  void Exit();

  bool RtpSessionStart(uintptr_t context, const std::string& address, int32_t port, uint8_t payloadType,
                       int32_t frameSize, int32_t payloadSize, IVtpClientProtocolRxRtp* callback,
                       CVtpChannel*& session, std::string& reason);
  void RtpSendData(CVtpChannel* session, const uint8_t* payload);
  bool TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                       IVtpClientProtocolRxVtp* callback, CVtpChannel*& session, std::string& reason);
  void TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool encryption);
  void TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool encryption);
  void CancelSession(CVtpChannel* session);
  // See CVtpClientProtocol::Tx_HoldAcknowledgements.
  void HoldAcknowledgements(CVtpChannel* session, bool hold);

  bool IsInitialised() const { return initialised_; }
  EState GetState() const { return state_; }

  // ISslConnectionControl
  void ISslConnectionControl_Connected(int32_t delayMs) override;
  void ISslConnectionControl_ConnectError(int32_t code, const std::string& reason) override;
  void ISslConnectionControl_Disconnected(int32_t code, const std::string& reason) override;
  void ISslConnectionControl_PreferredWan(int32_t preferredWan) override;
  void ISslConnectionControl_ShutdownRequested() override;
  void ISslConnectionControl_ProbeFailed() override;
  void ISslConnectionControl_Error(const std::string& text) override;

 private:
  void ChangeState(EState state);
  void TraceState();
  // ConnectError and Disconnected are handled alike but for Operational.
  void LinkEnded(const std::string& reason, bool disconnected);

  CSslConnectionControl* const givenControl_;
  bool initialised_ = false;
  CSslConnectionControl* control_ = nullptr;
  IVtpSslTransport* owner_ = nullptr;
  EState state_ = state_Idle;
};

}  // namespace Vtp
