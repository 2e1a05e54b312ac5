// Connection control's state machine with fakes behind every adaptor and
// the timers on a fake clock: each state is reached through the events that
// lead to it, then one event is raised, and the reports, the link actions
// and the new state are compared with what the transition table says.
#include "vtp/SslConnectionControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "vtp/ConnectionControlFakes.h"
#include "vtp/ConnectionControlStates.h"
#include "vtp/ProxyStatistics.h"
#include "vtp/VtpSessionMessage.h"
#include "vtp/VtpSettingsTestSupport.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
using Retriever = AddressRetriever::VtpEmergencyProxyAddressRetriever;
using EType = CPASClientMessage::CMessageType::EMessageType;
using Sm = CSslConnectionControl::Sm;

// Everything around one connection control. Three echoes per probe keep
// the tests short; the probe's own figures are tested further down.
struct CFixture {
  // The statistics singletons outlive a fixture, so they are cleared here. Without that, records
  // from an earlier row would travel in a later PAS request and upset the tests that expect
  // exactly one record.
  CFixture() {
    CProxyStatistics::GetInstance().Clear();
    CAddressRetrieverStatistics::GetInstance().Clear();
    // This is the one option a fresh fixture holds. Tests that count stored options therefore add
    // one, and the test of the default probe count has to erase it first.
    configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "3");
    // The adaptors hold plain pointers to members of this object, so a fixture has to stay where
    // it was built; a copy would still point into the original.
    adaptors.timers = &timers;
    adaptors.connector = &connector;
    adaptors.configuration = &configuration;
    adaptors.utcTime = &utc;
    adaptors.retrievers = &retrievers;
    identity.majorVersion = 3;
    identity.minorVersion = 1;
    identity.build = 722;
    identity.description = "Plovik";
    identity.deviceModel = "Desktop";
    identity.deviceVersion = "v=6.1";
    identity.applicationType = "Softphone";
    identity.applicationName = "Plovik";
    identity.applicationVersion = "3.1.722";
  }
  void StoreList(int count) {
    std::vector<SProxyAddress> list;
    for (int i = 1; i <= count; ++i) list.push_back({"10.0.0." + std::to_string(i), "svc" + std::to_string(i)});
    configuration.IOs_Configuration_SetProxyList(list);
  }
  // The same recording object is passed for both owner parameters, so whatever is reported through
  // either one lands in one log, in the order it happened.
  void Init() { control.Init(identity, adaptors, &owner, &owner); }
  // The flag is passed as a pointer to this function's own parameter, which is valid only for the
  // duration of the call. Passing false makes the second failed probe end VTP instead of moving to
  // another proxy.
  void Start(bool keepTrying = true) { control.Start(&keepTrying); }
  // The handle of the newest connect attempt. After a reconnect it changes from 1 to 2, so the
  // event helpers below speak for the new link without being told.
  uint32_t Handle() const { return connector.lastHandle; }
  void Connected() { control.ISslConnector_Connected(Handle(), 0); }
  // Sends the whole burst, then answers every echo at once, `extraMs` after
  // the last one left.
  void AnswerProbe(uint32_t extraMs) {
    // The first echo leaves as soon as the link is up, so this must be called right after
    // Connected for `first` to be its send time. With three probes at T, T+20 and T+40 and extraMs
    // 10, the answers come at T+50 and the round trips are 50, 30 and 10 ms. With extraMs 2000
    // they are 2040, 2020 and 2000, together 6060, which is over the 5000 ms total.
    const uint64_t first = timers.Now();
    // The count is read from the control, not from the option, because the control limits it to
    // its own range. The loop below relies on a running probe: in another state probesSent would
    // not grow and the loop would not end.
    const int32_t probes = control.NumberOfProbes();
    while (control.Context().probesSent < probes) timers.Advance(20);
    timers.Advance(extraMs);
    for (int32_t s = 1; s <= probes; ++s) Echo(s, static_cast<uint32_t>(first + 20 * (s - 1)));
  }
  // The payload is one sequence byte, the send time as four big-endian bytes and 37 filler bytes,
  // 42 in all, which is also the default payload size. The control takes the send time from these
  // bytes, so the caller decides the measured round trip.
  void Echo(int32_t sequence, uint32_t sentAt) {
    const Bytes payload = Concat({{uint8_t(sequence)}, Be32(sentAt), Filled(37, 0)});
    control.IVtpProtocolEcho_Data(Handle(), payload.data(), uint32_t(payload.size()));
  }
  // The PAS session has to exist already. The control opens it on entering a PasConnecting state,
  // and this reports that the proxy accepted it.
  void PasConnected() { control.IVtpProtocolRxVtp_Connected(control.Context().pasSession, 0); }
  // The named parameter is an lvalue here, so this calls the overload below and not itself. The
  // builder's methods return a reference, which is why callers wrap a temporary in std::move to
  // arrive here.
  void PasData(CPasAnswer&& answer) { PasData(answer); }
  void PasData(CPasAnswer& answer) {
    // The answer is encoded and delivered as session data, so the control's decoding runs as well.
    // Tests that hand a message straight to a state or to smm_HandlePasResponse skip that step.
    const Bytes bytes = answer.Encoded();
    control.IVtpProtocolRxVtp_Data(control.Context().pasSession, 0, bytes.data(), uint32_t(bytes.size()));
  }
  // The proxy ends the PAS session: its end, then the end of all sessions.
  void EndPas() {
    // The end arrives as a frame on channel 0 that names the PAS channel, so the protocol layer
    // releases the channel before the state hears of it. pasSession is dereferenced, so it must
    // not be null. If another session is open on the link, the second event does not follow.
    const Bytes frame = Frame(0, EndSession(control.Context().pasSession->channelNumber));
    control.ISslConnector_Data(Handle(), 0, frame.data(), uint32_t(frame.size()));
  }
  // A response with no proxies, servers or options: it completes the exchange and leaves the
  // stored configuration as it was.
  void PasResponse() { PasData(std::move(CPasAnswer().Type(EType::PasInfoResponse))); }
  // This goes through the control, which first ends the sessions of the link and then tells the
  // state. LinkGone below raises the state's event alone.
  void Disconnected() { control.ISslConnector_Disconnected(Handle(), 0, 104, "reset by peer"); }
  // Taking the lines also empties the log, so tests call this without using the result to drop
  // what the setup wrote.
  Lines Take() { return log.Take(); }
  std::string State() const { return control.StateName(); }

  // Members are built in this order. The log comes first because the fakes below keep a reference
  // to it, and the configuration comes before the timers, which are built on it.
  CEventLog log;
  CFakeConfiguration configuration;
  CFakeTimers timers{configuration};
  CFakeConnector connector{log};
  CFakeUtcTime utc{log};
  CFakeRetrieverFactory retrievers{log};
  CRecordingControlOwner owner{log};
  SOsAdaptors adaptors;
  SClientIdentity identity;
  // Declared last so that it is destroyed first, while the adaptors and the owner it points to
  // still exist.
  CSslConnectionControl control;
};

// ---------------------------------------------------------------------------
// The ways into each state

void ToProxyConnecting(CFixture& f) {
  // Three proxies, so that a failure has somewhere to go: rows that give up on the first one
  // expect a connect to svc2 with handle 2.
  f.StoreList(3);
  f.Init();
  f.Start();
}
void ToProxyProbing(CFixture& f) {
  ToProxyConnecting(f);
  // The link coming up starts the probe, and its first echo goes out at once. That is why the row
  // for the response timeout waits 40 ms for the other two echoes and then 5000 ms.
  f.Connected();
}
void ToProxyPasConnecting(CFixture& f) {
  ToProxyProbing(f);
  // The round trips of 50, 30 and 10 ms pass the limits. The largest of them, 50, is the figure in
  // the \"Up 50\" lines of the rows that become operational from here.
  f.AnswerProbe(10);
}
void ToProxyWaitingOnPas(CFixture& f) {
  ToProxyPasConnecting(f);
  f.PasConnected();
}
void ToProxyWaitRetryPas(CFixture& f) {
  ToProxyPasConnecting(f);
  // The first PAS attempt counts as used once this state is reached, which matters to the rows
  // that run the retries out.
  f.EndPas();
}
void ToProxyOperational(CFixture& f) {
  ToProxyWaitingOnPas(f);
  f.PasResponse();
}
void ToProxyWaitForSessionsToClear(CFixture& f) {
  ToProxyOperational(f);
  // The state is set by hand from ProxyOperational, with the link up and the PAS exchange
  // finished, because none of the events used in this table leads into it.
  f.control.smm_SetNewState(f.control.States().proxyWaitForSessionsToClear);
}
void ToProxyStoppingOperational(CFixture& f) {
  ToProxyOperational(f);
  // Cancelling after the link was reported up leads here, and the later end of the link is
  // reported as Disconnected. Cancelling before that, as in the next way, has the same end
  // reported as ConnectError.
  f.control.Cancel();
}
void ToProxyStoppingNotOperational(CFixture& f) {
  ToProxyProbing(f);
  f.control.Cancel();
}
void ToProxyDisconnecting(CFixture& f) {
  ToProxyProbing(f);
  // A proxy that shuts down during the probe has its link closed, and the state waits for the
  // link's end before it tries the next proxy.
  f.control.IVtpProtocolReport_ShutdownRequested();
}
void ToProxyDisconnectingRejected(CFixture& f) {
  ToProxyWaitingOnPas(f);
  // A reject is final for the list: once the link has gone the control reports it and becomes Idle
  // instead of trying svc2. The reason text is used for closing the link.
  f.PasData(std::move(CPasAnswer().Type(EType::PasReject).Reason("not you")));
}
void ToWaitForRetry(CFixture& f) {
  // No list is stored, so Start goes to the emergency search. The retrievers have no script and
  // fail at once, so the whole search is over before Start returns. The failure itself is reported
  // by a timer 10 ms later.
  f.Init();
  f.Start();
}
void ToEmergencyWaitForAddress(CFixture& f) {
  // The retriever stays in its searching state, which stops the search at the fixed address. The
  // rows then answer through the pending retriever's owner.
  f.retrievers.Script(AddressRetriever::kEmergencyFixed, {{Retriever::kSearching, "", ""}});
  f.Init();
  f.Start();
}
void ToEmergencyConnecting(CFixture& f) {
  // One scripted answer serves one search. When this address fails, the fixed retriever is started
  // again, finds nothing further and the search moves on to the other sources.
  f.retrievers.Script(AddressRetriever::kEmergencyFixed, {{Retriever::kAddressAvailable, "10.9.9.9", "em"}});
  f.Init();
  f.Start();
}
void ToEmergencyPasConnecting(CFixture& f) {
  ToEmergencyConnecting(f);
  // An emergency proxy is not probed: the link coming up leads straight to the PAS session.
  f.Connected();
}
void ToEmergencyWaitingOnPas(CFixture& f) {
  ToEmergencyPasConnecting(f);
  f.PasConnected();
}
void ToEmergencyWaitRetryPas(CFixture& f) {
  ToEmergencyPasConnecting(f);
  f.EndPas();
}
void ToEnforcedConnecting(CFixture& f) {
  // The enforced address is tried before the stored list. The list is there for the rows where an
  // established link is lost, after which the control connects to svc1.
  f.configuration.IOs_Configuration_SetEnforcedProxyAddress("10.7.7.7", "forced");
  f.StoreList(2);
  f.Init();
  f.Start();
}
void ToEnforcedPasConnecting(CFixture& f) {
  ToEnforcedConnecting(f);
  // No probe runs on the enforced path either, so there is no round trip to report and the row
  // that becomes operational expects \"Up 0\".
  f.Connected();
}
void ToEnforcedWaitingOnPas(CFixture& f) {
  ToEnforcedPasConnecting(f);
  f.PasConnected();
}
void ToEnforcedWaitRetryPas(CFixture& f) {
  ToEnforcedPasConnecting(f);
  f.EndPas();
}

// One row of the transition table. A row holds functions and expected text but no fixture, so it
// can be run on a fresh one and does not depend on the rows before it.
struct STransition {
  // Spelled exactly as StateName() returns it. Some names carry the Sm_ prefix and some do not,
  // and Sm_EnforceWaitRetryPas differs from its field enforcedWaitRetryPas, so take the text from
  // the state and not from the field.
  const char* state;  // where the row starts
  // A label for the failure trace; nothing compares it with the event that is really raised.
  const char* event;
  // Brings a new fixture into `state`. What it writes to the log is dropped before `raise` runs.
  std::function<void(CFixture&)> reach;
  // Raises the event under test. A few rows raise a whole series here, to show where repeated
  // retries end.
  std::function<void(CFixture&)> raise;
  // Equal to `state` when the event is ignored, merely logged or handled without a move.
  const char* next;
  // An empty list is a check too: it demands that the event caused no link action and no report.
  Lines reports;  // connector, retriever and transport lines, in order
};

// These short functions have the signature of STransition::raise, so a row can name them directly.
// Those that raise an event on the control take the route of the real adaptor, while the three
// further down call the current state.
void Cancel(CFixture& f) { f.control.Cancel(); }
void Disconnect(CFixture& f) { f.Disconnected(); }
void ConnectFails(CFixture& f) { f.control.ISslConnector_ConnectError(f.Handle(), 0, 111, "refused"); }
void Shutdown(CFixture& f) { f.control.IVtpProtocolReport_ShutdownRequested(); }
// Raises the report without ending a session first, so it also fits states where no session is
// open. To have the PAS session really end, use EndPas.
void AllEnded(CFixture& f) { f.control.IVtpProtocolReport_AllSessionsEnded(); }
void EndPas(CFixture& f) { f.EndPas(); }
void Response(CFixture& f) { f.PasResponse(); }
void Reject(CFixture& f) { f.PasData(std::move(CPasAnswer().Type(EType::PasReject).Reason("banned"))); }
void Connect(CFixture& f) { f.Connected(); }
void PasUp(CFixture& f) { f.PasConnected(); }
// The connect failed with a code and a text, unlike the refusal below, which carries neither. Both
// lead to the same retry wait.
void PasFails(CFixture& f) { f.control.IVtpProtocolRxVtp_ConnectFailed(f.control.Context().pasSession, 0, 3, "no"); }
void PasRefused(CFixture& f) { f.control.IVtpProtocolRxVtp_Refused(f.control.Context().pasSession, 0); }
void Wait(CFixture& f, uint64_t ms) { f.timers.Advance(ms); }
// Events raised on the current state itself, for states that no link event
// reaches with them in the ordinary course.
void PasEnded(CFixture& f) { f.control.CurrentState().PasSessionEnded(); }
// The message goes directly to the state, so no PAS session is needed.
// ProxyStoppingNotOperational, for one, is reached from the probe, before such a session was
// opened.
void AnswerNow(CFixture& f) {
  CPasAnswer answer;
  answer.Type(EType::PasInfoResponse).Option("late", "1");
  f.control.CurrentState().PasResponse(answer.Message());
}
// By way of the control the sessions would end first, and the state would already have moved to
// the retry wait when it heard of the link. Calling the state directly tests its own answer to a
// lost link.
void LinkGone(CFixture& f) { f.control.CurrentState().Disconnected(104, "reset by peer"); }
// The emergency search run through once, as the fake's empty scripts make it.
const Lines kEmergencyRoundFromFixed = {"Start Fixed",      "Delete Fixed",     "Create Dns",       "Start Dns",
                                        "Delete Dns",       "Create GoogleDocs", "Start GoogleDocs", "Delete GoogleDocs",
                                        "Create Dropbox",   "Start Dropbox",    "Delete Dropbox",   "Create Fixed"};

// In the expected lines, the number after \"->\" is the handle of a new connect. A failed connect
// or probe moves on to svc2, while a link lost in the PAS phase starts the search over at svc1.
// \"Cancel 0\" follows an error event, since the control no longer holds a handle by then; after
// the connect timer the attempt is still open and is cancelled as 1.
const std::vector<STransition>& Transitions() {
  // Built once, on first use, and shared by the two tests below. The rows are const and keep
  // nothing between runs; what changes lives in the fixture passed to them.
  static const std::vector<STransition> rows = {
      // Idle
      {"Idle", "Cancel", [](CFixture& f) { f.Init(); }, Cancel, "Idle", {}},
      {"Idle", "Start with a list", [](CFixture& f) { f.StoreList(1); f.Init(); },
       [](CFixture& f) { f.Start(); }, "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 1"}},
      {"Idle", "Disconnected is logged", [](CFixture& f) { f.Init(); }, Disconnect, "Idle",
       {"Log Vtp::CSslConnectionControl::Sm::Disconnected event not handled in state Idle"}},
      // WaitForRetry
      {"WaitForRetry", "idle report timer", ToWaitForRetry, [](CFixture& f) { Wait(f, 10); }, "Idle",
       {"ConnectError -1 All emergency proxies used, no configuration data rcvd"}},
      {"WaitForRetry", "Cancel", ToWaitForRetry, Cancel, "Idle", {"Delete Fixed"}},
      {"WaitForRetry", "Start is logged", ToWaitForRetry, [](CFixture& f) { f.Start(); }, "WaitForRetry",
       {"Log Vtp::CSslConnectionControl::Sm::Start event not handled in state WaitForRetry"}},
      // ProxyConnecting
      {"ProxyConnecting", "Connected", ToProxyConnecting, Connect, "Sm_ProxyProbing", {}},
      {"ProxyConnecting", "ConnectError", ToProxyConnecting, ConnectFails, "ProxyConnecting",
       {"Cancel 0", "Connect 10.0.0.2 443 svc2 -> 2"}},
      {"ProxyConnecting", "connect timer", ToProxyConnecting, [](CFixture& f) { Wait(f, 10000); },
       "ProxyConnecting", {"Cancel 1", "Connect 10.0.0.2 443 svc2 -> 2"}},
      {"ProxyConnecting", "Cancel", ToProxyConnecting, Cancel, "Idle", {"Cancel 1"}},
      {"ProxyConnecting", "Disconnected: as a connect error", ToProxyConnecting, Disconnect, "ProxyConnecting",
       {"Cancel 0", "Connect 10.0.0.2 443 svc2 -> 2"}},
      // ProxyProbing
      {"Sm_ProxyProbing", "last echo within limits", ToProxyProbing, [](CFixture& f) { f.AnswerProbe(10); },
       "Sm_ProxyPasConnecting", {}},
      {"Sm_ProxyProbing", "last echo beyond the total", ToProxyProbing, [](CFixture& f) { f.AnswerProbe(2000); },
       "ProxyDisconnecting", {"Close 1 Proxy probe failed"}},
      {"Sm_ProxyProbing", "last-packet-out timer", ToProxyProbing, [](CFixture& f) { Wait(f, 40 + 5000); },
       "ProxyDisconnecting", {"Close 1 Proxy probe response timeout"}},
      {"Sm_ProxyProbing", "Disconnected", ToProxyProbing, Disconnect, "ProxyConnecting",
       {"Connect 10.0.0.2 443 svc2 -> 2"}},
      {"Sm_ProxyProbing", "ShutdownReqFromProxy", ToProxyProbing, Shutdown, "ProxyDisconnecting",
       {"Close 1 Proxy is shuttingdown"}},
      {"Sm_ProxyProbing", "Cancel", ToProxyProbing, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      // ProxyPasConnecting
      {"Sm_ProxyPasConnecting", "PasConnected", ToProxyPasConnecting, PasUp, "Sm_ProxyWaitingOnPas", {}},
      {"Sm_ProxyPasConnecting", "PasConnectError", ToProxyPasConnecting, PasFails, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyPasConnecting", "PasConnectRefused", ToProxyPasConnecting, PasRefused, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyPasConnecting", "PasSessionEnded", ToProxyPasConnecting, PasEnded, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyPasConnecting", "PAS session unanswered", ToProxyPasConnecting,
       [](CFixture& f) { Wait(f, CSslConnectionControl::kPasConnectTimeoutMs); }, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyPasConnecting", "Disconnected without a PAS session", ToProxyPasConnecting, LinkGone,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_ProxyPasConnecting", "ShutdownReqFromProxy", ToProxyPasConnecting, Shutdown, "ProxyDisconnecting",
       {"Close 1 Proxy is shuttingdown"}},
      {"Sm_ProxyPasConnecting", "Cancel", ToProxyPasConnecting, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      {"Sm_ProxyPasConnecting", "NoMoreActiveSessions", ToProxyPasConnecting, EndPas, "Sm_ProxyWaitRetryPas",
       {}},
      // ProxyWaitingOnPas
      {"Sm_ProxyWaitingOnPas", "PasResponse", ToProxyWaitingOnPas, Response, "Sm_ProxyOperational", {"Up 50"}},
      {"Sm_ProxyWaitingOnPas", "PasReject", ToProxyWaitingOnPas, Reject, "Sm_ProxyDisconnectingRejected",
       {"Close 1 banned"}},
      {"Sm_ProxyWaitingOnPas", "PAS response timer", ToProxyWaitingOnPas, [](CFixture& f) { Wait(f, 5000); },
       "Idle", {"Cancel 1", "ConnectError -1 Pas response timeout"}},
      {"Sm_ProxyWaitingOnPas", "ShutdownReqFromProxy", ToProxyWaitingOnPas, Shutdown, "ProxyDisconnecting",
       {"Close 1 Proxy is shuttingdown"}},
      {"Sm_ProxyWaitingOnPas", "Cancel", ToProxyWaitingOnPas, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      {"Sm_ProxyWaitingOnPas", "NoMoreActiveSessions", ToProxyWaitingOnPas, EndPas, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyWaitingOnPas", "PasSessionEnded", ToProxyWaitingOnPas, PasEnded, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyWaitingOnPas", "PasConnectRefused", ToProxyWaitingOnPas, PasRefused, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyWaitingOnPas", "Disconnected without a PAS session", ToProxyWaitingOnPas, LinkGone,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_ProxyWaitingOnPas", "Disconnected: the sessions end first", ToProxyWaitingOnPas, Disconnect,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_ProxyPasConnecting", "Disconnected: the sessions end first", ToProxyPasConnecting, Disconnect,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      // ProxyWaitRetryPas
      {"Sm_ProxyWaitRetryPas", "retry timer", ToProxyWaitRetryPas, [](CFixture& f) { Wait(f, 5000); },
       "Sm_ProxyPasConnecting", {}},
      {"Sm_ProxyWaitRetryPas", "third retry goes operational", ToProxyWaitRetryPas,
       [](CFixture& f) {
         // The first attempt failed on the way here. Each wait opens a new PAS session and each
         // EndPas fails it, so this third wait is the last one. Instead of a fourth session, the
         // control goes operational without a PAS answer, since this proxy did pass its probe.
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
       },
       "Sm_ProxyOperational", {"Up 50"}},
      {"Sm_ProxyWaitRetryPas", "Disconnected: the search starts over", ToProxyWaitRetryPas, Disconnect,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_ProxyWaitRetryPas", "ShutdownReqFromProxy", ToProxyWaitRetryPas, Shutdown, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyWaitRetryPas", "NoMoreActiveSessions", ToProxyWaitRetryPas, AllEnded, "Sm_ProxyWaitRetryPas", {}},
      {"Sm_ProxyWaitRetryPas", "Cancel", ToProxyWaitRetryPas, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      // ProxyOperational
      {"Sm_ProxyOperational", "Disconnected", ToProxyOperational, Disconnect, "Idle",
       {"Disconnected 104 reset by peer"}},
      {"Sm_ProxyOperational", "ShutdownReqFromProxy", ToProxyOperational, Shutdown, "Sm_ProxyOperational",
       {"ShutdownRequested"}},
      {"Sm_ProxyOperational", "Cancel", ToProxyOperational, Cancel, "Sm_ProxyStoppingOperational",
       {"Close 1 Cancel requested"}},
      {"Sm_ProxyOperational", "NoMoreActiveSessions", ToProxyOperational, AllEnded, "Sm_ProxyOperational", {}},
      // ProxyWaitForSessionsToClear
      {"Sm_ProxyWaitForSessionsToClear", "Disconnected", ToProxyWaitForSessionsToClear, Disconnect, "Idle",
       {"Disconnected 104 reset by peer"}},
      {"Sm_ProxyWaitForSessionsToClear", "ShutdownReqFromProxy", ToProxyWaitForSessionsToClear, Shutdown,
       "Sm_ProxyWaitForSessionsToClear", {"ShutdownRequested"}},
      {"Sm_ProxyWaitForSessionsToClear", "Cancel", ToProxyWaitForSessionsToClear, Cancel, "Sm_ProxyOperational",
       {"Close 1 Canceled"}},
      {"Sm_ProxyWaitForSessionsToClear", "NoMoreActiveSessions", ToProxyWaitForSessionsToClear, AllEnded,
       "Sm_ProxyOperational", {"Close 1 Normal stop procedure"}},
      // ProxyStoppingOperational
      {"Sm_ProxyStoppingOperational", "Disconnected", ToProxyStoppingOperational, Disconnect, "Idle",
       {"Disconnected 104 reset by peer"}},
      {"Sm_ProxyStoppingOperational", "Cancel is logged", ToProxyStoppingOperational, Cancel,
       "Sm_ProxyStoppingOperational",
       {"Log Vtp::CSslConnectionControl::Sm::Cancel event not handled in state Sm_ProxyStoppingOperational"}},
      {"Sm_ProxyStoppingOperational", "PasResponse", ToProxyStoppingOperational, AnswerNow,
       "Sm_ProxyStoppingOperational", {}},
      {"Sm_ProxyStoppingOperational", "PasSessionEnded", ToProxyStoppingOperational, PasEnded,
       "Sm_ProxyStoppingOperational", {}},
      {"Sm_ProxyStoppingOperational", "NoMoreActiveSessions", ToProxyStoppingOperational, AllEnded,
       "Sm_ProxyStoppingOperational", {}},
      // ProxyStoppingNotOperational
      {"Sm_ProxyStoppingNotOperational", "Disconnected", ToProxyStoppingNotOperational, Disconnect, "Idle",
       {"ConnectError 104 reset by peer"}},
      {"Sm_ProxyStoppingNotOperational", "ConnectError", ToProxyStoppingNotOperational, ConnectFails, "Idle",
       {"ConnectError 111 refused"}},
      {"Sm_ProxyStoppingNotOperational", "Cancel is logged", ToProxyStoppingNotOperational, Cancel,
       "Sm_ProxyStoppingNotOperational",
       {"Log Vtp::CSslConnectionControl::Sm::Cancel event not handled in state Sm_ProxyStoppingNotOperational"}},
      {"Sm_ProxyStoppingNotOperational", "PasSessionEnded", ToProxyStoppingNotOperational, PasEnded,
       "Sm_ProxyStoppingNotOperational", {}},
      {"Sm_ProxyStoppingNotOperational", "PasResponse", ToProxyStoppingNotOperational, AnswerNow,
       "Sm_ProxyStoppingNotOperational", {}},
      {"Sm_ProxyStoppingNotOperational", "NoMoreActiveSessions", ToProxyStoppingNotOperational, AllEnded,
       "Sm_ProxyStoppingNotOperational", {}},
      // ProxyDisconnecting
      {"ProxyDisconnecting", "Disconnected", ToProxyDisconnecting, Disconnect, "ProxyConnecting",
       {"Connect 10.0.0.2 443 svc2 -> 2"}},
      {"ProxyDisconnecting", "Cancel", ToProxyDisconnecting, Cancel, "Sm_ProxyStoppingNotOperational", {}},
      {"ProxyDisconnecting", "NoMoreActiveSessions", ToProxyDisconnecting, AllEnded, "ProxyDisconnecting", {}},
      {"ProxyDisconnecting", "PasSessionEnded", ToProxyDisconnecting, PasEnded, "ProxyDisconnecting", {}},
      // ProxyDisconnectingRejected
      {"Sm_ProxyDisconnectingRejected", "Disconnected", ToProxyDisconnectingRejected, Disconnect, "Idle",
       {"Disconnected -1 PAS rejected"}},
      {"Sm_ProxyDisconnectingRejected", "Cancel", ToProxyDisconnectingRejected, Cancel,
       "Sm_ProxyStoppingNotOperational", {}},
      {"Sm_ProxyDisconnectingRejected", "PasSessionEnded", ToProxyDisconnectingRejected, PasEnded,
       "Sm_ProxyDisconnectingRejected", {}},
      {"Sm_ProxyDisconnectingRejected", "NoMoreActiveSessions", ToProxyDisconnectingRejected, AllEnded,
       "Sm_ProxyDisconnectingRejected", {}},
      // EmergencyWaitForAddress
      {"Sm_EmergencyWaitForAddress", "address available", ToEmergencyWaitForAddress,
       [](CFixture& f) { f.retrievers.Pending()->Owner()->IVtpEmergencyProxyAddressRetrieverResultSuccess("10.8.8.8", "e2"); },
       "EmergencyConnecting", {"Connect 10.8.8.8 443 e2 -> 1"}},
      {"Sm_EmergencyWaitForAddress", "address unavailable", ToEmergencyWaitForAddress,
       [](CFixture& f) { f.retrievers.Pending()->Owner()->IVtpEmergencyProxyAddressRetrieverResultFailed(); },
       "Idle", {"ConnectError -1 Emergency proxy address unavailable", "Delete Fixed"}},
      {"Sm_EmergencyWaitForAddress", "Cancel", ToEmergencyWaitForAddress, Cancel, "Idle", {"Delete Fixed"}},
      // EmergencyConnecting
      {"EmergencyConnecting", "Connected", ToEmergencyConnecting, Connect, "Sm_EmergencyPasConnecting", {}},
      {"EmergencyConnecting", "ConnectError: the next address", ToEmergencyConnecting, ConnectFails,
       "WaitForRetry",
       {"Start Fixed", "Delete Fixed", "Create Dns", "Start Dns", "Delete Dns", "Create GoogleDocs",
        "Start GoogleDocs", "Delete GoogleDocs", "Create Dropbox", "Start Dropbox", "Delete Dropbox",
        "Create Fixed"}},
      {"EmergencyConnecting", "Cancel", ToEmergencyConnecting, Cancel, "Idle", {"Cancel 1", "Delete Fixed"}},
      {"EmergencyConnecting", "Disconnected: as a connect error", ToEmergencyConnecting, Disconnect, "WaitForRetry",
       kEmergencyRoundFromFixed},
      // EmergencyPasConnecting
      {"Sm_EmergencyPasConnecting", "PasConnected", ToEmergencyPasConnecting, PasUp, "Sm_EmergencyWaitingOnPas",
       {}},
      {"Sm_EmergencyPasConnecting", "PasConnectError", ToEmergencyPasConnecting, PasFails,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyPasConnecting", "PasConnectRefused", ToEmergencyPasConnecting, PasRefused,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyPasConnecting", "PasSessionEnded", ToEmergencyPasConnecting, PasEnded,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyPasConnecting", "PAS session unanswered", ToEmergencyPasConnecting,
       [](CFixture& f) { Wait(f, CSslConnectionControl::kPasConnectTimeoutMs); }, "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyPasConnecting", "Disconnected without a PAS session", ToEmergencyPasConnecting, LinkGone,
       "WaitForRetry", kEmergencyRoundFromFixed},
      {"Sm_EmergencyPasConnecting", "ShutdownReqFromProxy", ToEmergencyPasConnecting, Shutdown,
       "Sm_EmergencyPasConnecting", {}},
      {"Sm_EmergencyPasConnecting", "Cancel", ToEmergencyPasConnecting, Cancel, "Idle",
       {"Cancel 1", "Delete Fixed"}},
      {"Sm_EmergencyPasConnecting", "NoMoreActiveSessions", ToEmergencyPasConnecting, EndPas,
       "Sm_EmergencyWaitRetryPas", {}},
      // EmergencyWaitingOnPas
      {"Sm_EmergencyWaitingOnPas", "PasResponse with a list", ToEmergencyWaitingOnPas,
       [](CFixture& f) { f.PasData(std::move(CPasAnswer().Type(EType::PasInfoResponse).Proxy("10.1.1.1", "new"))); },
       "ProxyConnecting", {"Cancel 1", "Connect 10.1.1.1 443 new -> 2"}},
      {"Sm_EmergencyWaitingOnPas", "PasReject", ToEmergencyWaitingOnPas, Reject, "Idle",
       {"Cancel 1", "Disconnected -1 PAS has rejected"}},
      {"Sm_EmergencyWaitingOnPas", "PAS response timer", ToEmergencyWaitingOnPas,
       [](CFixture& f) { Wait(f, 5000); }, "Idle", {"Cancel 1", "ConnectError -1 Pas response timeout"}},
      {"Sm_EmergencyWaitingOnPas", "Cancel", ToEmergencyWaitingOnPas, Cancel, "Idle",
       {"Cancel 1", "Delete Fixed"}},
      {"Sm_EmergencyWaitingOnPas", "PasSessionEnded", ToEmergencyWaitingOnPas, PasEnded,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyWaitingOnPas", "ShutdownReqFromProxy", ToEmergencyWaitingOnPas, Shutdown,
       "Sm_EmergencyWaitingOnPas", {}},
      {"Sm_EmergencyWaitingOnPas", "Disconnected without a PAS session", ToEmergencyWaitingOnPas, LinkGone,
       "WaitForRetry", kEmergencyRoundFromFixed},
      {"Sm_EmergencyWaitingOnPas", "NoMoreActiveSessions", ToEmergencyWaitingOnPas, EndPas,
       "Sm_EmergencyWaitRetryPas", {}},
      // EmergencyWaitRetryPas
      {"Sm_EmergencyWaitRetryPas", "retry timer", ToEmergencyWaitRetryPas, [](CFixture& f) { Wait(f, 5000); },
       "Sm_EmergencyPasConnecting", {}},
      {"Sm_EmergencyWaitRetryPas", "retries used up", ToEmergencyWaitRetryPas,
       [](CFixture& f) {
         // The script used to get here is spent, so a second address is supplied before the
         // retries run out. Without it the search would find nothing and end in WaitForRetry. When
         // the third wait expires, the link is cancelled before the search starts again.
         f.retrievers.Script(AddressRetriever::kEmergencyFixed, {{Retriever::kAddressAvailable, "10.9.9.8", "em2"}});
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
       },
       "EmergencyConnecting", {"Cancel 1", "Start Fixed", "Connect 10.9.9.8 443 em2 -> 2"}},
      {"Sm_EmergencyWaitRetryPas", "Disconnected", ToEmergencyWaitRetryPas,
       [](CFixture& f) {
         // A new address has to be ready before the link goes, because the search starts inside
         // the call. No \"Cancel 1\" is expected this time: the link has already ended by itself.
         f.retrievers.Script(AddressRetriever::kEmergencyFixed, {{Retriever::kAddressAvailable, "10.9.9.8", "em2"}});
         Disconnect(f);
       },
       "EmergencyConnecting", {"Start Fixed", "Connect 10.9.9.8 443 em2 -> 2"}},
      {"Sm_EmergencyWaitRetryPas", "ShutdownReqFromProxy", ToEmergencyWaitRetryPas, Shutdown,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyWaitRetryPas", "NoMoreActiveSessions", ToEmergencyWaitRetryPas, AllEnded,
       "Sm_EmergencyWaitRetryPas", {}},
      {"Sm_EmergencyWaitRetryPas", "Cancel", ToEmergencyWaitRetryPas, Cancel, "Idle",
       {"Cancel 1", "Delete Fixed"}},
      // EnforcedConnecting
      {"Sm_EnforcedConnecting", "Connected", ToEnforcedConnecting, Connect, "Sm_EnforcedPasConnecting", {}},
      {"Sm_EnforcedConnecting", "ConnectError", ToEnforcedConnecting, ConnectFails, "Idle",
       {"ConnectError 111 Could not connect to the specified enforced proxy [reason 111:refused]"}},
      {"Sm_EnforcedConnecting", "Disconnected", ToEnforcedConnecting, Disconnect, "Idle",
       {"ConnectError 104 Could not connect to the specified enforced proxy [reason 104:reset by peer]"}},
      {"Sm_EnforcedConnecting", "Cancel", ToEnforcedConnecting, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      // EnforcedPasConnecting
      {"Sm_EnforcedPasConnecting", "PasConnected", ToEnforcedPasConnecting, PasUp, "Sm_EnforcedWaitingOnPas", {}},
      {"Sm_EnforcedPasConnecting", "PasConnectError", ToEnforcedPasConnecting, PasFails, "Sm_EnforceWaitRetryPas",
       {}},
      {"Sm_EnforcedPasConnecting", "PasConnectRefused", ToEnforcedPasConnecting, PasRefused,
       "Sm_EnforceWaitRetryPas", {}},
      {"Sm_EnforcedPasConnecting", "PasSessionEnded", ToEnforcedPasConnecting, PasEnded, "Sm_EnforceWaitRetryPas",
       {}},
      {"Sm_EnforcedPasConnecting", "PAS session unanswered", ToEnforcedPasConnecting,
       [](CFixture& f) { Wait(f, CSslConnectionControl::kPasConnectTimeoutMs); }, "Sm_EnforceWaitRetryPas", {}},
      {"Sm_EnforcedPasConnecting", "ShutdownReqFromProxy", ToEnforcedPasConnecting, Shutdown,
       "Sm_EnforcedPasConnecting", {}},
      {"Sm_EnforcedPasConnecting", "Disconnected without a PAS session", ToEnforcedPasConnecting, LinkGone,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_EnforcedPasConnecting", "Cancel", ToEnforcedPasConnecting, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      {"Sm_EnforcedPasConnecting", "NoMoreActiveSessions", ToEnforcedPasConnecting, EndPas,
       "Sm_EnforceWaitRetryPas", {}},
      // EnforcedWaitingOnPas
      {"Sm_EnforcedWaitingOnPas", "PasResponse", ToEnforcedWaitingOnPas, Response, "Sm_ProxyOperational",
       {"Up 0"}},
      {"Sm_EnforcedWaitingOnPas", "PasReject", ToEnforcedWaitingOnPas, Reject, "Idle",
       {"Cancel 1", "ConnectError -1 banned"}},
      {"Sm_EnforcedWaitingOnPas", "ShutdownReqFromProxy", ToEnforcedWaitingOnPas, Shutdown, "Idle",
       {"Cancel 1", "ConnectError -1 Pas response timeout"}},
      {"Sm_EnforcedWaitingOnPas", "PAS response timer", ToEnforcedWaitingOnPas, [](CFixture& f) { Wait(f, 5000); },
       "Idle", {"Cancel 1", "ConnectError -1 Pas response timeout"}},
      {"Sm_EnforcedWaitingOnPas", "Cancel", ToEnforcedWaitingOnPas, Cancel, "Idle", {"Cancel 1"}},
      {"Sm_EnforcedWaitingOnPas", "PasSessionEnded", ToEnforcedWaitingOnPas, PasEnded, "Sm_EnforceWaitRetryPas",
       {}},
      {"Sm_EnforcedWaitingOnPas", "Disconnected without a PAS session", ToEnforcedWaitingOnPas, LinkGone,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_EnforcedWaitingOnPas", "NoMoreActiveSessions", ToEnforcedWaitingOnPas, EndPas,
       "Sm_EnforceWaitRetryPas", {}},
      // EnforcedWaitRetryPas
      {"Sm_EnforceWaitRetryPas", "retry timer", ToEnforcedWaitRetryPas, [](CFixture& f) { Wait(f, 5000); },
       "Sm_EnforcedPasConnecting", {}},
      {"Sm_EnforceWaitRetryPas", "retries used up", ToEnforcedWaitRetryPas,
       [](CFixture& f) {
         // The same three waits as on the list path, but with another end: an enforced proxy
         // without a PAS session is given up with an error and the control becomes Idle, even
         // though a list is stored.
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
         EndPas(f);
         Wait(f, 5000);
       },
       "Idle", {"Cancel 1", "ConnectError -1 Unable to start PAS session, maximum number of retries reached"}},
      {"Sm_EnforceWaitRetryPas", "Disconnected: the list is next", ToEnforcedWaitRetryPas, Disconnect,
       "ProxyConnecting", {"Connect 10.0.0.1 443 svc1 -> 2"}},
      {"Sm_EnforceWaitRetryPas", "Cancel", ToEnforcedWaitRetryPas, Cancel, "Sm_ProxyStoppingNotOperational",
       {"Close 1 Cancel requested"}},
      {"Sm_EnforceWaitRetryPas", "ShutdownReqFromProxy", ToEnforcedWaitRetryPas, Shutdown, "Sm_EnforceWaitRetryPas",
       {}},
      {"Sm_EnforceWaitRetryPas", "NoMoreActiveSessions", ToEnforcedWaitRetryPas, AllEnded, "Sm_EnforceWaitRetryPas",
       {}},
  };
  return rows;
}

// Runs the table row by row. A wrong next state or wrong reports let the remaining rows continue,
// so one run shows these failures together.
TEST(SslConnectionControlStates, EveryTransitionOfTheTable) {
  for (const STransition& row : Transitions()) {
    SCOPED_TRACE(std::string(row.state) + " / " + row.event);
    // A new fixture for each row also clears the shared statistics through its constructor and
    // restarts the handles at 1, which the expected lines rely on.
    CFixture f;
    row.reach(f);
    // If the way in leads elsewhere, the rest of the row would say nothing useful, so the test
    // stops here. Later rows are then not run, since the assertion leaves the whole test. STREQ
    // compares the text, not the two pointers.
    ASSERT_STREQ(f.control.StateName(), row.state);
    f.Take();
    row.raise(f);
    EXPECT_EQ(f.State(), row.next);
    Lines reports;
    for (const std::string& line : f.Take()) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // prefix test. Time queries are left out so that rows need not list when the control asks
      // for the time.
      if (line.rfind("TimeQuery", 0) != 0) reports.push_back(line);
    }
    EXPECT_EQ(reports, row.reports);
  }
}

// Every state is the start of at least one row.
TEST(SslConnectionControlStates, TheTableCoversEveryState) {
  std::set<std::string> covered;
  for (const STransition& row : Transitions()) covered.insert(row.state);
  // The states exist as soon as the control is built, so reading their names needs no Init.
  CFixture f;
  auto& s = f.control.States();
  // The states are listed by hand, so a new one has to be added here as well; otherwise the test
  // cannot notice that it has no row. The element type is spelled out so that the addresses are
  // taken as pointers to Sm.
  for (const Sm* state : std::initializer_list<const Sm*>{
           &s.idle, &s.waitForRetry, &s.proxyConnecting, &s.proxyProbing, &s.proxyPasConnecting,
           &s.proxyWaitingOnPas, &s.proxyWaitRetryPas, &s.proxyOperational, &s.proxyWaitForSessionsToClear,
           &s.proxyStoppingOperational, &s.proxyStoppingNotOperational, &s.proxyDisconnecting,
           &s.proxyDisconnectingRejected, &s.emergencyWaitForAddress, &s.emergencyConnecting,
           &s.emergencyPasConnecting, &s.emergencyWaitingOnPas, &s.emergencyWaitRetryPas, &s.enforcedConnecting,
           &s.enforcedPasConnecting, &s.enforcedWaitingOnPas, &s.enforcedWaitRetryPas}) {
    // An expectation instead of an assertion, so that the names of several missing states appear
    // in one run.
    EXPECT_TRUE(covered.count(state->Name())) << state->Name();
  }
}

}  // namespace
}  // namespace Vtp::Test

namespace Vtp::Test {
namespace {

// ---------------------------------------------------------------------------
// The probe's figures: one answer per sequence number, each with its delay,
// evaluated against the limits and the deviation factors.

struct SProbeCase {
  const char* name;
  std::vector<uint32_t> delays;  // of echoes 1..N; N is the number of probes
  // Applied after the probe count, on top of the control's defaults. Options a row does not name
  // keep their default, such as 5000 ms for the total.
  std::map<std::string, std::string> options;
  bool passes;
  // Empty when the probe passes. The names of failed checks are strung together without a
  // separator, so a single name also demands that the other checks raised no complaint.
  const char* failure;  // the check that fails: "deviation", "total", "max"
};

std::vector<uint32_t> Same(size_t count, uint32_t delay) { return std::vector<uint32_t>(count, delay); }
// The vector is taken by value, so the caller's stays unchanged. The index counts from 0 and
// echoes from 1: index 49 is the 50th echo. It must lie inside the vector.
std::vector<uint32_t> With(std::vector<uint32_t> delays, size_t index, uint32_t delay) {
  delays[index] = delay;
  return delays;
}

// Runs a probe whose answers come back with the given delays; the trace
// tells which check failed.
bool RunProbe(CFixture& f, const SProbeCase& row, std::string& failed) {
  // The number of probes has to match the delays, because the answer with the last sequence number
  // is what ends the test. It must be set before smm_BeginEchoTest.
  f.configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", std::to_string(row.delays.size()));
  for (const auto& [name, value] : row.options) f.configuration.IOs_Configuration_SetOption(name, value);
  // The trace is declared before its installer, so it is still there when the installer is
  // destroyed.
  CRecordingTrace trace;
  CTraceInstall install(trace);
  f.Init();
  // The test is begun directly, with no link and no timers advancing. The answers below are fed
  // straight to the evaluation, and only their send times and the clock matter.
  f.control.smm_BeginEchoTest();
  for (size_t i = 0; i < row.delays.size(); ++i) {
    // Send times are 20 ms apart from 5000 on, and the clock is set to send time plus delay, so
    // the measured round trip is exactly the delay in the row. The clock may run backwards between
    // answers: delays of 340 and then 1 give 5380 and 5061. That does no harm, as an answer is
    // measured against its own send time.
    const uint32_t sent = 5000 + 20 * uint32_t(i);
    f.configuration.SetMilliseconds(sent + row.delays[i]);
    const Bytes payload = Concat({{uint8_t(i + 1)}, Be32(sent), Filled(37, 0)});
    // The last sequence number ends the loop, as it would end the probe on a real link.
    if (f.control.smm_IsLastEchoResponse(payload.data(), uint32_t(payload.size()))) break;
  }
  // This call also writes the trace lines read below, counts a failed probe and adds the
  // statistics record that the test checks afterwards.
  const bool passed = f.control.smm_EchoResponseWithinLimit();
  for (const std::string& line : trace.Lines()) {
    // Passing checks may write figures too; this phrase marks the lines in which a value exceeded
    // its limit.
    if (line.find("is higher than") == std::string::npos) continue;
    if (line.find("standard deviation") != std::string::npos) failed += "deviation";
    if (line.find("total roundtrip") != std::string::npos) failed += "total";
    if (line.find("max roundtrip") != std::string::npos) failed += "max";
  }
  return passed;
}

TEST(SslConnectionControlProbe, FiguresAgainstTheLimits) {
  // The delays of the last row add up to 149 * 30 + 9000 = 13470 ms. Raising the total limit to
  // 20000 keeps the total check from deciding a row that is about the spread.
  const std::map<std::string, std::string> wide = {{"Proxy_ProbeMaxAllowedDelayMs", "20000"}};
  // Average and deviation leave out the last echo, which still counts in the total and the
  // maximum. For {140, 200, 260, 1} the average is 200 and the deviation is the root of (3600 + 0
  // + 3600) / 2, which is 60. The factor is in thousandths: 200 * 300 / 1000 allows 60, and factor
  // 299 allows less. Values equal to a limit pass. With two probes a single value is left, so no
  // deviation can be formed.
  const SProbeCase rows[] = {
      {"50 echoes of 40 ms", Same(50, 40), {}, true, ""},
      {"50 echoes of 120 ms: 6000 ms in all", Same(50, 120), {}, false, "total"},
      {"a total of exactly the limit", Same(50, 100), {}, true, ""},
      {"one ms over the total (the last echo counts)", With(Same(50, 100), 49, 101), {}, false, "total"},
      {"the largest exactly the limit", {10, 10, 1000}, {{"Proxy_ProbeMaxAllowedRoundtripMs", "1000"}}, true, ""},
      {"the largest one over", {10, 10, 1001}, {{"Proxy_ProbeMaxAllowedRoundtripMs", "1000"}}, false, "max"},
      // Average 200 (the Sub300 factor), deviation exactly 60.
      {"deviation equal to the allowed", {140, 200, 260, 1}, {{"Proxy_ProbeDeviationFactorSub300", "300"}}, true, ""},
      {"deviation over the allowed", {140, 200, 260, 1}, {{"Proxy_ProbeDeviationFactorSub300", "299"}}, false,
       "deviation"},
      // Deviation 40: the Sub150 factor allows 149, the Sub300 one only 35.
      {"average 149 uses the Sub150 factor", {109, 149, 189, 1},
       {{"Proxy_ProbeDeviationFactorSub150", "1000"}, {"Proxy_ProbeDeviationFactorSub300", "200"}}, true, ""},
      {"average 150 uses the Sub300 factor", {110, 150, 190, 1},
       {{"Proxy_ProbeDeviationFactorSub150", "1000"}, {"Proxy_ProbeDeviationFactorSub300", "200"}}, false,
       "deviation"},
      {"average 300 uses the default factor", {260, 300, 340, 1}, {{"Proxy_ProbeDeviationFactorDefault", "100"}},
       false, "deviation"},
      {"an empty _User factor falls back to the plain one", {110, 150, 190, 1},
       {{"Proxy_ProbeDeviationFactorSub300_User", ""}, {"Proxy_ProbeDeviationFactorSub300", "1000"}}, true, ""},
      {"a _User factor wins", {110, 150, 190, 1},
       {{"Proxy_ProbeDeviationFactorSub300_User", "100"}, {"Proxy_ProbeDeviationFactorSub300", "1000"}}, false,
       "deviation"},
      // Average 40 allows 20, raised to 35.
      {"the allowed deviation never below 35", {5, 40, 75, 1}, {}, true, ""},
      {"a deviation of 36 against the floor", {4, 40, 76, 1}, {}, false, "deviation"},
      {"two probes: no statistics, the total decides", {10, 4000}, {}, true, ""},
      {"one probe: no statistics and no division by zero", {4000}, {}, true, ""},
      {"one probe over the total", {5001}, {}, false, "total"},
      {"150 probes are measured on the table's 99", Same(150, 30), wide, true, ""},
      {"150 probes, a spread beyond the table is not read", With(Same(150, 30), 120, 9000), wide, true, ""},
  };
  // Rows may set different options, so each runs on its own fixture and none has to be undone.
  for (const SProbeCase& row : rows) {
    SCOPED_TRACE(row.name);
    CFixture f;
    std::string failed;
    EXPECT_EQ(RunProbe(f, row, failed), row.passes);
    // Compares which check failed, not just that one did: a probe that fails for another reason
    // than the row names is caught here.
    EXPECT_EQ(failed, row.failure);
    EXPECT_EQ(f.control.Context().failedProbeTests, row.passes ? 0 : 1);
    const auto& records = CProxyStatistics::GetInstance().Records().Records();
    // A probe leaves one record whether it passes or fails. The size is asserted first because
    // back() on an empty list would be undefined.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.back().ConnectStatus, row.passes ? 1 : 2);
  }
}

// Payload sizes are held to 4 to 256 bytes and probe counts to 1 to 255. Text that is not a number
// ends at the lower bound, just like \"0\", while an option that is not set gives the defaults of
// 42 bytes and 50 probes.
TEST(SslConnectionControlProbe, OptionsAreBroughtIntoTheirRanges) {
  struct {
    // A null pointer here or in `packets` means that the option is not set at all, which is a
    // different case from a text that cannot be read.
    const char* payload;
    const char* packets;
    int32_t payloadBytes;
    int32_t probes;
  } rows[] = {
      {"1000", "5000", 256, 255}, {"0", "0", 4, 1}, {"many", "x", 4, 1}, {"64", "7", 64, 7}, {nullptr, nullptr, 42, 50},
      // The sequence byte counts 255 echoes: more could never end the test.
      {"64", "256", 64, 255}, {"64", "255", 64, 255},
  };
  for (const auto& row : rows) {
    CFixture f;
    // The fixture has stored a count of 3. Without erasing it, the row without options would see 3
    // probes instead of the default.
    f.configuration.EraseOption("Proxy_NrOfProbePackets");
    if (row.payload) f.configuration.IOs_Configuration_SetOption("Proxy_ProbePayloadBytes", row.payload);
    if (row.packets) f.configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", row.packets);
    f.Init();
    f.control.smm_BeginEchoTest();
    EXPECT_EQ(f.control.ProbePayloadBytes(), row.payloadBytes) << (row.payload ? row.payload : "none");
    EXPECT_EQ(f.control.NumberOfProbes(), row.probes) << (row.packets ? row.packets : "none");
  }
}

// An answer too short to hold the send time does not count; the sequence
// byte and the big-endian time are read from the others.
TEST(SslConnectionControlProbe, ShortAnswersAreIgnored) {
  CFixture f;
  f.Init();
  f.control.smm_BeginEchoTest();
  // Sequence number 3 is the last of the three probes, so if this answer were accepted it would
  // end the test. It is one byte short: one for the sequence and four for the time are needed.
  const Bytes shortAnswer = {3, 0, 0, 0};
  EXPECT_FALSE(f.control.smm_IsLastEchoResponse(shortAnswer.data(), 4));
  EXPECT_EQ(f.control.Context().roundTripSum, 0);
  // The clock stands 25 ms after the send time written in the next answer. Read in the wrong byte
  // order, 1, 2, 3, 4 would become 0x04030201 and the sum would not be 25.
  f.configuration.SetMilliseconds(0x01020304 + 25);
  const Bytes answer = {3, 1, 2, 3, 4};
  // Answers 1 and 2 never came, yet the test is over: the last sequence number ends it, not the
  // number of answers received.
  EXPECT_TRUE(f.control.smm_IsLastEchoResponse(answer.data(), 5));
  EXPECT_EQ(f.control.Context().roundTripSum, 25);
  // The table is indexed by the sequence number itself, so entry 3 belongs to the third echo.
  EXPECT_EQ(f.control.Context().probes[3].sendTime, 0x01020304u);
}

// The echoed send times are the proxy's to choose: answers that claim the
// largest round trips leave the sum at the top of its range, and the test
// fails on it.
TEST(SslConnectionControlProbe, HugeRoundTripsSaturateTheSum) {
  CFixture f;
  f.Init();
  f.control.smm_BeginEchoTest();
  // Against a send time of 0 each answer measures 2147483632 ms. One such value still fits the
  // sum, but two make 4294967264, beyond INT32_MAX, so the second addition already has to stop at
  // the top.
  f.configuration.SetMilliseconds(0x7FFFFFF0u);
  for (uint8_t sequence = 1; sequence <= 3; ++sequence) {
    const Bytes answer = Concat({{sequence}, Be32(0)});
    EXPECT_EQ(f.control.smm_IsLastEchoResponse(answer.data(), 5), sequence == 3);
  }
  // A sum that wrapped round could turn negative and slip under the limit. Held at the maximum, it
  // is certain to exceed it.
  EXPECT_EQ(f.control.Context().roundTripSum, INT32_MAX);
  EXPECT_FALSE(f.control.smm_EchoResponseWithinLimit());
}

// Without keep-trying, the second failed probe stops VTP: the link closes
// and the transport hears ProbeFailed instead of trying the next proxy.
TEST(SslConnectionControlProbe, SecondFailureWithoutKeepTryingStopsVtp) {
  CFixture f;
  f.StoreList(3);
  f.Init();
  // With false, the control tolerates one failed probe; three proxies are stored so that stopping
  // cannot be put down to an exhausted list.
  f.Start(false);
  f.Connected();
  // Round trips of 2040, 2020 and 2000 ms exceed the total. This first failure takes the ordinary
  // path: close the link and go on to the next proxy.
  f.AnswerProbe(2000);
  EXPECT_EQ(f.State(), "ProxyDisconnecting");
  f.Disconnected();
  // The lost link led to a new connect, so this reports handle 2 as connected and begins the
  // second probe.
  f.Connected();
  f.Take();
  f.AnswerProbe(2000);
  // The state already differs from the first failure: the end of the link is now awaited in order
  // to stop, not to try svc3.
  EXPECT_EQ(f.State(), "Sm_ProxyStoppingNotOperational");
  f.Disconnected();
  EXPECT_EQ(f.State(), "Idle");
  // ProbeFailed stands where this state otherwise reports a ConnectError, so the transport can
  // tell a poor link from a cancel.
  EXPECT_EQ(f.Take(), (Lines{"Close 2 Proxy probe failed", "ProbeFailed"}));
}

}  // namespace
}  // namespace Vtp::Test

namespace Vtp::Test {
namespace {

// ---------------------------------------------------------------------------
// The PAS exchange

// The last PAS message the client wrote on the link, read from the stream.
void SentRequest(CFixture& f, CPASClientMessage& request) {
  // The stream is walked frame by frame: one channel byte, a big-endian length of four bytes, then
  // the content. Length bytes 0, 0, 1, 2 give 258, so the next frame starts 263 bytes further on.
  // The PAS session must still exist, since its channel number selects the frames. If none
  // matches, `request` is left as it came.
  const Bytes sent = f.connector.Sent(f.Handle());
  const uint8_t channel = uint8_t(f.control.Context().pasSession->channelNumber);
  // Fewer than five bytes cannot hold a header, so the walk ends there.
  for (size_t at = 0; at + 5 <= sent.size();) {
    const uint32_t length = uint32_t(sent[at + 1]) << 24 | uint32_t(sent[at + 2]) << 16 |
                            uint32_t(sent[at + 3]) << 8 | sent[at + 4];
    if (sent[at] == channel) {
      Zorv::Ng::Connections::Vtp::_Private::CVTPSessionMessage session;
      // Session messages without end point data are passed over, as they carry no PAS message. A
      // later match is decoded over an earlier one, which leaves the last message in `request`.
      if (session.Decode(sent.data() + at + 5, length) && session.m_cEndPointData.IsPresent()) {
        const auto& data = session.m_cEndPointData.btData;
        EXPECT_TRUE(request.Decode(data.GetData(), data.GetLength()));
      }
    }
    at += 5 + length;
  }
}

TEST(SslConnectionControlPas, RequestCarriesTheClientAndWhatItSaw) {
  CFixture f;
  // Reported after the fixture is built, because its constructor clears the statistics, and before
  // the PAS session connects, because that is when the request is written.
  CAddressRetrieverStatistics::GetInstance().ReportFailed(AddressRetriever::kEmergencyDns, "vtp.example",
                                                          "the dns request failed");
  ToProxyWaitingOnPas(f);
  CPASClientMessage request;
  SentRequest(f, request);
  EXPECT_EQ(request.m_cMessageType.MessageType.Get(), CPASClientMessage::CMessageType::PasInfoRequest);
  // The key is a hash of the machine identity, never the identity itself.
  const std::string key = request.m_cClientInfo.UniqueKey.Get();
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find(f.configuration.machineId), std::string::npos);
  // The request and the accessor give the same key for the same machine, so the key stays stable
  // between calls.
  EXPECT_EQ(key, f.control.UniqueKey());
  // The key is worked out from the configuration when it is asked for, so a changed machine
  // identity shows at once.
  f.configuration.machineId = "machine-0043";
  EXPECT_NE(f.control.UniqueKey(), key);
  const auto& id = request.m_cClientIdentification;
  EXPECT_EQ(id.Build.Get(), 722);
  EXPECT_EQ(id.DeviceModel.Get(), "Desktop");
  EXPECT_EQ(id.AppType.Get(), "Softphone");
  EXPECT_EQ(id.Platform.Get(), 1);
  EXPECT_EQ(request.m_cApplicationInfo.Version.Get(), "3.1.722");
  EXPECT_FALSE(request.m_aProxyFailedInfo.IsPresent());  // the first proxy works
  // The passed probe and the retriever's failure travel, and are gone.
  ASSERT_EQ(request.m_cProxyStatistics.Records.GetCount(), 1u);
  EXPECT_EQ(request.m_cProxyStatistics.Records.GetElement(0).ConnectStatus.Get(),
            CPASClientMessage::CProxyStatisticsRecord::ProbedAndConnected);
  ASSERT_EQ(request.m_cAddressRetrieverStatistics.Records.GetCount(), 1u);
  // Sending hands the records over: the collection is empty afterwards, so the next request does
  // not report the same probe again.
  EXPECT_TRUE(CProxyStatistics::GetInstance().Records().Records().empty());
  EXPECT_FALSE(request.m_cVTPReason.IsPresent());
}

struct SResponseCase {
  const char* name;
  // Adds the row's content to an answer whose type has already been set to a PAS response.
  std::function<void(CPasAnswer&)> fill;
  // Empty means that no list may be written, not that an empty list is stored.
  std::vector<SProxyAddress> list;  // stored afterwards
  std::vector<std::string> servers;  // names stored
  // Counted on top of the one option that the fixture itself has set.
  size_t options;
  bool searchRestarts;  // the selector re-read a changed list
};

// The three parts of an answer are judged separately. One bad address discards the whole proxy
// list, servers are stored up to the first bad one, and options do not depend on either. Valid
// ports run from 1 to 65534. In the short form \"10.258\" the last part fills three bytes, and 258
// is 1 * 256 + 2, which gives 10.0.1.2.
TEST(SslConnectionControlPas, ResponsesStoreWhatIsValid) {
  const SResponseCase rows[] = {
      // Every form the check takes is stored dotted, as a certificate names it.
      {"a valid list", [](CPasAnswer& a) { a.Proxy("10.1.0.1", "a").Proxy("0x0a010002", "b").Proxy("10.258", "c"); },
       {{"10.1.0.1", "a"}, {"10.1.0.2", "b"}, {"10.0.1.2", "c"}}, {}, 0, true},
      {"a host name keeps the list out, servers and options still count",
       [](CPasAnswer& a) {
         // Port 65534 is the highest that passes; the next row but one shows 65535 being turned
         // away.
         a.Proxy("10.1.0.1", "a").Proxy("proxy.example", "b").Server("ConnectionServer", {{"10.2.0.1", 65534}});
         a.Option("Proxy_GroupSize", "3");
       },
       {}, {"ConnectionServer"}, 1, false},
      {"the broadcast address keeps the list out", [](CPasAnswer& a) { a.Proxy("255.255.255.255", "a"); }, {}, {},
       0, false},
      {"a bad port stops that server and every later one",
       [](CPasAnswer& a) {
         // Port 1 is the lowest that passes. \"Third\" is valid in itself and is still not stored,
         // because reading stops at \"Second\".
         a.Server("First", {{"10.2.0.1", 1}}).Server("Second", {{"10.2.0.2", 65535}});
         a.Server("Third", {{"10.2.0.3", 80}});
       },
       {}, {"First"}, 0, false},
      {"a bad first server stops all", [](CPasAnswer& a) {
         // Port 0 in the very first server leaves nothing stored, although \"Second\" would have
         // been accepted.
         a.Server("First", {{"10.2.0.1", 0}}).Server("Second", {{"10.2.0.2", 80}}); },
       {}, {}, 0, false},
      {"a bad server address", [](CPasAnswer& a) { a.Server("First", {{"host", 80}}); }, {}, {}, 0, false},
      {"nothing at all", [](CPasAnswer&) {}, {}, {}, 0, false},
  };
  for (const SResponseCase& row : rows) {
    SCOPED_TRACE(row.name);
    CFixture f;
    ToProxyWaitingOnPas(f);
    // The request has already emptied the statistics, so this is their one record. It shows
    // whether the answer cleared them: they go when a new list is stored and stay otherwise.
    CProxyStatistics::GetInstance().ReportPasResponseTimeout("10.0.0.9", "x");
    // Storing the list for the setup counted as a write too, so the test compares with the number
    // reached so far.
    const int writes = f.configuration.ProxyListWrites();
    CPasAnswer answer;
    answer.Type(CPASClientMessage::CMessageType::PasInfoResponse);
    row.fill(answer);
    // Only the storing is under test, so the message goes directly to the handler, without
    // decoding and without an event to the state.
    f.control.smm_HandlePasResponse(answer.Message());
    if (row.list.empty()) {
      EXPECT_EQ(f.configuration.ProxyListWrites(), writes);
      EXPECT_EQ(CProxyStatistics::GetInstance().Records().Records().size(), 1u);
    } else {
      EXPECT_EQ(f.configuration.ProxyList(), row.list);
      EXPECT_TRUE(CProxyStatistics::GetInstance().Records().Records().empty());
    }
    std::vector<std::string> servers;
    // The names come out in the order of the map, so the expected names have to be sorted. Entries
    // with an empty list do not count as stored.
    for (const auto& [name, list] : f.configuration.Servers()) {
      if (!list.empty()) servers.push_back(name);
    }
    EXPECT_EQ(servers, row.servers);
    EXPECT_EQ(f.configuration.Options().size(), 1 + row.options);  // the probe count of the fixture
    EXPECT_EQ(f.control.ProxySelect().ProxyList().size(), row.searchRestarts ? row.list.size() : 3u);
  }
}

// An answer builds only what the client reads, up to the settings' limits:
// records of an array that only requests carry are stepped over however
// many a message of the frame limit holds, a list longer than its limit is
// read to the limit, and every address is kept in dotted form.
TEST(SslConnectionControlPas, AnswersBuildOnlyWhatIsReadUpToTheLimits) {
  // Declared before the fixture, so the limits are in place when the control is built and outlive
  // it.
  CVtpSettingsFolder settings;
  settings.SetNumber("PasMaxProxies", 2);
  settings.SetNumber("PasMaxOptions", 1);
  CFixture f;
  ToProxyWaitingOnPas(f);
  constexpr uint32_t kRecords = 200000;  // five bytes each: a message of about 1 MiB
  Bytes records = Be32(kRecords);
  // The count takes four bytes and the records 1000000 more. Reserving them at once saves the
  // vector from growing again and again in the loop.
  records.reserve(4 + 5 * kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) Append(records, {0, 0, 0, 1, 1});
  CPasAnswer answer;
  // Three proxies against a limit of two: the third is dropped and the first two are still stored.
  // The surplus does not make the list invalid.
  answer.Type(EType::PasInfoResponse).Proxy("10.1.0.1", "a").Proxy("10.1.0.2", "b").Proxy("10.1.0.3", "c");
  // The address in hexadecimal is to be stored as 10.2.0.1. With a limit of one option, \"more\"
  // is the one left behind.
  answer.Server("ConnectionServer", {{"0x0a020001", 80}}).Option("Proxy_GroupSize", "3").Option("more", "1");
  const Bytes message =
      Concat({answer.Encoded(), RawIe(CPASClientMessage().m_aProxyFailedInfo.GetIdentifier(), records)});
  // Sent as session data, because the limits apply while the message is decoded; an answer passed
  // as a ready message would not test them.
  f.control.IVtpProtocolRxVtp_Data(f.control.Context().pasSession, 0, message.data(), uint32_t(message.size()));

  const CPASClientMessage& received = f.control.LastPasMessage();
  EXPECT_EQ(received.m_aProxyFailedInfo.GetCount(), 0u);
  // The skipped records are counted but not built, so the number in the message does not decide
  // how much memory is used.
  EXPECT_EQ(received.m_aProxyFailedInfo.GetSkippedCount(), kRecords);
  // Neither the skipped array nor the lists cut at their limits make the answer fail: the exchange
  // completes as usual.
  EXPECT_EQ(f.State(), "Sm_ProxyOperational");
  EXPECT_EQ(f.configuration.ProxyList(), (std::vector<SProxyAddress>{{"10.1.0.1", "a"}, {"10.1.0.2", "b"}}));
  EXPECT_EQ(f.configuration.Servers()["ConnectionServer"], (std::vector<SServerAddress>{{"10.2.0.1", 80}}));
  EXPECT_EQ(f.configuration.Options().count("Proxy_GroupSize"), 1u);
  EXPECT_EQ(f.configuration.Options().count("more"), 0u);
}

// The reason of a reject reaches the transport on the enforced path.
TEST(SslConnectionControlPas, RejectReasons) {
  // A missing reason and an empty one are different cases: the first is reported as \"Unknown\",
  // the second as empty text. The optional keeps them apart in the rows.
  const std::pair<std::optional<std::string>, std::string> rows[] = {
      {std::nullopt, "Unknown"}, {std::string(""), ""}, {std::string("banned"), "banned"}};
  for (const auto& [reason, reported] : rows) {
    CFixture f;
    ToEnforcedWaitingOnPas(f);
    f.Take();
    CPasAnswer answer;
    answer.Type(CPASClientMessage::CMessageType::PasReject);
    if (reason) answer.Reason(*reason);
    f.PasData(std::move(answer));
    // For the empty reason the expected line ends in the blank after -1.
    EXPECT_EQ(f.Take(), (Lines{"Cancel 1", "ConnectError -1 " + reported}));
  }
}

// Messages that are not answers change nothing; the response timer decides.
TEST(SslConnectionControlPas, OtherMessagesAreDropped) {
  CFixture f;
  ToProxyWaitingOnPas(f);
  f.Take();
  // Three bytes that cannot be decoded as a message. The two messages after it can be decoded, but
  // one is of a request type and the other has no type at all.
  const Bytes garbage = {1, 2, 3};
  f.control.IVtpProtocolRxVtp_Data(f.control.Context().pasSession, 0, garbage.data(), 3);
  f.PasData(std::move(CPasAnswer().Type(CPASClientMessage::CMessageType::PasInfoRequest)));
  f.PasData(CPasAnswer().Option("a", "b"));
  EXPECT_EQ(f.State(), "Sm_ProxyWaitingOnPas");
  EXPECT_TRUE(f.configuration.Options().count("a") == 0);
  // No time has passed since the PAS session connected, so 5000 ms is exactly the response
  // timeout. The dropped messages have not stopped the timer.
  f.timers.Advance(5000);
  EXPECT_EQ(f.Take(), (Lines{"Cancel 1", "ConnectError -1 Pas response timeout"}));
}

}  // namespace
}  // namespace Vtp::Test

namespace Vtp::Test {
namespace {

// ---------------------------------------------------------------------------
// Links that go, and the sessions they carry

// Bytes from the proxy on the current link.
void FromProxy(CFixture& f, const Bytes& bytes) {
  // The bytes need not be whole frames: a test may pass several frames at once or stop in the
  // middle of one.
  f.control.ISslConnector_Data(f.Handle(), 0, bytes.data(), uint32_t(bytes.size()));
}
// A TCP session through the proxy, its owner's events in the fixture's log.
CVtpChannel* OpenSession(CFixture& f, IVtpClientProtocolRxVtp& owner) {
  // Stays null if the start fails. The failure is recorded here with its text, but the test goes
  // on, so this must be called on a link that is up. The session's owner uses the fixture's log
  // and is destroyed before the fixture, so the tests below end the session before they return.
  CVtpChannel* session = nullptr;
  std::string error;
  EXPECT_TRUE(f.control.TcpSessionStart(7, "10.3.3.3", 80, &owner, session, error)) << error;
  return session;
}

// The emergency link is cancelled once its answer is in: no final event
// follows, yet its sessions end at once with a report to their owners, and
// a frame it left half-read does not run into the next link's stream.
TEST(SslConnectionControlLinks, ACancelledLinkReleasesItsChannelsAndBytes) {
  CFixture f;
  CRecordingRxVtp owner(f.log);
  ToEmergencyWaitingOnPas(f);
  CVtpChannel* session = OpenSession(f, owner);
  // Read now, because the session is gone and the pointer is null once the answer has been
  // handled.
  const uint8_t pas = uint8_t(f.control.Context().pasSession->channelNumber);
  f.Take();
  CPasAnswer answer;
  answer.Type(EType::PasInfoResponse).Proxy("10.1.1.1", "new");
  const Bytes halfFrame = {0, 0x22};  // the start of a control frame's header
  // The answer and the half frame arrive in one call, so the two stray bytes are still waiting
  // when the answer causes the link to be cancelled.
  FromProxy(f, Concat({Frame(pas, SessionData(answer.Encoded())), halfFrame}));
  // The order matters: the old link is cancelled and its session reported as stopped before the
  // next connect goes out, so the owner does not take the new link for its own.
  EXPECT_EQ(f.Take(), (Lines{"Cancel 1", "ch" + std::to_string(session->channelNumber) +
                                             " Stopped 0 Lost connection to VtpProxy",
                             "Connect 10.1.1.1 443 new -> 2"}));
  EXPECT_EQ(f.control.Protocol().GetSessionCount(), 0u);
  // Left in the buffer, the two bytes would be taken for the start of the next link's first
  // header, and each later frame would be read two bytes out of place.
  EXPECT_EQ(f.control.Protocol().GetRxBuffer().Used(), 0u);
  // The channel object can still be read after its session has ended; it is marked free for
  // another session.
  EXPECT_EQ(session->state, CVtpChannel::kFree);
  EXPECT_EQ(f.control.Context().pasSession, nullptr);

  // The next proxy's first frame is read as it stands.
  f.Connected();
  // A control frame of type 9 is the proxy's notice that it is shutting down. The resulting state
  // and the close reason prove that it was read from its first byte.
  FromProxy(f, Frame(0, TypeIe(9)));
  EXPECT_EQ(f.State(), "ProxyDisconnecting");
  EXPECT_EQ(f.Take(), (Lines{"Close 2 Proxy is shuttingdown"}));
}

// Another session of the link stays open while the PAS session is refused:
// the retry wait starts all the same, a lost link ends the other session
// with a report and sends the search on, and a Cancel then reaches Idle.
TEST(SslConnectionControlLinks, ARefusedPasSessionBesideAnotherSessionIsRetried) {
  CFixture f;
  CRecordingRxVtp owner(f.log);
  ToProxyPasConnecting(f);
  CVtpChannel* session = OpenSession(f, owner);
  const uint32_t pas = f.control.Context().pasSession->channelNumber;
  f.Take();
  // A control frame of type 10 that names the PAS channel refuses that session alone; the other
  // one is not touched.
  FromProxy(f, Frame(0, Concat({TypeIe(10), SessionIe(pas)})));
  EXPECT_EQ(f.State(), "Sm_ProxyWaitRetryPas");
  // With one session left, the end of all sessions is not reported. The retry wait must therefore
  // start on the refusal itself, or the control would stay in PasConnecting until its timeout.
  EXPECT_EQ(f.control.Protocol().GetSessionCount(), 1u);
  f.timers.Advance(CSslConnectionControl::kPasSessionRetryMs);
  EXPECT_EQ(f.State(), "Sm_ProxyPasConnecting");
  // The retry has opened a new PAS session on the same link, beside the one that stayed open.
  EXPECT_NE(f.control.Context().pasSession, nullptr);

  // Two sessions are open now. The end of the PAS session moves the state, and the end of the link
  // must still send the search on from there.
  f.Disconnected();
  EXPECT_EQ(f.State(), "ProxyConnecting");
  f.control.Cancel();
  EXPECT_EQ(f.State(), "Idle");
  // The search starts over at svc1 because the link was lost in the PAS phase. The cancel then
  // names handle 2, the attempt that was still open.
  EXPECT_EQ(f.Take(), (Lines{"ch" + std::to_string(session->channelNumber) + " Stopped 0 Lost connection to VtpProxy",
                             "Connect 10.0.0.1 443 svc1 -> 2", "Cancel 2"}));
}

// A session belongs to a link: none starts before the link is up or after
// it went, and those of the link end with it.
TEST(SslConnectionControlLinks, SessionsStartOnlyOnALinkThatIsUp) {
  CFixture f;
  CRecordingRxVtp owner(f.log);
  ToProxyConnecting(f);
  CVtpChannel* session = nullptr;
  std::string error;
  // A connect attempt is under way, but that is not yet a link. The start is refused with a text,
  // and no session is left behind.
  EXPECT_FALSE(f.control.TcpSessionStart(7, "10.3.3.3", 80, &owner, session, error));
  EXPECT_EQ(error, "No link to a proxy");
  EXPECT_EQ(f.control.Protocol().GetSessionCount(), 0u);
  f.Connected();
  session = OpenSession(f, owner);
  f.Take();
  f.Disconnected();
  // The link went during the probe, so the next connect goes to svc2. The session is reported as
  // stopped before that.
  EXPECT_EQ(f.Take(), (Lines{"ch" + std::to_string(session->channelNumber) + " Stopped 0 Lost connection to VtpProxy",
                             "Connect 10.0.0.2 443 svc2 -> 2"}));
  // The control is connecting again, and the earlier link does not count: the new one has to be up
  // first.
  EXPECT_FALSE(f.control.TcpSessionStart(7, "10.3.3.3", 80, &owner, session, error));
}

// A close with no link to close (the connect never started) still ends in
// Idle: the state that waits for the link's end is told after 10 ms.
TEST(SslConnectionControlLinks, ClosingWithoutALinkStillReachesIdle) {
  CFixture f;
  // Set before the start, so that the connect fails inside it and no link ever exists whose end
  // the connector could report.
  f.connector.failConnect = true;
  ToEnforcedConnecting(f);
  f.Take();
  f.control.Cancel();
  // The cancel still goes through the state that waits for the link to end, just as with a real
  // link. Here only a timer can end that wait.
  EXPECT_EQ(f.State(), "Sm_ProxyStoppingNotOperational");
  f.timers.Advance(CSslConnectionControl::kLinkGoneMs);
  EXPECT_EQ(f.State(), "Idle");
  // The text given for closing becomes the reported reason. No \"Close\" line stands before it, as
  // there was no handle to close.
  EXPECT_EQ(f.Take(), (Lines{"ConnectError -1 Cancel requested"}));
  // Idle must leave no timer behind, since one that fired later would raise an event in a state
  // that does not expect it.
  EXPECT_TRUE(f.timers.Running().empty());
}

}  // namespace
}  // namespace Vtp::Test
