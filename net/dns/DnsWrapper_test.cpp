#include "net/dns/DnsWrapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/DnsTransport.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/udp/Udp.h"
#include "net/web/WebRequest.h"
#include "net/web/WebTestPeers.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace Dns {
namespace {

namespace Ng = Zorv::Ng;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Zorv::Platform::CTestTempFolder;
using Zorv::Platform::Eventually;
using namespace Zorv::TestPeers;
using namespace Ng::Web::Testing;

// A success leaves the reason empty and a failure leaves the results empty, so the table can
// compare both fields in every case.
struct SOutcome {
  bool success = false;
  Strings results;
  std::string reason;
  void* userData = nullptr;
};

class CRecorder : public IDnsWrapper, public Ng::Dns::DnsTest::COutcomeLog<SOutcome> {
 public:
  void IDnsWrapperSuccess(DnsWrapperHandle, void* userData, const Strings& results) override {
    Record({true, results, "", userData});
  }
  void IDnsWrapperFailed(DnsWrapperHandle, void* userData, const std::string& reason) override {
    Record({false, {}, reason, userData});
  }
  // One wait covers the whole chain, which can run through five steps before it reports.
  std::optional<SOutcome> Wait() { return COutcomeLog::Wait(20s); }
};

// DNS stand-ins for the system's servers and the public resolver, and a
// web DNS page over TLS; each case points the settings at some of them.
class DnsWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside Start would only leave Start itself; the macro makes it end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(services_.Start(true));
    Zorv::Platform::SetRegistryFolder(folder_.Path());
  }
  void TearDown() override {
    // The services stop while the settings still point at the test's folder; the folder itself is
    // a member and goes only after TearDown.
    services_.Stop();
    Zorv::Platform::SetRegistryFolder("");
  }

  // A stand-in on its own address (DnsStandIn.py's modes).
  std::string StartStandIn(CPeerProcess& process, const char* mode) {
    const std::string address = PickLoopbackAddress();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(Ng::Dns::DnsTest::StartStandIn(process, Ng::Dns::DnsTest::kDnsStandIn, address, mode, folder_.Path()));
    return address;
  }
  void SetSystemServer(const std::string& server) {
    Ng::Dns::DnsTest::UseSystemServer(folder_, server);
  }
  void SetSetting(const char* name, const std::string& text) {
    Ng::Dns::DnsTest::WriteSystemSetting(kDnsSettingsKey, name, text);
  }
  std::optional<SOutcome> Resolve(const std::string& name, uint32_t kind) {
    CRecorder recorder;
    // Only its address matters: it is a pointer unique to this call, which must come back
    // unchanged with the report.
    int userData = 0;
    {
      Ng::CFrameworkLock lock;
      DnsWrapperHandle handle = nullptr;
      DnsWrapper::Start(name, kind, &recorder, &userData, handle);
      EXPECT_NE(handle, nullptr);
      // The lock is still held, so a report counted here could only have come from inside Start,
      // which the wrapper promises not to do.
      EXPECT_EQ(recorder.Count(), 0u);
    }
    std::optional<SOutcome> outcome = recorder.Wait();
    if (outcome) {
      EXPECT_EQ(outcome->userData, &userData);
    }
    // Also fails when nothing arrived in time, so a timeout shows up here as well as in the
    // caller's check.
    EXPECT_EQ(recorder.Count(), 1u);
    return outcome;
  }

  CTestTempFolder folder_;
  Ng::Dns::DnsTest::CDnsTestServices services_;
};

TEST_F(DnsWrapperTest, EachStepTakesOverWhenTheOneBeforeFails) {
  // answer: the address 127.0.0.42 over UDP and TCP; empty: answers without
  // records (a failure at once); tcponly: no records over UDP, the address
  // over TCP.
  CPeerProcess answerPeer, emptyPeer, tcpOnlyPeer;
  const std::string answer = StartStandIn(answerPeer, "answer"), empty = StartStandIn(emptyPeer, "empty"),
                    tcpOnly = StartStandIn(tcpOnlyPeer, "tcponly");

  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string www = folder_ / "www";
  ASSERT_TRUE(Zorv::Platform::CreateFolders(www));
  // The query is part of the file name, which gives each looked-up name its own page. Of these
  // four lines an address lookup keeps two: the key in small letters counts too, NAME is of the
  // other kind, and x is no dotted address.
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=a.zorv.test",
                                  "ADDRESS=10.0.0.5\r\naddress=10.0.0.6\r\nNAME=n.zorv.test\r\nADDRESS=x\r\n"));
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=10.0.0.9", "ADDRESS=10.0.0.5\nName=n.zorv.test\n"));
  // Loads normally but holds neither an address nor a name, which leads to kTextNoWebAnswer.
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=none.zorv.test", "ERRORCODE=5\nERRORMESSAGE=unknown\n"));
  // Exists to show that a text lookup stays away from the page: had it been asked, the outcome
  // would not be the DNS reason the table expects.
  ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=t.zorv.test", "TEXT=v=1\n"));
  // Carries its own status line, so the request itself fails and the web reason replaces the DNS
  // one.
  ASSERT_TRUE(WriteTestFile(www + "/dnsserver.aspx?dnsrequest=missing.zorv.test",
                            "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  CTlsFileServer page;
  ASSERT_TRUE(page.Start(www, made.address, made.certs.serverCert, made.certs.serverKey));
  Ng::Web::SWebSettings settings;
  // The page is asked over https with its certificate checked, so the test's own authority has to
  // be named.
  settings.caFile = made.certs.caCert;
  CWebSettingsScope scope(settings);

  // The pair of servers decides which step answers. With empty as the system's server and tcpOnly
  // as the public resolver, steps 0 to 2 fail and step 3 delivers the address.
  struct Case {
    const char* what;
    std::string system, publicResolver;
    bool withPage;
    uint32_t kind;
    const char* name;
    bool success;
    Strings results;
    std::string reason;
  };
  const Strings kAnswer{"127.0.0.42"};
  const Case cases[] = {
      {"UDP at the system's server", answer, empty, true, Ng::Dns::kTypeAddress, "a.zorv.test", true, kAnswer, ""},
      {"UDP at the public resolver", empty, answer, true, Ng::Dns::kTypeAddress, "a.zorv.test", true, kAnswer, ""},
      {"TCP at the system's server", tcpOnly, empty, true, Ng::Dns::kTypeAddress, "a.zorv.test", true, kAnswer, ""},
      {"TCP at the public resolver", empty, tcpOnly, true, Ng::Dns::kTypeAddress, "a.zorv.test", true, kAnswer,
       ""},
      {"the web page: its addresses", empty, empty, true, Ng::Dns::kTypeAddress, "a.zorv.test", true,
       {"10.0.0.5", "10.0.0.6"}, ""},
      {"the web page: its names for a reverse lookup", empty, empty, true, Ng::Dns::kTypePointer, "10.0.0.9", true,
       {"n.zorv.test"}, ""},
      {"the web page without an answer", empty, empty, true, Ng::Dns::kTypeAddress, "none.zorv.test", false, {},
       kTextNoWebAnswer},
      {"the web page that fails", empty, empty, true, Ng::Dns::kTypeAddress, "missing.zorv.test", false, {},
       "Http result is not ok (result: 404)"},
      {"no web page: the last DNS reason", empty, empty, false, Ng::Dns::kTypeAddress, "a.zorv.test", false, {},
       "Result could not be decoded"},
      {"a text lookup never asks the page", empty, empty, true, Ng::Dns::kTypeText, "t.zorv.test", false, {},
       "Result could not be decoded"},
      {"a text lookup starts over TCP", tcpOnly, empty, true, Ng::Dns::kTypeText, "t.zorv.test", true, kAnswer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewriting the settings between cases is enough, since the wrapper reads its own at each use
    // and keeps no copy.
    SetSystemServer(c.system);
    SetSetting(kPublicResolverValue, c.publicResolver);
    SetSetting(kWebDnsPageValue, c.withPage ? page.Url("/dnsserver.aspx") : "");
    const std::optional<SOutcome> outcome = Resolve(c.name, c.kind);
    // Fatal, because the checks below dereference the outcome.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->success, c.success) << outcome->reason;
    EXPECT_EQ(outcome->results, c.results);
    EXPECT_EQ(outcome->reason, c.reason);
  }
}

TEST_F(DnsWrapperTest, ACancelledWrapperReportsNothing) {
  CAnswerServer web;
  ASSERT_TRUE(Zorv::Platform::CreateFolders(folder_ / "web"));
  ASSERT_TRUE(web.Start(folder_ / "web"));
  CPeerProcess emptyPeer;
  // Answers without records at once, so the chain gets through its four DNS steps to the page
  // without waiting for timeouts.
  const std::string empty = StartStandIn(emptyPeer, "empty");
  SetSystemServer(empty);
  SetSetting(kPublicResolverValue, empty);
  // The page never answers, so the wrapper waits on it until cancelled.
  SetSetting(kWebDnsPageValue, web.Url("/hang"));
  CRecorder recorder;
  DnsWrapperHandle atDns = nullptr, atPage = nullptr;
  {
    // One hold of the lock spans the first Start and its Cancel, so no report can slip in between
    // and the cancel meets a DNS step.
    Ng::CFrameworkLock lock;
    DnsWrapper::Start("a.zorv.test", Ng::Dns::kTypeAddress, &recorder, nullptr, atDns);
    DnsWrapper::Cancel(atDns);
    EXPECT_EQ(atDns, nullptr);
    DnsWrapper::Start("a.zorv.test", Ng::Dns::kTypeAddress, &recorder, nullptr, atPage);
  }
  // Once the server has seen the request, state_ is kWebPage, so the cancel below takes the web
  // branch.
  ASSERT_TRUE(web.WaitFor("GET /hang?dnsrequest=a.zorv.test")) << web.Output();
  {
    Ng::CFrameworkLock lock;
    DnsWrapper::Cancel(atPage);
  }
  // The closed connection shows that the cancel ended the request itself and did not merely drop
  // the wrapper.
  ASSERT_TRUE(web.WaitFor("closed /hang")) << web.Output();
  ASSERT_TRUE(Eventually([] { return Zorv::CWebRequest::GetInstance().GetWebRequestSessionCount() == 0; }));
  // Covers both wrappers, as they share the recorder.
  EXPECT_EQ(recorder.Count(), 0u);
}

TEST(DnsWrapperSettings, PublicAddressesAreSettingsWithDefaults) {
  CTestTempFolder folder;
  // A fresh folder holds no settings, so both reads have to fall back.
  Zorv::Platform::SetRegistryFolder(folder.Path());
  EXPECT_EQ(PublicResolver(), kDefaultPublicResolver);
  EXPECT_EQ(WebDnsPage(), "");
  Zorv::Platform::SetRegistryFolder("");
}

}  // namespace
}  // namespace Dns
