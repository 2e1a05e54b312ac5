// The connection state machine, pair by pair: every (state, event) of the
// ten states and thirty-five events, with the next state, the engine timers
// started and stopped, the messages sent, the UI codes posted and the calls
// into the lower services. The rows are the handled pairs; every pair
// without a row is unhandled and changes nothing, except SERVER_ERROR and
// HTTPS_FAIL, which stop every timer and fall back to NULL.
#include <gtest/gtest.h>

#include "engine/KernelTestSupport.h"

namespace Zorv::Engine::Test {
namespace {

// The values are the engine's own connection type constants, so Check can cast one back to
// uint32_t and store it in the peer-to-peer fake, whose GetConnectionType then reports it to the
// kernel.
enum class EType : uint32_t { kUdp = kConnectionUdp, kTcp = kConnectionTcp, kVtp = kConnectionVtp };

// What a transition may depend on besides state and event. Check loads the three fields into the
// bench before the event runs, and the defaults describe the plain UDP case that most rows use.
struct SContext {
  EType type = EType::kUdp;
  bool registration = false;
  // GetClaimedCount returns this number. In LOGGED_ON with registration mode on, LOGOFF at 0
  // starts timer 5 and sends message 4, while at 1 it does neither.
  int claimed = 0;
};

// Each text is compared whole with what the log recorded, so order counts: "-3 +6" does not match
// "+6 -3". An empty text is a check too, because it demands that nothing of that kind happened.
struct SExpected {
  int32_t next;
  // A start is recorded even for a timer that is already running, a stop only for a running one.
  // In "-3 +5 -100 -5 fine-" the "-5" can appear because the same event started timer 5 just
  // before.
  const char* timers;    // "+6" started, "-3" stopped, "-all", "fine+", "fine-"
  const char* messages;  // message types sent
  const char* ui;        // UI codes (msgLOGGED_OFF and msgShowReloginDlg with their value)
  const char* calls;     // calls into the lower services
};

// Rows are found by a linear search on state and event, and one pair may have several rows that
// differ in context, as LOGGED_ON with LOGOFF has four.
struct SRow {
  int32_t state;
  int32_t event;
  SContext context;
  SExpected expected;
};

// This is the context the full sweep starts from. A row counts as plain when its fields equal
// these defaults: UDP, no registration, nothing claimed.
constexpr SContext kUdp{};
constexpr SContext kTcp{EType::kTcp, false, 0};
constexpr SContext kVtp{EType::kVtp, false, 0};
// Both tests run these rows when the state is REGISTERING or LOGGING_OFF. In other states, such as
// CONNECTING with CONNECT_OK, only ContextRows does.
constexpr SContext kRegistering{EType::kUdp, true, 0};
constexpr SContext kRegisteringBusy{EType::kUdp, true, 1};
// Used where a claimed slot changes the outcome without registration mode: VTP_PROXY_WANTS_TO_STOP
// in LOGGED_ON then starts timer 100 and stays, instead of going to CHECKING_INTERNET.
constexpr SContext kBusy{EType::kUdp, false, 1};

// Written from the tables of the connection state machine. Timers armed
// before each event: Heartbeat (3), ReConnect (6), HeartbeatResponseTimeout
// (13), ReCheckInternet (18), VtpProxyWantsToStop (100) and the
// connection-is-fine timer; so a "stop" shows only where it happens.
const SRow kRows[] = {
    // NULL
    {NULL_STATE, CONNECT, kUdp, {CHECKING_INTERNET, "-6", "", "1", "internet start"}},
    {NULL_STATE, LOGON, kUdp, {CHECKING_INTERNET, "-6", "", "1", "internet start"}},
    {NULL_STATE, REGISTER, kUdp, {CHECKING_INTERNET, "-6", "", "1", "internet start"}},
    {NULL_STATE, LOGOFF, kUdp, {NULL_STATE, "-6 -18", "", "", ""}},
    {NULL_STATE, SERVER_ERROR, kUdp, {NULL_STATE, "", "", "", ""}},
    {NULL_STATE, VTP_PROXY_WANTS_TO_STOP, kUdp, {NULL_STATE, "", "", "", "vtp cancel"}},
    // CHECKING_INTERNET
    {CHECKING_INTERNET, LOGON, kUdp, {CHECKING_INTERNET, "", "", "", "internet cancel internet start"}},
    {CHECKING_INTERNET, LOGOFF, kUdp, {NULL_STATE, "", "", "4:0", "internet cancel"}},
    {CHECKING_INTERNET, INTERNET_OK, kUdp, {CONNECTING, "", "", "0", "webconfig start anna"}},
    {CHECKING_INTERNET, INTERNET_NOT_OK, kUdp, {NULL_STATE, "+18", "", "4:323", ""}},
    // CONNECTING
    {CONNECTING, LOGOFF, kUdp, {NULL_STATE, "", "", "4:0", ""}},
    {CONNECTING, CONFIG_LOADED, kUdp, {CONNECTING, "", "", "", "dns csudp 0x10000001 11113 0 0"}},
    {CONNECTING, CONFIG_FAILED, kUdp, {CONNECTING, "", "", "", "dns csudp 0x10000001 11113 0 0"}},
    {CONNECTING, ADDRESS_OK, kUdp, {CONNECTING, "", "", "", "p2p address"}},
    {CONNECTING, ADDRESS_FAIL, kUdp, {NULL_STATE, "+6", "", "4:466", ""}},
    {CONNECTING, NAT_OK, kUdp, {CONNECTING, "", "203", "", ""}},
    {CONNECTING, NAT_FAIL, kUdp, {CONNECTING, "", "203", "", ""}},
    {CONNECTING, NAT_SWITCH, kUdp, {CONNECTING, "", "203", "", "p2p switch"}},
    {CONNECTING, HTTPS_OK, kUdp, {CONNECTING, "", "203", "", ""}},
    {CONNECTING, CONNECT_OK, kUdp, {LOGGING_ON, "fine+", "1", "23 3", ""}},
    {CONNECTING, CONNECT_OK, kRegistering, {REGISTERING, "fine+", "3", "", ""}},
    {CONNECTING, CONNECT_FAIL, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING, SERVER_TIMEOUT, kUdp, {NULL_STATE, "+6", "", "4:393", ""}},
    {CONNECTING, SERVER_ERROR, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING, MESSAGE_ERROR, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING, HTTPS_FAIL, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING, HTTPS_CLOSED, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING, VTP_PROXY_WANTS_TO_STOP, kUdp, {CONNECTING, "", "", "", "vtp cancel"}},
    // CONNECTING_VTP_STEP1
    {CONNECTING_VTP_STEP1, LOGOFF, kUdp, {NULL_STATE, "", "", "4:0", "vtp cancel"}},
    {CONNECTING_VTP_STEP1, VTP_UP, kUdp, {CONNECTING_VTP_STEP2, "", "", "", "webconfig start anna"}},
    {CONNECTING_VTP_STEP1, VTP_DOWN, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    // CONNECTING_VTP_STEP2
    {CONNECTING_VTP_STEP2, LOGOFF, kUdp, {NULL_STATE, "", "", "4:0", ""}},
    {CONNECTING_VTP_STEP2, CONFIG_LOADED, kUdp, {CONNECTING_VTP_STEP3, "", "203", "", "cs start"}},
    {CONNECTING_VTP_STEP2, CONFIG_FAILED, kUdp, {CONNECTING_VTP_STEP3, "", "203", "", "cs start"}},
    {CONNECTING_VTP_STEP2, VTP_DOWN, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING_VTP_STEP2, VTP_PROXY_WANTS_TO_STOP, kUdp, {CONNECTING_VTP_STEP1, "", "", "0", "vtp cancel vtp start"}},
    // CONNECTING_VTP_STEP3
    {CONNECTING_VTP_STEP3, LOGOFF, kUdp, {NULL_STATE, "", "", "4:0", "cs cancel"}},
    {CONNECTING_VTP_STEP3, CONNECT_OK, kUdp, {LOGGING_ON, "", "1", "23 3", ""}},
    {CONNECTING_VTP_STEP3, CONNECT_FAIL, kUdp, {NULL_STATE, "+6", "", "4:0", "cs cancel"}},
    {CONNECTING_VTP_STEP3, VTP_DOWN, kUdp, {NULL_STATE, "+6", "", "4:0", "cs cancel"}},
    {CONNECTING_VTP_STEP3, VTP_CS_STOPPED, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {CONNECTING_VTP_STEP3, VTP_PROXY_WANTS_TO_STOP, kUdp, {CONNECTING_VTP_STEP1, "", "", "0", "vtp cancel vtp start"}},
    // LOGGING_ON
    {LOGGING_ON, LOGOFF, kUdp, {NULL_STATE, "fine-", "", "4:0", ""}},
    {LOGGING_ON, LOGOFF, kVtp, {NULL_STATE, "fine-", "", "4:0", "cs cancel"}},
    {LOGGING_ON, NAT_OK, kUdp, {LOGGING_ON, "", "", "", ""}},
    {LOGGING_ON, LOGON_OK, kUdp, {LOGGED_ON, "+3", "2", "2", "vtp cancel hb detection 20000"}},
    {LOGGING_ON, LOGON_OK, kVtp, {LOGGED_ON, "", "", "2", ""}},
    {LOGGING_ON, LOGON_FAIL, kUdp, {NULL_STATE, "fine-", "", "4:0 18", ""}},
    {LOGGING_ON, SERVER_TIMEOUT, kUdp, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {LOGGING_ON, LOGGED_ON_AT_ANOTHER_PLACE, kUdp, {NULL_STATE, "fine-", "", "4:0 17", ""}},
    {LOGGING_ON, NAT_SWITCH, kUdp, {NULL_STATE, "+6 fine-", "", "4:0", "p2p port -1"}},
    {LOGGING_ON, SERVER_ERROR, kUdp, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {LOGGING_ON, HTTPS_CLOSED, kUdp, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {LOGGING_ON, UDP_STOPPED, kUdp, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {LOGGING_ON, VTP_DOWN, kUdp, {NULL_STATE, "+6", "", "4:0", "cs cancel"}},
    {LOGGING_ON, VTP_CS_STOPPED, kUdp, {NULL_STATE, "+6", "", "4:0", ""}},
    {LOGGING_ON, VTP_PROXY_WANTS_TO_STOP, kUdp, {CONNECTING_VTP_STEP1, "", "", "0", "vtp cancel vtp start"}},
    {LOGGING_ON, CONNECTION_IS_FINE, kUdp, {LOGGING_ON, "", "", "", ""}},
    // REGISTERING
    {REGISTERING, LOGOFF, kRegistering, {NULL_STATE, "fine-", "", "4:0", ""}},
    {REGISTERING, NAT_OK, kRegistering, {REGISTERING, "", "", "", ""}},
    {REGISTERING, REGISTER_OK, kRegistering, {LOGGED_ON, "+3", "2", "2", "vtp cancel hb detection 20000"}},
    {REGISTERING, REGISTER_FAIL, kRegistering, {NULL_STATE, "fine-", "", "4:0", ""}},
    {REGISTERING, SERVER_TIMEOUT, kRegistering, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {REGISTERING, NAT_SWITCH, kRegistering, {NULL_STATE, "+6 fine-", "", "4:0", "p2p port -1"}},
    {REGISTERING, SERVER_ERROR, kRegistering, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {REGISTERING, HTTPS_CLOSED, kRegistering, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {REGISTERING, UDP_STOPPED, kRegistering, {NULL_STATE, "+6 fine-", "", "4:0", ""}},
    {REGISTERING, VTP_DOWN, kRegistering, {NULL_STATE, "+6", "", "4:0", "cs cancel"}},
    {REGISTERING, VTP_CS_STOPPED, kRegistering, {NULL_STATE, "+6", "", "4:0", ""}},
    {REGISTERING, VTP_PROXY_WANTS_TO_STOP, kRegistering,
     {CONNECTING_VTP_STEP1, "", "", "0", "vtp cancel vtp start"}},
    {REGISTERING, CONNECTION_IS_FINE, kRegistering, {REGISTERING, "", "", "", ""}},
    // LOGGED_ON: leaving it cancels the pending VtpProxyWantsToStop (-100).
    {LOGGED_ON, LOGOFF, kUdp, {NULL_STATE, "-3 +5 -100 -5 fine-", "4", "4:0", ""}},
    {LOGGED_ON, LOGOFF, kVtp, {NULL_STATE, "+5 -100 -5 fine-", "4", "4:0", "cs cancel"}},
    {LOGGED_ON, LOGOFF, kRegistering, {LOGGING_OFF, "-3 -100 +5 fine-", "4", "5", ""}},
    {LOGGED_ON, LOGOFF, kRegisteringBusy, {LOGGING_OFF, "-3 -100 fine-", "", "5", ""}},
    {LOGGED_ON, NAT_OK, kUdp, {LOGGED_ON, "", "", "21", ""}},
    {LOGGED_ON, NAT_SWITCH, kUdp, {NULL_STATE, "-3 -100 +6", "", "4:0", "p2p port -1"}},
    {LOGGED_ON, LOGOFF_OK, kUdp, {NULL_STATE, "-3 -100 +6 fine-", "", "4:0", ""}},
    {LOGGED_ON, LOGOFF_OK, kVtp, {NULL_STATE, "-100 +6 fine-", "", "4:0", "cs cancel"}},
    {LOGGED_ON, SERVER_TIMEOUT, kUdp, {NULL_STATE, "-3 -100 +6 fine-", "", "4:0", ""}},
    {LOGGED_ON, LOGGED_ON_AT_ANOTHER_PLACE, kUdp, {NULL_STATE, "-3 -100 fine-", "", "4:0 17", ""}},
    {LOGGED_ON, LOGGED_ON_AT_ANOTHER_PLACE, kVtp, {NULL_STATE, "-100 fine-", "", "4:0 17", "cs cancel"}},
    {LOGGED_ON, SERVER_ERROR, kUdp, {NULL_STATE, "+6 -3 -100 fine-", "", "4:0", ""}},
    {LOGGED_ON, HTTPS_CLOSED, kUdp, {LOGGED_ON, "", "", "", ""}},
    {LOGGED_ON, HTTPS_CLOSED, kTcp, {NULL_STATE, "-3 -100 +6 fine-", "", "4:0", ""}},
    {LOGGED_ON, UDP_STOPPED, kUdp, {NULL_STATE, "-3 -100 +6 fine-", "", "4:0", ""}},
    {LOGGED_ON, UDP_STOPPED, kTcp, {LOGGED_ON, "", "", "", ""}},
    {LOGGED_ON, VTP_DOWN, kUdp, {LOGGED_ON, "", "", "", ""}},
    {LOGGED_ON, VTP_DOWN, kVtp, {NULL_STATE, "-100 +6", "", "4:0", "cs cancel"}},
    {LOGGED_ON, VTP_CS_STOPPED, kUdp, {NULL_STATE, "+6 -100", "", "4:0", ""}},
    {LOGGED_ON, VTP_PROXY_WANTS_TO_STOP, kUdp,
     {CHECKING_INTERNET, "-100 -6", "", "4:0 1", "cs cancel vtp cancel internet start"}},
    {LOGGED_ON, VTP_PROXY_WANTS_TO_STOP, kBusy, {LOGGED_ON, "+100", "", "", ""}},
    {LOGGED_ON, CONNECTION_IS_FINE, kUdp, {LOGGED_ON, "", "", "", ""}},
    // LOGGING_OFF (registration mode stays on here)
    {LOGGING_OFF, SESSION_ENDED, kRegistering, {LOGGING_OFF, "+5 fine-", "4", "", ""}},
    {LOGGING_OFF, SESSION_ENDED, kRegisteringBusy, {LOGGING_OFF, "", "", "", ""}},
    {LOGGING_OFF, LOGOFF_OK, kRegistering, {CHECKING_INTERNET, "-6 fine-", "", "4:0 1", "internet start"}},
    {LOGGING_OFF, SERVER_TIMEOUT, kRegistering, {CHECKING_INTERNET, "fine- -6", "", "4:0 1", "internet start"}},
    {LOGGING_OFF, NAT_SWITCH, kRegistering,
     {CHECKING_INTERNET, "fine- -6", "", "4:0 1", "p2p port -1 internet start"}},
    {LOGGING_OFF, SERVER_ERROR, kRegistering, {CHECKING_INTERNET, "fine- -6", "", "4:0 1", "internet start"}},
    {LOGGING_OFF, HTTPS_CLOSED, kRegistering, {NULL_STATE, "fine-", "", "4:0", ""}},
    {LOGGING_OFF, UDP_STOPPED, kRegistering, {NULL_STATE, "fine-", "", "4:0", ""}},
    {LOGGING_OFF, VTP_DOWN, kRegistering, {NULL_STATE, "", "", "4:0", "cs cancel"}},
    {LOGGING_OFF, VTP_CS_STOPPED, kRegistering, {NULL_STATE, "", "", "4:0", ""}},
    {LOGGING_OFF, CONNECTION_IS_FINE, kRegistering, {LOGGING_OFF, "", "", "", ""}},
};

// What the calls column records: the lower services' state-changing calls.
bool IsReportedCall(const std::string& line) {
  // A fake's call that matches none of these prefixes never reaches the calls column, so a new
  // call that the rows should check has to be added here. The blank that ends "cs ", "internet "
  // and "dns " keeps the match to a whole first word.
  for (const char* prefix : {"vtp start", "vtp cancel", "vtp emergency", "cs ", "webconfig start", "internet ",
                             "p2p address", "p2p switch", "p2p port", "dns ", "hb detection"}) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that does not scan the rest of the line.
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Keeps the order of the calls and joins them with single blanks. Since a call contains blanks
// itself, "internet cancel internet start" in a row stands for two calls, not one.
std::string Calls(const CEventLog& log) {
  std::string joined;
  for (const std::string& line : log.Lines()) {
    // The prefix test comes first and short-circuits, so substr(2) is reached only for lines that
    // are at least two characters long.
    if (line.rfind("c:", 0) != 0 || !IsReportedCall(line.substr(2))) continue;
    if (!joined.empty()) joined += ' ';
    joined += line.substr(2);
  }
  return joined;
}

// The expectation a pair starts with before the rows are searched; a matching row replaces it
// completely. SERVER_ERROR in CONNECTING therefore follows its row (+6 and 4:0), while in
// CHECKING_INTERNET, which has no such row, it follows the fallback here.
SExpected Unhandled(int32_t state, int32_t event) {
  // The heartbeat timer is stopped on its own before the rest are removed, hence "-3 -all". The
  // timers removed by "-all" leave no lines of their own, and no "fine-" is expected. The UI hears
  // 4:0 only if there was a state to leave.
  if (event == SERVER_ERROR || event == HTTPS_FAIL)
    return {NULL_STATE, "-3 -all", "", state == NULL_STATE ? "" : "4:0", ""};
  // The state stays and all four texts are empty, so an event that is wrongly handled shows up by
  // whatever it logs, even if it ends in the same state.
  return {state, "", "", "", ""};
}

// Runs one event in one state and compares what happened.
void Check(int32_t state, int32_t event, const SContext& context, const SExpected& expected) {
  // Every pair fails on the same few EXPECT lines below, so without this trace a failure would not
  // tell which state, event and context it belongs to.
  SCOPED_TRACE(std::string(ConnectionStateName(state)) + " / " + ConnectionEventName(event) + " / type " +
               std::to_string(static_cast<uint32_t>(context.type)) + (context.registration ? " / registration" : "") +
               " / claimed " + std::to_string(context.claimed));
  // A new bench for each pair keeps timers, messages and kernel fields of one event from leaking
  // into the next, so the pairs can run in any order.
  SKernelBench bench;
  // A failed ASSERT leaves only this function, not the test that called it; the sweep looks at
  // HasFatalFailure for that reason.
  ASSERT_TRUE(bench.Init());
  // Set after Init, because the fake keeps the type in one field that the kernel's
  // SetConnectionType writes as well.
  bench.p2p.type = static_cast<uint32_t>(context.type);
  bench.p2p.claimed = context.claimed;
  bench.kernel.SetRegistrationModeForTest(context.registration);
  // The state is put in place directly instead of being reached through events, so what a real
  // path into it would have set up has to be armed by hand in the next lines.
  bench.kernel.SetStateForTest(state);
  // Arm writes no log lines. Timer 5 is left out on purpose of the table: a "-5" in a row can only
  // follow a "+5" from the same event.
  bench.timerThread.Arm({kTimerHeartbeat, kTimerReConnect, kTimerHeartbeatResponseTimeout, kTimerReCheckInternet,
                         kTimerVtpProxyWantsToStop});
  // The fake logs "t:fine+" for a start like this one, so it has to come before the log is
  // cleared; otherwise each timers column would begin with it.
  bench.kernel.StartConnectionIsFineTimer();
  // Throws away the UI posts made so far. LogUi takes whatever the sink still holds, so posts left
  // from the setup would be counted as the event's.
  bench.bus.Take();
  bench.log.Clear();

  CVoipSignalingMessageV2 reply;  // a reply without country or heartbeat interval
  reply.m_tHeader.messagetype = CVoipSignalingMessageV2::mtLogonResponse;
  // The same reply goes with every event, whether or not the event has a use for it, so one call
  // serves the whole table.
  bench.kernel.HandleEvent(event, &reply);
  // UI posts sit in the sink and not in the log until this call; without it the UI column would
  // read as empty for every pair.
  bench.LogUi();

  // Comparing names rather than numbers makes a failure show the two states in words.
  EXPECT_STREQ(ConnectionStateName(bench.kernel.GetConnectionState()), ConnectionStateName(expected.next));
  EXPECT_EQ(bench.log.Kind("t"), expected.timers);
  EXPECT_EQ(bench.log.Kind("m"), expected.messages);
  EXPECT_EQ(bench.log.Kind("u"), expected.ui);
  // The filtered list is used here instead of Kind("c"), which would also bring in calls the rows
  // do not mention, such as mail or live update lines.
  EXPECT_EQ(Calls(bench.log), expected.calls);
}

// Walks the whole grid, so pairs without a row are checked as strictly as those with one. Rows for
// other connection types or claimed slots are left to ContextRows.
TEST(KernelStateMachine, EveryStateAndEventOverUdp) {
  for (int32_t state = 0; state < kConnectionStateCount; ++state) {
    for (int32_t event = 0; event < kConnectionEventCount; ++event) {
      SExpected expected = Unhandled(state, event);
      SContext context = kUdp;
      for (const SRow& row : kRows) {
        // The search ends at the first row that fits, so a second row with the same pair and
        // context would never be used here.
        if (row.state != state || row.event != event) continue;
        // The UDP row when there is one; a row of another context alone
        // (registration mode) stands for the pair.
        const bool udp = row.context.type == EType::kUdp && !row.context.registration && row.context.claimed == 0;
        // In these two states the rows are written for registration mode, so the search has to
        // accept such a row there. Elsewhere it must not, or LOGGED_ON with LOGOFF could be
        // checked against the wrong one of its four rows.
        const bool onlyRegistering = state == REGISTERING || state == LOGGING_OFF;
        // For LOGGING_OFF with SESSION_ENDED this picks the kRegistering row and passes over
        // kRegisteringBusy, whose claimed count is 1.
        if (udp || (onlyRegistering && row.context.registration && row.context.claimed == 0)) {
          expected = row.expected;
          context = row.context;
          break;
        }
      }
      // Pairs without a row need this too: REGISTERING with CONNECT found nothing to copy a
      // context from, yet must run in the mode its state belongs to.
      if (state == REGISTERING || state == LOGGING_OFF) context.registration = true;
      Check(state, event, context, expected);
      // If the bench could not be built, each remaining pair would fail in the same way, so the
      // sweep stops at the first one.
      if (HasFatalFailure()) return;
    }
  }
}

// Covers what the sweep passes over: TCP, VTP, busy and registration rows. The registration rows
// of REGISTERING and LOGGING_OFF run in both tests.
TEST(KernelStateMachine, ContextRows) {
  for (const SRow& row : kRows) {
    const bool plain = row.context.type == EType::kUdp && !row.context.registration && row.context.claimed == 0;
    if (!plain) Check(row.state, row.event, row.context, row.expected);
  }
}

// The detection tells its failure again on every retry of the V-Stun
// lookup: an attempt sends one key exchange for all of its NAT results (the
// service would start a second session while the engine logs on with the
// first answer); a switch of the socket sends it again, and so does the
// next attempt.
TEST(KernelStateMachine, OneKeyExchangePerAttemptWhateverTheNatResultsRepeat) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.p2p.type = kConnectionUdp;
  bench.kernel.SetStateForTest(CONNECTING);
  // ADDRESS_OK opens the attempt, which allows one key exchange. The log is cleared after it, so
  // the message counts below start from nothing.
  bench.kernel.HandleEvent(ADDRESS_OK, nullptr);
  bench.log.Clear();
  bench.kernel.HandleEvent(NAT_FAIL, nullptr);
  bench.kernel.HandleEvent(NAT_FAIL, nullptr);
  bench.kernel.HandleEvent(NAT_OK, nullptr);
  // Three NAT results in a row, two failures and a success, leave a single 203. The log is not
  // cleared again, so each later expectation lists all messages since the start.
  EXPECT_EQ(bench.log.Kind("m"), "203");
  bench.kernel.HandleEvent(NAT_SWITCH, nullptr);
  // The switch sends at once, without waiting for another NAT result.
  EXPECT_EQ(bench.log.Kind("m"), "203 203");
  bench.kernel.HandleEvent(ADDRESS_OK, nullptr);
  bench.kernel.HandleEvent(NAT_FAIL, nullptr);
  // The second ADDRESS_OK allowed a new exchange and the NAT_FAIL after it sent the third 203.
  EXPECT_EQ(bench.log.Kind("m"), "203 203 203");
  // None of the NAT results, switches or addresses moves the machine on; that takes CONNECT_OK or
  // a failure.
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING);
}

}  // namespace
}  // namespace Zorv::Engine::Test
