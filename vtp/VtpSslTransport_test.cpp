#include "vtp/VtpSslTransport.h"

#include <gtest/gtest.h>

#include <functional>

#include "vtp/VtpTestFakes.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;

// Connection control as the transport sees it: every call a line.
class CRecordingControl final : public CSslConnectionControl {
 public:
  explicit CRecordingControl(CEventLog& log) : log_(log) {}
  // Drops the callback pointers it is given, which is why the tests raise the reports on the
  // transport by hand. The line is logged before the result is returned, so a failing Init is
  // visible too.
  bool Init(const SClientIdentity& identity, const SOsAdaptors&, ISslConnectionControl*,
            ISslConnectionControlLog*) override {
    log_.Add("control Init " + identity.description);
    return initResult;
  }
  void Start(const bool* keepTrying) override {
    // The pointer has three readings: true logs "keep", false logs "once", and null logs
    // "unchanged", which is what the transport passes when it restarts after a cancel.
    log_.Add(std::string("control Start ") + (keepTrying ? (*keepTrying ? "keep" : "once") : "unchanged"));
  }
  void Cancel() override { log_.Add("control Cancel"); }
  void Exit() override { log_.Add("control Exit"); }
  // Reports success without setting the session, so the caller's pointer keeps the value it had.
  bool TcpSessionStart(uintptr_t, const std::string& address, int32_t, IVtpClientProtocolRxVtp*, CVtpChannel*&,
                       std::string&) override {
    log_.Add("control TcpSessionStart " + address);
    return true;
  }
  void CancelSession(CVtpChannel*) override { log_.Add("control CancelSession"); }

  bool initResult = true;

 private:
  CEventLog& log_;
};

class CRecordingOwner final : public IVtpSslTransport {
 public:
  explicit CRecordingOwner(CEventLog& log) : log_(log) {}
  void IVtpSslTransport_Up(int32_t delay) override { log_.Add("Up " + std::to_string(delay)); }
  void IVtpSslTransport_Down() override { log_.Add("Down"); }
  void IVtpSslTransport_Failed(const std::string& reason) override { log_.Add("Failed " + reason); }
  void IVtpSslTransport_NewPreferredWan(int32_t wan) override { log_.Add("NewPreferredWan " + std::to_string(wan)); }
  void IVtpSllTransport_StopRequest() override { log_.Add("StopRequest"); }
  void IVtpSslTransport_ProbeFailed() override { log_.Add("ProbeFailed"); }
  void IVtpSslTransport_Error(const std::string& text) override { log_.Add("Error " + text); }

 private:
  CEventLog& log_;
};

using EState = CVtpSslTransport::EState;

// A transport already initialised and in state_Idle, with an empty log: the constructor takes the
// Init line away so that tests need not expect it.
struct SBench {
  SBench() {
    SClientIdentity identity;
    identity.description = "Plovik";
    EXPECT_TRUE(transport.Init(&owner, identity, {}));
    log.Take();
  }
  // Drives the transport into a state through its own operations.
  void Reach(EState state) {
    // Works only from a fresh bench, since the steps assume state_Idle and nothing is reset first.
    switch (state) {
      case EState::state_Idle:
        break;
      case EState::state_Starting:
        transport.Start(true);
        break;
      case EState::state_Operational:
        transport.Start(true);
        transport.ISslConnectionControl_Connected(1);
        break;
      case EState::state_Cancelling:
        transport.Start(true);
        transport.Cancel();
        break;
      case EState::state_CancellingStarting:
        transport.Start(true);
        transport.Cancel();
        // A Start during the cancel moves the state on without a call to connection control; the
        // restart waits for the link's end.
        transport.Start(false);
        break;
    }
    // Checks the route itself, then drops its lines, so that a row of the table lists only what
    // its event caused.
    EXPECT_EQ(transport.GetState(), state);
    log.Take();
  }

  // Declaration order matters: control and owner keep references to the log, and the transport
  // keeps a pointer to control, so each must be built before its user and destroyed after it.
  CEventLog log;
  CRecordingControl control{log};
  CRecordingOwner owner{log};
  CVtpSslTransport transport{&control};
};

// Connection control's reports in every state: the state after it, and what
// the owner and connection control hear (the state always changes first).
TEST(VtpSslTransportTest, ReportsOfConnectionControlInEveryState) {
  struct SEvent {
    const char* name;
    std::function<void(CVtpSslTransport&)> raise;
  };
  // The arguments reappear in the expected lines: 25 in "Up 25", "refused" and "gone" after
  // "Failed", 2 in "NewPreferredWan 2". The two error codes appear in no line, as the owner is
  // given only the reason.
  const SEvent events[] = {
      {"Connected", [](CVtpSslTransport& t) { t.ISslConnectionControl_Connected(25); }},
      {"ConnectError", [](CVtpSslTransport& t) { t.ISslConnectionControl_ConnectError(3, "refused"); }},
      {"Disconnected", [](CVtpSslTransport& t) { t.ISslConnectionControl_Disconnected(4, "gone"); }},
      {"PreferredWan", [](CVtpSslTransport& t) { t.ISslConnectionControl_PreferredWan(2); }},
      {"ShutdownRequested", [](CVtpSslTransport& t) { t.ISslConnectionControl_ShutdownRequested(); }},
      {"ProbeFailed", [](CVtpSslTransport& t) { t.ISslConnectionControl_ProbeFailed(); }},
  };
  struct SOutcome {
    EState state;
    Lines heard;
  };
  struct Row {
    EState from;
    // The position is the only link to `events`. A row with fewer than six entries would still
    // compile, its remainder reading as state_Idle with nothing heard, and a seventh event needs a
    // larger array and an entry in every row.
    SOutcome outcomes[6];  // in the order of `events`
  };
  using S = EState;
  // ConnectError and Disconnected differ only in state_Operational, where just the latter ends the
  // link. A Connected that arrives during a cancel makes the transport cancel again, because the
  // link came up after all.
  const Row rows[] = {
      {S::state_Idle,
       {{S::state_Idle, {}}, {S::state_Idle, {}}, {S::state_Idle, {}}, {S::state_Idle, {}}, {S::state_Idle, {}},
        {S::state_Idle, {}}}},
      {S::state_Starting,
       {{S::state_Operational, {"Up 25"}},
        {S::state_Idle, {"Failed refused"}},
        {S::state_Idle, {"Failed gone"}},
        {S::state_Starting, {}},
        {S::state_Starting, {}},
        {S::state_Starting, {"ProbeFailed"}}}},
      {S::state_Operational,
       {{S::state_Operational, {}},
        {S::state_Operational, {}},
        {S::state_Idle, {"Down"}},
        {S::state_Operational, {"NewPreferredWan 2"}},
        {S::state_Operational, {"StopRequest"}},
        {S::state_Operational, {}}}},
      {S::state_Cancelling,
       {{S::state_Cancelling, {"control Cancel"}},
        {S::state_Idle, {}},
        {S::state_Idle, {}},
        {S::state_Cancelling, {}},
        {S::state_Cancelling, {}},
        {S::state_Cancelling, {}}}},
      {S::state_CancellingStarting,
       {{S::state_CancellingStarting, {"control Cancel"}},
        {S::state_Starting, {"control Start unchanged"}},
        {S::state_Starting, {"control Start unchanged"}},
        {S::state_CancellingStarting, {}},
        {S::state_CancellingStarting, {}},
        {S::state_CancellingStarting, {}}}},
  };
  for (const Row& row : rows) {
    for (size_t e = 0; e < std::size(events); ++e) {
      SCOPED_TRACE(std::string(CVtpSslTransport::StateName(row.from)) + " + " + events[e].name);
      SBench bench;
      // A new bench for each of the 30 pairs keeps one event's effects out of the next.
      bench.Reach(row.from);
      events[e].raise(bench.transport);
      EXPECT_EQ(bench.transport.GetState(), row.outcomes[e].state);
      EXPECT_EQ(bench.log.Take(), row.outcomes[e].heard);
    }
  }
}

// Start, Cancel before the link is up, Start again: the transport restarts
// connection control once the cancel completes, and the owner hears no
// failure.
TEST(VtpSslTransportTest, StartWhileCancellingRestartsWithoutAFailure) {
  SBench bench;
  bench.transport.Start(true);
  bench.transport.Cancel();
  bench.transport.Start(true);
  bench.transport.Start(true);  // ignored while a restart is pending
  // Four calls, two lines: the third only marks the restart as pending and the fourth changes
  // nothing.
  EXPECT_EQ(bench.log.Take(), (Lines{"control Start keep", "control Cancel"}));
  // The end of the cancelled attempt triggers the restart, so the state goes to state_Starting
  // instead of state_Idle and no "Failed" is logged.
  bench.transport.ISslConnectionControl_ConnectError(-1, "Cancel requested");
  EXPECT_EQ(bench.transport.GetState(), EState::state_Starting);
  bench.transport.ISslConnectionControl_Connected(9);
  EXPECT_EQ(bench.log.Take(), (Lines{"control Start unchanged", "Up 9"}));
  // A cancel of the pending restart leaves only the cancel.
  bench.transport.Cancel();
  // From state_Operational this goes Cancelling, CancellingStarting and back to Cancelling. The
  // second Cancel only withdraws the restart, so connection control hears one Cancel, and the
  // Disconnected that follows gives neither a restart nor a "Down".
  bench.transport.Start(true);
  bench.transport.Cancel();
  EXPECT_EQ(bench.transport.GetState(), EState::state_Cancelling);
  bench.transport.ISslConnectionControl_Disconnected(0, "closed");
  EXPECT_EQ(bench.transport.GetState(), EState::state_Idle);
  EXPECT_EQ(bench.log.Take(), (Lines{"control Cancel"}));
}

// Before Init and after Exit every operation is refused quietly; the
// session starts say why. Errors reach the owner in every state.
TEST(VtpSslTransportTest, OperationsNeedAnInitialisedTransport) {
  CEventLog log;
  CRecordingControl control(log);
  CRecordingOwner owner(log);
  // Handing over the control is not enough: until Init succeeds, the transport passes nothing to
  // it.
  CVtpSslTransport transport(&control);
  CVtpChannel* session = nullptr;
  std::string reason;
  transport.Start(true);
  transport.Cancel();
  EXPECT_FALSE(transport.TcpSessionStart(0, "a", 1, nullptr, session, reason));
  EXPECT_EQ(reason, "Transport not up");
  // Cleared so that the next check proves the RTP start writes its own reason.
  reason.clear();
  EXPECT_FALSE(transport.RtpSessionStart(0, "a", 1, 8, 160, 160, nullptr, session, reason));
  EXPECT_EQ(reason, "Transport not up");
  EXPECT_TRUE(log.Take().empty());

  control.initResult = false;
  EXPECT_FALSE(transport.Init(&owner, {}, {}));
  // A failed Init leaves the transport uninitialised, so this Start adds no line. The expected
  // line ends in a space because the identity's description is empty.
  transport.Start(true);
  EXPECT_EQ(log.Take(), (Lines{"control Init "}));

  control.initResult = true;
  ASSERT_TRUE(transport.Init(&owner, {}, {}));
  // Accepted although Start was not called after Init: the session start depends on
  // initialisation, not on the link being up.
  EXPECT_TRUE(transport.TcpSessionStart(0, "ConnectionServer", 0, nullptr, session, reason));
  transport.CancelSession(session);
  transport.ISslConnectionControl_Error("bad frame");
  transport.Exit();
  // The second Exit and the CancelSession after it reach nobody, hence a single "control Exit" and
  // a single "control CancelSession" below.
  transport.Exit();
  transport.CancelSession(session);
  EXPECT_EQ(log.Take(), (Lines{"control Init ", "control TcpSessionStart ConnectionServer", "control CancelSession",
                               "Error bad frame", "control Exit"}));
}

TEST(VtpSslTransportTest, TracesItsStateChanges) {
  CRecordingTrace trace;
  // Installed before the bench and after the trace, so on leaving the scope the bench goes first,
  // then the sink is uninstalled, then the trace is destroyed.
  CTraceInstall install(trace);
  SBench bench;
  bench.transport.Start(true);
  const Lines lines = trace.Lines();
  // Compares only the last four lines, as the bench's setup may trace as well. Each nesting level
  // adds two spaces: ChangeState is one level deep, its values two.
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
            (Lines{"Vtp::CVtpSslTransport::Start", "  Vtp::CVtpSslTransport::ChangeState",
                   "    * old state = state_Idle(0)", "    * new state = state_Starting(2)"}));
  EXPECT_STREQ(CVtpSslTransport::StateName(7), "unknown");
}

}  // namespace
}  // namespace Vtp::Test
