// The engine object: its start and shut-down, its timers and reconnect
// delays, the choice of protocol and server, the heartbeat set-up and the
// user-interface notifications, on recording fakes of the lower services.
#include "engine/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/KernelTimerThread.h"
#include "engine/brand/EngineSettings.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;

// ---- Init and shut-down ----

TEST(KernelInit, EachFailingServiceGivesItsCodeAndTakesBackWhatStarted) {
  // The return value, the code and the error are separate outputs and are checked apart. A start
  // that succeeds at the second key container attempt returns true and still leaves
  // kInitKeyContainerFailed in code, while a start without a failure leaves -1.
  struct SCase {
    const char* name;
    bool p2pFails;
    bool dnsFails;
    int keyFailures;
    bool result;
    int32_t code;
    const char* calls;  // the start and roll-back calls, in order
  };
  // Roll-back runs in the reverse order of the start: keys, timer thread, DNS, peer-to-peer. The
  // two early services differ: a failed peer-to-peer init is still followed by its shutdown, but a
  // failed DNS init gets no dns exit. A reordered start must change these strings with it.
  const SCase cases[] = {
      {"all start", false, false, 0, true, -1,
       "p2p init plovik.example|dns init|timer thread start|keys open P2P Calvanet 1|webconfig init|"
       "timer engine start|vtp init"},
      {"peer-to-peer fails", true, false, 0, false, CKernel::kInitP2PFailed, "p2p init plovik.example|p2p shutdown"},
      {"DNS fails", false, true, 0, false, CKernel::kInitDnsFailed, "p2p init plovik.example|dns init|p2p shutdown"},
      {"key container fails twice", false, false, 2, false, CKernel::kInitKeyContainerFailed,
       "p2p init plovik.example|dns init|timer thread start|keys open P2P Calvanet 1|keys open P2P Calvanet 1|"
       "keys release|timer thread stop|dns exit|p2p shutdown"},
      {"key container opens at the second attempt", false, false, 1, true, CKernel::kInitKeyContainerFailed,
       "p2p init plovik.example|dns init|timer thread start|keys open P2P Calvanet 1|keys open P2P Calvanet 1|"
       "webconfig init|timer engine start|vtp init"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    bench.p2p.initResult = !c.p2pFails;
    bench.dns.initResult = !c.dnsFails;
    bench.keys.failOpens = c.keyFailures;
    // A known last error is planted before the start, so that the checks below can tell which
    // failures pass it on: the DNS failure reports 5, the peer-to-peer failure reports -1.
    Platform::SetLastError(5);
    int32_t result = 0, error = 0;
    EXPECT_EQ(bench.kernel.Init(nullptr, SKernelBench::kMainWindow, 1, 2, 3, 4, result, error), c.result);
    EXPECT_EQ(result, c.code);
    std::string calls;
    // The shared log tags each line with its kind, and "c:" marks calls on the lower services.
    // Only those are kept, without the tag and joined with '|', so the comparison covers their
    // order as well as their presence.
    for (const std::string& line : bench.log.Lines()) {
      if (line.rfind("c:", 0) == 0) calls += (calls.empty() ? "" : "|") + line.substr(2);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(bench.kernel.IsInitialised(), c.result);
    if (c.code == CKernel::kInitDnsFailed) { EXPECT_EQ(error, 5); }
    if (c.code == CKernel::kInitP2PFailed) { EXPECT_EQ(error, -1); }
    // The first failed attempt's error stays when the second succeeds.
    if (c.keyFailures == 1) { EXPECT_EQ(static_cast<uint32_t>(error), 0x80090016u); }
    // With both attempts failing, the reported value differs from the one-failure case above, so a
    // later failure replaces the earlier error. The cast is needed because error is signed and
    // these constants lie above the largest int32_t.
    if (c.keyFailures == 2) { EXPECT_EQ(static_cast<uint32_t>(error), 0x80090017u); }
    // A successful start already leaves a usable heartbeat interval, before a logon reply has set
    // one.
    if (c.result) { EXPECT_EQ(bench.kernel.GetHeartbeatInterval(), CKernel::kDefaultHeartbeatMs); }
  }
}

// The steps are first run on an engine that was never started, where they must reach no service,
// and then in order on a started one, where the log shows each service released once.
TEST(KernelInit, ShutdownStepsRunTheirWorkOnlyWhenInitialised) {
  SKernelBench bench;
  bench.kernel.Shutdown1();
  bench.kernel.Shutdown3(1, "bye");
  bench.kernel.Shutdown7();
  EXPECT_EQ(bench.log.Kind("c"), "");

  ASSERT_TRUE(bench.Init());
  // The state is forced to LOGGED_ON so that Shutdown3 has a session to end; its logoff is the
  // message checked below.
  bench.kernel.SetStateForTest(LOGGED_ON);
  // Drops the calls logged by the start, so that the expected string holds shutdown calls alone.
  bench.log.Clear();
  bench.kernel.Shutdown1();
  bench.kernel.Shutdown2();
  // After the second step the main window is forgotten: nothing reaches it.
  bench.bus.Take();
  // The bus was emptied just before, so a post found after this call could come only from this
  // step, although it sends a logoff and carries a reason.
  bench.kernel.Shutdown3(7, "exit");
  EXPECT_TRUE(bench.bus.Posts().empty());
  bench.kernel.Shutdown4();
  bench.kernel.Shutdown5();
  bench.kernel.Shutdown6();
  bench.kernel.Shutdown7();
  EXPECT_EQ(bench.log.Kind("c"), "vtp cancel timer engine stop webconfig exit dns exit p2p shutdown timer thread stop "
                                 "keys release");
  EXPECT_EQ(bench.log.Kind("m"), "4");  // the one logoff of Shutdown3
  // Clearing the log does not clear the fake's list of sent messages, so finding the logoff at
  // index 0 also shows that nothing was sent before it.
  const CVoipSignalingMessageV2 logoff = bench.p2p.messages.at(0).Decoded();
  EXPECT_EQ(logoff.m_tReasonV1.eReason, 7u);
  EXPECT_EQ(logoff.m_tReasonV1.sReason, "exit");
  EXPECT_FALSE(bench.kernel.IsInitialised());
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
  // A timer stopped after the last step does nothing.
  bench.kernel.StopTimer(kTimerReConnect);
}

// The calls' conference factory, and its conference, telling what reaches them.
class CRecordingConference final : public IKernelConference, public IKernelConferenceFactory {
 public:
  explicit CRecordingConference(CEventLog& log) : log_(log) {}
  // One object plays both roles, so it hands out its own address and DeleteConference can check
  // that the same pointer comes back. Nothing is allocated or freed; the object stays owned by the
  // test.
  IKernelConference* CreateConference() override {
    log_.Add("c:conference made");
    return this;
  }
  void DeleteConference(IKernelConference* conference) override {
    EXPECT_EQ(conference, this);
    log_.Add("c:conference deleted");
  }
  bool Add(IKernelCall& call) override {
    log_.Add("c:conference add " + std::to_string(call.GetId()));
    return true;
  }
  void PullFromConference(IKernelCall& call) override {
    log_.Add("c:conference pull " + std::to_string(call.GetId()));
  }

 private:
  // Borrowed from the bench, which the test declares before the conference and which therefore
  // outlives it.
  CEventLog& log_;
};

// Init makes the one conference before it starts anything (a retried start
// keeps it), calls reach it by id, and Shutdown1 deletes it even when the
// start failed.
TEST(KernelInit, TheConferenceLivesFromInitToTheFirstShutdownStep) {
  SKernelBench bench;
  // The bench's fakes are listed again because the kernel takes its services as one set; the
  // addition here is the conference factory.
  SKernelServices services;
  services.p2p = &bench.p2p;
  services.dns = &bench.dns;
  services.internetTest = &bench.internet;
  services.vtp = &bench.vtp;
  services.webConfig = &bench.webConfig;
  services.keyContainer = &bench.keys;
  services.settings = &bench.settings;
  services.credentials = &bench.credentials;
  services.host = &bench.host;
  services.timerThread = &bench.timerThread;
  services.timers = &bench.timers;
  services.bus = &bench.bus;
  CRecordingConference conference(bench.log);
  services.conferenceFactory = &conference;
  bench.kernel.SetServices(services);
  CallLog calls;
  CFakeCall call(&calls, 5, kCallPstnOut);
  // The fake peer-to-peer layer finds calls by slot. Slot 5 holds the call and slot 6 stays empty,
  // which gives the refused add further down.
  bench.p2p.references = {{5, &call}};
  EXPECT_FALSE(bench.kernel.AddCallToConference(5));  // none before Init

  // The DNS failure makes the first Init roll back after the conference was created, so the second
  // Init meets an existing conference.
  bench.dns.initResult = false;
  EXPECT_FALSE(bench.Init());
  bench.dns.initResult = true;
  ASSERT_TRUE(bench.Init());
  EXPECT_TRUE(bench.kernel.AddCallToConference(5));
  EXPECT_FALSE(bench.kernel.AddCallToConference(6));  // no call in that slot
  bench.kernel.PullCallFromConference(5);
  bench.kernel.Shutdown1();
  EXPECT_FALSE(bench.kernel.AddCallToConference(5));
  const std::string seen = bench.log.Kind("c");
  // Position 0 means that the conference was made before the first service was started.
  EXPECT_EQ(seen.find("conference made"), 0u) << seen;
  // The search from position 1 passes over the first entry, so a hit would be a second conference
  // made by the retried start.
  EXPECT_EQ(seen.find("conference made", 1), std::string::npos) << seen;
  // The three entries must stand side by side. That also shows that the add for the empty slot 6
  // never reached the conference, and that the deletion is the first service call of Shutdown1.
  EXPECT_NE(seen.find("conference add 5 conference pull 5 conference deleted"), std::string::npos) << seen;
  bench.kernel.Shutdown7();
}

// ---- Timers ----

TEST(KernelTimers, DurationsOfTheEngineTimers) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  struct SCase {
    uint32_t id;
    bool armed;
    uint32_t ms;
  };
  // StartTimer takes only an id and the kernel looks up the duration itself. An id it doesn't
  // know, such as 42, must arm nothing rather than run with a zero duration.
  const SCase cases[] = {{kTimerHeartbeat, true, 10000},
                         {kTimerLogoffTimeout, true, CKernel::kLogoffTimeoutMs},
                         {kTimerHeartbeatResponseTimeout, true, 60000},
                         {kTimerTest, true, 5000},
                         {kTimerVtpProxyWantsToStop, true, 60000},
                         {42, false, 0}};
  for (const SCase& c : cases) {
    bench.kernel.StartTimer(c.id);
    // Presence is tested with count before the duration is read, because operator[] on the map
    // would insert a missing id and make the timer look armed.
    EXPECT_EQ(bench.timerThread.running.count(c.id) != 0, c.armed) << c.id;
    if (c.armed) { EXPECT_EQ(bench.timerThread.running[c.id], c.ms) << c.id; }
  }
  EXPECT_STREQ(KernelTimerName(42), "Unknown");
}

TEST(KernelTimers, ExpiriesDriveTheStateMachine) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  // Heartbeat: sent only while the previous one was answered.
  bench.kernel.SetStateForTest(LOGGED_ON);
  // The fake thread hands out the ids in due as expired timers when TimerCallBack asks for them,
  // so an expiry runs here on the test's own thread and without waiting.
  bench.timerThread.due = {kTimerHeartbeat};
  bench.kernel.TimerCallBack();
  // Kind "m" lists the type numbers of the messages sent; 2 is the heartbeat.
  EXPECT_EQ(bench.log.Kind("m"), "2");
  EXPECT_TRUE(bench.timerThread.IsTimerRunning(kTimerHeartbeatResponseTimeout));
  bench.log.Clear();
  bench.timerThread.due = {kTimerHeartbeat};
  bench.kernel.TimerCallBack();
  // The response time-out started by the first heartbeat is still running, which marks that
  // heartbeat as unanswered, so the second expiry sends nothing.
  EXPECT_EQ(bench.log.Kind("m"), "");
  // No answer within the time-out: the server counts as gone.
  bench.timerThread.due = {kTimerHeartbeatResponseTimeout};
  bench.kernel.TimerCallBack();
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
  // Losing the server doesn't end the attempts: the same expiry that leads to NULL_STATE arms the
  // timer for the next one.
  EXPECT_TRUE(bench.timerThread.IsTimerRunning(kTimerReConnect));
  // ReConnect raises CONNECT.
  bench.timerThread.due = {kTimerReConnect};
  bench.kernel.TimerCallBack();
  EXPECT_EQ(bench.kernel.GetConnectionState(), CHECKING_INTERNET);
}

TEST(KernelTimers, ConnectionIsFineActsOnlyOnItsOwnTimer) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.kernel.SetStateForTest(LOGGED_ON);
  // The counter starts at -1, so two increases bring it to 1, the value that must survive the
  // expiry of the forgotten timer.
  bench.kernel.IncreaseReconnectCounter();
  bench.kernel.IncreaseReconnectCounter();
  bench.kernel.StartConnectionIsFineTimer();
  EXPECT_EQ(bench.timers.lastMs, CKernel::kConnectionIsFineMs);
  EXPECT_EQ(bench.timers.lastName, "ConnectionIsFine timer");
  // The handle is copied before the second start, since afterwards the kernel remembers only the
  // newer timer and the test could not tell the two apart.
  const Ng::TimersV2::TimerHandle first = *bench.timers.live.begin();
  bench.kernel.StartConnectionIsFineTimer();  // a newer one; the first is forgotten
  bench.timers.Expire(first);
  EXPECT_EQ(bench.kernel.GetReconnectCounter(), 1u);
  bench.timers.Expire(*bench.timers.live.begin());
  // The reset value -1 read as an unsigned number. The next increase wraps it to 0, the first
  // attempt.
  EXPECT_EQ(bench.kernel.GetReconnectCounter(), 0xFFFFFFFFu);
}

// The decision on the logoff's answer: it is waited for, not for ever.
TEST(KernelTimers, AnUnansweredLogoffEndsAsAServerTimeout) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.kernel.SetStateForTest(LOGGED_ON);
  // Registration mode is what makes the kernel start again after the time-out instead of resting
  // in NULL_STATE, as the last check expects.
  bench.kernel.SetRegistrationModeForTest(true);
  bench.kernel.Logoff(3, "switch");
  EXPECT_EQ(bench.kernel.GetConnectionState(), LOGGING_OFF);
  // Type 4 is the logoff, the same message that Shutdown3 sends.
  EXPECT_EQ(bench.log.Kind("m"), "4");
  ASSERT_TRUE(bench.timerThread.IsTimerRunning(kTimerLogoffTimeout));
  EXPECT_EQ(bench.timerThread.running[kTimerLogoffTimeout], CKernel::kLogoffTimeoutMs);
  bench.timerThread.due = {kTimerLogoffTimeout};
  bench.kernel.TimerCallBack();
  // SERVER_TIMEOUT in LOGGING_OFF: NULL, then at once a new attempt (which registers).
  EXPECT_EQ(bench.kernel.GetConnectionState(), CHECKING_INTERNET);
}

// ---- Reconnect delays ----

// Attempts fail one after the other; each ReConnect runs on a real timer
// thread on the fake clock. The delay after attempt n is 500 ms within a
// cycle of three, and after a cycle's last attempt the cycle's random range,
// from the seeded generator.
TEST(KernelReconnect, DelaysGrowWithTheCycle) {
  // Declared before the timer thread, which keeps a pointer to it, so the clock is destroyed after
  // the thread that waits on it.
  Platform::CFakeClock clock;
  SKernelBench bench;
  CKernelTimerThread timerThread(&clock);
  SKernelServices services;
  {
    // The bench's services with the real timer thread and the fake clock.
    services.p2p = &bench.p2p;
    services.dns = &bench.dns;
    services.internetTest = &bench.internet;
    services.vtp = &bench.vtp;
    services.webConfig = &bench.webConfig;
    services.keyContainer = &bench.keys;
    services.settings = &bench.settings;
    services.credentials = &bench.credentials;
    services.host = &bench.host;
    // The real thread takes the place of the bench's fake, so bench.timerThread.running stays
    // empty in this test and running timers must be asked for through the kernel.
    services.timerThread = &timerThread;
    services.timers = &bench.timers;
    services.clock = &clock;
    services.bus = &bench.bus;
  }
  bench.kernel.SetServices(services);
  ASSERT_TRUE(bench.Init());
  bench.kernel.Logon();
  // Attempts 0 to 20 make seven full cycles of three. The cycles ending at attempts 14, 17 and 20
  // all use the last range, which shows that the delay stops growing after the fifth.
  for (uint32_t attempt = 0; attempt < 21; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_EQ(bench.kernel.GetConnectionState(), CHECKING_INTERNET);
    ASSERT_EQ(bench.kernel.GetReconnectCounter(), attempt);
    bench.kernel.HandleEvent(INTERNET_OK);
    // The protocol of attempt n: UDP, TCP, VTP in turn.
    const uint32_t protocol = attempt % 3;
    EXPECT_EQ(bench.p2p.type, protocol);
    // Copied before the failure is raised: the kernel draws its random delay while it handles that
    // event, so the copy's next number is the one the kernel will use. A copy made afterwards
    // would be one draw ahead.
    std::mt19937 mirror = bench.host.generator;
    // Discards the posts of the connection steps, so that the ones read below come from the
    // failure alone.
    bench.bus.Take();
    if (protocol == kConnectionVtp) {
      ASSERT_EQ(bench.kernel.GetConnectionState(), CONNECTING_VTP_STEP1);
      bench.kernel.HandleEvent(VTP_DOWN);
    } else {
      ASSERT_EQ(bench.kernel.GetConnectionState(), CONNECTING);
      bench.kernel.HandleEvent(SERVER_TIMEOUT);
    }
    ASSERT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
    // Attempt 2 gives (2 + 1) / 3 = 1 and ends its cycle, since 2 % 3 is 2. Attempt 3 gives 4 / 3
    // = 1 as well but is within the next cycle, so it waits the short 500 ms.
    const uint32_t cycle = (attempt + 1) / 3;
    const bool cycleEnded = attempt % 3 == 2;
    uint32_t expected = 500;
    if (cycleEnded) {
      // The draw is cut to 0..32767 before the range is applied. The delays are then 2.5 to just
      // under 10 s after the first cycle, 10 to 30 s after the second, 30 to 60 s after the third,
      // 120 to 299 s after the fourth and 600 to 1799 s from the fifth on.
      const uint32_t r = mirror() % 32768u;
      if (cycle <= 1) expected = r % 7500 + 2500;
      else if (cycle == 2) expected = r % 20000 + 10000;
      else if (cycle == 3) expected = r % 30000 + 30000;
      else if (cycle == 4) expected = (r % 180 + 120) * 1000;
      else expected = (r % 1200 + 600) * 1000;
    }
    // The user interface hears of the longer waits.
    std::vector<uint32_t> relogin;
    for (const auto& post : bench.bus.Take())
      if (post.wParam == msgShowReloginDlg) relogin.push_back(static_cast<uint32_t>(post.lParam));
    // The notice carries the delay in milliseconds as its lParam. The random wait after the first
    // cycle is not announced, nor are the 500 ms waits.
    EXPECT_EQ(relogin, cycleEnded && cycle >= 2 ? std::vector<uint32_t>{expected} : std::vector<uint32_t>{});
    // One millisecond short of the expected delay, which checks the lower edge; the advance after
    // it checks the upper edge.
    clock.Advance(expected - 1);
    EXPECT_TRUE(bench.kernel.IsTimerRunning(kTimerReConnect));  // not due: nothing can have taken it
    EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
    // Due now; the timer thread wakes its owner up to 16 ms after the expiry.
    clock.Advance(1 + 16);
    // The expiry is handled on the timer thread in real time, so the state is polled. The 20
    // seconds are only a limit for a failing run.
    ASSERT_TRUE(Platform::Eventually([&] { return bench.kernel.GetConnectionState() == CHECKING_INTERNET; },
                                  std::chrono::seconds(20)));
  }
  // Called while the real timer thread still exists: it is declared after the bench and is
  // therefore destroyed before the kernel that uses it.
  bench.kernel.Shutdown6();
}

TEST(KernelReconnect, InternetRecheckDelaysGrowAfterTwentyAndFortyFailures) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  // A fixed number makes each range give one known delay; 45 copies are enough for the 41
  // failures.
  bench.host.fixedRand.assign(45, 29999);
  for (uint32_t failure = 1; failure <= 41; ++failure) {
    // Each failure is reported from CHECKING_INTERNET, so the state is put back by hand instead of
    // letting the recheck timer run.
    bench.kernel.SetStateForTest(CHECKING_INTERNET);
    bench.bus.Take();
    bench.kernel.HandleEvent(INTERNET_NOT_OK);
    // at() throws when the timer was not armed, so a missing recheck timer fails the test instead
    // of reading as 0.
    const uint32_t ms = bench.timerThread.running.at(kTimerReCheckInternet);
    std::vector<uint32_t> relogin;
    for (const auto& post : bench.bus.Take())
      if (post.wParam == msgShowReloginDlg) relogin.push_back(static_cast<uint32_t>(post.lParam));
    // With 29999 the three ranges give 29999 % 180 + 120 = 239 s from failure 41, 59999 ms from
    // failure 21 and 7499 + 2500 = 9999 ms before that. The limits are exclusive: failures 20 and
    // 40 still belong to the shorter range.
    if (failure > 40) {
      EXPECT_EQ(ms, (29999u % 180 + 120) * 1000) << failure;
      EXPECT_EQ(relogin, std::vector<uint32_t>{ms});
    } else if (failure > 20) {
      EXPECT_EQ(ms, 29999u % 30000 + 30000) << failure;
      EXPECT_EQ(relogin, std::vector<uint32_t>{ms});
    } else {
      EXPECT_EQ(ms, 29999u % 7500 + 2500) << failure;
      EXPECT_TRUE(relogin.empty());
    }
  }
  // A successful check starts the count again.
  bench.kernel.SetStateForTest(CHECKING_INTERNET);
  bench.kernel.HandleEvent(INTERNET_OK);
  EXPECT_EQ(bench.kernel.ReCheckInternetCounterForTest(), 0u);
}

TEST(KernelReconnect, ConnectCycleCount) {
  SKernelBench bench;
  struct SCase {
    int increments;  // from -1
    uint32_t cycle;
    bool ended;
  };
  // The counter is one less than the number of increases. Three increases make it 2, the last
  // attempt of cycle 1; four make it 3, which still counts one finished cycle but no longer ends
  // it.
  const SCase cases[] = {{1, 0, false}, {2, 0, false}, {3, 1, true}, {4, 1, false},
                         {6, 2, true},  {9, 3, true},  {10, 3, false}};
  for (const SCase& c : cases) {
    bench.kernel.ResetReconnectCounter();
    for (int i = 0; i < c.increments; ++i) bench.kernel.IncreaseReconnectCounter();
    // Seeded with the opposite of the expected answer, so the check passes only if the call writes
    // the flag.
    bool ended = !c.ended;
    EXPECT_EQ(bench.kernel.GetConnectCycleCount(ended), c.cycle) << c.increments;
    EXPECT_EQ(ended, c.ended) << c.increments;
  }
  bench.kernel.ResetReconnectCounter();
  // Just after a reset no attempt has been made: the count is 0 and the flag is expected to keep
  // the caller's true. A caller must therefore set it beforehand and not take it for an answer at
  // this point.
  bool untouched = true;
  EXPECT_EQ(bench.kernel.GetConnectCycleCount(untouched), 0u);
  EXPECT_TRUE(untouched);
}

// ---- Protocol and server ----

TEST(KernelConnect, ProtocolOfEachAttemptWithEveryOverride) {
  struct SCase {
    const char* name;
    int attempt;  // the reconnect counter
    const char* line;
    bool nextViaVtp, forceVtp, switchToVtp, control;
    uint32_t expected;
  };
  // The rows fix the precedence. Ctrl wins over everything and gives TCP; next come the command
  // line switches; then the requests for VTP from the settings, the web configuration or the
  // server; and last the turn of the counter, where 0, 1 and 2 give UDP, TCP and VTP.
  const SCase cases[] = {
      {"attempt 0 UDP", 0, "plovik", false, false, false, false, kConnectionUdp},
      {"attempt 1 TCP", 1, "plovik", false, false, false, false, kConnectionTcp},
      {"attempt 2 VTP", 2, "plovik", false, false, false, false, kConnectionVtp},
      {"attempt 3 UDP", 3, "plovik", false, false, false, false, kConnectionUdp},
      {"after a reset (-1) UDP", -1, "plovik", false, false, false, false, kConnectionUdp},
      {"VTP country of the last logon", 0, "plovik", true, false, false, false, kConnectionVtp},
      {"FORCEVTP", 1, "plovik", false, true, false, false, kConnectionVtp},
      {"the server asked for VTP", 0, "plovik", false, false, true, false, kConnectionVtp},
      {"switch tcp over FORCEVTP", 0, "plovik -tcp", false, true, false, false, kConnectionTcp},
      {"switch https", 0, "plovik /https", false, false, false, false, kConnectionTcp},
      {"switch udp over the server's request", 2, "plovik -udp", false, false, true, false, kConnectionUdp},
      {"switch vtp", 0, "plovik -vtp", false, false, false, false, kConnectionVtp},
      {"Ctrl over everything", 2, "plovik -udp", true, true, true, true, kConnectionTcp},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.kernel.ResetReconnectCounter();
    // Starting at -1 makes attempt + 1 increases, so the counter ends up equal to attempt; for -1
    // the loop does not run and the reset value stays.
    for (int i = -1; i < c.attempt; ++i) bench.kernel.IncreaseReconnectCounter();
    bench.host.line = CCommandLine(c.line);
    bench.settings.nextViaVtp = c.nextViaVtp;
    bench.webConfig.forceVtp = c.forceVtp;
    if (c.switchToVtp) bench.kernel.SetSwitchToVtp();
    bench.host.controlDown = c.control;
    // The state is set directly because Logon would count an attempt of its own and shift the
    // protocol under test.
    bench.kernel.SetStateForTest(CHECKING_INTERNET);
    bench.kernel.HandleEvent(INTERNET_OK);
    EXPECT_EQ(bench.p2p.type, c.expected);
    // VTP has to be brought up before the server can be contacted, so it enters a step of its own,
    // while UDP and TCP go straight to CONNECTING.
    EXPECT_EQ(bench.kernel.GetConnectionState(), c.expected == kConnectionVtp ? CONNECTING_VTP_STEP1 : CONNECTING);
  }
}

TEST(KernelConnect, ServerFromTheCommandLineOrDns) {
  struct SCase {
    const char* name;
    const char* line;
    uint32_t type;
    const char* dns;      // the lookup asked for, "" none
    const char* address;  // what the peer-to-peer layer was given, "" none
    // The engine's settings naming the service: its address and ports.
    const char* settingAddress = "";
    uint32_t settingUdpPort = 0;
    uint32_t settingTcpPort = 0;
  };
  // An address on the command line wins over one in the settings, and DNS is asked when neither
  // gives one. Without a valid port UDP uses 11113 and TCP 443, so the setting 70000 falls back to
  // 11113. A port alone still changes the UDP lookup, but the TCP lookup stays at 443.
  const SCase cases[] = {
      {"UDP by DNS", "plovik -udp", kConnectionUdp, "dns csudp 0x10000001 11113 0 0", ""},
      {"TCP by DNS", "plovik -tcp", kConnectionTcp, "dns cstcp 0x10000000 443 1 0", ""},
      {"UDP by DNS with a port", "plovik -udp -port:5555", kConnectionUdp, "dns csudp 0x10000001 5555 0 0", ""},
      {"TCP by DNS ignores the port", "plovik -tcp -port:5555", kConnectionTcp, "dns cstcp 0x10000000 443 1 0", ""},
      {"UDP server given", "plovik -udp -server:127.0.0.9", kConnectionUdp, "", "127.0.0.9:11113"},
      {"TCP server given", "plovik -tcp -server=127.0.0.9", kConnectionTcp, "", "127.0.0.9:443"},
      {"server and port given", "plovik -tcp -server=127.0.0.9 -port=8443", kConnectionTcp, "", "127.0.0.9:8443"},
      {"UDP service in the settings", "plovik -udp", kConnectionUdp, "", "127.0.0.7:4001", "127.0.0.7", 4001, 4002},
      {"TCP service in the settings", "plovik -tcp", kConnectionTcp, "", "127.0.0.7:4002", "127.0.0.7", 4001, 4002},
      {"settings without ports", "plovik -tcp", kConnectionTcp, "", "127.0.0.7:443", "127.0.0.7"},
      {"a port beyond 65535 is none", "plovik -udp", kConnectionUdp, "", "127.0.0.7:11113", "127.0.0.7", 70000},
      {"ports without an address", "plovik -udp", kConnectionUdp, "dns csudp 0x10000001 4001 0 0", "", "", 4001},
      {"the command line before the settings", "plovik -udp -server:127.0.0.9 -port:5555", kConnectionUdp, "",
       "127.0.0.9:5555", "127.0.0.7", 4001, 4002},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTestEngineSettings settings;
    // Only the values a row names are written, so the others are truly absent from the settings
    // rather than stored as empty or zero.
    if (*c.settingAddress != '\0') {
      ASSERT_TRUE(settings.SetText(kConnectionServerAddressValue, c.settingAddress));
    }
    if (c.settingUdpPort != 0) {
      ASSERT_TRUE(settings.SetNumber(kConnectionServerUdpPortValue, c.settingUdpPort));
    }
    if (c.settingTcpPort != 0) {
      ASSERT_TRUE(settings.SetNumber(kConnectionServerTcpPortValue, c.settingTcpPort));
    }
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.host.line = CCommandLine(c.line);
    bench.kernel.SetStateForTest(CHECKING_INTERNET);
    bench.kernel.HandleEvent(INTERNET_OK);
    ASSERT_EQ(bench.kernel.GetConnectionState(), CONNECTING);
    EXPECT_EQ(bench.p2p.encryption, nullptr);  // cleared for the new attempt
    // Needed for the search below: the "dns init" logged by the start begins with the same prefix
    // as a lookup and would be taken for one in the rows that expect none.
    bench.log.Clear();
    bench.kernel.HandleEvent(CONFIG_LOADED);
    std::string dns;
    for (const std::string& line : bench.log.Lines())
      if (line.rfind("c:dns ", 0) == 0) dns = line.substr(2);
    EXPECT_EQ(dns, c.dns);
    // In the DNS rows the fake has not answered yet, so no address may have been given to the
    // peer-to-peer layer.
    EXPECT_EQ(bench.p2p.lastAddress, c.address);
    EXPECT_EQ(bench.p2p.type, c.type);
    if (*c.address != '\0') { EXPECT_EQ(bench.p2p.lastUser, "anna"); }
  }
}

TEST(KernelConnect, ProxyCredentialsGoWithTheServerOnlyWhenAuthenticationIsOn) {
  for (bool authentication : {false, true}) {
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.settings.proxyAuthentication = authentication;
    bench.kernel.SetStateForTest(CONNECTING);
    bench.kernel.HandleEvent(ADDRESS_OK);
    // The fake records user and password with a slash between them, so "/" alone means that both
    // arrived empty although the settings hold them.
    EXPECT_EQ(bench.p2p.lastProxy, authentication ? "proxyuser/proxypass" : "/");
  }
}

TEST(KernelConnect, DnsAnswers) {
  Platform::CFakeClock clock;
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7f000107);
  address.sin_port = htons(11113);
  // An answer: the address goes to the peer-to-peer layer.
  bench.kernel.SetStateForTest(CONNECTING);
  bench.dns.Answer(0, address);
  EXPECT_EQ(bench.p2p.lastAddress, "127.0.1.7:11113");
  // Any other result than 0 and 1 leaves the machine waiting.
  bench.dns.Answer(2, address);
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING);
  // A failure is told a second later.
  Platform::CClockOverride override(clock);
  // The failure answer blocks for its second on the fake clock, so it needs its own thread: on the
  // test's thread nobody would be left to advance the clock.
  std::thread worker([&] { bench.dns.Answer(1, address); });
  // The clock may move only once the worker is waiting on it. An earlier advance would be over
  // before the wait began, and the join below would never return.
  ASSERT_TRUE(Platform::Eventually([&] { return clock.Waiters() > 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING);
  clock.Advance(1000);
  // The join comes before the state is read, so the worker has finished handling the failure by
  // then.
  worker.join();
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
  bench.LogUi();
  EXPECT_EQ(bench.log.Kind("u"), "4:466");
}

TEST(KernelConnect, VtpAlreadyUpSkipsTheFirstStepAndAManualGatewayIsHandedOnlyWhileAllowed) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  // The gateway is stored at once, but storing it does not permit its use; the first attempt below
  // must run without it.
  bench.kernel.SetManualVtpGateway("127.0.0.44");
  bench.host.line = CCommandLine("plovik -vtp");
  // Not allowed yet: no gateway for VTP.
  bench.kernel.SetStateForTest(CHECKING_INTERNET);
  bench.kernel.HandleEvent(INTERNET_OK);
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING_VTP_STEP1);
  EXPECT_EQ(bench.log.Kind("c").find("vtp emergency"), std::string::npos);
  // VTP down in a VTP step allows it, until the next logon.
  bench.kernel.HandleEvent(VTP_DOWN);
  EXPECT_TRUE(bench.kernel.ManualVtpGatewayEntryAllowed());
  bench.log.Clear();
  bench.kernel.SetStateForTest(CHECKING_INTERNET);
  // With the transport marked as up, the same INTERNET_OK that led to the first step above now
  // leads directly to the second.
  bench.kernel.SetVtpTransportUpForTest(true);
  bench.bus.Take();
  bench.kernel.HandleEvent(INTERNET_OK);
  EXPECT_NE(bench.log.Kind("c").find("vtp emergency 127.0.0.44 Plovik"), std::string::npos);
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING_VTP_STEP2);
  bench.LogUi();
  EXPECT_EQ(bench.log.Kind("u"), "0");
  EXPECT_EQ(bench.p2p.connectSequence, 2);
}

// ---- Heartbeat ----

TEST(KernelHeartbeat, IntervalAtLogon) {
  struct SCase {
    const char* name;
    uint32_t type;
    // The units are 2 for milliseconds, 3 for seconds, 4 for minutes and 5 for hours. An unknown
    // unit is treated like a missing interval and gives the 20 s default.
    int unit;  // -1: the reply has no interval
    uint32_t value;
    int32_t webInterval;
    bool detectionFailed;
    uint32_t interval;
    const char* announced;  // intervals of the heartbeat messages sent, in seconds
    const char* detection;  // the peer-to-peer heartbeat detection started, "" none
  };
  // An interval is announced to the server when it isn't the one the reply gave: the default, the
  // 5 s after a failed detection, or the web setting. That setting counts only above 900, and its
  // 901 ms are announced as 0 because the division to seconds drops the rest. Detection runs over
  // UDP only and never below 20000 ms.
  const SCase cases[] = {
      {"no interval over UDP", kConnectionUdp, -1, 0, 0, false, 20000, "20", "hb detection 20000"},
      {"seconds over UDP", kConnectionUdp, 3, 30, 0, false, 30000, "", "hb detection 30000"},
      {"milliseconds below the detection floor", kConnectionUdp, 2, 1500, 0, false, 1500, "",
       "hb detection 20000"},
      {"minutes over TCP", kConnectionTcp, 4, 2, 0, false, 120000, "", ""},
      {"hours", kConnectionTcp, 5, 1, 0, false, 3600000, "", ""},
      {"unknown unit", kConnectionTcp, 9, 7, 0, false, 20000, "20", ""},
      {"web setting 901 replaces it", kConnectionUdp, -1, 0, 901, false, 901, "20 0", ""},
      {"web setting 900 does not", kConnectionUdp, -1, 0, 900, false, 20000, "20", "hb detection 20000"},
      {"a failed detection over UDP", kConnectionUdp, 3, 30, 0, true, 5000, "5", "hb detection 20000"},
      {"a failed detection over TCP", kConnectionTcp, 3, 30, 0, true, 30000, "", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.p2p.type = c.type;
    bench.webConfig.heartbeatInterval = c.webInterval;
    bench.kernel.SetHeartbeatDetectionFailedForTest(c.detectionFailed);
    bench.kernel.SetStateForTest(LOGGING_ON);
    M reply;
    reply.m_tHeader.messagetype = M::mtLogonResponse;
    // Without the present mark the kernel must treat the interval as missing, whatever the field
    // holds.
    if (c.unit >= 0) {
      reply.SetPresent(M::ieHeartbeatIntervalV1);
      reply.m_tHeartbeatIntervalV1.interval = {static_cast<uint16_t>(c.unit), c.value};
    }
    bench.log.Clear();
    bench.kernel.HandleEvent(LOGON_OK, &reply);
    EXPECT_EQ(bench.kernel.GetHeartbeatInterval(), c.interval);
    std::string announced;
    for (const SSentMessage& sent : bench.p2p.messages) {
      const M message = sent.Decoded();
      // The logon may send other messages too, so those that aren't heartbeats are passed over.
      if (message.m_tHeader.messagetype != M::mtHeartbeat) continue;
      ASSERT_TRUE(message.IsPresent(M::ieHeartbeatIntervalV1));
      EXPECT_EQ(message.m_tHeartbeatIntervalV1.interval.unit, 3);
      announced += (announced.empty() ? "" : " ") + std::to_string(message.m_tHeartbeatIntervalV1.interval.value);
    }
    EXPECT_EQ(announced, c.announced);
    std::string detection;
    for (const std::string& line : bench.log.Lines())
      if (line.rfind("c:hb detection", 0) == 0) detection = line.substr(2);
    EXPECT_EQ(detection, c.detection);
    // The timer runs on the exact milliseconds, not on the rounded seconds that were announced.
    EXPECT_EQ(bench.timerThread.running.at(kTimerHeartbeat), c.interval);
    // The remembered failure shortens one logon only: handling LOGON_OK uses it up, over TCP as
    // well, where it has no effect on the interval.
    EXPECT_FALSE(bench.kernel.HeartbeatDetectionFailedForTest());
  }
}

// Leaving LOGGED_ON over UDP while the detection heard nothing is
// remembered for the next logon, unless another event in NULL comes first.
TEST(KernelHeartbeat, AFailedDetectionIsRememberedUntilAnotherEvent) {
  for (bool otherEventFirst : {false, true}) {
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.kernel.SetStateForTest(LOGGED_ON);
    // A detection still running when the session ends is one that has heard nothing, and this is
    // what the kernel takes as its failure.
    bench.p2p.heartbeatRunning = true;
    bench.kernel.HandleEvent(UDP_STOPPED);
    ASSERT_TRUE(bench.kernel.HeartbeatDetectionFailedForTest());
    // VTP_DOWN changes no state in NULL_STATE but makes the kernel forget the failure; CONNECT on
    // its own must carry it into the new attempt.
    if (otherEventFirst) bench.kernel.HandleEvent(VTP_DOWN);
    bench.kernel.HandleEvent(CONNECT);
    EXPECT_EQ(bench.kernel.HeartbeatDetectionFailedForTest(), !otherEventFirst);
  }
}

// ---- The user interface ----

TEST(KernelUi, StateWindowsAreToldEveryChangeInOrder) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.bus.AddWindow(10);
  bench.bus.AddWindow(11);
  bench.kernel.RegisterNotifyWindow(true, 10, 500);
  bench.kernel.RegisterNotifyWindow(true, 11, 501);
  bench.kernel.RegisterNotifyWindow(true, 10, 502);  // twice: told twice
  bench.kernel.RegisterNotifyWindow(true, 12, 503);  // never a window: skipped
  bench.kernel.RegisterNotifyWindow(false, 99, 0);   // never added: nothing
  bench.bus.Take();
  bench.kernel.Logon();  // NULL -> CHECKING_INTERNET
  std::vector<std::pair<WindowId, uint32_t>> told;
  for (const auto& post : bench.bus.Take())
    if (post.window != SKernelBench::kMainWindow) told.emplace_back(post.window, post.message);
  // Windows are told in the order they registered, each with the message it asked for, so window
  // 10 appears once for each of its two registrations.
  EXPECT_EQ(told, (std::vector<std::pair<WindowId, uint32_t>>{{10, 500}, {11, 501}, {10, 502}}));
  // The same state again tells nobody anything.
  bench.kernel.SetStateForTest(CHECKING_INTERNET);
  // This event does not move the machine out of CHECKING_INTERNET. The whole bus must stay empty,
  // the main window included.
  bench.kernel.HandleEvent(HEARTBEAT_TIMEOUT);
  EXPECT_TRUE(bench.bus.Take().empty());
  // Removes one registration, not all of the window's. The first entry goes, so window 10 is told
  // once more below, now after window 11.
  bench.kernel.RegisterNotifyWindow(false, 10, 0);
  bench.kernel.HandleEvent(LOGOFF);
  told.clear();
  for (const auto& post : bench.bus.Take())
    if (post.window != SKernelBench::kMainWindow) told.emplace_back(post.window, post.wParam);
  // The new state travels in wParam, which is why this part collects wParam instead of the message
  // number.
  EXPECT_EQ(told, (std::vector<std::pair<WindowId, uint32_t>>{{11, NULL_STATE}, {10, NULL_STATE}}));
}

TEST(KernelUi, LogonReplyTravelsAsACopyAndRegisterRepliesReachTheRegisteringWindow) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.bus.AddWindow(20, true);
  // Window 20 and message 777 say where the registration's answer is to go; the kernel keeps them
  // until the reply arrives.
  bench.kernel.Register("a@b.example", "0123", 528, 20, 777);
  ASSERT_EQ(bench.kernel.GetConnectionState(), CHECKING_INTERNET);
  bench.kernel.SetStateForTest(REGISTERING);
  M reply;
  reply.m_tHeader.messagetype = M::mtRegisterResponse;
  reply.SetPresent(M::ieHeaderV2);
  reply.m_tHeader.sessionid = 99;
  bench.bus.Take();
  bench.kernel.HandleEvent(REGISTER_OK, &reply);
  int copies = 0;
  for (const auto& post : bench.bus.Take()) {
    // Posts that carry no signalling message give a null pointer here and are not counted.
    auto* message = PayloadValue<M>(post.payload.get());
    if (message == nullptr) continue;
    ++copies;
    EXPECT_EQ(message->m_tHeader.sessionid, 99u);
    EXPECT_TRUE((post.window == 20 && post.message == 777u) ||
                (post.window == SKernelBench::kMainWindow && post.wParam == msgLOGGED_ON));
  }
  // One reply makes two posts, one for the registering window and one for the main window, each
  // with a payload to read.
  EXPECT_EQ(copies, 2);
}

TEST(KernelUi, VtpCallbacksTellTheLiveUpdate) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.kernel.SetStateForTest(CONNECTING_VTP_STEP1);
  bench.kernel.IVtp_TransportUp(42);
  EXPECT_TRUE(bench.kernel.VtpTransportUpForTest());
  EXPECT_EQ(bench.kernel.GetConnectionState(), CONNECTING_VTP_STEP2);
  bench.kernel.IVtp_TransportNotPossible("no proxy");
  EXPECT_FALSE(bench.kernel.VtpTransportUpForTest());
  EXPECT_EQ(bench.kernel.GetConnectionState(), NULL_STATE);
  // Equal positions mean that the first live update entry is the "ok" one. The check after it
  // finds a "failed" entry, so the word does occur and the two positions can't both be "not
  // found".
  EXPECT_EQ(bench.log.Kind("c").find("liveupdate ok"), bench.log.Kind("c").find("liveupdate"));
  EXPECT_NE(bench.log.Kind("c").find("liveupdate failed"), std::string::npos);
}

TEST(KernelUi, ConnectionDetailsOnlyWhileLoggedOn) {
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.p2p.type = kConnectionTcp;
  bench.p2p.natAddress = "198.51.100.7";
  bench.p2p.usingProxy = true;
  // The outputs start with values that the call must overwrite, so leftovers from the caller can't
  // pass for an answer.
  uint32_t type = 9, nat = 9;
  std::string address = "x", proxy = "x";
  bool usingProxy = true;
  bench.kernel.GetConnectionDetails(type, address, usingProxy, proxy, nat);
  // 0 is also the number for UDP, so a caller can't tell "not logged on" from the type alone.
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(address, "");
  EXPECT_FALSE(usingProxy);
  bench.kernel.SetStateForTest(LOGGED_ON);
  bench.kernel.GetConnectionDetails(type, address, usingProxy, proxy, nat);
  EXPECT_EQ(type, kConnectionTcp);
  EXPECT_EQ(address, "198.51.100.7");
  EXPECT_EQ(nat, 3u);
  EXPECT_TRUE(usingProxy);
  EXPECT_EQ(proxy, "127.0.0.9");
}

TEST(KernelP2PReports, ConnectionAndNatReportsBecomeEvents) {
  struct SCase {
    const char* name;
    SP2PConnectionReport report;
    int32_t state;
    int32_t next;
  };
  // A closed link ends the session when it is number 64, the engine's own; link 3 belongs to a
  // call and leaves LOGGED_ON alone. A segmentation report counts as a loss only with 1 in its
  // last field.
  const SCase cases[] = {
      {"link up", {SP2PConnectionReport::kLink, 0, false, 64, 0}, CONNECTING, CONNECTING},
      {"TCP link closed", {SP2PConnectionReport::kLink, 8, true, 64, 0}, CONNECTING, NULL_STATE},
      {"a call's link closed", {SP2PConnectionReport::kLink, 8, false, 3, 0}, LOGGED_ON, LOGGED_ON},
      {"UDP stopped", {SP2PConnectionReport::kLink, 8, false, 64, 0}, LOGGED_ON, NULL_STATE},
      {"link failed", {SP2PConnectionReport::kLink, 3, false, 64, 0}, CONNECTING, NULL_STATE},
      {"segmentation gave up", {SP2PConnectionReport::kSegmentation, 8, false, 64, 1}, LOGGED_ON, NULL_STATE},
      {"segmentation, other reason", {SP2PConnectionReport::kSegmentation, 8, false, 64, 2}, LOGGED_ON,
       LOGGED_ON},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SKernelBench bench;
    ASSERT_TRUE(bench.Init());
    bench.kernel.SetStateForTest(c.state);
    bench.kernel.P2PConnectionCallBack(c.report);
    EXPECT_EQ(bench.kernel.GetConnectionState(), c.next);
  }
  SKernelBench bench;
  ASSERT_TRUE(bench.Init());
  bench.kernel.SetStateForTest(CONNECTING);
  // Each its own attempt: an attempt sends one key exchange for its NAT results.
  for (uint32_t code : {0u, 1u, 3u, 2u}) {
    // ADDRESS_OK opens a new attempt before each code. Without it the later codes would fall into
    // the first attempt, whose single key exchange has already gone out.
    bench.kernel.HandleEvent(ADDRESS_OK, nullptr);
    bench.kernel.P2PNatDetectionCallback(code);
  }
  // Four codes give three key exchanges, so one of them sends none; the next check looks for the
  // switch made in the peer-to-peer layer.
  EXPECT_EQ(bench.log.Kind("m"), "203 203 203");
  EXPECT_EQ(bench.log.Kind("c").find("p2p switch") != std::string::npos, true);
}

}  // namespace
}  // namespace Zorv::Engine::Test
