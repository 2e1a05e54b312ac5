/*
 * Drives a proxy link through its life by answering events in the current state, each handler
 * acting through the owner's smm_ calls. A proxy of the list is probed with echoes and then asked
 * over a PAS session, an emergency proxy is used just to get a PAS answer before selection
 * resumes, and an enforced proxy goes to PAS without a probe. The states share the owner's context
 * proxy, its timers and its PAS session, so a handler that leaves a state stops what that state
 * had running. An orderly close sets a closing state first and then calls smm_DisconnectFromProxy;
 * the later Disconnected event decides there between idle and another proxy. Where
 * smm_CancelProxyConnection is used instead, the handler moves on without waiting for that event.
 */
#include "vtp/ConnectionControlStates.h"

#include <cstdio>

#include "vtp/ProxyStatistics.h"
#include "vtp/VtpTrace.h"

namespace Vtp::statemachine {
namespace {

// Short names for the process-wide statistics and trace objects; the references are fetched anew
// at each use.
CProxyStatistics& Stats() { return CProxyStatistics::GetInstance(); }
CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

// The first two are reasons given to smm_DisconnectFromProxy; the timeout text goes to the
// transport above through smm_NotifyProxyConnectError.
constexpr const char* kCancelRequested = "Cancel requested";
constexpr const char* kShuttingDown = "Proxy is shuttingdown";
constexpr const char* kPasResponseTimeout = "Pas response timeout";

// The PAS session is over without an answer: its timers stop, a session
// still open is cancelled, and the wait for the next attempt starts. It is
// the PAS session's own end that counts, not the end of every session of
// the link: another session may stay open for as long as it likes.
void WaitToRetryPas(CSslConnectionControl& owner, Sm& waitState) {
  // The old session goes before the wait begins, so the retry handlers can start a new one without
  // cancelling anything first.
  owner.smm_CancelPasSession();
  owner.smm_SetNewState(waitState);
  // Started last, so that its expiry meets the wait state, which is where SessionRetryTimerFired
  // decides between another session and giving up.
  owner.smm_StartPasSessionRetryTimer();
}

}  // namespace

// Builds the trace name from the class and event tokens, for example
// "Vtp::statemachine::Sm_Idle::Start". The object lives until the handler returns, so the calls
// made inside fall within its lifetime. Its fixed variable name allows one use per scope.
#define HANDLER(Class, Event) CVtpTraceOperation handlerTrace("Vtp::statemachine::" #Class "::" #Event)

// The owner's context proxy, as the statistics record it.
#define PROXY Owner().ProxyAddress(), Owner().ProxyServiceName()

// ---------------------------------------------------------------------------
// Idle and waiting

void Sm_Idle::Start() {
  HANDLER(Sm_Idle, Start);
  // The selection chooses the next state as well as the proxy, so handlers that end with this call
  // set no state themselves.
  SelectProxyAndSwitchState();
}

// Nothing is running in idle, so a cancel leaves no timer to stop and no link to close.
void Sm_Idle::Cancel() { HANDLER(Sm_Idle, Cancel); }

void Sm_WaitForRetry::IdleReportTimerFired(const std::string& reason) {
  HANDLER(Sm_WaitForRetry, IdleReportTimerFired);
  // Idle is set before the report, so an owner that starts again from within the notification is
  // already served by Sm_Idle. The -1 stands in place of a connector code, as the failure comes
  // from a timer here.
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(-1, reason);
}

// Drops the pending failure report together with its timer: the owner that cancels gets no connect
// error from this state.
void Sm_WaitForRetry::Cancel() {
  HANDLER(Sm_WaitForRetry, Cancel);
  Owner().smm_StopIdleReportTimer();
  Owner().smm_SetNewState(Owner().States().idle);
}

// ---------------------------------------------------------------------------
// A proxy of the list

void Sm_ProxyConnecting::Connected(const std::string&, const std::string&) {
  HANDLER(Sm_ProxyConnecting, Connected);
  // The echo test is begun before the first request is sent, so that this request belongs to the
  // new test. The first echo leaves at once and the timer paces the following ones.
  Owner().smm_BeginEchoTest();
  Owner().smm_StartEchoTimer();
  Owner().smm_SendEchoRequest();
  Owner().smm_SetNewState(Owner().States().proxyProbing);
}

void Sm_ProxyConnecting::ConnectError(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyConnecting, ConnectError);
  // PROXY reads the owner's context proxy at the moment of the report, so the failure is recorded
  // before the selection below, which may put another proxy there.
  Stats().ReportConnectionFailed(PROXY, reason, code);
  // The failed attempt is given up before the next proxy is chosen, so that two attempts do not
  // overlap.
  Owner().smm_CancelProxyConnection();
  SelectProxyAndSwitchState();
}

// The connector reports a link that ends before it is up as a connect
// error; an end reported otherwise is taken the same way.
void Sm_ProxyConnecting::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyConnecting, Disconnected);
  Stats().ReportConnectionFailed(PROXY, reason, code);
  Owner().smm_CancelProxyConnection();
  SelectProxyAndSwitchState();
}

// Ends the attempt without waiting for a Disconnected event: the connection is cancelled, the
// client's cancel is recorded under this state's name, and idle follows directly. No notification
// is made from here.
void Sm_ProxyConnecting::Cancel() {
  HANDLER(Sm_ProxyConnecting, Cancel);
  Owner().smm_StopEchoTimer();
  Owner().smm_CancelProxyConnection();
  Stats().ReportDisconnectedByClient(PROXY, Name());
  Owner().smm_ResetProxySelectCounter();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_ProxyProbing::EchoResponse(const uint8_t* bytes, uint32_t length) {
  HANDLER(Sm_ProxyProbing, EchoResponse);
  // The verdict waits for the answer to the last echo. Answers to earlier ones leave the state and
  // the timers as they are.
  if (!Owner().smm_IsLastEchoResponse(bytes, length)) return;
  // Stopping this one timer is enough: the handler that sends the last echo starts it in place of
  // the echo timer.
  Owner().smm_StopLastPacketOutEchoTimer();
  if (Owner().smm_EchoResponseWithinLimit()) {
    // The proxy is reported usable on the strength of the probe alone, before PAS has answered;
    // the report of a finished connection comes later, from the PAS states.
    Owner().smm_NotifyProxyUsable();
    Owner().smm_StartPasSession();
    Owner().smm_SetNewState(Owner().States().proxyPasConnecting);
    return;
  }
  // Both ways close the link but end differently. After a total echo failure the stopping state
  // goes to idle and reports the failed probe; otherwise proxyDisconnecting goes on to select
  // another proxy.
  if (Owner().smm_IsVtpEchoTotalFailure()) {
    Trace().Trace("Probing failed. Stopping VTP.");
    Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  } else {
    Owner().smm_SetNewState(Owner().States().proxyDisconnecting);
  }
  // Called after the closing state is set. In the probing state, the resulting Disconnected would
  // be recorded as a link lost while probing and would start a selection even after a total
  // failure.
  Owner().smm_DisconnectFromProxy("Proxy probe failed");
}

void Sm_ProxyProbing::EchoTimerFired() {
  HANDLER(Sm_ProxyProbing, EchoTimerFired);
  // Sends first and compares afterwards, so the count already includes this echo. With
  // NumberOfProbes() at 3 and probesSent counting the sends, Connected sends the first; the first
  // expiry sends the second and 2 < 3 restarts the timer; the next expiry sends the third, 3 < 3
  // fails, and the wait for the last answer begins.
  Owner().smm_SendEchoRequest();
  if (Owner().Context().probesSent < Owner().NumberOfProbes()) {
    Owner().smm_StartEchoTimer();
  } else {
    Owner().smm_StartLastPacketOutEchoTimer();
  }
}

// The last echo stayed unanswered. This counts against the current proxy: the link closes through
// proxyDisconnecting, whose Disconnected handler selects again.
void Sm_ProxyProbing::LastPacketOutEchoTimerFired() {
  HANDLER(Sm_ProxyProbing, LastPacketOutEchoTimerFired);
  Owner().smm_SetNewState(Owner().States().proxyDisconnecting);
  Owner().smm_DisconnectFromProxy("Proxy probe response timeout");
}

void Sm_ProxyProbing::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_ProxyProbing, Disconnected);
  // Recorded with the number and size of the probes, so the statistics can tell a link lost under
  // probing from one that was refused.
  Stats().ReportDisconnectedWhileProbing(PROXY, Owner().NumberOfProbes(), Owner().ProbePayloadBytes(), code);
  // Which timer is running depends on how far the probe had come, so both are stopped; a late
  // expiry would otherwise reach the state chosen below.
  Owner().smm_StopLastPacketOutEchoTimer();
  Owner().smm_StopEchoTimer();
  SelectProxyAndSwitchState();
}

void Sm_ProxyProbing::ShutdownReqFromProxy() {
  HANDLER(Sm_ProxyProbing, ShutdownReqFromProxy);
  Owner().smm_StopEchoTimer();
  Owner().smm_StopLastPacketOutEchoTimer();
  // The request rules out this proxy, not the search: once the link is down, proxyDisconnecting
  // selects another.
  Owner().smm_SetNewState(Owner().States().proxyDisconnecting);
  Owner().smm_DisconnectFromProxy(kShuttingDown);
}

void Sm_ProxyProbing::Cancel() {
  HANDLER(Sm_ProxyProbing, Cancel);
  Owner().smm_StopEchoTimer();
  Owner().smm_StopLastPacketOutEchoTimer();
  // Unlike a shutdown request, a cancel must end the search, so the close goes through the
  // stopping state, which leads to idle and reports to the owner instead of selecting again.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_ProxyPasConnecting::PasConnected() {
  HANDLER(Sm_ProxyPasConnecting, PasConnected);
  // The state changes before the request is sent, so an answer that arrives during the send finds
  // the state that handles PasResponse and PasReject.
  Owner().smm_SetNewState(Owner().States().proxyWaitingOnPas);
  Owner().smm_SendPasRequest();
}

// A PAS session that cannot be opened does not condemn the proxy: the link stays up and just the
// session is tried again. A refusal, an ended session and the end of the link's last session are
// treated alike.
void Sm_ProxyPasConnecting::PasConnectError(const std::string&) {
  HANDLER(Sm_ProxyPasConnecting, PasConnectError);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyPasConnecting::PasConnectRefused() {
  HANDLER(Sm_ProxyPasConnecting, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyPasConnecting::PasSessionEnded() {
  HANDLER(Sm_ProxyPasConnecting, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

// Reached only with no PAS session open (an open one's end comes first and
// moves to the retry wait): the search goes on as from there.
void Sm_ProxyPasConnecting::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_ProxyPasConnecting, Disconnected);
  // The PAS session depended on the link that is now gone, so it is cleared before the selection
  // may start another connection.
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_ProxyPasConnecting::ShutdownReqFromProxy() {
  HANDLER(Sm_ProxyPasConnecting, ShutdownReqFromProxy);
  // As in probing, the shutdown costs this proxy its turn, and selection follows once the link has
  // ended.
  Owner().smm_SetNewState(Owner().States().proxyDisconnecting);
  Owner().smm_DisconnectFromProxy(kShuttingDown);
}

void Sm_ProxyPasConnecting::Cancel() {
  HANDLER(Sm_ProxyPasConnecting, Cancel);
  // The end of the link is awaited in the stopping state, so the owner hears of the cancel when
  // the close has completed.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_ProxyPasConnecting::NoMoreActiveSessions() {
  HANDLER(Sm_ProxyPasConnecting, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyWaitingOnPas::PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) {
  HANDLER(Sm_ProxyWaitingOnPas, PasResponse);
  // The answer is taken in before the owner is told of the connection, so what it brought is in
  // place by then. The PAS session has then done its work and is closed, while the link itself
  // stays up as the operational one.
  Owner().smm_HandlePasResponse(message);
  Owner().smm_NotifyProxyConnect();
  Owner().smm_NotifyPreferredWan();
  Owner().smm_CancelPasSession();
  Owner().smm_SetNewState(Owner().States().proxyOperational);
}

void Sm_ProxyWaitingOnPas::PasReject(const std::string& reason) {
  HANDLER(Sm_ProxyWaitingOnPas, PasReject);
  // The reason comes from outside, so it is passed as an argument and not as the format; a percent
  // sign in it is printed as it stands.
  Trace().Trace("* Reason:%s", reason.c_str());
  // A rejection ends the whole attempt. The rejected state reports it after the link has closed
  // and selects no other proxy, unlike proxyDisconnecting.
  Owner().smm_SetNewState(Owner().States().proxyDisconnectingRejected);
  Owner().smm_DisconnectFromProxy(reason);
}

// A session lost while the answer is due is retried like one that never opened; the retry starts
// from a new session and sends the request again.
void Sm_ProxyWaitingOnPas::PasConnectError(const std::string&) {
  HANDLER(Sm_ProxyWaitingOnPas, PasConnectError);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyWaitingOnPas::PasConnectRefused() {
  HANDLER(Sm_ProxyWaitingOnPas, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyWaitingOnPas::PasSessionEnded() {
  HANDLER(Sm_ProxyWaitingOnPas, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyWaitingOnPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_ProxyWaitingOnPas, Disconnected);
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_ProxyWaitingOnPas::PasResponseTimeout() {
  HANDLER(Sm_ProxyWaitingOnPas, PasResponseTimeout);
  // Silence on an open session is not retried: the session and the link are both cancelled, the
  // owner gets a connect error with -1, and the machine returns to idle.
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Stats().ReportPasResponseTimeout(PROXY);
  Owner().smm_NotifyProxyConnectError(-1, kPasResponseTimeout);
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_ProxyWaitingOnPas::ShutdownReqFromProxy() {
  HANDLER(Sm_ProxyWaitingOnPas, ShutdownReqFromProxy);
  Owner().smm_SetNewState(Owner().States().proxyDisconnecting);
  Owner().smm_DisconnectFromProxy(kShuttingDown);
}

void Sm_ProxyWaitingOnPas::Cancel() {
  HANDLER(Sm_ProxyWaitingOnPas, Cancel);
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_ProxyWaitingOnPas::NoMoreActiveSessions() {
  HANDLER(Sm_ProxyWaitingOnPas, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().proxyWaitRetryPas);
}

void Sm_ProxyWaitRetryPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_ProxyWaitRetryPas, Disconnected);
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  // WaitToRetryPas has already cancelled the session, so the retry timer is what remains to stop.
  // Left running, it could fire in the state selected next.
  Owner().smm_StopPasSessionRetryTimer();
  SelectProxyAndSwitchState();
}

void Sm_ProxyWaitRetryPas::Cancel() {
  HANDLER(Sm_ProxyWaitRetryPas, Cancel);
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  // Stopped before the close, so that a retry cannot come due while the stopping state waits for
  // the link to end.
  Owner().smm_StopPasSessionRetryTimer();
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_ProxyWaitRetryPas::SessionRetryTimerFired() {
  HANDLER(Sm_ProxyWaitRetryPas, SessionRetryTimerFired);
  // While another try is allowed, the cycle runs from here to proxyPasConnecting and, on failure,
  // back to this state.
  if (Owner().smm_CheckRetryPasSession()) {
    Owner().smm_StartPasSession();
    Owner().smm_SetNewState(Owner().States().proxyPasConnecting);
    return;
  }
  // With the retries used up, a proxy of the list is put to use without a PAS answer: it has
  // passed its probe, so the link counts as connected. The emergency and enforced variants give
  // the link up at this point.
  Owner().smm_SetNewState(Owner().States().proxyOperational);
  Owner().smm_NotifyProxyConnect();
  Owner().smm_NotifyPreferredWan();
}

// ---------------------------------------------------------------------------
// Operational and closing

void Sm_ProxyOperational::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyOperational, Disconnected);
  // An established link that ends is reported as disconnected and nothing is selected here; a new
  // search begins with the next Start. Idle is set first, so a Start from within the notification
  // is accepted.
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyDisconnected(code, reason);
}

void Sm_ProxyOperational::ShutdownReqFromProxy() {
  HANDLER(Sm_ProxyOperational, ShutdownReqFromProxy);
  // The request is just passed up: link and state stay as they are, and it is for the owner to
  // close when it is ready.
  Owner().smm_NotifyShutdownRequested();
}

void Sm_ProxyOperational::Cancel() {
  HANDLER(Sm_ProxyOperational, Cancel);
  // The operational stopping state keeps the fact that the link had been up, so its end is
  // reported as a disconnect and not as a failed connect.
  Owner().smm_SetNewState(Owner().States().proxyStoppingOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_ProxyWaitForSessionsToClear::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyWaitForSessionsToClear, Disconnected);
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyDisconnected(code, reason);
}

void Sm_ProxyWaitForSessionsToClear::ShutdownReqFromProxy() {
  HANDLER(Sm_ProxyWaitForSessionsToClear, ShutdownReqFromProxy);
  Owner().smm_NotifyShutdownRequested();
}

void Sm_ProxyWaitForSessionsToClear::Cancel() {
  HANDLER(Sm_ProxyWaitForSessionsToClear, Cancel);
  // Going back to proxyOperational before the close lets that state handle the coming
  // Disconnected: idle, then a disconnect report with the link's own code and reason.
  Owner().smm_SetNewState(Owner().States().proxyOperational);
  Owner().smm_DisconnectFromProxy("Canceled");
}

void Sm_ProxyWaitForSessionsToClear::NoMoreActiveSessions() {
  HANDLER(Sm_ProxyWaitForSessionsToClear, NoMoreActiveSessions);
  // The last session has ended, so the postponed close can go ahead. Its end is handled by the
  // operational state, as after a cancel.
  Owner().smm_SetNewState(Owner().States().proxyOperational);
  Owner().smm_DisconnectFromProxy("Normal stop procedure");
}

void Sm_ProxyStoppingOperational::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyStoppingOperational, Disconnected);
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyDisconnected(code, reason);
}

void Sm_ProxyStoppingNotOperational::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyStoppingNotOperational, Disconnected);
  // Recorded first, while PROXY still names the proxy that was closed; the notifications below may
  // lead the owner to start again.
  Stats().ReportDisconnectedByClient(PROXY, Name());
  Owner().smm_SetNewState(Owner().States().idle);
  // This state is reached both by a cancel and by a total echo failure. The same test that chose
  // it in EchoResponse picks the report here: a failed probe in the one case, a connect error with
  // the link's code in the other.
  if (Owner().smm_IsVtpEchoTotalFailure()) {
    Owner().smm_NotifyProxyProbeFailed();
  } else {
    Owner().smm_NotifyProxyConnectError(code, reason);
  }
  Owner().smm_ResetProxySelectCounter();
}

// A cancel can arrive while the enforced proxy is still connecting. The attempt may then end as a
// connect error instead of a disconnect, and it has to lead to idle as well.
void Sm_ProxyStoppingNotOperational::ConnectError(int32_t code, const std::string& reason) {
  HANDLER(Sm_ProxyStoppingNotOperational, ConnectError);
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(code, reason);
  Owner().smm_ResetProxySelectCounter();
}

// The link's code and reason are not used: the close was asked for by this side, and the cause was
// known when it was requested.
void Sm_ProxyDisconnecting::Disconnected(int32_t, const std::string&) {
  HANDLER(Sm_ProxyDisconnecting, Disconnected);
  Stats().ReportDisconnectedByClient(PROXY, Name());
  SelectProxyAndSwitchState();
}

void Sm_ProxyDisconnecting::Cancel() {
  HANDLER(Sm_ProxyDisconnecting, Cancel);
  // The close is already under way, so no second one is requested. Changing the state is enough:
  // the Disconnected to come then ends in idle with a report instead of selecting another proxy.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
}

void Sm_ProxyDisconnectingRejected::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_ProxyDisconnectingRejected, Disconnected);
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  Owner().smm_SetNewState(Owner().States().idle);
  // The owner gets a fixed code and text that name the rejection as the cause; the link's own code
  // goes to the statistics above.
  Owner().smm_NotifyProxyDisconnected(-1, "PAS rejected");
}

void Sm_ProxyDisconnectingRejected::Cancel() {
  HANDLER(Sm_ProxyDisconnectingRejected, Cancel);
  // Also waits for the close already requested, but the end is then reported as a connect error
  // with the link's code instead of as a rejection.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
}

// ---------------------------------------------------------------------------
// Emergency addresses

void Sm_EmergencyWaitForAddress::EmergencyProxyAddressAvailable(const std::string& address,
                                                                const std::string& serviceName) {
  HANDLER(Sm_EmergencyWaitForAddress, EmergencyProxyAddressAvailable);
  // Fills the third parameter of the call; nothing here reads it afterwards.
  std::string scratch;
  Owner().smm_TryConnectToProxy(address, serviceName, scratch);
  Owner().smm_SetNewState(Owner().States().emergencyConnecting);
}

void Sm_EmergencyWaitForAddress::EmergencyProxyAddressUnavailable() {
  HANDLER(Sm_EmergencyWaitForAddress, EmergencyProxyAddressUnavailable);
  // With no emergency address there is nothing left to try, so the search ends in idle and the
  // owner is told.
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(-1, "Emergency proxy address unavailable");
}

void Sm_EmergencyWaitForAddress::Cancel() {
  HANDLER(Sm_EmergencyWaitForAddress, Cancel);
  // The retriever goes first, so that no address is delivered once the machine is idle.
  Owner().smm_DeleteRetriever();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyConnecting::Connected(const std::string& address, const std::string& serviceName) {
  HANDLER(Sm_EmergencyConnecting, Connected);
  Stats().ReportConnectedEmergency(address, serviceName);
  // No echo probe is run on an emergency link: it goes straight to PAS.
  Owner().smm_StartPasSession();
  Owner().smm_SetNewState(Owner().States().emergencyPasConnecting);
}

void Sm_EmergencyConnecting::ConnectError(int32_t code, const std::string& reason) {
  HANDLER(Sm_EmergencyConnecting, ConnectError);
  // Recorded under the emergency address before the selection, which may change the context proxy.
  Stats().ReportConnectionFailed(PROXY, reason, code);
  SelectProxyAndSwitchState();
}

void Sm_EmergencyConnecting::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_EmergencyConnecting, Disconnected);
  Stats().ReportConnectionFailed(PROXY, reason, code);
  SelectProxyAndSwitchState();
}

void Sm_EmergencyConnecting::Cancel() {
  HANDLER(Sm_EmergencyConnecting, Cancel);
  // The attempt has not come up, so it is cancelled outright and idle follows without a closing
  // state.
  Owner().smm_CancelProxyConnection();
  Stats().ReportDisconnectedByClient(PROXY, Name());
  Owner().smm_ResetProxySelectCounter();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyPasConnecting::PasConnected() {
  HANDLER(Sm_EmergencyPasConnecting, PasConnected);
  // Set before the send for the same reason as with a proxy of the list: the answer must meet the
  // waiting state.
  Owner().smm_SetNewState(Owner().States().emergencyWaitingOnPas);
  Owner().smm_SendPasRequest();
}

void Sm_EmergencyPasConnecting::PasConnectError(const std::string&) {
  HANDLER(Sm_EmergencyPasConnecting, PasConnectError);
  // The emergency link is kept and the session retried, with a wait state of its own because
  // running out of tries ends differently here.
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyPasConnecting::PasConnectRefused() {
  HANDLER(Sm_EmergencyPasConnecting, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyPasConnecting::PasSessionEnded() {
  HANDLER(Sm_EmergencyPasConnecting, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyPasConnecting::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EmergencyPasConnecting, Disconnected);
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_EmergencyPasConnecting::Cancel() {
  HANDLER(Sm_EmergencyPasConnecting, Cancel);
  // Session and link are cancelled here and idle is entered at once; the cancel of a list proxy
  // waits for the link to close instead.
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyPasConnecting::NoMoreActiveSessions() {
  HANDLER(Sm_EmergencyPasConnecting, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyWaitingOnPas::PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) {
  HANDLER(Sm_EmergencyWaitingOnPas, PasResponse);
  // The emergency link serves to fetch this answer and never becomes operational. The answer is
  // handled first, then session and link are dropped, and the selection runs after whatever the
  // answer changed. The owner is not told of a connection at this point.
  Owner().smm_HandlePasResponse(message);
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  SelectProxyAndSwitchState();
}

void Sm_EmergencyWaitingOnPas::PasReject(const std::string& reason) {
  HANDLER(Sm_EmergencyWaitingOnPas, PasReject);
  Trace().Trace("* Reason:%s", reason.c_str());
  Owner().smm_CancelProxyConnection();
  // The link is cancelled from this side, so there is no link code to record and 0 is given; the
  // owner is told with -1.
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), 0);
  Owner().smm_NotifyProxyDisconnected(-1, "PAS has rejected");
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyWaitingOnPas::PasConnectError(const std::string&) {
  HANDLER(Sm_EmergencyWaitingOnPas, PasConnectError);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyWaitingOnPas::PasConnectRefused() {
  HANDLER(Sm_EmergencyWaitingOnPas, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyWaitingOnPas::PasSessionEnded() {
  HANDLER(Sm_EmergencyWaitingOnPas, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyWaitingOnPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EmergencyWaitingOnPas, Disconnected);
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_EmergencyWaitingOnPas::Cancel() {
  HANDLER(Sm_EmergencyWaitingOnPas, Cancel);
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyWaitingOnPas::PasResponseTimeout() {
  HANDLER(Sm_EmergencyWaitingOnPas, PasResponseTimeout);
  // Like the list variant, a missing answer ends the attempt instead of leading to a retry or to
  // another selection.
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Stats().ReportPasResponseTimeout(PROXY);
  Owner().smm_NotifyProxyConnectError(-1, kPasResponseTimeout);
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyWaitingOnPas::NoMoreActiveSessions() {
  HANDLER(Sm_EmergencyWaitingOnPas, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().emergencyWaitRetryPas);
}

void Sm_EmergencyWaitRetryPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EmergencyWaitRetryPas, Disconnected);
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  // The timer must not outlive this state; the PAS session was already cancelled on the way in.
  Owner().smm_StopPasSessionRetryTimer();
  SelectProxyAndSwitchState();
}

void Sm_EmergencyWaitRetryPas::Cancel() {
  HANDLER(Sm_EmergencyWaitRetryPas, Cancel);
  Owner().smm_StopPasSessionRetryTimer();
  Owner().smm_CancelProxyConnection();
  Stats().ReportDisconnectedByClient(PROXY, Name());
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EmergencyWaitRetryPas::SessionRetryTimerFired() {
  HANDLER(Sm_EmergencyWaitRetryPas, SessionRetryTimerFired);
  if (Owner().smm_CheckRetryPasSession()) {
    Owner().smm_StartPasSession();
    Owner().smm_SetNewState(Owner().States().emergencyPasConnecting);
    return;
  }
  // Without an answer an emergency link has no further use, so when no retry is left it is dropped
  // and selection continues.
  Owner().smm_CancelProxyConnection();
  SelectProxyAndSwitchState();
}

// ---------------------------------------------------------------------------
// The enforced proxy

namespace {

// Wraps the connector's code and text for the owner: code 5 with "refused" gives "Could not
// connect to the specified enforced proxy [reason 5:refused]". The result holds at most 511
// characters; snprintf cuts a longer reason, and the closing bracket with it, but still terminates
// the text.
std::string EnforcedFailure(int32_t code, const std::string& reason) {
  char text[512];
  std::snprintf(text, sizeof text, "Could not connect to the specified enforced proxy [reason %d:%s]", code,
                reason.c_str());
  return text;
}

}  // namespace

void Sm_EnforcedConnecting::Connected(const std::string& address, const std::string& serviceName) {
  HANDLER(Sm_EnforcedConnecting, Connected);
  Stats().ReportConnectedEnforced(address, serviceName);
  // An enforced proxy is not probed either; PAS is asked as soon as the link is up.
  Owner().smm_StartPasSession();
  Owner().smm_SetNewState(Owner().States().enforcedPasConnecting);
}

void Sm_EnforcedConnecting::ConnectError(int32_t code, const std::string& reason) {
  HANDLER(Sm_EnforcedConnecting, ConnectError);
  Stats().ReportConnectionFailed(PROXY, reason, code);
  // No other proxy is selected when the enforced one cannot be connected. The attempt ends in
  // idle, and the owner gets the code both as a number and within the text.
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(code, EnforcedFailure(code, reason));
}

void Sm_EnforcedConnecting::Disconnected(int32_t code, const std::string& reason) {
  HANDLER(Sm_EnforcedConnecting, Disconnected);
  Stats().ReportConnectionFailed(PROXY, reason, code);
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(code, EnforcedFailure(code, reason));
}

void Sm_EnforcedConnecting::Cancel() {
  HANDLER(Sm_EnforcedConnecting, Cancel);
  // The stopping state handles ConnectError as well as Disconnected, so the cancel completes
  // whichever way the unfinished attempt ends.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_EnforcedPasConnecting::PasConnected() {
  HANDLER(Sm_EnforcedPasConnecting, PasConnected);
  // The waiting state is in place before the request leaves, so a quick answer is not met by the
  // connecting state.
  Owner().smm_SetNewState(Owner().States().enforcedWaitingOnPas);
  Owner().smm_SendPasRequest();
}

void Sm_EnforcedPasConnecting::PasConnectError(const std::string&) {
  HANDLER(Sm_EnforcedPasConnecting, PasConnectError);
  // A failed session leaves the enforced link up and is retried after the wait, as for the other
  // kinds of proxy.
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedPasConnecting::PasConnectRefused() {
  HANDLER(Sm_EnforcedPasConnecting, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedPasConnecting::PasSessionEnded() {
  HANDLER(Sm_EnforcedPasConnecting, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedPasConnecting::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EnforcedPasConnecting, Disconnected);
  // The session is cleared together with the lost link, and the loss is recorded before the
  // selection decides what comes next.
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_EnforcedPasConnecting::Cancel() {
  HANDLER(Sm_EnforcedPasConnecting, Cancel);
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_EnforcedPasConnecting::NoMoreActiveSessions() {
  HANDLER(Sm_EnforcedPasConnecting, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedWaitingOnPas::PasResponse(Zorv::Ng::Connections::Vtp::CPASClientMessage& message) {
  HANDLER(Sm_EnforcedWaitingOnPas, PasResponse);
  Owner().smm_HandlePasResponse(message);
  // With no probe before it, this is the first point at which an enforced proxy is reported
  // usable; a list proxy gets that report when its probe succeeds.
  Owner().smm_NotifyProxyUsable();
  Owner().smm_NotifyProxyConnect();
  Owner().smm_CancelPasSession();
  Owner().smm_SetNewState(Owner().States().proxyOperational);
}

void Sm_EnforcedWaitingOnPas::PasReject(const std::string& reason) {
  HANDLER(Sm_EnforcedWaitingOnPas, PasReject);
  Trace().Trace("* Reason:%s", reason.c_str());
  Owner().smm_CancelProxyConnection();
  // There is no link code for a rejection, so -1 goes to the statistics and to the owner, who also
  // receives the PAS reason itself.
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), -1);
  Owner().smm_NotifyProxyConnectError(-1, reason);
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EnforcedWaitingOnPas::PasConnectError(const std::string&) {
  HANDLER(Sm_EnforcedWaitingOnPas, PasConnectError);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedWaitingOnPas::PasConnectRefused() {
  HANDLER(Sm_EnforcedWaitingOnPas, PasConnectRefused);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedWaitingOnPas::PasSessionEnded() {
  HANDLER(Sm_EnforcedWaitingOnPas, PasSessionEnded);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedWaitingOnPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EnforcedWaitingOnPas, Disconnected);
  Owner().smm_CancelPasSession();
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  SelectProxyAndSwitchState();
}

void Sm_EnforcedWaitingOnPas::ShutdownReqFromProxy() {
  HANDLER(Sm_EnforcedWaitingOnPas, ShutdownReqFromProxy);
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Owner().smm_NotifyProxyConnectError(-1, kPasResponseTimeout);
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EnforcedWaitingOnPas::Cancel() {
  HANDLER(Sm_EnforcedWaitingOnPas, Cancel);
  // Session and link are both cancelled at once, so idle needs no wait for a Disconnected, and the
  // owner is not notified.
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EnforcedWaitingOnPas::PasResponseTimeout() {
  HANDLER(Sm_EnforcedWaitingOnPas, PasResponseTimeout);
  // The timeout is final for this attempt: both are dropped, the timeout is recorded and reported,
  // and the session is not tried again.
  Owner().smm_CancelPasSession();
  Owner().smm_CancelProxyConnection();
  Stats().ReportPasResponseTimeout(PROXY);
  Owner().smm_NotifyProxyConnectError(-1, kPasResponseTimeout);
  Owner().smm_SetNewState(Owner().States().idle);
}

void Sm_EnforcedWaitingOnPas::NoMoreActiveSessions() {
  HANDLER(Sm_EnforcedWaitingOnPas, NoMoreActiveSessions);
  WaitToRetryPas(Owner(), Owner().States().enforcedWaitRetryPas);
}

void Sm_EnforcedWaitRetryPas::Disconnected(int32_t code, const std::string&) {
  HANDLER(Sm_EnforcedWaitRetryPas, Disconnected);
  Stats().ReportDisconnectedInPasSession(PROXY, Name(), code);
  // Stopped before the selection, so an expiry cannot reach a state that did not start this timer.
  Owner().smm_StopPasSessionRetryTimer();
  SelectProxyAndSwitchState();
}

void Sm_EnforcedWaitRetryPas::Cancel() {
  HANDLER(Sm_EnforcedWaitRetryPas, Cancel);
  // From the retry wait the cancel takes the orderly way: the link is closed and the stopping
  // state reports its end.
  Owner().smm_SetNewState(Owner().States().proxyStoppingNotOperational);
  Owner().smm_StopPasSessionRetryTimer();
  Owner().smm_DisconnectFromProxy(kCancelRequested);
}

void Sm_EnforcedWaitRetryPas::SessionRetryTimerFired() {
  HANDLER(Sm_EnforcedWaitRetryPas, SessionRetryTimerFired);
  // Another try goes back to enforcedPasConnecting; the owner's check sets the limit, not this
  // state.
  if (Owner().smm_CheckRetryPasSession()) {
    Owner().smm_StartPasSession();
    Owner().smm_SetNewState(Owner().States().enforcedPasConnecting);
    return;
  }
  // Out of tries, an enforced proxy is neither used without an answer nor replaced by another one.
  // The same text goes to the statistics and to the owner.
  const std::string reason = "Unable to start PAS session, maximum number of retries reached";
  Stats().ReportConnectionFailed(PROXY, reason, -1);
  Owner().smm_CancelProxyConnection();
  // Idle comes before the notification, so an owner that starts again at once meets a machine that
  // is ready for it.
  Owner().smm_SetNewState(Owner().States().idle);
  Owner().smm_NotifyProxyConnectError(-1, reason);
}

#undef PROXY
#undef HANDLER

}  // namespace Vtp::statemachine
