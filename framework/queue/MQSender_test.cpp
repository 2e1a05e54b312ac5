// The message-queue sender: its configuration and status reports with the
// default run time ("unavailable"), and delivery through the AMQP run time
// to a RabbitMQ broker the test binary starts once (restarted by the test
// that needs it); retries on the fake clock.
#include "framework/queue/MQSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/config/PushServiceTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/queue/AmqpRuntime.h"
#include "framework/queue/RabbitBrokerTestSupport.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Connections::MQ {
namespace {

using Configuration::CConfigurationValue;
using Configuration::PushedInt;
using Configuration::TPushedValues;
using Testing::CRabbitBroker;

// Real time, not fake time: it bounds how long a poll waits for other threads to act, and a poll
// that succeeds returns earlier.
constexpr auto kWait = std::chrono::seconds(30);

// Stands where a status agent would: statusConnection_ hands it the sender's reports, and each is
// kept as one line starting with "error " or "ok ". The tests count lines by their text, so a
// check for exactly 1 also shows that a report was not repeated up to that point.
class CRecordingStatusInterface final : public Fcr::IStatusMessageInterface {
 public:
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    CFrameworkLock lock;
    // Checked for every report, so a message under another number fails whichever test is running.
    EXPECT_EQ(message.GetNumber(), CMQSender::kStatusNumber);
    reports.push_back(std::string(message.GetType() == Fcr::CStatusMessage::kError ? "error " : "ok ") +
                      message.Dump({" ", true}));
    return true;
  }
  void Stop() override {}
  // The reports with the text in them.
  size_t Count(const std::string& text) {
    CFrameworkLock lock;
    return std::count_if(reports.begin(), reports.end(),
                         [&](const std::string& report) { return report.find(text) != std::string::npos; });
  }
  // The error reports with the text in them.
  size_t Errors(const std::string& text) {
    CFrameworkLock lock;
    return std::count_if(reports.begin(), reports.end(), [&](const std::string& report) {
      // With a start position of 0, rfind matches only at the beginning, so the word "error"
      // further inside an "ok" report does not count.
      return report.rfind("error ", 0) == 0 && report.find(text) != std::string::npos;
    });
  }
  std::string All() {
    CFrameworkLock lock;
    std::string all;
    for (const std::string& report : reports) all += report + "\n";
    return all;
  }
  std::vector<std::string> reports;  // guarded by the framework lock
};

CMQMessage Message(const std::string& label, const std::string& body) {
  CMQMessage message;
  message.label = label;
  message.body.assign(body.begin(), body.end());
  return message;
}

// Wires a sender to a fake clock, a recording agent and a configuration store. A test pushes
// destinations, calls Create and then Start, so the sender finds them when it starts; destinations
// pushed later reach it while it runs.
class MQSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is switched before the pools, timers and status connection are set up. Both pools
    // are needed: CMemQueueInstance takes its worker from the singleton, while timers_ was given
    // pool_.
    Platform::SetRegistryFolder(folder_.Path());
    CFrameworkThreadPool::GetInstance().Init();
    pool_.Init();
    ASSERT_TRUE(timers_.Init());
    statusConnection_.SetInterface(&agent_);
    Fcr::CFcrMessageConnection::SIdentity identity;
    identity.processNumber = 174;
    identity.connectLocalAgent = true;
    statusConnection_.Init(identity);
  }
  void TearDown() override {
    // The sender goes before the timers stop, because it was given pointers to them and to the
    // other fixture services.
    sender_.reset();
    {
      CFrameworkLock lock;
      timers_.Stop();
    }
    Platform::SetRegistryFolder("");
  }
  // A destination sub-key below "connections\msmq".
  void Destination(const std::string& subKey, const std::string& name, const std::string& group,
                   const std::string& address, const std::string& queue, int32_t disable = 0) {
    TPushedValues values = {{"name", CConfigurationValue(name)},
                            {"remoteaddress", CConfigurationValue(address)},
                            {"remotequeue", CConfigurationValue(queue)},
                            {"disable", PushedInt(disable)}};
    // A destination without a group gets no loadbalancegroup value at all, rather than an empty
    // one.
    if (!group.empty()) values.emplace_back("loadbalancegroup", CConfigurationValue(group));
    Configuration::PushValues(std::string(CMQSender::kKey) + "\\" + subKey, values, false, store_, push_);
  }
  void DeleteDestination(const std::string& subKey) {
    // Names the four values Destination writes for every sub-key. loadbalancegroup is not listed;
    // d2 and d6, the ones deleted here, have no group.
    Configuration::PushValues(std::string(CMQSender::kKey) + "\\" + subKey,
                              {{"name", {}}, {"remoteaddress", {}}, {"remotequeue", {}}, {"disable", {}}}, true, store_,
                              push_);
  }
  void Create(IMQRuntime* runtime) {
    // The services are raw pointers, mostly to fixture members, so these must outlive sender_. A
    // null runtime selects the default one, which is unavailable.
    sender_ = std::make_unique<CMQSender>(CMQSender::SServices{runtime, &timers_, &statusConnection_, &store_, &push_});
  }
  // Moves the fake time on until `happened` (a timer thread that measured
  // its wait just before a move may wait as long again).
  template <typename F>
  bool AdvanceUntil(uint64_t ms, F happened) {
    clock_.Advance(ms);
    // After the first jump, each failed poll costs up to 250 ms of real time and moves the fake
    // clock by 500 ms. 120 steps therefore give up after about 30 s real and 60 s fake time. Since
    // the clock can pass the requested time, a condition should hold for more than a brief moment.
    for (int step = 0; step < 120; ++step) {
      if (Platform::Eventually(happened, std::chrono::milliseconds(250))) return true;
      clock_.Advance(500);
    }
    return false;
  }

  Platform::CTestTempFolder folder_;
  Platform::CFakeClock clock_;
  CFrameworkThreadPool pool_;
  // Takes the addresses of clock_ and pool_, so both are declared above it; push_ needs store_ in
  // the same way. sender_ comes last and so would be destroyed before the members it points to.
  TimersV2::_Private::TimersImplementation timers_{&clock_, &pool_};
  CRecordingStatusInterface agent_;
  Fcr::CFcrMessageConnection statusConnection_;
  Configuration::CConfigurationStore store_;
  Configuration::CPushService push_{&store_};
  std::unique_ptr<CMQSender> sender_;
};

TEST(MQFormatNameTest, DottedAddressesGoOverTcpAndNamesOverTheOperatingSystem) {
  struct SCase {
    const char* address;
    const char* expected;
  };
  // Four numeric parts, with or without a port, give the TCP form. "10.1.2" has only three parts
  // and is therefore treated as a host name, and an empty address also takes the OS form.
  const SCase cases[] = {
      {"10.1.2.3", "DIRECT=TCP:10.1.2.3\\Private$\\orders"},
      {"127.0.0.1:5672", "DIRECT=TCP:127.0.0.1:5672\\Private$\\orders"},
      {"queuehost", "DIRECT=OS:queuehost\\Private$\\orders"},
      {"10.1.2", "DIRECT=OS:10.1.2\\Private$\\orders"},
      {"", "DIRECT=OS:\\Private$\\orders"},
  };
  for (const SCase& c : cases) EXPECT_EQ(CMQSender::FormatName(c.address, "orders"), c.expected) << c.address;
}

TEST_F(MQSenderTest, TheDefaultRunTimeIsUnavailableAndTheMessagesWait) {
  Destination("d1", "orders", "", "10.9.9.9", "q1");
  Create(nullptr);
  ASSERT_TRUE(sender_->Start());
  // True means only that the name has a destination and the message was accepted, not that it was
  // sent; an unknown name is refused at once.
  ASSERT_TRUE(sender_->Post("orders", Message("m1", "body")));
  EXPECT_FALSE(sender_->Post("unknown", Message("m2", "body")));
  ASSERT_TRUE(Platform::Eventually([&] { return agent_.Errors("Unable to send message") == 1; }, kWait));
  // Read without waiting, so it relies on the open problem being reported no later than the send
  // problem.
  EXPECT_EQ(agent_.Errors("Unable to open the MQ"), 1u) << agent_.All();
  EXPECT_EQ(sender_->WaitingCount("orders"), 1u);
  // Tried again after 3 s (each try clears the send problem, then raises it
  // again): still unavailable, still waiting; the open problem reported once.
  ASSERT_TRUE(AdvanceUntil(CMQSender::kRetryMs, [&] { return agent_.Errors("Unable to send message") == 2; }));
  EXPECT_EQ(sender_->WaitingCount("orders"), 1u);
  EXPECT_EQ(agent_.Errors("Unable to open the MQ"), 1u) << agent_.All();
}

TEST_F(MQSenderTest, DestinationsFormGroupsAndDuplicatesAndDisabledOnesAreReported) {
  Destination("d1", "orders", "", "10.0.0.1", "q1");
  Destination("d2", "orders", "", "10.0.0.1", "q1");  // the same single destination again
  Destination("d3", "orders", "bal", "10.0.0.2", "q2");
  Destination("d4", "orders", "bal", "10.0.0.3", "q3");
  Destination("d5", "orders", "", "10.0.0.4", "q4", 1);  // disabled
  Destination("d6", "orders", "", "10.0.0.5", "q5", 2);  // not disabled
  Create(nullptr);
  ASSERT_TRUE(sender_->Start());
  const std::map<std::string, std::vector<std::string>> expected = {
      {"q1@10.0.0.1", {"q1"}}, {"bal", {"q2", "q3"}}, {"q5@10.0.0.5", {"q5"}}};
  // No polling here: the groups must be complete when Start returns. The checks after the later
  // pushes rely on the same for changes made by a push.
  EXPECT_EQ(sender_->Groups("orders"), expected);
  EXPECT_EQ(agent_.Count("Duplicate configuration for MQ q1@10.0.0.1 destination for this process"), 1u)
      << agent_.All();

  // Removing the duplicate clears it; the group stays.
  DeleteDestination("d2");
  EXPECT_EQ(agent_.Count("Duplicate configuration resolved"), 1u) << agent_.All();
  // d1 still describes the same destination, so q1 must survive the removal of its duplicate.
  EXPECT_EQ(sender_->Groups("orders"), expected);
  // A pushed destination joins its group; enabling d5 adds its own group.
  Destination("d7", "orders", "bal", "10.0.0.6", "q6");
  Destination("d5", "orders", "", "10.0.0.4", "q4", 0);
  auto groups = sender_->Groups("orders");
  // The vector comparison is sensitive to order: a destination that joins later is appended after
  // those already in the group.
  EXPECT_EQ(groups["bal"], (std::vector<std::string>{"q2", "q3", "q6"}));
  EXPECT_EQ(groups.count("q4@10.0.0.4"), 1u);
  // Removing a single destination stops its group.
  DeleteDestination("d6");
  // Polled, unlike the additions above, because a stopped group may take a while to disappear.
  ASSERT_TRUE(Platform::Eventually([&] { return sender_->Groups("orders").count("q5@10.0.0.5") == 0; }, kWait));
}

TEST_F(MQSenderTest, FlushAllDropsTheWaitingMessagesOnceWhenItIsSet) {
  Destination("d1", "orders", "", "10.9.9.9", "q1");
  Create(nullptr);
  ASSERT_TRUE(sender_->Start());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender_->Post("orders", Message("m" + std::to_string(i), "x")));
  // The first send failed and every message waits for the retry.
  ASSERT_TRUE(Platform::Eventually([&] { return agent_.Errors("Unable to send message") == 1; }, kWait));
  // All five count, including the one whose send failed. The fake clock stands still from here on,
  // so no retry falls due to disturb the counts.
  EXPECT_EQ(sender_->WaitingCount("orders"), 5u);
  Configuration::PushValues(CMQSender::kKey, {{"flushall", PushedInt(1)}}, false, store_, push_);
  EXPECT_TRUE(sender_->FlushAllSet());
  // The flush happens within the push itself, so the count is already 0 when PushValues returns.
  EXPECT_EQ(sender_->WaitingCount("orders"), 0u);
  // Set again: nothing more is dropped.
  ASSERT_TRUE(sender_->Post("orders", Message("later", "x")));
  Configuration::PushValues(CMQSender::kKey, {{"flushall", PushedInt(1)}}, false, store_, push_);
  // Only the change from 0 to 1 flushes. Pushing 1 over 1 leaves "later" in place, so a setting
  // left on does not keep discarding messages.
  EXPECT_EQ(sender_->WaitingCount("orders"), 1u);
  Configuration::PushValues(CMQSender::kKey, {{"flushall", PushedInt(0)}}, false, store_, push_);
  EXPECT_FALSE(sender_->FlushAllSet());
}

// ---- on a broker ----

class MQSenderOnBrokerTest : public MQSenderTest {
 protected:
  static void SetUpTestSuite() {
    // Shared by the suite because a node can take up to a minute to start. If it fails, broker_
    // stays null and reason_ keeps the cause, which SetUp turns into a skip for each test.
    broker_ = new CRabbitBroker;
    if (!broker_->Start(reason_)) {
      delete broker_;
      broker_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    // The destructor stops the node. After a failed start the pointer is null and the delete does
    // nothing.
    delete broker_;
    broker_ = nullptr;
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, so the base fixture is not initialised and no runtime is
    // created.
    if (broker_ == nullptr) GTEST_SKIP() << "no broker: " << reason_;
    MQSenderTest::SetUp();
    runtime_ = CreateAmqpRuntime();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even for a skipped test, and then there is nothing to undo because
    // the base SetUp did not run.
    if (broker_ == nullptr) return;
    // Null when the test has already destroyed its sender or did not get as far as Create.
    // Otherwise the sender is stopped in its three steps while the timers and the broker
    // connection are still there.
    if (sender_) {
      sender_->StopBegin();
      EXPECT_TRUE(sender_->StopWait(60000));
      sender_->StopEnd();
    }
    MQSenderTest::TearDown();
  }
  // Drains the queue until `count` messages came, counting each label.
  bool Collect(const std::string& queue, size_t count, std::map<std::string, int>& labels) {
    // Labels add up over polls and over calls with the same map, because Drain removes what it
    // returns. The total includes repeats, so a message sent twice can satisfy `count`; callers
    // therefore also check the number of labels and that each came once.
    return Platform::Eventually(
        [&] {
          for (const CRabbitBroker::SMessage& message : broker_->Drain(queue)) ++labels[message.label];
          size_t total = 0;
          for (const auto& [label, times] : labels) total += times;
          return total >= count;
        },
        std::chrono::seconds(60));
  }
  static std::string Unique(const std::string& queue) {
    // The broker and its durable queues outlive a single test, so the test's name keeps one test
    // from draining messages left by another.
    return queue + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  static CRabbitBroker* broker_;
  static std::string reason_;
  // Destroyed before the base class's members, sender_ among them. This is sound because the base
  // TearDown has already reset sender_, which uses this runtime.
  std::unique_ptr<IMQRuntime> runtime_;
};

CRabbitBroker* MQSenderOnBrokerTest::broker_ = nullptr;
std::string MQSenderOnBrokerTest::reason_;

TEST_F(MQSenderOnBrokerTest, MessagesReachTheSingleDestinationAndAreSharedInTheBalancedGroup) {
  const std::string single = Unique("single"), left = Unique("left"), right = Unique("right");
  Destination("d1", "orders", "", broker_->Address(), single);
  Destination("d2", "orders", "bal", broker_->Address(), left);
  Destination("d3", "orders", "bal", broker_->Address(), right);
  Create(runtime_.get());
  ASSERT_TRUE(sender_->Start());
  constexpr int kCount = 40;
  // Each post goes to both groups, so 40 posts mean 80 deliveries: 40 to the single queue and 40
  // divided over left and right.
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(sender_->Post("orders", Message("m" + std::to_string(i), "body")));
  std::map<std::string, int> atSingle, atGroup;
  ASSERT_TRUE(Collect(single, kCount, atSingle)) << agent_.All();
  // Collect has only shown that the single queue is complete. Waiting for 0 makes sure the
  // balanced group is finished too, before its queues are read.
  ASSERT_TRUE(Platform::Eventually([&] { return sender_->WaitingCount("orders") == 0; }, kWait));
  std::map<std::string, int> atLeft, atRight;
  // With a count of 0 the first pass already satisfies Collect, so this drains once whatever is
  // there.
  Collect(left, 0, atLeft);
  Collect(right, 0, atRight);
  // Every message once at the single destination, once in the group.
  EXPECT_EQ(atSingle.size(), size_t(kCount));
  for (const auto& [label, times] : atSingle) EXPECT_EQ(times, 1) << label;
  for (const auto& side : {atLeft, atRight}) {
    // Added up rather than assigned, so a label found on both sides becomes 2 and fails the check
    // below.
    for (const auto& [label, times] : side) atGroup[label] += times;
  }
  EXPECT_EQ(atGroup.size(), size_t(kCount));
  for (const auto& [label, times] : atGroup) EXPECT_EQ(times, 1) << label;
  // The least-loaded destination takes each: both get half.
  EXPECT_EQ(atLeft.size(), size_t(kCount / 2));
  EXPECT_EQ(atRight.size(), size_t(kCount / 2));
  EXPECT_EQ(agent_.Errors(""), 0u) << agent_.All();
}

TEST_F(MQSenderOnBrokerTest, ABrokerRestartLosesNothingAndSendsNothingTwice) {
  const std::string queue = Unique("restart");
  Destination("d1", "events", "", broker_->Address(), queue);
  Create(runtime_.get());
  ASSERT_TRUE(sender_->Start());
  std::map<std::string, int> labels;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender_->Post("events", Message("before" + std::to_string(i), "b")));
  // Taken off the queue before the broker stops, so that what arrives after the restart can only
  // be new messages or repeats.
  ASSERT_TRUE(Collect(queue, 10, labels));

  broker_->Stop();
  // Posting still succeeds without a broker, since the messages are held by the sender.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender_->Post("events", Message("during" + std::to_string(i), "d")));
  ASSERT_TRUE(Platform::Eventually([&] { return agent_.Errors("Unable to send message") == 1; }, kWait))
      << agent_.All();
  // Every 3 s another try, while the broker is away: the messages wait.
  ASSERT_TRUE(AdvanceUntil(CMQSender::kRetryMs, [&] { return agent_.Errors("Unable to send message") == 2; }));
  EXPECT_EQ(sender_->WaitingCount("events"), 10u);

  std::string reason;
  // The same CRabbitBroker starts again on its old port and folder, so the address pushed for d1
  // stays valid and the sender needs no new configuration.
  ASSERT_TRUE(broker_->Start(reason)) << reason;
  ASSERT_TRUE(AdvanceUntil(CMQSender::kRetryMs, [&] { return sender_->WaitingCount("events") == 0; }))
      << agent_.All();
  // labels still holds the 10 from before the stop, so 20 is reached once 10 more arrive.
  ASSERT_TRUE(Collect(queue, 20, labels));
  EXPECT_EQ(labels.size(), 20u);
  for (const auto& [label, times] : labels) EXPECT_EQ(times, 1) << label;
  EXPECT_EQ(labels.count("during9"), 1u);
  // The send problem was reported, then its end.
  EXPECT_GE(agent_.Errors("Unable to open the MQ"), 1u) << agent_.All();
}

TEST_F(MQSenderOnBrokerTest, TheThreeStepStopSendsWhatTheGroupsHold) {
  const std::string queue = Unique("stop");
  Destination("d1", "audit", "", broker_->Address(), queue);
  Create(runtime_.get());
  ASSERT_TRUE(sender_->Start());
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(sender_->Post("audit", Message("s" + std::to_string(i), "s")));
  // Called right after the posts without waiting for delivery, so StopWait has to cover whatever
  // is still held. Once StopEnd is done, Post refuses new messages.
  sender_->StopBegin();
  ASSERT_TRUE(sender_->StopWait(60000));
  sender_->StopEnd();
  EXPECT_FALSE(sender_->Post("audit", Message("after", "a")));
  std::map<std::string, int> labels;
  ASSERT_TRUE(Collect(queue, 25, labels));
  EXPECT_EQ(labels.size(), 25u);
  // Leaves TearDown no sender, so the stop steps are not run a second time.
  sender_.reset();
}

}  // namespace
}  // namespace Zorv::Ng::Connections::MQ
