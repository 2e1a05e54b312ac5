#include "net/dns/DnsRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/SystemReferences.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/DnsHostResolver.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTestMessages.h"
#include "net/dns/DnsTestSupport.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/udp/Udp.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Ng::Dns {
namespace {

using namespace std::chrono_literals;
using Platform::CTestTempFolder;
using Platform::Eventually;
using Strings = std::vector<std::string>;
using namespace TestPeers;

// One outcome of a request, as its requester heard it.
struct SOutcome {
  bool success = false;
  uint32_t reference = 0;
  uint32_t context = 0;
  Strings results;
  std::string text;
  int32_t code = 0;
  std::string thread;
};

// Both callbacks become one SOutcome: a success leaves `text` empty and `code` 0, a failure leaves
// `results` empty, so tests can compare these fields in either case.
class CRecorder : public IDns, public DnsTest::COutcomeLog<SOutcome> {
 public:
  void IDns_Success(uint32_t reference, uint32_t context, const Strings& results) override {
    Record({true, reference, context, results, "", 0, Platform::CurrentThreadName()});
  }
  void IDns_Failed(uint32_t reference, uint32_t context, const std::string& text, int32_t code) override {
    Record({false, reference, context, {}, text, code, Platform::CurrentThreadName()});
  }
};

// The services a request uses, on the real clock or a fake one; the
// system's servers come from a file of the test's.
class DnsRequestTest : public ::testing::Test {
 protected:
  explicit DnsRequestTest(Platform::IClock* clock = nullptr) : services_(clock) {}

  void SetUp() override {
    // A fatal failure inside Start would by itself only leave Start; the macro makes it end SetUp
    // as well.
    ASSERT_NO_FATAL_FAILURE(services_.Start(true));
    SetSystemServers({});
  }
  // Stops the services while recorder_ still exists: as the last member it is destroyed before
  // services_.
  void TearDown() override { services_.Stop(); }

  void SetSystemServers(const Strings& servers) {
    // Opening the stream drops the old list, and its destructor at the end of the function writes
    // out the new one, so a request started after this call reads the whole file.
    std::ofstream file(folder_ / "resolv.conf");
    for (const std::string& server : servers) file << "nameserver " << server << "\n";
    SetResolvConfPath(folder_ / "resolv.conf");
  }

  // Holds the lock over the whole start, so no event can get in before the count is checked. The
  // reference it returns may be gone soon after, once the request has reported.
  uint32_t Start(uint32_t transport, uint32_t type, const std::string& name, uint32_t context = 7) {
    CFrameworkLock lock;
    uint32_t reference = 0;
    StartQuery(transport, type, name, &recorder_, context, &reference);
    EXPECT_NE(reference, 0u);
    // Never during the call.
    EXPECT_EQ(recorder_.Count(), 0u);
    return reference;
  }
  uint32_t StartAt(uint32_t transport, uint32_t type, const std::string& name, const std::string& server) {
    CFrameworkLock lock;
    uint32_t reference = 0;
    EXPECT_NE(StartQueryAtServer(transport, type, name, server, &recorder_, 7, &reference), nullptr);
    return reference;
  }
  // For references of DNS requests only, as the cast is not checked. Hold the lock while using the
  // result: the request destroys itself when it reports.
  _Private::CDnsRequest* Find(uint32_t reference) {
    return static_cast<_Private::CDnsRequest*>(FetchSystemReference(reference));
  }

  CTestTempFolder folder_;
  DnsTest::CDnsTestServices services_;
  CRecorder recorder_;
};

// What dig says a server holds, as our results would give it.
Strings Dig(const std::string& server, const std::string& name, const std::string& type, bool tcp) {
  std::string output;
  std::vector<std::string> argv = {FindProgram("dig"), "@" + server, "+short", tcp ? "+tcp" : "+notcp"};
  if (type == "PTR") {
    argv.insert(argv.end(), {"-x", name});
  } else {
    argv.insert(argv.end(), {name, type});
  }
  EXPECT_EQ(RunCommand(argv, &output), 0) << output;
  Strings lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (type == "A" && line.back() == '.') continue;  // the CNAME chain
    if (type == "MX") line = line.substr(line.find(' ') + 1);
    if (type == "TXT") {
      // Each quoted string of a TXT record is a result of its own: "v=1" "x" gives two lines,
      // without the quotes.
      std::istringstream texts(line);
      for (std::string text; texts >> std::quoted(text);) lines.push_back(text);
      continue;
    }
    if (line.back() == '.') line.pop_back();
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// dig asks the same server over the same transport, so its lines are the expected results. The
// names cover an alias of two steps, a reverse lookup given as an address, and a name in mixed
// case with a final dot.
TEST_F(DnsRequestTest, AnswersComeFromBothPeersOverUdpAndTcp) {
  CTestTempFolder dnsmasqFolder, unboundFolder;
  const std::string dnsmasqAddress = PickLoopbackAddress(), unboundAddress = PickLoopbackAddress();
  CPeerProcess dnsmasq, unbound;
  ASSERT_TRUE(StartDnsmasq(dnsmasq, dnsmasqFolder.Path(), dnsmasqAddress,
                           {"host-record=a.zorv.test,127.0.0.5", "host-record=target.zorv.test,127.0.0.7",
                            "cname=alias.zorv.test,mid.zorv.test", "cname=mid.zorv.test,target.zorv.test",
                            "mx-host=zorv.test,mx1.zorv.test,10", "txt-record=txt.zorv.test,\"v=1\",\"x\"",
                            "ptr-record=7.0.0.127.in-addr.arpa,host.zorv.test"}))
      << dnsmasq.Output();
  ASSERT_TRUE(StartUnbound(unbound, unboundFolder.Path(), unboundAddress, "zorv.test",
                           {"a IN A 127.0.0.5", "a IN A 127.0.0.6", "alias IN CNAME mid", "mid IN CNAME target",
                            "target IN A 127.0.0.7", "@ IN MX 10 mx1", "txt IN TXT \"v=1\" \"x\""},
                           {"  local-data-ptr: \"127.0.0.7 host.zorv.test.\""}))
      << unbound.Output();
  struct Case {
    uint32_t type;
    const char* name;
    const char* digType;
  };
  const Case cases[] = {
      {kTypeAddress, "a.zorv.test", "A"},        {kTypeAddress, "alias.zorv.test", "A"},
      {kTypeMailExchanger, "zorv.test", "MX"},   {kTypePointer, "127.0.0.7", "PTR"},
      {kTypeText, "txt.zorv.test", "TXT"},       {kTypeAddress, "ALIAS.Zorv.Test.", "A"},
  };
  for (const std::string& server : {dnsmasqAddress, unboundAddress}) {
    for (uint32_t transport : {kTransportUdp, kTransportTcp}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(server + " " + c.name + (transport == kTransportTcp ? " over TCP" : " over UDP"));
        CRecorder recorder;
        {
          CFrameworkLock lock;
          uint32_t reference = 0;
          StartQuery(transport, c.type, c.name, server, &recorder, 9, &reference);
        }
        // Waits after the lock is released; with it held the answer could not arrive.
        const std::optional<SOutcome> outcome = recorder.Wait();
        ASSERT_TRUE(outcome);
        ASSERT_TRUE(outcome->success) << outcome->text;
        EXPECT_EQ(outcome->context, 9u);
        Strings results = outcome->results;
        std::sort(results.begin(), results.end());
        EXPECT_EQ(results, Dig(server, c.name, c.digType, transport == kTransportTcp));
        // Two empty lists would compare equal, so a record the peer does not hold must fail here.
        EXPECT_FALSE(results.empty());
      }
    }
  }
}

TEST_F(DnsRequestTest, SpoofedAnswersAreIgnoredAndTheRealOneTaken) {
  const std::string address = PickLoopbackAddress(), other = PickLoopbackAddress();
  CPeerProcess standIn;
  ASSERT_TRUE(standIn.Start({DebianPython(), ZORV_SOURCE_DIR + "/net/dns/testdata/DnsStandIn.py", address, other,
                             "spoof"},
                            folder_.Path()));
  ASSERT_TRUE(standIn.WaitForOutput("ready")) << standIn.Output();
  SetSystemServers({other, address});  // the spoofer's address is asked too, but later
  for (uint32_t transport : {kTransportUdp, kTransportTcp}) {
    CRecorder recorder;
    {
      CFrameworkLock lock;
      uint32_t reference = 0;
      StartQuery(transport, kTypeAddress, "real.zorv.test", address, &recorder, 1, &reference);
    }
    const std::optional<SOutcome> outcome = recorder.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->success) << outcome->text;
    // The request must settle on this one address: another result fails here, and a request that
    // ends over a wrong answer fails the line above.
    EXPECT_EQ(outcome->results, Strings{"127.0.0.42"});
  }
}

// The stand-in's answers that no real server sends: each ends the request
// as the table says.
TEST_F(DnsRequestTest, BrokenAnswersEndTheRequestWithTheirText) {
  struct Case {
    const char* mode;
    uint32_t transport;
    bool success;
    const char* text;
  };
  // "pieces" is the one mode that must succeed; the others end with a text from reading the answer
  // or, for "close", with the transport's own.
  const Case cases[] = {
      {"undecodable", kTransportUdp, false, "Result could not be decoded"},
      {"empty", kTransportTcp, false, "Result could not be decoded"},
      {"pieces", kTransportTcp, true, ""},
      {"close", kTransportTcp, false, "No response received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string address = PickLoopbackAddress();
    CPeerProcess standIn;
    ASSERT_TRUE(standIn.Start({DebianPython(), ZORV_SOURCE_DIR + "/net/dns/testdata/DnsStandIn.py", address,
                               PickLoopbackAddress(), c.mode},
                              folder_.Path()));
    ASSERT_TRUE(standIn.WaitForOutput("ready")) << standIn.Output();
    CRecorder recorder;
    {
      CFrameworkLock lock;
      uint32_t reference = 0;
      StartQuery(c.transport, kTypeAddress, "broken.zorv.test", address, &recorder, 1, &reference);
    }
    const std::optional<SOutcome> outcome = recorder.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->success, c.success) << outcome->text;
    EXPECT_EQ(outcome->text, c.text);
    if (c.success) {
      EXPECT_EQ(outcome->results, Strings{"127.0.0.42"});
    }
    EXPECT_EQ(recorder.Count(), 1u);
  }
}

// SetUp left the list of servers empty, so the address can only come from the request itself,
// whatever the case of the name. A text question for the same name is not answered that way: it
// goes to the server given, over TCP although UDP was asked for.
TEST_F(DnsRequestTest, LocalhostAnswersItselfAndTextGoesOverTcp) {
  const uint32_t reference = Start(kTransportUdp, kTypeAddress, "LOCALHOST");
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->success);
  EXPECT_EQ(outcome->reference, reference);
  EXPECT_EQ(outcome->results, Strings{"127.0.0.1"});
  EXPECT_EQ(FetchSystemReference(reference), nullptr);

  CFrameworkLock lock;
  uint32_t text = 0;
  // The request has no requester to report to, so it is cancelled under the same hold of the lock,
  // before any event can reach it.
  _Private::CDnsRequest* request =
      StartQueryAtServer(kTransportUdp, kTypeText, "localhost", "127.0.0.1", nullptr, 0, &text);
  EXPECT_TRUE(request->UsesTcp());
  EXPECT_EQ(request->Servers(), Strings{"127.0.0.1"});
  CancelQuery(&text);
}

// Covers the ways a request can be under way: waiting for a UDP or a TCP answer, for the localhost
// timer, and for the report of a failure already found.
TEST_F(DnsRequestTest, CancelledRequestsReportNothing) {
  SetSystemServers({PickLoopbackAddress()});
  {
    // Started and cancelled under one hold of the lock: none can report.
    CFrameworkLock lock;
    uint32_t udp = 0, tcp = 0, local = 0, noServers = 0;
    StartQuery(kTransportUdp, kTypeAddress, "a.zorv.test", &recorder_, 1, &udp);
    StartQuery(kTransportTcp, kTypeAddress, "a.zorv.test", &recorder_, 2, &tcp);
    StartQuery(kTransportUdp, kTypeAddress, "localhost", &recorder_, 3, &local);
    // The first three requests have read their servers by now; only the next one finds none.
    SetSystemServers({});
    StartQuery(kTransportTcp, kTypeAddress, "a.zorv.test", &recorder_, 4, &noServers);  // fails on its thread
    EXPECT_NE(udp, tcp);
    EXPECT_NE(Find(udp)->QueryId(), Find(tcp)->QueryId());  // random, so apart but once in 65536
    for (uint32_t* reference : {&udp, &tcp, &local, &noServers}) {
      CancelQuery(reference);
      EXPECT_EQ(*reference, 0u);
    }
    CancelQuery(&tcp);  // nothing left
  }
  // A request that reports afterwards shows the cancelled ones stayed quiet.
  Start(kTransportUdp, kTypeAddress, "localhost");
  ASSERT_TRUE(recorder_.Wait());
  EXPECT_EQ(recorder_.Count(), 1u);
}

TEST_F(DnsRequestTest, ARequestThatCannotStartFailsAfterItsCreation) {
  struct Case {
    const char* what;
    uint32_t transport;
    std::string name;
    Strings servers;
    const char* text;
    const char* thread;
  };
  // The thread shows who reports. Without servers the TCP side fails on its own thread, while UDP
  // ends in its time-out on the timer thread. A name that cannot be written (a DNS label holds at
  // most 63 bytes, this one has 64) and an unknown transport are found while starting, and the
  // timer reports them once the creation has returned.
  const Case cases[] = {
      {"no server over TCP", kTransportTcp, "a.zorv.test", {}, "No dns servers found", "DnsFailThread"},
      {"no server over UDP", kTransportUdp, "a.zorv.test", {}, "Timeout", "Timers"},
      {"a label of 64 bytes", kTransportUdp, std::string(64, 'x') + ".test", {"127.0.0.1"},
       "The name cannot be asked for", "Timers"},
      {"no such transport", 5, "a.zorv.test", {"127.0.0.1"}, "Unknown transport", "Timers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSystemServers(c.servers);
    CRecorder recorder;
    {
      CFrameworkLock lock;
      uint32_t reference = 0;
      StartQuery(c.transport, kTypeAddress, c.name, &recorder, 3, &reference);
      EXPECT_EQ(recorder.Count(), 0u);
    }
    const std::optional<SOutcome> outcome = recorder.Wait();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->success);
    EXPECT_EQ(outcome->text, c.text);
    EXPECT_EQ(outcome->code, -1);
    EXPECT_EQ(outcome->thread, c.thread);
  }
}

// The TCP engine's host names go through DNS requests.
TEST_F(DnsRequestTest, TheEnginesHostResolverHandsTheAddressesOn) {
  // Filled by callbacks while the test polls from its own thread, so both sides take the mutex
  // around `answers`.
  struct CResult : Connections::ITcpHostResolverResult {
    void IDns_Success(uintptr_t context, const Strings& addresses) override {
      std::lock_guard lock(mutex);
      answers.push_back(std::to_string(context) + ":" + addresses.front());
    }
    void IDns_Failed(uintptr_t context, const std::string& text, uint32_t) override {
      std::lock_guard lock(mutex);
      answers.push_back(std::to_string(context) + ":" + text);
    }
    std::mutex mutex;
    Strings answers;
  } result;
  {
    CFrameworkLock lock;
    EXPECT_TRUE(CTcpHostResolver::GetInstance().StartQuery("localhost", &result, 42));
    EXPECT_TRUE(CTcpHostResolver::GetInstance().StartQuery(std::string(64, 'x') + ".test", &result, 43));
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(result.mutex);
    return result.answers.size() == 2;
  }));
  // The two requests may finish in either order; their contexts, 42 and 43, tell the answers
  // apart.
  std::sort(result.answers.begin(), result.answers.end());
  EXPECT_EQ(result.answers, (Strings{"42:127.0.0.1", "43:The name cannot be asked for"}));
}

// Answers handed to a request directly, as a transport would, to a request
// that has none (its transport value is unknown): the checks the request
// makes itself, behind those of its transports.
TEST_F(DnsRequestTest, TheRequestReadsTheAnswerItIsHanded) {
  using DnsTest::CMessageBuilder;
  constexpr uint32_t kNoTransport = 5;
  struct Case {
    const char* what;
    uint32_t type;
    std::string name;
    std::vector<uint8_t> answer;
    bool success;
    const char* text;
  };
  // One question and one address record. The DNS header is 12 bytes long, so the pointer to offset
  // 12 names the question's own name as the record's. The id is 1 whatever the request drew, as
  // comparing ids is left to the transports.
  const auto addresses = [](const char* question) {
    return CMessageBuilder().Header(1, DnsTest::kResponseFlags, 1, 1).Question(question, 1).Pointer(12)
        .RecordHeader(1, 4).Address(127, 0, 0, 9).Get();
  };
  const Case cases[] = {
      {"the question asked", kTypeAddress, "ab.cd", addresses("AB.cd"), true, ""},
      {"a final dot", kTypeAddress, "ab.cd.", addresses("ab.cd"), true, ""},
      {"another host", kTypeAddress, "ab.cd", addresses("ab.ce"), false,
       "Udp answer received that is not an answer to our question"},
      {"no records", kTypeAddress, "ab.cd", CMessageBuilder().Header(1, 0x8180, 1, 0).Question("ab.cd", 1).Get(),
       false, "Result could not be decoded"},
      {"the reverse name", kTypePointer, "127.0.0.9",
       CMessageBuilder().Header(1, 0x8180, 1, 1).Question("9.0.0.127.in-addr.arpa", 12).Pointer(12)
           .RecordHeader(12, 2).Pointer(12).Get(),
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRecorder recorder;
    // Kept until the end of the round. The unknown transport has already set the timer to report a
    // failure; with the lock held that cannot come before the answer is handed over, and
    // afterwards the request is gone.
    CFrameworkLock lock;
    uint32_t reference = 0;
    StartQuery(kNoTransport, c.type, c.name, "127.0.0.1", &recorder, 3, &reference);
    Find(reference)->IDnsTransport_Received(c.answer.data(), static_cast<uint32_t>(c.answer.size()));
    // The outcome has to come from within the call above. Waiting for a later one would be in
    // vain, as this thread holds the lock.
    ASSERT_EQ(recorder.Count(), 1u);
    const std::optional<SOutcome> outcome = recorder.Wait();
    EXPECT_EQ(outcome->success, c.success);
    EXPECT_EQ(outcome->text, c.text);
    EXPECT_EQ(FetchSystemReference(reference), nullptr);
  }
}

// The time-outs on a fake clock: each server has 3 seconds before the next
// is asked, the last 3 seconds before "Timeout".
class DnsRequestClockTest : protected DnsTest::CFakeClockHolder, public DnsRequestTest {
 protected:
  // The clock's holder is the first base, so clock_ exists before the services take its address
  // and is destroyed after them.
  DnsRequestClockTest() : DnsRequestTest(&clock_) {}
  // Lets the timer thread reach its wait, then moves the time on.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }));
    clock_.Advance(ms);
  }
};

TEST_F(DnsRequestClockTest, TheNextServerIsAskedAfterTheTimeOut) {
  const std::string address = PickLoopbackAddress();
  CPeerProcess standIn;
  ASSERT_TRUE(standIn.Start({DebianPython(), ZORV_SOURCE_DIR + "/net/dns/testdata/DnsStandIn.py", address,
                             PickLoopbackAddress(), "answer"},
                            folder_.Path()));
  ASSERT_TRUE(standIn.WaitForOutput("ready")) << standIn.Output();
  // No process is started here, so nothing answers at the first server's address.
  const std::string silent = PickLoopbackAddress();
  SetSystemServers({silent, address});
  Start(kTransportUdp, kTypeAddress, "a.zorv.test");
  // 2999 and 1 make up the 3000 ms of the first server. The second step again waits until a thread
  // sleeps on the clock before it moves the time.
  Advance(2999);
  Advance(1);
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->success) << outcome->text;
}

TEST_F(DnsRequestClockTest, ThreeSilentServersTimeOutAfterNineSeconds) {
  // Each server says when it was asked, so the time moves on only then.
  CPeerProcess silent[3];
  Strings servers;
  for (CPeerProcess& standIn : silent) {
    servers.push_back(PickLoopbackAddress());
    ASSERT_TRUE(standIn.Start({DebianPython(), ZORV_SOURCE_DIR + "/net/dns/testdata/DnsStandIn.py", servers.back(),
                               PickLoopbackAddress(), "silent"},
                              folder_.Path()));
    ASSERT_TRUE(standIn.WaitForOutput("ready")) << standIn.Output();
  }
  SetSystemServers(servers);
  Start(kTransportUdp, kTypeAddress, "a.zorv.test");
  for (CPeerProcess& standIn : silent) {
    ASSERT_TRUE(standIn.WaitForOutput("query")) << standIn.Output();
    // Not after the third query: its 3 seconds are split below, to look at the recorder just
    // before they end.
    if (&standIn != &silent[2]) Advance(3000);
  }
  Advance(2999);
  EXPECT_EQ(recorder_.Count(), 0u);
  Advance(1);
  const std::optional<SOutcome> outcome = recorder_.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "Timeout");
}

}  // namespace
}  // namespace Zorv::Ng::Dns
