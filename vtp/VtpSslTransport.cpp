/*
 * Stands between the owner and connection control and keeps one state for the link. Start and
 * Cancel move that state and pass the request down; the reports coming back are judged against it,
 * and the owner hears only of those that fit. A request made while a cancel is still running is
 * remembered in the state and carried out when the link's end is reported. Session calls are
 * passed straight through. Init has to succeed first, as the owner's calls do nothing or fail
 * without it.
 */
#include "vtp/VtpSslTransport.h"

#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

constexpr const char* kNotUp = "Transport not up";

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

}  // namespace

const char* CVtpSslTransport::StateName(uint32_t state) {
  switch (state) {
    case state_Idle:
      return "state_Idle";
    case state_Operational:
      return "state_Operational";
    case state_Starting:
      return "state_Starting";
    case state_Cancelling:
      return "state_Cancelling";
    case state_CancellingStarting:
      return "state_CancellingStarting";
    default:
      return "unknown";
  }
}

CVtpSslTransport& CVtpSslTransport::GetInstance() {
  static CVtpSslTransport instance;
  return instance;
}

// Sets the owner and the idle state before connection control is given this object to report to.
// When it returns false, the later calls are refused or ignored. A control supplied beforehand in
// givenControl_ takes the place of the shared instance.
bool CVtpSslTransport::Init(IVtpSslTransport* owner, const SClientIdentity& identity, const SOsAdaptors& adaptors) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::Init");
  owner_ = owner;
  state_ = state_Idle;
  control_ = givenControl_ ? givenControl_ : &CSslConnectionControl::GetInstance();
  initialised_ = control_->Init(identity, adaptors, this, this);
  return initialised_;
}

void CVtpSslTransport::Start(bool keepTrying) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::Start");
  if (!initialised_) {
    Trace().Trace("The VTP layer was not initialized. _myState = %s(%u)", StateName(state_), state_);
    return;
  }
  switch (state_) {
    case state_Idle:
      // The state changes before the call, so a report that arrives during it already finds
      // state_Starting.
      ChangeState(state_Starting);
      control_->Start(&keepTrying);
      return;
    // The old link is still ending, so nothing is started yet; LinkEnded does it once the end is
    // reported.
    case state_Cancelling:
      ChangeState(state_CancellingStarting);
      return;
    // Already starting, up, or waiting to restart: a repeated Start changes nothing.
    default:
      return;
  }
}

void CVtpSslTransport::Cancel() {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::Cancel");
  if (!initialised_) return;
  switch (state_) {
    case state_Operational:
    case state_Starting:
      ChangeState(state_Cancelling);
      control_->Cancel();
      return;
    // Only the remembered restart is withdrawn. Connection control was told to cancel earlier and
    // has yet to report the end, so it isn't told again.
    case state_CancellingStarting:
      ChangeState(state_Cancelling);
      return;
    default:
      return;
  }
}

void CVtpSslTransport::Exit() {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::Exit");
  if (!initialised_) return;
  // Cleared first, so that calls made from here on, even during the control's own Exit, no longer
  // reach connection control. The state keeps its last value until the next Init.
  initialised_ = false;
  control_->Exit();
}

// Tests only that Init succeeded, not that the link is operational; the rest is left to connection
// control. When refused here, reason is set and session is left as the caller passed it.
bool CVtpSslTransport::RtpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                       uint8_t payloadType, int32_t frameSize, int32_t payloadSize,
                                       IVtpClientProtocolRxRtp* callback, CVtpChannel*& session,
                                       std::string& reason) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::RtpSessionStart");
  if (!initialised_) {
    reason = kNotUp;
    return false;
  }
  return control_->RtpSessionStart(context, address, port, payloadType, frameSize, payloadSize, callback, session,
                                   reason);
}

// Without Init the payload is dropped without a report, as in the other session calls that return
// nothing.
void CVtpSslTransport::RtpSendData(CVtpChannel* session, const uint8_t* payload) {
  if (initialised_) control_->RtpSendData(session, payload);
}

bool CVtpSslTransport::TcpSessionStart(uintptr_t context, const std::string& address, int32_t port,
                                       IVtpClientProtocolRxVtp* callback, CVtpChannel*& session,
                                       std::string& reason) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::TcpSessionStart");
  if (!initialised_) {
    reason = kNotUp;
    return false;
  }
  return control_->TcpSessionStart(context, address, port, callback, session, reason);
}

void CVtpSslTransport::TcpSendData(CVtpChannel* session, Zorv::Ng::Messaging::CMessage& message, bool encryption) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::TcpSendData");
  if (initialised_) control_->TcpSendData(session, message, encryption);
}

void CVtpSslTransport::TcpSendData(CVtpChannel* session, const uint8_t* bytes, uint32_t length, bool encryption) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::TcpSendData");
  if (initialised_) control_->TcpSendData(session, bytes, length, encryption);
}

void CVtpSslTransport::CancelSession(CVtpChannel* session) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::CancelSession");
  if (initialised_) control_->CancelSession(session);
}

void CVtpSslTransport::HoldAcknowledgements(CVtpChannel* session, bool hold) {
  if (initialised_) control_->HoldAcknowledgements(session, hold);
}

// Every state change after Init goes through here, so the trace shows the full sequence of old and
// new states.
void CVtpSslTransport::ChangeState(EState state) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ChangeState");
  Trace().Trace("* old state = %s(%u)", StateName(state_), state_);
  Trace().Trace("* new state = %s(%u)", StateName(state), state);
  state_ = state;
}

void CVtpSslTransport::TraceState() { Trace().Trace("* _myState = %s(%u)", StateName(state_), state_); }

// ---------------------------------------------------------------------------
// Connection control's reports: the state changes before the owner or
// connection control hears of it.

void CVtpSslTransport::ISslConnectionControl_Connected(int32_t delayMs) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_Connected");
  TraceState();
  switch (state_) {
    case state_Starting:
      ChangeState(state_Operational);
      // Called last, so the owner may call Cancel from inside the callback and finds the link
      // operational.
      if (owner_) owner_->IVtpSslTransport_Up(delayMs);
      return;
    case state_Cancelling:
    case state_CancellingStarting:
      // The link came up after all: it must still go.
      control_->Cancel();
      return;
    default:
      return;
  }
}

void CVtpSslTransport::ISslConnectionControl_ConnectError(int32_t, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_ConnectError");
  Trace().Trace("* _myState = %s(%u) ConnectErrorReason:%s", StateName(state_), state_, reason.c_str());
  LinkEnded(reason, false);
}

void CVtpSslTransport::ISslConnectionControl_Disconnected(int32_t, const std::string& reason) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_Disconnected");
  Trace().Trace("* _myState = %s(%u) Reason:%s", StateName(state_), state_, reason.c_str());
  LinkEnded(reason, true);
}

// Common end for failed and lost links; the state decides what it means. For example Start,
// Cancel, Start leads through Starting and Cancelling to CancellingStarting, and the reported end
// then returns to Starting with a new connection attempt.
void CVtpSslTransport::LinkEnded(const std::string& reason, bool disconnected) {
  switch (state_) {
    case state_Starting:
      ChangeState(state_Idle);
      // The state is already idle here, so an owner that calls Start from this callback begins a
      // new attempt instead of being ignored.
      if (owner_) owner_->IVtpSslTransport_Failed(reason);
      return;
    case state_Operational:
      // A connect error while operational does not fit the state.
      if (!disconnected) return;
      ChangeState(state_Idle);
      if (owner_) owner_->IVtpSslTransport_Down();
      return;
    // The owner asked for this end, so neither Failed nor Down is reported to it.
    case state_Cancelling:
      ChangeState(state_Idle);
      return;
    case state_CancellingStarting:
      // Started again without a flag: connection control keeps the one the
      // last Start gave it.
      ChangeState(state_Starting);
      control_->Start(nullptr);
      return;
    default:
      return;
  }
}

void CVtpSslTransport::ISslConnectionControl_PreferredWan(int32_t preferredWan) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_PreferredWan");
  TraceState();
  // Passed on only while the link is up; in other states the new value is traced as an event but
  // not kept for later.
  if (state_ == state_Operational && owner_) owner_->IVtpSslTransport_NewPreferredWan(preferredWan);
}

void CVtpSslTransport::ISslConnectionControl_ShutdownRequested() {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_ShutdownRequested");
  TraceState();
  if (state_ == state_Operational && owner_) owner_->IVtpSllTransport_StopRequest();
}

void CVtpSslTransport::ISslConnectionControl_ProbeFailed() {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_ProbeFailed");
  TraceState();
  // A probe result matters only during an attempt to connect. The state stays Starting, since the
  // attempt ends with a report of its own.
  if (state_ == state_Starting && owner_) owner_->IVtpSslTransport_ProbeFailed();
}

void CVtpSslTransport::ISslConnectionControl_Error(const std::string& text) {
  CVtpTraceOperation operation("Vtp::CVtpSslTransport::ISslConnectionControl_Error");
  // Unlike the other reports, errors go to the owner in every state and leave the state unchanged.
  if (owner_) owner_->IVtpSslTransport_Error(text);
}

}  // namespace Vtp
