#include "vtp/OsUtcTime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "net/dns/DnsRequest.h"
#include "net/dns/DnsTestSupport.h"
#include "net/udp/Udp.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace VtpImplementations {
namespace {

using namespace Zorv;
using Platform::Eventually;

// The time adaptor's ticks and retry timers on a fake clock; the SNTP
// queries' own time-outs on the real clock or, with `fakeQueries`, the fake
// one too.
class OsUtcTimeTest : public ::testing::Test {
 protected:
  explicit OsUtcTimeTest(bool fakeQueries = false)
      : fakeQueries_(fakeQueries),
        fakeTimers_(&clock_, &services_.Pool()),
        time_(&fakeTimers_, &clock_) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(services_.Start(false));
    ASSERT_TRUE(fakeTimers_.Init());
    Sntp::_Private::SetSntpTimers(fakeQueries_ ? &fakeTimers_ : &services_.TimersV2());
    Platform::SetRegistryFolder(folder_.Path());
  }
  void TearDown() override {
    time_.Cancel();
    Platform::SetRegistryFolder("");
    Sntp::_Private::SetSntpTimers(nullptr);
    services_.Stop();
  }
  void SetTimeServer(const std::string& server) {
    Ng::Dns::DnsTest::WriteSystemSetting(Sntp::kTimeServersKey, Sntp::kTimeServersValue, server);
  }
  // Moves the fake clock once its timer thread waits on it.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }));
    clock_.Advance(ms);
  }

  const bool fakeQueries_;
  Platform::CTestTempFolder folder_;
  Platform::CFakeClock clock_;
  Ng::Dns::DnsTest::CDnsTestServices services_;
  Ng::TimersV2::_Private::TimersImplementation fakeTimers_;
  COs_UtcTime time_;
};

TEST_F(OsUtcTimeTest, SynchronisesWithChronyAndCountsOnFromTheAnswer) {
  // Before any answer: the system's UTC time as it stands.
  EXPECT_EQ(time_.IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970(), static_cast<uint32_t>(clock_.UnixTime()));

  Platform::CTestTempFolder chronyFolder;
  const std::string address = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess chrony;
  ASSERT_TRUE(TestPeers::StartChrony(chrony, chronyFolder.Path(), address)) << chrony.Output();
  SetTimeServer(address);
  time_.Start();
  ASSERT_TRUE(Eventually([&] { return !time_.QueryRunning() && time_.RetryTimerArmed(); }));
  const uint32_t answered = time_.IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970();
  EXPECT_LE(std::llabs(int64_t(answered) - int64_t(std::time(nullptr))), 2);
  clock_.Advance(5999);
  EXPECT_EQ(time_.IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970(), answered + 5);

  // Ten minutes later (on the fake clock) it asks again, and the new answer
  // takes the clock back to the real time.
  Advance(COs_UtcTime::kRetryIntervalMs - 5999);
  ASSERT_TRUE(Eventually([&] { return time_.IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() < answered + 300; }));
  ASSERT_TRUE(Eventually([&] { return time_.RetryTimerArmed(); }));
  time_.IOs_UtcTime_TimeQueryOff();
  EXPECT_FALSE(time_.RetryTimerArmed());
}

class OsUtcTimeFakeQueryTest : public OsUtcTimeTest {
 protected:
  OsUtcTimeFakeQueryTest() : OsUtcTimeTest(true) {}
};

TEST_F(OsUtcTimeFakeQueryTest, AFailedQueryIsRetriedAndAQueryOffStopsEverything) {
  time_.IOs_UtcTime_TimeQueryOff();  // nothing runs: nothing happens
  EXPECT_FALSE(time_.QueryRunning());
  SetTimeServer(TestPeers::PickLoopbackAddress());  // nobody answers there
  time_.IOs_UtcTime_TimeQueryOn();
  EXPECT_TRUE(time_.QueryRunning());
  Advance(60000);  // the query's own time-out
  ASSERT_TRUE(Eventually([&] { return !time_.QueryRunning() && time_.RetryTimerArmed(); }));
  EXPECT_EQ(time_.IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970(), static_cast<uint32_t>(clock_.UnixTime()));
  Advance(COs_UtcTime::kRetryIntervalMs);
  ASSERT_TRUE(Eventually([&] { return time_.QueryRunning(); }));
  EXPECT_FALSE(time_.RetryTimerArmed());

  // Off during a query: cancelled, and no retry follows its time-out.
  time_.IOs_UtcTime_TimeQueryOff();
  EXPECT_FALSE(time_.QueryRunning());
  clock_.Advance(60000 + COs_UtcTime::kRetryIntervalMs);
  EXPECT_FALSE(time_.QueryRunning());
  EXPECT_FALSE(time_.RetryTimerArmed());
}

}  // namespace
}  // namespace VtpImplementations
