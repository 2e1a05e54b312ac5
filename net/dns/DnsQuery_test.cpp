#include "net/dns/DnsQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/InternetTest.h"
#include "net/dns/DnsWrapper.h"
#include "net/web/WebTestPeers.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Ng::DnsOld {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Platform::CTestTempFolder;
using Platform::Eventually;
using namespace TestPeers;
using namespace Web::Testing;

// One callback of either kind, flattened so that tests can compare all fields: a failure leaves
// the lists empty, a success leaves the error text empty and the code 0.
struct SReport {
  uint32_t context = 0;
  bool success = false;
  Strings addresses, names, texts;
  std::string errorText;
  uint32_t errorCode = 0;
};

// Keeps the reports in the order in which they arrive. It has to outlive the queries it was passed
// to, because the worker calls it back through a plain pointer.
class CRecorder : public IDnsQuery {
 public:
  void IDnsQueryFailed(uint32_t context, const std::string& errorText, const uint32_t& errorCode) override {
    Record({context, false, {}, {}, {}, errorText, errorCode});
  }
  void IDnsQuerySuccess(uint32_t context, const Strings& addresses, const Strings& names,
                        const Strings& texts) override {
    Record({context, true, addresses, names, texts, "", 0});
  }
  // Waits until `count` reports came.
  std::vector<SReport> Wait(size_t count) {
    Eventually([&] { return Reports().size() >= count; }, 20s);
    // The result of the waiting is not looked at: after 20 seconds the list may be shorter than
    // asked for, so callers check its size before they index it. It may also be longer, which
    // shows up a report too many.
    return Reports();
  }
  std::vector<SReport> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  void Record(SReport report) {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    // The framework lock held by the callback does not cover the reader: Reports runs on the test
    // thread without it, so the list has a mutex of its own.
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  std::mutex mutex_;
  std::vector<SReport> reports_;
};

// For lists whose order a server may choose; expected values in the tables are therefore written
// in sorted order.
Strings Sorted(Strings strings) {
  std::sort(strings.begin(), strings.end());
  return strings;
}

// The worker (the process's own) started on the framework lock with short
// time-outs; the system's servers come from the test's resolv.conf.
class DnsQueryTest : public ::testing::Test {
 protected:
  // The registry folder is redirected before the worker starts and before a test writes settings,
  // so both use the temporary folder.
  void SetUp() override {
    CFrameworkThreadPool::GetInstance().Init();
    Platform::SetRegistryFolder(folder_.Path());
    worker_.SetResolverTimeout(300, 1);
    ASSERT_TRUE(worker_.Start(&FrameworkLock())) << worker_.ErrorText();
  }
  // The worker stops first, while the paths it was started with still apply. The paths are global
  // and folder_ ends with the fixture, so they must not go on pointing into it.
  void TearDown() override {
    worker_.Stop();
    Dns::SetResolvConfPath("");
    Platform::SetRegistryFolder("");
  }
  void SetSystemServer(const std::string& server) {
    Dns::DnsTest::UseSystemServer(folder_, server);
  }
  void SetSetting(const char* name, const std::string& text) {
    Dns::DnsTest::WriteSystemSetting(::Dns::kDnsSettingsKey, name, text);
  }
  std::string StartStandIn(CPeerProcess& process, const char* mode) {
    const std::string address = PickLoopbackAddress();
    EXPECT_TRUE(Dns::DnsTest::StartStandIn(process, Dns::DnsTest::kDnsStandIn, address, mode, folder_.Path()));
    return address;
  }

  // Declared before worker_ and so destroyed after it: the folder outlives the worker that may be
  // using it.
  CTestTempFolder folder_;
  CDnsQuery worker_;
};

// Each case goes through the worker to a live server. Unbound holds the zone; dnsmasq knows just
// the address of the zone's name server and a deliberately different address for a.zorv.test.
TEST_F(DnsQueryTest, TheResolverAnswersAddressesTextsAndPointers) {
  CTestTempFolder unboundFolder, dnsmasqFolder;
  const std::string unbound = PickLoopbackAddress(), dnsmasq = PickLoopbackAddress();
  CPeerProcess unboundPeer, dnsmasqPeer;
  ASSERT_TRUE(StartUnbound(unboundPeer, unboundFolder.Path(), unbound, "zorv.test",
                           {"a IN A 127.0.0.5", "a IN A 127.0.0.6", "alias IN CNAME mid", "mid IN CNAME target",
                            "target IN A 127.0.0.7", "txt IN TXT \"v=1\" \"x\""},
                           {"  local-data-ptr: \"127.0.0.7 host.zorv.test.\""}))
      << unboundPeer.Output();
  // The system's server knows where the zone's name server is.
  ASSERT_TRUE(StartDnsmasq(dnsmasqPeer, dnsmasqFolder.Path(), dnsmasq,
                           {"host-record=ns.zorv.test," + unbound, "host-record=a.zorv.test,127.0.0.99"}))
      << dnsmasqPeer.Output();
  SetSystemServer(unbound);
  CPeerProcess tcpOnlyPeer;
  const std::string tcpOnly = StartStandIn(tcpOnlyPeer, "tcponly");

  struct Case {
    const char* what;
    // Queues the case's query for the given requester and context, so one table can cover the
    // different overloads of Query.
    std::function<bool(IDnsQuery*, uint32_t)> queue;
    std::string systemServer;
    bool success;
    Strings addresses, names, texts;
    std::string errorText;
  };
  const Case cases[] = {
      {"addresses", [&](IDnsQuery* r, uint32_t c) { return worker_.Query("a.zorv.test", 0, r, c); }, unbound, true,
       {"127.0.0.5", "127.0.0.6"}, {}, {}, ""},
      {"a chain of aliases", [&](IDnsQuery* r, uint32_t c) { return worker_.Query("alias.zorv.test", 0, r, c); },
       unbound, true, {"127.0.0.7"}, {"mid.zorv.test", "target.zorv.test"}, {}, ""},
      {"texts", [&](IDnsQuery* r, uint32_t c) { return worker_.Query("txt.zorv.test", 1, r, c); }, unbound, true,
       {}, {}, {"v=1", "x"}, ""},
      {"a dotted address asks for its pointer",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("127.0.0.7", 0, r, c); }, unbound, true, {},
       {"host.zorv.test"}, {}, ""},
      {"at a server given by its address",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("a.zorv.test", unbound, 0, r, c); }, dnsmasq, true,
       {"127.0.0.5", "127.0.0.6"}, {}, {}, ""},
      {"at a server given by its name",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("a.zorv.test", "ns.zorv.test", 0, r, c); }, dnsmasq,
       true, {"127.0.0.5", "127.0.0.6"}, {}, {}, ""},
      {"at a server whose name cannot be resolved",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("a.zorv.test", "none.zorv.test", 0, r, c); }, dnsmasq,
       false, {}, {}, {}, "{a.zorv.test}The address of remote dns server none.zorv.test could not be resolved ({none.zorv.test}QueryDns returned status {11}{Could not contact DNS servers})"},
      {"over TCP only", [&](IDnsQuery* r, uint32_t c) {
         // The same name at the same server is asked again without this option in the next case
         // and fails there, so the pair shows that the option alone decides the transport.
         return worker_.Query("a.zorv.test", 0, CDnsQuery::kOptionUseTcpOnly, r, c);
       }, tcpOnly, true, {"127.0.0.42"}, {}, {}, ""},
      {"over UDP the same server has nothing",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("a.zorv.test", 0, 0, r, c); }, tcpOnly, false, {}, {},
       {}, "{a.zorv.test}QueryDns returned status {1}{DNS server returned answer with no data}"},
      {"a name nobody knows",
       [&](IDnsQuery* r, uint32_t c) { return worker_.Query("none.zorv.test", 0, r, c); }, unbound, false, {}, {},
       {}, "{none.zorv.test}QueryDns returned status {4}{Domain name not found}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the query is queued; the cases differ in the server the system is said to
    // use.
    SetSystemServer(c.systemServer);
    CRecorder recorder;
    ASSERT_TRUE(c.queue(&recorder, 17));
    const std::vector<SReport> reports = recorder.Wait(1);
    ASSERT_EQ(reports.size(), 1u);
    const SReport& report = reports[0];
    // The context is handed back unchanged; it is how a requester tells its queries apart.
    EXPECT_EQ(report.context, 17u);
    EXPECT_EQ(report.success, c.success) << report.errorText;
    EXPECT_EQ(Sorted(report.addresses), c.addresses);
    EXPECT_EQ(Sorted(report.names), c.names);
    // Texts are compared unsorted, unlike addresses and names: the strings of one TXT record have
    // a fixed order.
    EXPECT_EQ(report.texts, c.texts);
    EXPECT_EQ(report.errorText, c.errorText);
  }
}

// The worker asks a web page instead of a name server. The page is called with the name in the
// dnsrequest parameter, and each file in the folder is the answer to one such request.
TEST_F(DnsQueryTest, TheWebPageAnswersByItsLines) {
  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string www = folder_ / "www";
  ASSERT_TRUE(Platform::CreateFolders(www));
  // The first answer has an ERRORMESSAGE line but no ERRORCODE and is expected to succeed; the
  // second has a code and fails with it. They also differ in line ends, CR LF against LF, and both
  // must be understood.
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=a.zorv.test",
                                  "address=1.2.3.4\r\nERRORMESSAGE=none\r\nCNAME=c.zorv.test\r\nTEXT=t\r\n"));
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=b.zorv.test", "ERRORCODE=5\nERRORMESSAGE=unknown\n"));
  // Written with its own status line, so that the worker sees a 404 rather than a page to read.
  ASSERT_TRUE(WriteTestFile(www + "/dnsserver.aspx?dnsrequest=c.zorv.test",
                            "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  CTlsFileServer page;
  ASSERT_TRUE(page.Start(www, made.address, made.certs.serverCert, made.certs.serverKey));
  Web::SWebSettings settings;
  // The page's certificate comes from the test's own authority, which the web client has to be
  // told about.
  settings.caFile = made.certs.caCert;
  CWebSettingsScope scope(settings);

  CRecorder recorder;
  ASSERT_TRUE(worker_.QueryHttp("a.zorv.test", page.Url("/dnsserver.aspx"), 0, &recorder, 1));
  ASSERT_TRUE(worker_.QueryHttp("b.zorv.test", page.Url("/dnsserver.aspx"), 0, &recorder, 2));
  ASSERT_TRUE(worker_.QueryHttp("c.zorv.test", page.Url("/dnsserver.aspx"), 0, &recorder, 3));
  // Without a page the query is still accepted, and the failure arrives as a report, in its turn
  // behind the other three.
  ASSERT_TRUE(worker_.QueryHttp("d.zorv.test", "", 0, &recorder, 4));
  const std::vector<SReport> reports = recorder.Wait(4);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_TRUE(reports[0].success);
  EXPECT_EQ(reports[0].addresses, Strings{"1.2.3.4"});
  EXPECT_EQ(reports[0].names, Strings{"c.zorv.test"});
  EXPECT_EQ(reports[0].texts, Strings{"t"});
  // Holds the text of the latest failure, so it can be compared only now that the fourth query has
  // been reported.
  EXPECT_EQ(worker_.ErrorText(), "{d.zorv.test}No http dns server specified");
  struct Expected {
    uint32_t context;
    std::string text;
    uint32_t code;
  };
  const Expected failures[] = {
      {2, "unknown", 5},
      {3, "{c.zorv.test}Http result is not ok (result: 404)", 0},
      {4, "{d.zorv.test}No http dns server specified", 0},
  };
  // The first report was the success, hence the offset of one. Text and code given by the page are
  // passed on as they are, while the worker's own failures put the name in braces in front and
  // carry code 0.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[i + 1].context, failures[i].context);
    EXPECT_FALSE(reports[i + 1].success);
    EXPECT_EQ(reports[i + 1].errorText, failures[i].text);
    EXPECT_EQ(reports[i + 1].errorCode, failures[i].code);
  }
}

TEST_F(DnsQueryTest, QueriesRunInOrderAndACancelledRequesterHearsNothing) {
  CRecorder first, cancelled;
  {
    // Queued under the lock, so none runs before the cancel.
    CFrameworkLock lock;
    // The two requesters alternate in the queue, so the cancel has to pick its entries from
    // between those that stay.
    for (uint32_t context : {1u, 2u, 3u}) {
      ASSERT_TRUE(worker_.QueryHttp("x", "", 0, &first, context));
      ASSERT_TRUE(worker_.QueryHttp("x", "", 0, &cancelled, context));
    }
    worker_.Cancel(&cancelled);
  }
  const std::vector<SReport> reports = first.Wait(3);
  ASSERT_EQ(reports.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(reports[i].context, i + 1);
  // One more query behind them shows nothing else was left to report.
  ASSERT_TRUE(worker_.QueryHttp("x", "", 0, &first, 4));
  EXPECT_EQ(first.Wait(4).size(), 4u);
  // The cancelled queries were queued before number 4, and queries run in order, so any report of
  // theirs would have been recorded by now.
  EXPECT_TRUE(cancelled.Reports().empty());
}

// Covers three ways to have no worker thread: never started, stopped, and started without a lock.
// In each case Query returns false and that is the whole answer; the requester is not called. Only
// the stopped worker leaves an error text.
TEST(DnsQueryStartTest, QueriesAreRefusedWithoutAWorkerThread) {
  CRecorder recorder;
  CDnsQuery never;
  EXPECT_FALSE(never.Query("a.zorv.test", 0, &recorder, 1));  // no lock: nothing recorded
  EXPECT_EQ(never.ErrorText(), "");
  CDnsQuery stopped;
  ASSERT_TRUE(stopped.Start(&FrameworkLock()));
  EXPECT_TRUE(stopped.Start(&FrameworkLock()));  // already running
  stopped.Stop();
  EXPECT_FALSE(stopped.Query("a.zorv.test", 0, &recorder, 1));
  EXPECT_EQ(stopped.ErrorText(), "The class is not inited");
  CDnsQuery unlocked;
  EXPECT_TRUE(unlocked.Start(nullptr));  // started without a thread
  EXPECT_FALSE(unlocked.Query("a.zorv.test", 0, &recorder, 1));
  EXPECT_EQ(unlocked.ErrorText(), "");
  EXPECT_TRUE(recorder.Reports().empty());
}

// The internet test on the process's worker.
class InternetTestTest : public DnsQueryTest {
 protected:
  // Does not call the base version: here the worker behind GetInstance is started, and the
  // fixture's worker_ stays idle.
  void SetUp() override {
    CFrameworkThreadPool::GetInstance().Init();
    Platform::SetRegistryFolder(folder_.Path());
    CDnsQuery::GetInstance().SetResolverTimeout(300, 1);
    ASSERT_TRUE(CDnsQuery::GetInstance().Start(&FrameworkLock()));
  }
  // Stops the shared worker before the base version resets the paths; the base then also calls
  // Stop on worker_, which was not started.
  void TearDown() override {
    CDnsQuery::GetInstance().Stop();
    DnsQueryTest::TearDown();
  }
};

// Reduces each outcome to a text such as "ok 5" or "not ok 5", so a whole run can be compared as
// one list.
class CTestRecorder : public IInternetTest {
 public:
  void IInternetTestOk(CInternetTest::STest*, uint32_t context) override { Record("ok " + std::to_string(context)); }
  void IInternetTestNotOk(CInternetTest::STest*, uint32_t context) override {
    Record("not ok " + std::to_string(context));
  }
  Strings Wait(size_t count) {
    Eventually([&] { return Reports().size() >= count; }, 20s);
    return Reports();
  }
  Strings Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  void Record(std::string report) {
    EXPECT_TRUE(FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  std::mutex mutex_;
  Strings reports_;
};

TEST_F(InternetTestTest, ItSucceedsWhenTheResolverAnswersAndFailsWhenItIsSilent) {
  CTestTempFolder dnsmasqFolder;
  const std::string dnsmasq = PickLoopbackAddress();
  CPeerProcess dnsmasqPeer;
  ASSERT_TRUE(StartDnsmasq(dnsmasqPeer, dnsmasqFolder.Path(), dnsmasq, {"host-record=net.zorv.test,127.0.0.8"}))
      << dnsmasqPeer.Output();
  CPeerProcess silentPeer;
  const std::string silent = StartStandIn(silentPeer, "silent");
  SetSetting(kInternetTestHostValue, "net.zorv.test");
  // Confirms that the setting is in force before the servers are tried; otherwise "not ok" could
  // merely mean that another host was asked.
  EXPECT_EQ(CInternetTest::TestHost(), "net.zorv.test");

  struct Case {
    std::string server;
    std::string report;
  };
  // The silent server sends nothing, so the failure has to come from the resolver's time-out. The
  // short time-outs of SetUp keep that well inside the recorder's 20 seconds.
  const Case cases[] = {{dnsmasq, "ok 5"}, {silent, "not ok 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    SetSystemServer(c.server);
    CTestRecorder recorder;
    CInternetTest::STest* test = nullptr;
    ASSERT_TRUE(CInternetTest::GetInstance().Start(&recorder, 5, test));
    // Compares the complete list, so a second report that has already come fails the case as well.
    EXPECT_EQ(recorder.Wait(1), Strings{c.report});
  }
}

TEST_F(InternetTestTest, ACancelledTestLeavesTheOthersToReport) {
  CPeerProcess silentPeer;
  // With a silent server both tests are still waiting when the first is cancelled.
  SetSystemServer(StartStandIn(silentPeer, "silent"));
  CTestRecorder cancelled, kept;
  CInternetTest::STest *first = nullptr, *second = nullptr;
  ASSERT_TRUE(CInternetTest::GetInstance().Start(&cancelled, 1, first));
  ASSERT_TRUE(CInternetTest::GetInstance().Start(&kept, 2, second));
  CInternetTest::GetInstance().Cancel(first);
  // Cancel takes the pointer by reference and clears it, so the caller is not left with a handle
  // to an ended test.
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(kept.Wait(1), Strings{"not ok 2"});
  // The cancelled test was started first and would have timed out no later than the other, so its
  // list is checked after the other has reported.
  EXPECT_TRUE(cancelled.Reports().empty());

  CDnsQuery::GetInstance().Stop();
  CTestRecorder refused;
  CInternetTest::STest* none = nullptr;
  // With the worker stopped no query can be queued: Start says so by its result, hands out no
  // test, and the stop in TearDown then finds the worker already stopped.
  EXPECT_FALSE(CInternetTest::GetInstance().Start(&refused, 3, none));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace Zorv::Ng::DnsOld
