#include "net/dns/DnsTcpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsAnswerReader.h"
#include "net/dns/DnsQueryWriter.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/DnsTransport.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Ng::Dns::_Private {
namespace {

using namespace std::chrono_literals;
using namespace TestPeers;
using Platform::CTestTempFolder;
using Platform::Eventually;
using Strings = std::vector<std::string>;

// The outcome a transport hands over: the answer's results, or the text.
struct SOutcome {
  // Tells an answer without results from a failure, since both leave results empty.
  bool received = false;
  Strings results;
  std::string text;
  // The name of the thread that reported, which shows the path a failure took.
  std::string thread;
};

class CRecorder : public IDnsTransport, public DnsTest::COutcomeLog<SOutcome> {
 public:
  void IDnsTransport_Received(const uint8_t* data, uint32_t length) override {
    SDnsAnswer answer;
    ReadDnsAnswer(data, length, answer);
    // Servers may send records in any order; sorting lets one expected list fit them all.
    std::sort(answer.results.begin(), answer.results.end());
    Record({true, answer.results, "", Platform::CurrentThreadName()});
  }
  void IDnsTransport_Failed(const std::string& text) override {
    Record({false, {}, text, Platform::CurrentThreadName()});
  }
};

class DnsTcpTransportTest : public ::testing::Test {
 protected:
  // The clock goes to the timers of the DNS transports; without one they run on real time.
  explicit DnsTcpTransportTest(Platform::IClock* clock = nullptr) : services_(clock) {}

  // No UDP here: the transports under test speak TCP only.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(services_.Start(true, false)); }
  void TearDown() override { services_.Stop(); }

  // Starts a transport for `name` at `servers`; it lives until its outcome.
  CDnsTcpTransport* Ask(const Strings& servers, uint32_t type, std::string name, CRecorder& recorder) {
    // The writer ends with this function while the transport lives on, which works because the
    // transport copies the query into its own frame.
    CDnsQueryWriter writer;
    EXPECT_TRUE(writer.Write(0x4242, type, name));
    // Held past the count check below: an early failure needs this lock to report, so a count
    // above 0 could only come from inside the constructor.
    CFrameworkLock lock;
    auto* transport = new CDnsTcpTransport(servers, writer.Data(), writer.Length(), &recorder);
    EXPECT_EQ(recorder.Count(), 0u);  // never during the creation
    return transport;
  }
  void StartStandIn(CPeerProcess& standIn, const std::string& address, const std::string& mode) {
    ASSERT_TRUE(DnsTest::StartStandIn(standIn, DnsTest::kDnsStandIn, address, mode, folder_.Path()));
  }

  CTestTempFolder folder_;
  DnsTest::CDnsTestServices services_;
};

// Both servers publish the same data, an alias that reaches its address through a second alias, so
// a difference in the results comes from how a server writes its answer. The single expected
// address shows that the names along the chain are not returned as results.
TEST_F(DnsTcpTransportTest, AnswersComeFromBothPeers) {
  CTestTempFolder dnsmasqFolder, unboundFolder;
  const std::string dnsmasqAddress = PickLoopbackAddress(), unboundAddress = PickLoopbackAddress();
  CPeerProcess dnsmasq, unbound;
  ASSERT_TRUE(StartDnsmasq(dnsmasq, dnsmasqFolder.Path(), dnsmasqAddress,
                           {"host-record=target.zorv.test,127.0.0.7", "cname=alias.zorv.test,mid.zorv.test",
                            "cname=mid.zorv.test,target.zorv.test", "txt-record=txt.zorv.test,\"v=1\",\"x\""}))
      << dnsmasq.Output();
  ASSERT_TRUE(StartUnbound(unbound, unboundFolder.Path(), unboundAddress, "zorv.test",
                           {"alias IN CNAME mid", "mid IN CNAME target", "target IN A 127.0.0.7",
                            "txt IN TXT \"v=1\" \"x\""}))
      << unbound.Output();
  for (const std::string& server : {dnsmasqAddress, unboundAddress}) {
    SCOPED_TRACE(server);
    CRecorder addresses, texts;
    // The two requests run at the same time over separate links, each with its own recorder.
    Ask({server}, kTypeAddress, "alias.zorv.test", addresses);
    Ask({server}, kTypeText, "txt.zorv.test", texts);
    for (auto [recorder, expected] : {std::pair{&addresses, Strings{"127.0.0.7"}}, {&texts, Strings{"v=1", "x"}}}) {
      const std::optional<SOutcome> outcome = recorder->Wait();
      ASSERT_TRUE(outcome);
      EXPECT_TRUE(outcome->received) << outcome->text;
      EXPECT_EQ(outcome->results, expected);
    }
  }
}

// The stand-in's streams: a spoofed message before the answer, an answer in
// pieces with its length split, a server that closes, one that refuses.
TEST_F(DnsTcpTransportTest, TheAnswerIsGatheredAndOnlyOursTaken) {
  struct Case {
    const char* mode;
    bool refusingServerFirst;
    // The expected error text, empty where an answer must come; comparing it first prints the
    // transport's own reason when a case fails.
    const char* text;
  };
  const Case cases[] = {
      {"spoof", false, ""},
      {"pieces", false, ""},
      {"answer", true, ""},  // the next server after a refused connection
      {"close", false, "No response received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string address = PickLoopbackAddress();
    CPeerProcess standIn;
    StartStandIn(standIn, address, c.mode);
    Strings servers = {address};
    if (c.refusingServerFirst) servers.insert(servers.begin(), PickLoopbackAddress());
    CRecorder recorder;
    Ask(servers, kTypeAddress, "a.zorv.test", recorder);
    const std::optional<SOutcome> outcome = recorder.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text, c.text);
    if (outcome->received) {
      EXPECT_EQ(outcome->results, Strings{"127.0.0.42"});
    }
    // The refused first server and the spoofed message must not have been reported as outcomes of
    // their own.
    EXPECT_EQ(recorder.Count(), 1u);
  }
}

TEST_F(DnsTcpTransportTest, WithoutServersItFailsOnItsOwnThreadUnlessLetGo) {
  CRecorder recorder;
  Ask({}, kTypeAddress, "a.zorv.test", recorder);
  const std::optional<SOutcome> outcome = recorder.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "No dns servers found");
  // The name shows that the pool thread reported, and not the timer that stands in when no thread
  // starts.
  EXPECT_EQ(outcome->thread, "DnsFailThread");

  // Let go while its failure waits: nothing is handed over, and the
  // transport is freed all the same (the leak check would see it).
  CRecorder quiet;
  {
    // Ask takes the same lock again inside this block. Holding it across both calls keeps the
    // failure thread from freeing the transport before Detach reaches it.
    CFrameworkLock lock;
    Ask({}, kTypeAddress, "a.zorv.test", quiet)->Detach();
  }
  // A second failing request takes the place of a sleep: by the time it has reported, the first
  // had its chance to report wrongly.
  CRecorder later;
  Ask({}, kTypeAddress, "a.zorv.test", later);
  ASSERT_TRUE(later.Wait());
  EXPECT_EQ(quiet.Count(), 0u);
}

class DnsTcpTransportClockTest : protected DnsTest::CFakeClockHolder, public DnsTcpTransportTest {
 protected:
  // Bases are built in the order listed, so clock_ already exists when its address is passed on.
  DnsTcpTransportClockTest() : DnsTcpTransportTest(&clock_) {}
};

TEST_F(DnsTcpTransportClockTest, AServerThatTookTheQueryHasThreeSeconds) {
  const std::string address = PickLoopbackAddress();
  CPeerProcess standIn;
  StartStandIn(standIn, address, "silent");
  CRecorder recorder;
  // The second address is there to show that a timeout ends the request and does not move on to
  // another server.
  CDnsTcpTransport* transport = Ask({address, PickLoopbackAddress()}, kTypeAddress, "a.zorv.test", recorder);
  // The query is written before the timer starts, so seeing it does not yet mean the timer runs;
  // hence the wait that follows.
  ASSERT_TRUE(standIn.WaitForOutput("query")) << standIn.Output();
  // The answer's time runs from the connection.
  ASSERT_TRUE(Eventually([&] {
    CFrameworkLock lock;
    // The pointer serves only as the timer's key. The transport cannot time out and free itself
    // meanwhile, as the fake clock stands still.
    return services_.DnsTimers().IsTimerRunning(transport);
  }));
  // The timer thread has to be waiting on the clock before time moves, so that the advance wakes
  // it.
  ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }));
  // Exactly the time allowed, so a longer limit would leave the recorder without an outcome.
  clock_.Advance(3000);
  const std::optional<SOutcome> outcome = recorder.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "DNS timeout");  // the second server is not tried
}

}  // namespace
}  // namespace Zorv::Ng::Dns::_Private
