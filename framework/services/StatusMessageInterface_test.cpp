// The status-message interface against a stand-in local agent on loopback:
// its own engine, timers on a fake clock, the agent a real peer with an
// engine of its own.
#include "framework/services/StatusMessageInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/services/LocalAgentTestSupport.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tcp/AsyncTcp64.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Fcr {
namespace {

// A number without a name in the process catalogue (ProcessNames expects "Unknown (174)"). Because
// it is not 0, Init takes it as given and does not look up the executable's name.
constexpr uint32_t kProcess = 174;
constexpr uint32_t kInstance = 3;
// Reports pass a time of 0, so the interface stamps them from the fake clock. The first test
// therefore expects 1'700'000'000 + 1000 = 1'700'001'000 in the packet.
constexpr int64_t kUnixAtZero = 1'700'000'000;

// What a test looks at of a cache entry.
struct SEntry {
  int32_t type = 0;
  uint32_t number = 0;
  uint32_t instance = 0;
  // The entry's place in the cache. The report carries the same number to the agent, and the
  // acknowledgement brings it back, which is how a test matches packets to entries.
  uint64_t position = 0;
  bool acknowledged = false;
  uint32_t repeats = 0;
  uint64_t timerLeftMs = 0;  // 0: no timer
};

// The fixture owns everything the interface works with and lends it by pointer, so the interface
// has to go first. Most waits use real time, up to 30 seconds, for the engine's threads, while the
// timers move only when a test advances the fake clock. A test can therefore check exact timer
// values without racing them.
class StatusMessageInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetUnixTimeAtZero(kUnixAtZero);
    ASSERT_TRUE(timersV2_.Init());
    ASSERT_TRUE(timers_.Start());
    // The engine works under the framework lock, which is also the lock that guards the two
    // vectors the callbacks fill.
    ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, false));
    ASSERT_TRUE(agent_.Listen());
  }
  // Ends the interface while the engine, the timers, the clock and the vectors its callbacks write
  // to still exist.
  void TearDown() override { interface_.reset(); }

  // The interface of process 174, instance 3, on this computer "host1".
  CStatusMessageInterface& Start(uint16_t port, uint32_t process = kProcess) {
    // Passes the fixture's own services and a fixed computer name, so that neither the framework's
    // shared instances nor the real host name play a part.
    CStatusMessageInterface::SServices services{&engine_, &timers_, &timersV2_, &clock_, "host1"};
    interface_ = std::make_unique<CStatusMessageInterface>(services);
    IStatusMessageInterface::SSettings settings;
    settings.processNumber = process;
    settings.instanceNumber = kInstance;
    settings.address = "127.0.0.1";
    settings.port = port;
    settings.identity = "tester";
    CStatusMessageInterface::SCallbacks callbacks;
    // Both callbacks only note what arrived. They run on the engine's threads, so a test reads the
    // vectors through the agent's Locked or Wait, or under a CFrameworkLock.
    callbacks.status = [this](const CStatusMessage& message) { statuses_.push_back(message.GetNumber()); };
    callbacks.packet = [this](const CFcrMessage& packet) { passedOn_.push_back(packet.type); };
    // With nullptr as the lock the interface makes a lock of its own, unlike the one-argument
    // Init, which takes the framework lock.
    EXPECT_TRUE(interface_->Init(settings, callbacks, nullptr));
    return *interface_;
  }
  // Connected to the agent, the logon received.
  CStatusMessageInterface& StartConnected() {
    Start(agent_.Port());
    // The cache of a new interface is empty, so the first packet can only be the logon.
    EXPECT_TRUE(agent_.Wait([&] { return !agent_.packets.empty(); }));
    // The agent may hold the logon before the interface has finished its pass over the cache.
    // Waiting for the idle state lets each test start with direct sending rather than in the
    // middle of a resend.
    EXPECT_TRUE(Platform::Eventually([&] { return interface_->IsCacheIdle(); }, std::chrono::seconds(30)));
    return *interface_;
  }

  // Instance 0 stands for the interface's own instance, so it arrives as 3. The detail text and
  // ValueB (-1) are part of the cache key: two reports meet in one entry only if these agree as
  // well as type and number.
  bool Report(int32_t type, uint32_t number, uint32_t instance = 0, const std::string& detail = "disk C:") {
    CStatusMessage message(number, type);
    message.AddStringFieldFlagged(1035, detail);
    return interface_->SendStatusMessageEx(message, instance, "", 0, -1, 0, 1, 0);
  }

  std::vector<SEntry> Entries() {
    // Held for the whole walk, because the entry pointers are valid only under the framework lock.
    // The values are copied out, so the result can be used after the lock is released.
    CFrameworkLock lock;
    std::vector<SEntry> entries;
    uint64_t position = 0;
    TCachedStatusMessage* entry = nullptr;
    while (interface_->Cache().GetNext(position, entry)) {
      // The expiry is a point in time, with 0 for no timer, so the time left is the difference to
      // now. A timer just started for 30000 ms shows exactly 30000 while the fake clock stands
      // still.
      const uint64_t expiry = timersV2_.GetExpiry(entry->timer);
      entries.push_back({entry->message.GetType(), entry->message.GetNumber(), entry->instance, position,
                         entry->acknowledged != 0, entry->repeats, expiry ? expiry - timersV2_.Now() : 0});
    }
    return entries;
  }
  bool WaitForEntries(const std::function<bool(const std::vector<SEntry>&)>& condition) {
    // Takes a new snapshot on each try and holds no lock between tries, so the engine's threads
    // can go on changing the cache.
    return Platform::Eventually([&] { return condition(Entries()); }, std::chrono::seconds(30));
  }
  bool AllAcknowledged(size_t count) {
    return WaitForEntries([&](const std::vector<SEntry>& entries) {
      // The exact count matters too: an Info not yet dropped, or an entry not yet replaced, keeps
      // the wait going instead of passing by chance.
      if (entries.size() != count) return false;
      for (const SEntry& entry : entries) {
        if (!entry.acknowledged) return false;
      }
      return true;
    });
  }
  // The statuses the agent received (type and number), from the index on.
  std::vector<std::pair<int32_t, uint32_t>> Received(size_t from = 0) {
    // Reads the version 5 element of each report. Since `from` counts status packets only, logons
    // need not be reckoned in.
    std::vector<std::pair<int32_t, uint32_t>> received;
    const std::vector<CFcrMessage> reports = agent_.OfType(CFcrMessage::kStatus);
    for (size_t i = from; i < reports.size(); ++i) {
      received.emplace_back(reports[i].statusV5.message.GetType(), reports[i].statusV5.message.GetNumber());
    }
    return received;
  }
  // Reports an Info and waits until the agent has it: whatever the interface
  // sent before has arrived too.
  bool Barrier(uint32_t number = 1300) {
    // Counted before reporting, so that an earlier barrier with the same number cannot satisfy
    // this one.
    const size_t before = agent_.OfType(CFcrMessage::kStatus).size();
    Report(CStatusMessage::kInfo, number);
    return agent_.Wait([&] {
      size_t count = 0;
      for (const CFcrMessage& packet : agent_.packets) {
        // With one report there before, the first status packet gives 1 > 1, which is false, and
        // the second 2 > 1, which is true. The number is compared as well, because reports still
        // under way may arrive ahead of the barrier's Info.
        if (packet.type == CFcrMessage::kStatus && ++count > before && packet.statusV5.message.GetNumber() == number) {
          return true;
        }
      }
      return false;
    });
  }
  // A port nobody listens on (the agent's, after it stopped).
  uint16_t StoppedAgentPort() {
    const uint16_t port = agent_.Port();
    agent_.Stop();
    return port;
  }
  // The agent again on its port, once its old listening socket has gone.
  bool Relisten(uint16_t port) {
    return Platform::Eventually([&] { return agent_.Listen(port); }, std::chrono::seconds(30));
  }
  bool WaitLinkDown() {
    return Platform::Eventually([&] { return !interface_->HasLink(); }, std::chrono::seconds(30));
  }

  // Declared ahead of both timer services, which keep a pointer to it. Members are destroyed in
  // reverse order, so the clock outlives them.
  Platform::CFakeClock clock_;
  TimersV2::_Private::TimersImplementation timersV2_{&clock_};
  Timers::CTimers timers_{&clock_};
  Connections::CAsyncTcp64 engine_;
  Testing::CLocalAgentStandIn agent_;
  std::vector<uint32_t> statuses_;  // guarded by the framework lock
  std::vector<uint32_t> passedOn_;  // guarded by the framework lock
  std::unique_ptr<CStatusMessageInterface> interface_;
};

using EType = std::pair<int32_t, uint32_t>;
constexpr int32_t kOk = CStatusMessage::kOk;
constexpr int32_t kError = CStatusMessage::kError;
constexpr int32_t kUnattended = CStatusMessage::kUnattended;
constexpr int32_t kInfo = CStatusMessage::kInfo;

// The agent's automatic acknowledgement is off, so each step of the resend waits for the test.
// That makes it visible that the interface never has more than one entry under way.
TEST_F(StatusMessageInterfaceTest, StatusesWaitForTheLinkThenGoOutAfterTheLogonOnePerAcknowledgement) {
  agent_.acknowledge = false;
  const uint16_t port = StoppedAgentPort();
  Start(port);
  // The first attempt has to fail before the agent listens again. Otherwise it could still
  // succeed, and the test would not show that the timer opens the link.
  ASSERT_TRUE(WaitLinkDown());
  CStatusMessage message(1285, kError);
  message.AddStringFieldFlagged(1035, "disk C:");
  EXPECT_TRUE(interface_->SendStatusMessageEx(message, 0, "", 0, -1, 0, 1, 0));
  EXPECT_TRUE(message.Fields().empty()) << "the caller's message is cleared";
  Report(kError, 1286);
  Report(kInfo, 1300);
  ASSERT_EQ(Entries().size(), 3u) << "kept while the agent is away, Info too";

  ASSERT_TRUE(Relisten(port));
  EXPECT_EQ(agent_.Locked([&] { return agent_.connections; }), 0) << "no attempt before the timer";
  // The reconnect timer runs on the fake clock, so this advance is what triggers the next attempt.
  clock_.Advance(CFcrMessageInterfaceBase::kReconnectMs);
  // Two packets are the logon and the first cached entry. The entry needs no acknowledgement to go
  // out; the ones after it do.
  ASSERT_TRUE(agent_.WaitForCount(2));
  const CFcrMessage logon = agent_.Locked([&] { return agent_.packets[0]; });
  EXPECT_EQ(logon.type, CFcrMessage::kLogon);
  EXPECT_EQ(logon.logon.host, "host1");
  EXPECT_EQ(logon.logon.numbers, (std::array<uint32_t, 5>{1, 1, 2, 0, kProcess}));
  // The interface's logon options start at -1, which is 0xFF when cut to one byte.
  EXPECT_EQ(logon.logon.options, (std::array<uint8_t, 2>{0xFF, 0xFF}));
  EXPECT_EQ(logon.logon.instance, kInstance);
  EXPECT_EQ(logon.identity.text, "tester");

  // One entry, then one more per acknowledgement, in the order of arrival.
  const std::vector<SEntry> entries = Entries();
  // Uses the snapshot taken before the first acknowledgement, because the Info's entry disappears
  // during the loop and the indexes would shift.
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(agent_.WaitForCount(i + 2));
    const CFcrMessage report = agent_.Locked([&] { return agent_.packets[i + 1]; });
    // The logon is packet 0, so entry i is packet i + 1 and the agent holds i + 2 packets at this
    // point. One more would mean that the next entry went out early.
    EXPECT_EQ(agent_.Locked([&] { return agent_.packets.size(); }), i + 2) << "sent before its acknowledgement";
    EXPECT_FALSE(interface_->IsCacheIdle());
    EXPECT_EQ(report.statusV5.message.GetNumber(), entries[i].number);
    EXPECT_EQ(report.position.position, entries[i].position);
    // A report carries the status in both element versions. The older one has the same content
    // except for the time.
    EXPECT_EQ(report.statusV4.message.GetNumber(), entries[i].number);
    EXPECT_EQ(report.statusV5.host, "host1");
    EXPECT_EQ(report.statusV5.process, kProcess);
    EXPECT_EQ(report.statusV5.instance, kInstance);
    EXPECT_EQ(report.statusV5.time, static_cast<uint64_t>(kUnixAtZero + 1000));
    EXPECT_EQ(report.identity.text, "tester");
    agent_.Acknowledge(report.position.position);
  }
  ASSERT_TRUE(Platform::Eventually([&] { return interface_->IsCacheIdle(); }, std::chrono::seconds(30)));
  // The Info went once written; the errors stay, acknowledged.
  ASSERT_TRUE(AllAcknowledged(2));
  EXPECT_EQ(Entries()[0].number, 1285u);
  EXPECT_EQ(Entries()[1].number, 1286u);
}

// An acknowledgement counts only for the connection it came on: after a new logon even
// acknowledged entries go out again, with those added in the meantime.
TEST_F(StatusMessageInterfaceTest, ARestartedAgentReceivesEveryCachedStatus) {
  StartConnected();
  Report(kError, 1285);
  Report(kError, 1286, 4);
  Report(kError, 1288);
  ASSERT_TRUE(AllAcknowledged(3));
  // The logon and three errors make 4 packets. The agent keeps its list over the restart, so the
  // second connection's packets begin at index 4: one logon and four statuses.
  const size_t before = agent_.Locked([&] { return agent_.packets.size(); });

  const uint16_t port = StoppedAgentPort();
  ASSERT_TRUE(WaitLinkDown());
  Report(kError, 1287);  // while the agent is away
  ASSERT_TRUE(Relisten(port));
  clock_.Advance(CFcrMessageInterfaceBase::kReconnectMs);
  ASSERT_TRUE(agent_.Wait([&] { return agent_.packets.size() >= before + 5; }));
  ASSERT_TRUE(Platform::Eventually([&] { return interface_->IsCacheIdle(); }, std::chrono::seconds(30)));
  const std::vector<CFcrMessage> after = agent_.Locked([&] {
    return std::vector<CFcrMessage>(agent_.packets.begin() + static_cast<long>(before), agent_.packets.end());
  });
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].type, CFcrMessage::kLogon);
  // Skips the three reports of the first connection. The rest follows the order of arrival,
  // whatever the instance, so 1287, reported while the link was down, comes last.
  EXPECT_EQ(Received(3), (std::vector<EType>{{kError, 1285}, {kError, 1286}, {kError, 1288}, {kError, 1287}}));
  EXPECT_EQ(agent_.Locked([&] { return agent_.connections; }), 2) << "the first agent's link and the second's";
  ASSERT_TRUE(AllAcknowledged(4));
}

TEST_F(StatusMessageInterfaceTest, TheLinkIsOpenedAgainEveryThirtySeconds) {
  const uint16_t port = StoppedAgentPort();
  Start(port);
  for (int tick = 0; tick < 3; ++tick) {
    // Waits for the running attempt to end before the clock moves, so that each tick finds the
    // link down and starts a new attempt.
    ASSERT_TRUE(WaitLinkDown());
    clock_.Advance(CFcrMessageInterfaceBase::kReconnectMs);
  }
  // The third tick's attempt must be over too, or it might reach the listener opened next and the
  // final advance would prove nothing.
  ASSERT_TRUE(WaitLinkDown());
  ASSERT_TRUE(Relisten(port));
  clock_.Advance(CFcrMessageInterfaceBase::kReconnectMs);
  // Nothing is cached, so the connection brings the logon and no status.
  ASSERT_TRUE(agent_.Wait([&] { return agent_.packets.size() == 1; }));
  EXPECT_EQ(agent_.OfType(CFcrMessage::kLogon).size(), 1u);
  EXPECT_TRUE(interface_->IsConnected());

  // A stopped interface stays down.
  interface_->Stop();
  EXPECT_FALSE(interface_->HasLink());
  EXPECT_FALSE(Report(kError, 1285)) << "not initialised";
}

TEST_F(StatusMessageInterfaceTest, AnErrorAndTheOkThatClearsItReplaceEachOther) {
  StartConnected();
  Report(kError, 1285);
  ASSERT_TRUE(AllAcknowledged(1));
  // The same error again is not sent again.
  Report(kError, 1285);
  // That something was not sent can only be shown by something sent later: a repeated error would
  // have reached the agent ahead of this Info.
  ASSERT_TRUE(Barrier());
  EXPECT_EQ(Received(), (std::vector<EType>{{kError, 1285}, {kInfo, 1300}}));
  ASSERT_EQ(Entries().size(), 1u);

  Report(kOk, 1285);
  // The Ok takes the error's place during the call itself, so the one entry waited for here is the
  // Ok and not the error acknowledged earlier.
  ASSERT_TRUE(AllAcknowledged(1));
  std::vector<SEntry> entries = Entries();
  EXPECT_EQ(entries[0].type, kOk) << "the error is gone";
  // The full two hours, 7200000 ms, are left because the clock has not moved since the Ok was
  // stored.
  EXPECT_EQ(entries[0].timerLeftMs, CStatusMessageInterface::kOkKeepMs);
  EXPECT_EQ(Received(2), (std::vector<EType>{{kOk, 1285}}));

  // The error comes back: the Ok goes, its timer with it.
  Report(kError, 1285);
  ASSERT_TRUE(AllAcknowledged(1));
  entries = Entries();
  EXPECT_EQ(entries[0].type, kError);
  EXPECT_EQ(entries[0].timerLeftMs, 0u);
  // Looks at the timer service rather than the entry, to show that the removed Ok left no running
  // timer behind.
  EXPECT_EQ(agent_.Locked([&] { return timersV2_.GetTimerCount(); }), 0u);

  // An acknowledged Ok is dropped two hours after it was stored.
  Report(kOk, 1285);
  ASSERT_TRUE(AllAcknowledged(1));
  // Stops at 7199999 ms, one before the end. The barrier makes sure the interface had its turn
  // before the entry is found still there, and the last millisecond then lets it go.
  clock_.Advance(CStatusMessageInterface::kOkKeepMs - 1);
  ASSERT_TRUE(Barrier(1301));
  EXPECT_EQ(Entries().size(), 1u);
  clock_.Advance(1);
  // The timer is handled on another thread, so the removal has to be waited for.
  EXPECT_TRUE(WaitForEntries([](const std::vector<SEntry>& now) { return now.empty(); }));
}

// The first report goes out at once and starts a 30 second check. Repeats within that time only
// raise the count, and the check sends one packet for all of them.
TEST_F(StatusMessageInterfaceTest, UnattendedRepeatsAreCountedAndResentAfterThirtySeconds) {
  StartConnected();
  Report(kUnattended, 1400);
  ASSERT_TRUE(AllAcknowledged(1));
  EXPECT_EQ(Entries()[0].timerLeftMs, CStatusMessageInterface::kRepeatCheckMs);
  Report(kUnattended, 1400);
  Report(kUnattended, 1400);
  ASSERT_TRUE(Barrier());
  EXPECT_EQ(Received(), (std::vector<EType>{{kUnattended, 1400}, {kInfo, 1300}}));
  ASSERT_EQ(Entries().size(), 1u);
  // Counts the repeats without the first report: three reports give 2.
  EXPECT_EQ(Entries()[0].repeats, 2u);

  clock_.Advance(CStatusMessageInterface::kRepeatCheckMs);
  // The three packets are the first Unattended, the barrier's Info and the resend, which is
  // therefore at index 2.
  ASSERT_TRUE(agent_.Wait([&] { return agent_.OfType(CFcrMessage::kStatus).size() == 3; }));
  const CFcrMessage resend = agent_.OfType(CFcrMessage::kStatus)[2];
  EXPECT_EQ(resend.statusV5.message.GetNumber(), 1400u);
  EXPECT_EQ(resend.statusV5.repeatCount, 2u);
  EXPECT_EQ(resend.statusV4.repeatCount, 2u);
  EXPECT_FALSE(resend.position.present) << "a repeat is not acknowledged";
  // The entry goes without a further advance of the clock, as no acknowledgement is awaited for
  // the resend.
  EXPECT_TRUE(WaitForEntries([](const std::vector<SEntry>& now) { return now.empty(); }));
}

// The ClearAll is reported with instance 0, meaning instance 3, so it reaches 1285 and 1286
// whatever their detail text, but not 1287 of instance 4.
TEST_F(StatusMessageInterfaceTest, ClearAllTurnsTheInstancesErrorsIntoOks) {
  StartConnected();
  Report(kError, 1285);
  Report(kError, 1286, 0, "disk D:");
  Report(kError, 1287, 4);
  ASSERT_TRUE(AllAcknowledged(3));

  Report(CStatusMessage::kClearAll, 9);
  ASSERT_TRUE(Barrier());
  EXPECT_EQ(Received(3), (std::vector<EType>{{kOk, 1285}, {kOk, 1286}, {kInfo, 1300}}))
      << "the ClearAll itself is not sent";
  ASSERT_TRUE(AllAcknowledged(3));
  std::vector<std::pair<int32_t, uint32_t>> kept;
  for (const SEntry& entry : Entries()) kept.emplace_back(entry.type, entry.number);
  // The Oks are new entries and stand behind the error that was left alone, although their errors
  // were older than it.
  EXPECT_EQ(kept, (std::vector<EType>{{kError, 1287}, {kOk, 1285}, {kOk, 1286}}));
}

TEST_F(StatusMessageInterfaceTest, AnAcknowledgementWhileIdleMarksTheEntryAndSendsNothing) {
  agent_.acknowledge = false;
  StartConnected();
  Report(kError, 1285);
  // The logon and the error. Once the agent has the report, the entry is still open, because the
  // agent does not acknowledge by itself here.
  ASSERT_TRUE(agent_.WaitForCount(2));
  const SEntry entry = Entries()[0];
  EXPECT_FALSE(entry.acknowledged);
  agent_.Acknowledge(entry.position);
  ASSERT_TRUE(AllAcknowledged(1));
  EXPECT_TRUE(interface_->IsCacheIdle());
  ASSERT_TRUE(Barrier());
  EXPECT_EQ(Received(), (std::vector<EType>{{kError, 1285}, {kInfo, 1300}}));

  // A send-the-cache request resends every entry from the start.
  agent_.Locked([&] { agent_.acknowledge = true; });
  CFcrMessage sendCache;
  sendCache.type = CFcrMessage::kSendCache;
  agent_.Send(sendCache);
  // The error, the barrier's Info and the error once more. The request resends an entry although
  // it is acknowledged, while the Info is no longer in the cache.
  ASSERT_TRUE(agent_.Wait([&] { return agent_.OfType(CFcrMessage::kStatus).size() == 3; }));
  EXPECT_EQ(Received(2), (std::vector<EType>{{kError, 1285}}));
}

// Each row sends one request and then a status with a number of its own. Packets of one connection
// are handled in order, so when the status callback has seen that number, the row's request was
// either passed on or dropped.
TEST_F(StatusMessageInterfaceTest, TheAgentsRequestsArePassedOnOnlyWhenSupported) {
  StartConnected();
  const auto action = [](uint8_t number) {
    CFcrMessage packet;
    packet.type = CFcrMessage::kAction;
    packet.action.present = true;
    packet.action.action = number;
    return packet;
  };
  const auto request = [](uint8_t kind) {
    CFcrMessage packet;
    packet.type = CFcrMessage::kMessageRequest;
    packet.messageType.present = true;
    packet.messageType.byte = kind;
    return packet;
  };
  // An action packet without its action element has no number to judge by and must not be passed
  // on.
  CFcrMessage bare;
  bare.type = CFcrMessage::kAction;
  struct SCase {
    const char* what;
    CFcrMessage packet;
    bool passedOn;
  };
  const SCase cases[] = {
      {"action 1", action(1), true},           {"action 2", action(2), true},
      {"action 3", action(3), true},           {"action 6", action(6), true},
      {"action 5", action(5), false},          {"action 4", action(4), false},
      {"no action element", bare, false},      {"message request 1", request(1), true},
      {"message request 2", request(2), true}, {"message request 3", request(3), false},
  };
  std::vector<std::string> lines;
  interface_->SetLogSinkForTest([&](const std::string& line) { lines.push_back(line); });
  uint32_t marker = 2000;
  for (const SCase& row : cases) {
    const size_t passedBefore = agent_.Locked([&] { return passedOn_.size(); });
    agent_.Send(row.packet);
    // The agent's status request behind it: once it is through, so is the row.
    CFcrMessage status;
    status.type = CFcrMessage::kAgentStatus;
    status.statusV5.present = true;
    status.statusV5.process = kProcess;
    status.statusV5.instance = kInstance;
    status.statusV5.host = "host1";
    // Raised for each row, beginning with 2001, so that the status of an earlier row cannot end
    // the wait.
    status.statusV5.message = CStatusMessage(++marker, kInfo);
    agent_.Send(status);
    ASSERT_TRUE(agent_.Wait([&] { return !statuses_.empty() && statuses_.back() == marker; })) << row.what;
    EXPECT_EQ(agent_.Locked([&] { return passedOn_.size(); }), passedBefore + (row.passedOn ? 1 : 0)) << row.what;
  }
  // The vector is read directly here, not through the agent's Locked, so the test takes the lock
  // itself.
  CFrameworkLock lock;
  EXPECT_EQ(passedOn_, (std::vector<uint32_t>{4, 4, 4, 4, 6, 6}));
}

// The request has to form the same key as the stored error, including ValueB and the detail text,
// or it would be stored beside the error instead of replacing it.
TEST_F(StatusMessageInterfaceTest, TheAgentsClearRequestTurnsAnErrorIntoAnOk) {
  StartConnected();
  Report(kError, 1285);
  ASSERT_TRUE(AllAcknowledged(1));
  CFcrMessage clear;
  clear.type = CFcrMessage::kAgentStatus;
  clear.statusV4.present = true;  // the older form, no time
  clear.statusV4.process = kProcess;
  clear.statusV4.instance = kInstance;
  clear.statusV4.host = "host1";
  // Report passes ValueB as -1, and the packet holds it unsigned, so the same value is 0xFFFFFFFF
  // here.
  clear.statusV4.valueB = 0xFFFFFFFF;
  clear.statusV4.message = CStatusMessage(1285, kOk);
  clear.statusV4.message.AddStringFieldFlagged(1035, "disk C:");
  agent_.Send(clear);
  // The callback runs after the status was applied, so the cache already holds the Ok when this
  // wait ends.
  ASSERT_TRUE(agent_.Wait([&] { return statuses_.size() == 1; }));
  ASSERT_TRUE(AllAcknowledged(1));
  EXPECT_EQ(Entries()[0].type, kOk);
  // The Ok made from the agent's own request is reported back to the agent like any other status.
  EXPECT_EQ(Received(), (std::vector<EType>{{kError, 1285}, {kOk, 1285}}));
}

// Runs without the fixture and passes null services, so the framework's own are used. The start
// ends at the failed name lookup; address and port are only there to make the settings complete.
TEST(StatusMessageInterface, AnUnknownProcessIsRefusedWithoutEndingTheProcess) {
  CStatusMessageInterface statusInterface(CStatusMessageInterface::SServices{nullptr, nullptr, nullptr, nullptr, "h"});
  IStatusMessageInterface::SSettings settings;  // process 0: the test program's name, which no catalogue knows
  settings.address = "127.0.0.1";
  settings.port = 1;
  EXPECT_FALSE(statusInterface.Init(settings));
  CStatusMessage message(1285, CStatusMessage::kError);
  // After a refused start the interface counts as not initialised, so a report is turned down with
  // false and not cached.
  EXPECT_FALSE(statusInterface.SendStatusMessageEx(message, 0, "", 0, -1, 0, 1, 0));
}

TEST(StatusMessageInterface, ProcessNames) {
  const std::pair<uint32_t, const char*> cases[] = {
      {101, "accountserver"}, {108, "localagent"}, {117, "vtpproxy"}, {174, "Unknown (174)"}, {0, "Unknown (0)"}};
  for (const auto& [number, name] : cases) EXPECT_EQ(CStatusMessageInterface::GetProcessName(number), name) << number;
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
