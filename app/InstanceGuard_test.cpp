/*
 * Tests the claim in two ways. A fake system on a fake clock plays the other client and logs the
 * calls, so waits of many seconds take no real time and their order and length can be compared
 * exactly. The real system is then tried against forked children, one holding the instance lock
 * and one not, to see which of them it ends. The forked part relies on a pipe: the parent goes on
 * after a child has reported that it is ready.
 */
#include "app/InstanceGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/brand/CommandLine.h"
#include "platform/Clock.h"
#include "platform/NamedLock.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

using Engine::CCommandLine;
using Strings = std::vector<std::string>;

// Used as a release time, it lies further off than the timeouts in these tests can reach, so the
// lock is not freed unless the other client is ended.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// The other client and the machine, on a fake clock: every wait moves the
// clock by what it waited; the other client lets the instance lock go at
// `releaseAt` (or when it is ended, if `endable`).
class CFakeSystem final : public IInstanceSystem {
 public:
  explicit CFakeSystem(Platform::CFakeClock& clock) : clock_(clock) {}

  bool LockStartup(uint32_t timeoutMs) override {
    Log("startup " + std::to_string(timeoutMs));
    if (startupHeldUntil > clock_.TickCount64()) {
      // Moves the clock by the shorter of the two times: with the lock held until 10000 and a
      // timeout of 3000, the start waits 3000 ms. The answer is true even then, as ClaimInstance
      // does not use it.
      const uint64_t wait = std::min<uint64_t>(timeoutMs, startupHeldUntil - clock_.TickCount64());
      clock_.Advance(wait);
    }
    return true;
  }
  bool OpenInstanceLock() override {
    Log("open");
    // Compares first and counts down afterwards: with 2, the calls see 2, 1 and 0, so two fail and
    // the third succeeds.
    return opensAfter-- <= 0;
  }
  bool TakeInstanceLock(uint32_t timeoutMs) override {
    Log("take " + std::to_string(timeoutMs));
    const uint64_t now = clock_.TickCount64();
    // Has to come first: the times are unsigned, and the subtraction below would wrap if the
    // release lay in the past.
    if (releaseAt <= now) return true;
    if (releaseAt - now <= timeoutMs) {
      // Waits just until the release. With a release at 5000, "take 0" fails without moving the
      // clock, and "take 18000" then succeeds at 5000.
      clock_.Advance(releaseAt - now);
      return true;
    }
    clock_.Advance(timeoutMs);
    return false;
  }
  bool HandOver(const SHandOver& handOver) override {
    handedOver = handOver;
    Log("handover");
    return true;
  }
  void SignalSecondStart() override { Log("signal"); }
  bool TerminateRunningClient(uint32_t processId) override {
    Log("terminate " + std::to_string(processId));
    if (!endable) return false;
    // After the 18000 ms wait this puts the release at 18300, within the 2000 ms that the claim
    // still waits. A client that is not endable keeps its old release time.
    releaseAt = clock_.TickCount64() + 300;  // the kernel frees the lock a moment later
    return true;
  }
  void Sleep(uint32_t ms) override {
    Log("sleep " + std::to_string(ms));
    clock_.Advance(ms);
  }
  void ReportProblem(const std::string& subject, const std::string& text) override {
    Log("report " + subject + " / " + text);
  }
  // A fixed value that the test finds again as "Error:5" in the report.
  uint32_t LastError() override { return 5; }

  uint64_t releaseAt = 0;  // fake time the other client lets go; 0: nobody holds it
  uint64_t startupHeldUntil = 0;
  int opensAfter = 0;  // failed opens before one succeeds
  bool endable = true;
  std::optional<SHandOver> handedOver;
  // The calls in order with their arguments; comparing the whole list also catches an extra,
  // missing or swapped step.
  Strings calls;

 private:
  void Log(const std::string& call) { calls.push_back(call); }
  Platform::CFakeClock& clock_;
};

struct SClaimCase {
  const char* name;
  Strings given;
  // The clock starts at 0, so this span serves directly as the absolute `releaseAt`.
  uint64_t releaseAfter;  // ms after the start; 0 nobody holds the lock; kNever: a hung client
  bool endable;
  EInstance outcome;
  uint64_t elapsedMs;
  Strings calls;
};

TEST(InstanceGuard, ClaimsTheInstanceOrHandsOverWithThePartsWaits) {
  const SClaimCase cases[] = {
      {"the first client", {}, 0, true, EInstance::kFirst, 0, {"startup 3000", "open", "take 0"}},
      {"a link goes to the running client", {"-callto:callto://123/"}, kNever, true, EInstance::kHandedOver, 0,
       {"startup 3000", "open", "take 0", "handover"}},
      {"an SMS goes to it", {"-sms:1", "-smstext:hi"}, kNever, true, EInstance::kHandedOver, 0,
       {"startup 3000", "open", "take 0", "handover"}},
      {"multistart runs beside it", {"-multistart"}, kNever, true, EInstance::kBeside, 0,
       {"startup 3000", "open", "take 0"}},
      {"a refused link is no hand-over: a second start", {"-callto:1\x01", "-multistart"}, kNever, true,
       EInstance::kBeside, 0, {"startup 3000", "open", "take 0"}},
      {"a hung client: 18 s, then this start ends", {}, kNever, true, EInstance::kEnd, 18000,
       {"startup 3000", "open", "take 0", "signal", "take 18000"}},
      {"a client that ends within the wait", {}, 5000, true, EInstance::kFirst, 5000,
       {"startup 3000", "open", "take 0", "signal", "take 18000"}},
      {"a restart ends the old process after 18 s and takes over", {"-pid:4711"}, kNever, true, EInstance::kFirst,
       18300, {"startup 3000", "open", "take 0", "signal", "take 18000", "terminate 4711", "take 2000"}},
      {"a process that is not the client is left alone: 2 s more, then the end", {"-pid:4711"}, kNever, false,
       EInstance::kEnd, 20000, {"startup 3000", "open", "take 0", "signal", "take 18000", "terminate 4711", "take 2000"}},
      {"a pid that is no number is no pid", {"-pid:47x"}, kNever, true, EInstance::kEnd, 18000,
       {"startup 3000", "open", "take 0", "signal", "take 18000"}},
  };
  for (const SClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh clock and system for each case, since both the time and the log carry over from call
    // to call.
    Platform::CFakeClock clock(0);
    CFakeSystem system(clock);
    system.releaseAt = c.releaseAfter;
    system.endable = c.endable;
    EXPECT_EQ(ClaimInstance(system, CCommandLine(c.given)), c.outcome);
    EXPECT_EQ(clock.TickCount64(), c.elapsedMs);
    EXPECT_EQ(system.calls, c.calls);
  }
}

TEST(InstanceGuard, HandsOverTheCleanedNumber) {
  Platform::CFakeClock clock(0);
  CFakeSystem system(clock);
  system.releaseAt = kNever;
  ClaimInstance(system, CCommandLine(Strings{"-callto:callto://123/"}));
  ASSERT_TRUE(system.handedOver);
  // The slash at the end is gone, but the link prefix stays: the hand-over holds the cleaned link
  // and not yet the text to dial.
  EXPECT_EQ(*system.handedOver, (SHandOver{EHandOver::kNumber, "callto://123", ""}));
}

TEST(InstanceGuard, WaitsForTheStartUpLockAndTriesTheLockFile27Times) {
  Platform::CFakeClock clock(0);
  CFakeSystem system(clock);
  system.startupHeldUntil = 10000;  // another start takes long: 3 s, then on regardless
  system.opensAfter = 1000;         // the lock file never opens
  // The fake's lock is free, so the claim succeeds although its file could not be opened: the
  // failed tries cost time and a report, not the instance.
  EXPECT_EQ(ClaimInstance(system, CCommandLine(Strings{})), EInstance::kFirst);
  // 3000 ms, then 27 tries one second apart (no sleep after the last).
  EXPECT_EQ(clock.TickCount64(), 3000u + 26u * 1000u);
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "open"), 27);
  EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "sleep 1000"), 26);
  // The last call is "take 0", which puts the report just before it.
  EXPECT_EQ(system.calls[system.calls.size() - 2], "report Unable to create testmutex / Error:5");

  // A file that opens on the third try costs two seconds and no report.
  Platform::CFakeClock second(0);
  CFakeSystem again(second);
  again.opensAfter = 2;
  ClaimInstance(again, CCommandLine(Strings{}));
  // The tries fall at 0, 1000 and 2000 ms, with two sleeps between them.
  EXPECT_EQ(second.TickCount64(), 2000u);
  EXPECT_EQ(std::count_if(again.calls.begin(), again.calls.end(),
                          [](const std::string& call) { return call.starts_with("report"); }),
            0);
}

// The real system ends only the running client: the process the kernel
// records as the instance lock's holder, running this program.
class InstanceSystemTest : public ::testing::Test {
 protected:
  // Set before the children are forked, so they inherit the same runtime folder as the parent.
  void SetUp() override { ASSERT_TRUE(Platform::SetEnv("XDG_RUNTIME_DIR", folder_.Path())); }

  // A child (this program, forked) that takes `lockName` when asked and
  // then waits to be ended.
  pid_t StartChild(bool takeLock, const std::string& lockName) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      // Created after the fork, so that the child and not the test process is the one recorded as
      // the holder.
      Platform::CNamedLock lock(lockName);
      // 'R' means ready, with the lock if it was asked for; 'F' means that the lock could not be
      // taken.
      const char report = !takeLock || lock.TryLock() ? 'R' : 'F';
      if (::write(fds[1], &report, 1) != 1) ::_exit(2);
      // The child must not return into the test program. pause comes back after a handled signal,
      // hence the loop; the lock stays held until the process is killed.
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char report = 0;
    // Blocks until the child has reported, so the lock is held before the test goes on. With the
    // parent's write end closed, a child that dies early gives 0 bytes here instead of a hang.
    EXPECT_EQ(::read(fds[0], &report, 1), 1);
    ::close(fds[0]);
    EXPECT_EQ(report, 'R');
    children_.push_back(child);
    return child;
  }
  // Waits for the child without a time limit, so call it just for one that should be ending. It
  // accepts death by SIGKILL and no other end, and it reaps the child.
  static bool Ended(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  void TearDown() override {
    // The children pause without end, so those a test left running, such as the bystander, have to
    // be killed here.
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, WNOHANG);
    }
  }

  Platform::CTestTempFolder folder_;
  std::vector<pid_t> children_;
};

TEST_F(InstanceSystemTest, EndsOnlyTheHolderOfTheInstanceLock) {
  CInstanceSystem system("Plovik", "Plovik");
  const pid_t bystander = StartChild(false, system.InstanceLockName());
  const pid_t holder = StartChild(true, system.InstanceLockName());
  // Confirms that the child really holds the lock before its termination is tried.
  EXPECT_FALSE(system.TakeInstanceLock(0));

  EXPECT_FALSE(system.TerminateRunningClient(static_cast<uint32_t>(bystander)));
  // Signal 0 is not delivered; the call merely asks whether the process exists.
  EXPECT_EQ(::kill(bystander, 0), 0);
  // The test process does run this program, but it is not the lock's holder, and that alone must
  // be enough to refuse it.
  EXPECT_FALSE(system.TerminateRunningClient(Platform::ProcessId()));  // never itself

  EXPECT_TRUE(system.TerminateRunningClient(static_cast<uint32_t>(holder)));
  EXPECT_TRUE(Ended(holder));
  // The holder's death frees the lock, so this start can now take it; the 2000 ms allow for a
  // release that comes a moment later.
  EXPECT_TRUE(system.TakeInstanceLock(2000));
  EXPECT_TRUE(system.HoldsInstanceLock());
}

}  // namespace
}  // namespace Zorv::App
