// The 22 states of connection control (SslConnectionControl.h). Each state
// overrides the events it handles; every other event falls to the base Sm,
// which logs it. A handler runs connection control's smm_ actions in a
// fixed order and switches the state with smm_SetNewState; reports upward
// may call back into connection control before the handler ends, and such
// a call meets the state current at that moment.
#pragma once

#include "vtp/SslConnectionControl.h"

namespace Vtp::statemachine {

using Sm = CSslConnectionControl::Sm;

// The constructor's name comes from Class, so it must be exactly the enclosing class or the code
// doesn't compile. Name is a separate text handed to the base and need not equal the class name:
// Sm_Idle passes "Idle", Sm_ProxyProbing passes its full class name. The macro leaves the access
// at public, which is why the overrides after it need no label of their own.
#define ZORV_VTP_STATE(Class, Name) \
 public:                            \
  explicit Class(CSslConnectionControl* owner) : Sm(Name, owner) {}

// The only state that overrides Start, so a Start that arrives in any other state ends in the
// base's log and begins nothing.
class Sm_Idle final : public Sm {
  ZORV_VTP_STATE(Sm_Idle, "Idle")
  void Start() override;
  void Cancel() override;
};

// Only the idle report timer and Cancel are handled here. Link and PAS events that arrive late,
// after the attempt they belong to, fall to the base.
class Sm_WaitForRetry final : public Sm {
  ZORV_VTP_STATE(Sm_WaitForRetry, "WaitForRetry")
  void IdleReportTimerFired(const std::string& reason) override;
  void Cancel() override;
};

// A failed attempt can show up as ConnectError or as Disconnected, so both are handled. No PAS
// event is expected yet and none is overridden.
class Sm_ProxyConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyConnecting, "ProxyConnecting")
  void Connected(const std::string& address, const std::string& serviceName) override;
  void ConnectError(int32_t code, const std::string& reason) override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void Cancel() override;
};

// The only state that handles the echo events. The answer and both timers end up here, so an echo
// timer that still fires after this state was left is merely logged by the base.
class Sm_ProxyProbing final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyProbing, "Sm_ProxyProbing")
  void EchoResponse(const uint8_t* bytes, uint32_t length) override;
  void EchoTimerFired() override;
  void LastPacketOutEchoTimerFired() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override;
  void Cancel() override;
};

// PasConnected is handled but PasResponse is not: an answer counts only once the state has moved
// on to one that waits for it. The ways a PAS session can fail have separate handlers beside those
// for losing the link itself.
class Sm_ProxyPasConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyPasConnecting, "Sm_ProxyPasConnecting")
  void PasConnected() override;
  // The PAS session is over (failed, refused, ended, timed out): the retry
  // wait starts at once, whatever other sessions the link carries.
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override;
  void Cancel() override;
  // Has a real handler here, while the retry wait ignores the same event. The end of a PAS session
  // may be followed by this one, and the state current by then decides which of the two runs.
  void NoMoreActiveSessions() override;
};

// PasConnected is no longer handled, while the answer, the reject and the response timeout now
// are. PasConnectError and PasConnectRefused stay covered, so a session that fails late still has
// a handler instead of only a log entry.
class Sm_ProxyWaitingOnPas final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyWaitingOnPas, "Sm_ProxyWaitingOnPas")
  void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) override;
  void PasReject(const std::string& reason) override;
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void PasResponseTimeout() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override;
  void Cancel() override;
  void NoMoreActiveSessions() override;
};

// The wait can be acted on by the retry timer, by the loss of the link or by Cancel.
// PasSessionEnded is not overridden, so a repeated one reaches the base.
class Sm_ProxyWaitRetryPas final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyWaitRetryPas, "Sm_ProxyWaitRetryPas")
  void Disconnected(int32_t code, const std::string& reason) override;
  // The empty body swallows the request without the base's log entry and without a state change,
  // so the wait goes on until one of the working handlers runs.
  void ShutdownReqFromProxy() override {}
  // The end of the PAS session started the wait already.
  void NoMoreActiveSessions() override {}
  void Cancel() override;
  void SessionRetryTimerFired() override;
};

// PAS events are not overridden, as the exchange belongs to the states before this one.
class Sm_ProxyOperational final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyOperational, "Sm_ProxyOperational")
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override;
  void Cancel() override;
  // Running out of sessions is normal here and must not end the state. Without the empty override
  // the base would log each occurrence.
  void NoMoreActiveSessions() override {}
};

// Overrides the same four events as Sm_ProxyOperational, but here NoMoreActiveSessions does real
// work: it is the event this state waits for.
class Sm_ProxyWaitForSessionsToClear final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyWaitForSessionsToClear, "Sm_ProxyWaitForSessionsToClear")
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override;
  void Cancel() override;
  void NoMoreActiveSessions() override;
};

// Only Disconnected does any work. This state and Sm_ProxyStoppingNotOperational are the only ones
// without a Cancel override, so a Cancel while stopping goes to the base.
class Sm_ProxyStoppingOperational final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyStoppingOperational, "Sm_ProxyStoppingOperational")
  void Disconnected(int32_t code, const std::string& reason) override;
  // A PAS answer may still be under way when the stop begins. It is dropped, as are the session
  // events below, so that none of them changes the state before Disconnected arrives.
  void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage&) override {}
  void PasSessionEnded() override {}
  void NoMoreActiveSessions() override {}
};

// Differs from Sm_ProxyStoppingOperational by also handling ConnectError, since a stop from here
// may meet a connect attempt that has not finished.
class Sm_ProxyStoppingNotOperational final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyStoppingNotOperational, "Sm_ProxyStoppingNotOperational")
  void Disconnected(int32_t code, const std::string& reason) override;
  void ConnectError(int32_t code, const std::string& reason) override;
  void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage&) override {}
  void PasSessionEnded() override {}
  void NoMoreActiveSessions() override {}
};

// Waits for Disconnected. The session events that come with closing are dropped, but PasResponse
// is not overridden as it is in the stopping states, so a late answer is logged by the base.
class Sm_ProxyDisconnecting final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyDisconnecting, "ProxyDisconnecting")
  void Disconnected(int32_t code, const std::string& reason) override;
  void Cancel() override;
  void PasSessionEnded() override {}
  void NoMoreActiveSessions() override {}
};

// Overrides the same events as Sm_ProxyDisconnecting. Being a class of its own lets its
// Disconnected and Cancel handlers differ, with the current state itself recording which case
// applies.
class Sm_ProxyDisconnectingRejected final : public Sm {
  ZORV_VTP_STATE(Sm_ProxyDisconnectingRejected, "Sm_ProxyDisconnectingRejected")
  void Disconnected(int32_t code, const std::string& reason) override;
  void Cancel() override;
  void PasSessionEnded() override {}
  void NoMoreActiveSessions() override {}
};

// The only state that takes the emergency address events. An address found after this state was
// left therefore goes to the base and starts no connect. Disconnected is not overridden.
class Sm_EmergencyWaitForAddress final : public Sm {
  ZORV_VTP_STATE(Sm_EmergencyWaitForAddress, "Sm_EmergencyWaitForAddress")
  void EmergencyProxyAddressAvailable(const std::string& address, const std::string& serviceName) override;
  void EmergencyProxyAddressUnavailable() override;
  void Cancel() override;
};

// Handles the same four events as Sm_ProxyConnecting. There is no probing state for the emergency
// or enforced groups; echo events have handlers in Sm_ProxyProbing alone.
class Sm_EmergencyConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_EmergencyConnecting, "EmergencyConnecting")
  void Connected(const std::string& address, const std::string& serviceName) override;
  void ConnectError(int32_t code, const std::string& reason) override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void Cancel() override;
};

class Sm_EmergencyPasConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_EmergencyPasConnecting, "Sm_EmergencyPasConnecting")
  void PasConnected() override;
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  // Ignored in all three emergency PAS states, whereas Sm_ProxyPasConnecting and
  // Sm_ProxyWaitingOnPas have working handlers for it.
  void ShutdownReqFromProxy() override {}
  void Cancel() override;
  void NoMoreActiveSessions() override;
};

// Covers the same events as Sm_ProxyWaitingOnPas, so an event added to one of the three waiting
// states usually needs a decision in the other two.
class Sm_EmergencyWaitingOnPas final : public Sm {
  ZORV_VTP_STATE(Sm_EmergencyWaitingOnPas, "Sm_EmergencyWaitingOnPas")
  void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) override;
  void PasReject(const std::string& reason) override;
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override {}
  void Cancel() override;
  void PasResponseTimeout() override;
  void NoMoreActiveSessions() override;
};

// Overrides the same events as Sm_ProxyWaitRetryPas, with the same two left empty.
class Sm_EmergencyWaitRetryPas final : public Sm {
  ZORV_VTP_STATE(Sm_EmergencyWaitRetryPas, "Sm_EmergencyWaitRetryPas")
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override {}
  void NoMoreActiveSessions() override {}
  void Cancel() override;
  // Only the three retry wait states handle this timer, so a firing that comes after the wait was
  // left starts no new session.
  void SessionRetryTimerFired() override;
};

class Sm_EnforcedConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_EnforcedConnecting, "Sm_EnforcedConnecting")
  void Connected(const std::string& address, const std::string& serviceName) override;
  void ConnectError(int32_t code, const std::string& reason) override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void Cancel() override;
};

// Same events as Sm_EmergencyPasConnecting, again with the shutdown request dropped.
class Sm_EnforcedPasConnecting final : public Sm {
  ZORV_VTP_STATE(Sm_EnforcedPasConnecting, "Sm_EnforcedPasConnecting")
  void PasConnected() override;
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override {}
  void Cancel() override;
  void NoMoreActiveSessions() override;
};

class Sm_EnforcedWaitingOnPas final : public Sm {
  ZORV_VTP_STATE(Sm_EnforcedWaitingOnPas, "Sm_EnforcedWaitingOnPas")
  void PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) override;
  void PasReject(const std::string& reason) override;
  void PasConnectError(const std::string& reason) override;
  void PasConnectRefused() override;
  void PasSessionEnded() override;
  void Disconnected(int32_t code, const std::string& reason) override;
  // Unlike the enforced states before and after this one, the request has a working handler here.
  // Don't copy the empty body over from them.
  void ShutdownReqFromProxy() override;
  void Cancel() override;
  void PasResponseTimeout() override;
  void NoMoreActiveSessions() override;
};

class Sm_EnforcedWaitRetryPas final : public Sm {
  ZORV_VTP_STATE(Sm_EnforcedWaitRetryPas, "Sm_EnforceWaitRetryPas")
  void Disconnected(int32_t code, const std::string& reason) override;
  void ShutdownReqFromProxy() override {}
  void NoMoreActiveSessions() override {}
  void Cancel() override;
  void SessionRetryTimerFired() override;
};

#undef ZORV_VTP_STATE

}  // namespace Vtp::statemachine

namespace Vtp {

// Holds one object of each state by value, so the states live exactly as long as this struct. It
// is defined here because its members need the complete state classes; code that creates or
// destroys it must include this header.
struct CSslConnectionControl::SStates {
  // Every state gets the same owner pointer. The states have no default constructor, so a new
  // member left out of this list fails to compile. Members are built in declaration order whatever
  // the list says; keep both in the same order.
  explicit SStates(CSslConnectionControl* owner)
      : idle(owner), waitForRetry(owner), proxyConnecting(owner), proxyProbing(owner), proxyPasConnecting(owner),
        proxyWaitingOnPas(owner), proxyWaitRetryPas(owner), proxyOperational(owner),
        proxyWaitForSessionsToClear(owner), proxyStoppingOperational(owner), proxyStoppingNotOperational(owner),
        proxyDisconnecting(owner), proxyDisconnectingRejected(owner), emergencyWaitForAddress(owner),
        emergencyConnecting(owner), emergencyPasConnecting(owner), emergencyWaitingOnPas(owner),
        emergencyWaitRetryPas(owner), enforcedConnecting(owner), enforcedPasConnecting(owner),
        enforcedWaitingOnPas(owner), enforcedWaitRetryPas(owner) {}

  statemachine::Sm_Idle idle;
  statemachine::Sm_WaitForRetry waitForRetry;
  statemachine::Sm_ProxyConnecting proxyConnecting;
  statemachine::Sm_ProxyProbing proxyProbing;
  statemachine::Sm_ProxyPasConnecting proxyPasConnecting;
  statemachine::Sm_ProxyWaitingOnPas proxyWaitingOnPas;
  statemachine::Sm_ProxyWaitRetryPas proxyWaitRetryPas;
  statemachine::Sm_ProxyOperational proxyOperational;
  statemachine::Sm_ProxyWaitForSessionsToClear proxyWaitForSessionsToClear;
  statemachine::Sm_ProxyStoppingOperational proxyStoppingOperational;
  statemachine::Sm_ProxyStoppingNotOperational proxyStoppingNotOperational;
  statemachine::Sm_ProxyDisconnecting proxyDisconnecting;
  statemachine::Sm_ProxyDisconnectingRejected proxyDisconnectingRejected;
  statemachine::Sm_EmergencyWaitForAddress emergencyWaitForAddress;
  statemachine::Sm_EmergencyConnecting emergencyConnecting;
  statemachine::Sm_EmergencyPasConnecting emergencyPasConnecting;
  statemachine::Sm_EmergencyWaitingOnPas emergencyWaitingOnPas;
  statemachine::Sm_EmergencyWaitRetryPas emergencyWaitRetryPas;
  statemachine::Sm_EnforcedConnecting enforcedConnecting;
  statemachine::Sm_EnforcedPasConnecting enforcedPasConnecting;
  statemachine::Sm_EnforcedWaitingOnPas enforcedWaitingOnPas;
  statemachine::Sm_EnforcedWaitRetryPas enforcedWaitRetryPas;
};

}  // namespace Vtp
