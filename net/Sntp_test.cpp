#include "net/Sntp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/config/ConfigurationStore.h"
#include "net/dns/DnsRequest.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTestSupport.h"
#include "net/udp/Udp.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace Sntp {
namespace {

using namespace std::chrono_literals;
using namespace Zorv;
using namespace Zorv::TestPeers;
using Platform::CTestTempFolder;
using Platform::Eventually;

struct SOutcome {
  bool success = false;
  SntpHandle query = nullptr;
  uint32_t context = 0;
  int64_t unixTime = 0;
  std::string text;
};

// Turns both callbacks into one kind of record, so a test can wait for an outcome without knowing
// which callback will come; a failure is recorded with time 0, a success with an empty text.
class CRecorder : public ISntp, public Ng::Dns::DnsTest::COutcomeLog<SOutcome> {
 public:
  void ISntpSuccess(SntpHandle query, uint32_t context, int64_t unixTime) override {
    Record({true, query, context, unixTime, ""});
  }
  void ISntpFailed(SntpHandle query, uint32_t context, const std::string& text) override {
    Record({false, query, context, 0, text});
  }
};

// The timer services of the query and its DNS request, on the real clock
// or a fake one; the time servers come from the setting the test writes,
// the DNS servers from its own resolv.conf.
class SntpTest : public ::testing::Test {
 protected:
  explicit SntpTest(Platform::IClock* clock = nullptr) : services_(nullptr, clock) {}

  // The services must run before their timers are handed to the queries, and the registry folder
  // is the test's own, so settings on the machine do not matter.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(services_.Start(false));
    _Private::SetSntpTimers(&services_.TimersV2());
    Platform::SetRegistryFolder(folder_.Path());
  }
  // The queries give up the timers before the services stop, so none is left pointing at a stopped
  // service.
  void TearDown() override {
    Platform::SetRegistryFolder("");
    _Private::SetSntpTimers(nullptr);
    services_.Stop();
  }

  void SetTimeServers(const std::string& servers) {
    Ng::Dns::DnsTest::WriteSystemSetting(kTimeServersKey, kTimeServersValue, servers);
  }
  void SetDnsServer(const std::string& server) {
    Ng::Dns::DnsTest::UseSystemServer(folder_, server);
  }
  // The lock is held until after the checks, so the outcome cannot arrive in between and the count
  // must still be 0. Once the outcome is in, the returned handle is good for comparing only.
  SntpHandle StartQuery() {
    Ng::CFrameworkLock lock;
    SntpHandle handle = nullptr;
    Start(&recorder_, 5, handle);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(recorder_.Count(), 0u);
    return handle;
  }
  // An SNTP stand-in on its own address, answering as `mode` says.
  void StartStandIn(CPeerProcess& standIn, const std::string& address, const std::string& mode) {
    ASSERT_TRUE(Ng::Dns::DnsTest::StartStandIn(standIn, "net/testdata/SntpStandIn.py", address, mode, folder_.Path()));
  }

  CTestTempFolder folder_;
  Ng::Dns::DnsTest::CDnsTestServices services_;
  CRecorder recorder_;
};

TEST_F(SntpTest, ChronyByNameAgreesWithTheSystemClock) {
  // The folders are declared before the processes that use them, so they are destroyed after them.
  CTestTempFolder chronyFolder, dnsFolder;
  const std::string chronyAddress = PickLoopbackAddress(), dnsAddress = PickLoopbackAddress();
  CPeerProcess chrony, dnsmasq;
  ASSERT_TRUE(StartChrony(chrony, chronyFolder.Path(), chronyAddress)) << chrony.Output();
  ASSERT_TRUE(StartDnsmasq(dnsmasq, dnsFolder.Path(), dnsAddress, {"host-record=time.zorv.test," + chronyAddress}))
      << dnsmasq.Output();
  // Both settings must be in place before the query starts, since it picks its server and resolves
  // the name from them.
  SetDnsServer(dnsAddress);
  SetTimeServers("time.zorv.test");
  const SntpHandle query = StartQuery();
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->success) << outcome->text;
  EXPECT_EQ(outcome->query, query);
  EXPECT_EQ(outcome->context, 5u);
  // The answer carries whole seconds.
  EXPECT_LE(std::llabs(outcome->unixTime - static_cast<int64_t>(std::time(nullptr))), 1);
}

// Answers of a stand-in server: what is not ours is ignored and the good
// answer behind it taken; what is ours but unusable ends the query.
TEST_F(SntpTest, AnswersThatAreNotOursAreIgnoredAndUnusableOnesRefused) {
  struct Case {
    const char* mode;
    bool success;
  };
  const Case cases[] = {
      {"spoof", true}, {"wrong-mode", false}, {"unsynchronised", false}, {"stratum-0", false}, {"long", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string address = PickLoopbackAddress();
    CPeerProcess standIn;
    StartStandIn(standIn, address, c.mode);
    SetTimeServers(address);  // a dotted address needs no DNS
    // Each case has its own recorder, so an outcome cannot be mistaken for that of the case
    // before.
    CRecorder recorder;
    {
      // The block ends the lock before the wait: the callback runs with the lock held and could
      // not get through otherwise.
      Ng::CFrameworkLock lock;
      SntpHandle handle = nullptr;
      Start(&recorder, 1, handle);
    }
    const std::optional<SOutcome> outcome = recorder.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->success, c.success) << outcome->text;
    if (c.success) {
      EXPECT_EQ(outcome->unixTime, 946684800);  // 2000-01-01
    } else {
      EXPECT_EQ(outcome->text, "Invalid message received from time server");
    }
  }
}

TEST_F(SntpTest, AFailedNameLookupEndsTheQueryWithItsText) {
  // A DNS label holds at most 63 bytes and this one has 70, so the lookup fails by itself and the
  // test needs no DNS server.
  SetTimeServers(std::string(70, 'x') + ".test");  // no DNS message can carry that label
  StartQuery();
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->success);
  EXPECT_EQ(outcome->text, "The name cannot be asked for");
}

TEST_F(SntpTest, TheSettingReplacesTheBuiltInList) {
  // The test's folder holds no setting yet, so this is the built-in list.
  EXPECT_EQ(TimeServers().size(), 14u);
  // A leading blank, a comma followed by a blank and a trailing tab must yield no empty names, and
  // the order is kept.
  SetTimeServers(" a.zorv.test, b.zorv.test;127.0.0.3\t");
  EXPECT_EQ(TimeServers(), (std::vector<std::string>{"a.zorv.test", "b.zorv.test", "127.0.0.3"}));
}

// The clock holder is the first base because bases are constructed in order: clock_ must exist
// before SntpTest receives its address, and it outlives the services that use it.
class SntpClockTest : protected Ng::Dns::DnsTest::CFakeClockHolder, public SntpTest {
 protected:
  SntpClockTest() : SntpTest(&clock_) {}
  void Advance(uint64_t ms) {
    // Moving the clock before anything waits on it could let the time pass unnoticed, so this
    // first waits, in real time, for a waiter.
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }));
    clock_.Advance(ms);
  }
};

TEST_F(SntpClockTest, ASilentServerFailsTheQueryAfterSixtySeconds) {
  SetTimeServers(PickLoopbackAddress());
  StartQuery();
  // 59999 and 1 add up to the 60000 milliseconds a query has.
  Advance(59999);
  Advance(1);
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "The time server did not answer in time");
}

TEST_F(SntpClockTest, ACancelledQueryReportsNothing) {
  SetTimeServers(PickLoopbackAddress());
  SntpHandle handle = StartQuery();
  {
    Ng::CFrameworkLock lock;
    Cancel(handle);
    EXPECT_EQ(handle, nullptr);
  }
  // A second query's time-out shows the first stayed quiet.
  StartQuery();
  // Both queries started at the same fake time, so this passes the deadline of the cancelled one
  // too; had it kept its timer, a second outcome could show up in the count.
  Advance(60000);
  ASSERT_TRUE(recorder_.Wait());
  EXPECT_EQ(recorder_.Count(), 1u);
}

}  // namespace
}  // namespace Sntp
