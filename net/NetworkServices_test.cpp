#include "net/NetworkServices.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "framework/ConnectionsFacade.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsQuery.h"
#include "net/dns/DnsTestSupport.h"
#include "net/tcp/AsyncTcp64TestSupport.h"
#include "net/tcp/Tcp.h"
#include "net/web/WebRequest.h"
#include "net/web/WebRequestWorker.h"
#include "net/web/WebTestPeers.h"
#include "net/web/WebTransfer.h"
#include "support/testpeers/NetPeers.h"

namespace Zorv::Net {
namespace {

using Ng::Connections::CTcp;
using Ng::Connections::CTestOwner;
using Ng::Connections::kConnectionTypeRaw;

// The framework's TCP engine, as the program installs and starts it,
// connects to a host name through the framework's DNS requests (at the
// system's DNS server, here a dnsmasq of the test's own).
TEST(NetworkServices, TheInstalledTcpEngineConnectsToHostNames) {
  Platform::CTestTempFolder folder;
  TestPeers::CRawTcpPeer server;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess dns;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dns, folder.Path(), dnsAddress, {"host-record=server.zorv.test,127.0.0.1"}))
      << dns.Output();
  Ng::Dns::DnsTest::UseSystemServer(folder, dnsAddress);
  // The framework's timers and pool under the DNS requests; UDP and TCP
  // are the installed services'.
  Ng::Dns::DnsTest::CDnsTestServices infrastructure;
  ASSERT_NO_FATAL_FAILURE(infrastructure.Start(/*withTcp=*/false, /*withUdp=*/false));

  Ng::SFrameworkServices services;
  InstallNetworkServices(services);
  Ng::CConnectionsFacade connections(services);
  ASSERT_TRUE(connections.Init());
  CTcp& tcp = CTcp::GetInstance();
  CTestOwner owner(tcp);
  struct Case {
    const char* host;
    bool connects;
  } cases[] = {{"server.zorv.test", true}, {"nobody.zorv.test", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    uint32_t link = 0;
    Ng::Connections::SConnectionError error;
    {
      Ng::CFrameworkLock lock;
      ASSERT_TRUE(tcp.Client().StartConnection(&owner, nullptr, c.host, server.Port(), link, kConnectionTypeRaw,
                                               false, std::nullopt, &error))
          << error.code;
    }
    if (c.connects) {
      ASSERT_TRUE(owner.Wait([&] { return owner.connects.size() == 1; }));
      EXPECT_TRUE(server.Accept());
      Ng::CFrameworkLock lock;
      EXPECT_EQ(tcp.GetRemoteAddress(link), "127.0.0.1");
      tcp.Client().Cancel(link);
    } else {
      ASSERT_TRUE(owner.Wait([&] { return owner.ended.count(link) == 1; }));
      EXPECT_TRUE(owner.EndOf(link).connectError);
      EXPECT_EQ(owner.EndOf(link).code, Ng::Connections::eGetHostNameFailed);
    }
  }
  connections.Exit();
  EXPECT_TRUE(tcp.WaitUntilStopped(20000));
  EXPECT_TRUE(Ng::Connections::CUdp::GetInstance().WaitUntilEmpty(10000));
  infrastructure.Stop();
}

// A link cancelled while its name still resolves, and the connections
// ended at once: the framework's DNS request that waits for its (silent)
// server ends with them instead of outliving the program, which the leak
// check of the sanitizer build would report.
TEST(NetworkServices, ANameStillResolvingAtTheExitEndsWithTheConnections) {
  Platform::CTestTempFolder folder;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  ASSERT_EQ(::inet_pton(AF_INET, dnsAddress.c_str(), &at.sin_addr), 1);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << dnsAddress;
  Ng::Dns::DnsTest::UseSystemServer(folder, dnsAddress);
  Ng::Dns::DnsTest::CDnsTestServices infrastructure;
  ASSERT_NO_FATAL_FAILURE(infrastructure.Start(/*withTcp=*/false, /*withUdp=*/false));

  Ng::SFrameworkServices services;
  InstallNetworkServices(services);
  Ng::CConnectionsFacade connections(services);
  ASSERT_TRUE(connections.Init());
  CTcp& tcp = CTcp::GetInstance();
  CTestOwner owner(tcp);
  uint32_t link = 0;
  {
    Ng::CFrameworkLock lock;
    Ng::Connections::SConnectionError error;
    ASSERT_TRUE(tcp.Client().StartConnection(&owner, nullptr, "server.zorv.test", 4000, link, kConnectionTypeRaw,
                                             false, std::nullopt, &error))
        << error.code;
  }
  // The question has reached the server, which will never answer.
  pollfd question{silent, POLLIN, 0};
  ASSERT_EQ(::poll(&question, 1, 30000), 1);
  {
    Ng::CFrameworkLock lock;
    EXPECT_EQ(Ng::Dns::PendingQueryCount(), 1u);
    tcp.Client().Cancel(link);
  }
  connections.Exit();
  {
    Ng::CFrameworkLock lock;
    EXPECT_EQ(Ng::Dns::PendingQueryCount(), 0u);
  }
  EXPECT_TRUE(tcp.WaitUntilStopped(20000));
  EXPECT_TRUE(Ng::Connections::CUdp::GetInstance().WaitUntilEmpty(10000));
  infrastructure.Stop();
  ::close(silent);
  Ng::Dns::SetResolvConfPath("");
}

// What a requester of the DNS worker heard; its callbacks hold the
// framework lock.
class CDnsAnswers final : public Ng::DnsOld::IDnsQuery {
 public:
  void IDnsQueryFailed(uint32_t, const std::string& text, const uint32_t&) override { Add("failed " + text); }
  void IDnsQuerySuccess(uint32_t, const std::vector<std::string>& addresses, const std::vector<std::string>&,
                        const std::vector<std::string>&) override {
    Add("found " + (addresses.empty() ? std::string() : addresses.front()));
  }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> hold(mutex_);
    return heard_;
  }

 private:
  void Add(const std::string& what) {
    EXPECT_TRUE(Ng::FrameworkLock().IsHeldByCurrentThread());
    std::lock_guard<std::mutex> hold(mutex_);
    heard_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// The DNS worker starts with the framework's start (which holds the
// framework lock) and stops at its exit (which holds it too, while the
// worker may wait for it to hand over an answer).
TEST(NetworkServices, TheDnsWorkerStartsAndStopsWithTheFramework) {
  Platform::CTestTempFolder folder;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess dns;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dns, folder.Path(), dnsAddress, {"host-record=server.zorv.test,127.0.0.7"}))
      << dns.Output();
  Ng::Dns::DnsTest::UseSystemServer(folder, dnsAddress);
  Ng::SFrameworkServices services;
  InstallNetworkServices(services);
  ASSERT_NE(services.dnsWorker, nullptr);
  Ng::DnsOld::CDnsQuery& worker = Ng::DnsOld::CDnsQuery::GetInstance();
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(services.dnsWorker->Start());
  }
  CDnsAnswers answers;
  ASSERT_TRUE(worker.Query("server.zorv.test", Ng::DnsOld::CDnsQuery::kTypeAddress, &answers, 1));
  ASSERT_TRUE(Platform::Eventually([&] { return answers.Heard().size() == 1; }));
  EXPECT_EQ(answers.Heard()[0], "found 127.0.0.7");
  {
    Ng::CFrameworkLock lock;
    ASSERT_TRUE(worker.Query("server.zorv.test", Ng::DnsOld::CDnsQuery::kTypeAddress, &answers, 2));
    services.dnsWorker->Exit();
  }
  EXPECT_FALSE(worker.Query("server.zorv.test", Ng::DnsOld::CDnsQuery::kTypeAddress, &answers, 3));
  EXPECT_LE(answers.Heard().size(), 2u);
  Ng::Dns::SetResolvConfPath("");
}

// What the requesters of both kinds of web request heard.
class CWebRequesters final : public IWebRequestText, public ::WebRequest::IWebRequest {
 public:
  void IWebRequest_Failed(void*, CWebRequest::CWebRequestSession*, const std::string& reason) override {
    Add("text failed: " + reason);
  }
  void IWebRequestText_Line(void*, CWebRequest::CWebRequestSession*, const std::string& line) override {
    Add("line " + line);
  }
  void IWebRequestText_Done(void*, CWebRequest::CWebRequestSession*) override { Add("text done"); }
  void IWebRequestSuccess(::WebRequest::_Private::CWebRequest*, void*, uint32_t, const char*, uint32_t) override {
    Add("body");
  }
  void IWebRequestFailed(::WebRequest::_Private::CWebRequest*, void*, const std::string& reason,
                         uint32_t code) override {
    Add("body failed: " + reason + " " + std::to_string(code));
  }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> hold(mutex_);
    return heard_;
  }

 private:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    heard_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// Web requests still running when the framework's connections end are
// ended at once, each with one report, rather than hold the exit (which
// waits for their threads) until their server's stall time-out.
TEST(NetworkServices, WebRequestsStillRunningEndWithTheConnections) {
  Ng::Web::SWebSettings settings;
  settings.stallTimeoutMs = 3600 * 1000;
  const Ng::Web::Testing::CWebSettingsScope scope(settings);
  Ng::CFrameworkThreadPool::GetInstance().Init();
  TestPeers::CRawTcpPeer text, body;  // both take the request and never answer
  const auto url = [](const TestPeers::CRawTcpPeer& peer) {
    return "http://127.0.0.1:" + std::to_string(peer.Port()) + "/page";
  };
  CWebRequesters requesters;
  CWebRequest::CWebRequestSession* session = nullptr;
  ASSERT_TRUE(CWebRequest::GetInstance().RequestText(url(text).c_str(), &requesters, nullptr, session));
  ::WebRequest::_Private::CWebRequest* handle = nullptr;
  ASSERT_TRUE(::WebRequest::Start(&requesters, nullptr, handle, "agent", url(body)));
  ASSERT_TRUE(text.Accept());
  ASSERT_TRUE(body.Accept());

  Ng::SFrameworkServices services;
  InstallNetworkServices(services);
  Ng::CConnectionsFacade connections(services);
  ASSERT_TRUE(connections.Init());
  connections.Exit();
  ASSERT_TRUE(Platform::Eventually([&] { return requesters.Heard().size() == 2; }, std::chrono::seconds(30)));
  const std::vector<std::string> heard = requesters.Heard();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), std::string("text failed: ") + Ng::Web::kStoppedText), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "body failed: 12017 400"), 1);
  EXPECT_TRUE(Platform::Eventually([] { return CWebRequest::GetInstance().GetWebRequestSessionCount() == 0; }));
  EXPECT_TRUE(Ng::Connections::CTcp::GetInstance().WaitUntilStopped(20000));
  EXPECT_TRUE(Ng::Connections::CUdp::GetInstance().WaitUntilEmpty(10000));
}

}  // namespace
}  // namespace Zorv::Net
