/*
 * Runs the service lookup end to end against DNS and web peers on loopback addresses. The fixture
 * starts the peers, and each test picks the path through the lookup by naming one of them as the
 * system's server. Each source hands out addresses of its own, so the address that comes back
 * tells which way was taken, and the port tells how the alias was read. Two tests depend on
 * timing: one holds a peer's answer back while it tries the framework lock, the other cancels a
 * lookup that a silent server keeps busy.
 */
#include "net/dns/DnsInterface.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "net/dns/DnsServers.h"
#include "net/dns/DnsTestMessages.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/DnsWrapper.h"
#include "net/web/WebTestPeers.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"

namespace {

using namespace Zorv;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Platform::CTestTempFolder;
using Platform::Eventually;
using namespace TestPeers;
using namespace Ng::Web::Testing;

std::string Text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

sockaddr_in Address(const char* dotted, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &address.sin_addr);
  return address;
}

// The service's zone (unbound), a system server without the aliases
// (dnsmasq), DNS stand-ins that fail, and the web DNS page over TLS.
class DnsInterfaceTest : public ::testing::Test {
 protected:
  // The order matters: the registry folder is set before SetSetting writes into it, and service_
  // is chosen before either DNS server starts because both zones point "ns" at it.
  void SetUp() override {
    Ng::CFrameworkThreadPool::GetInstance().Init();
    Platform::SetRegistryFolder(folder_.Path());
    service_ = PickLoopbackAddress();
    ASSERT_TRUE(Platform::CreateFolders(folder_ / "unbound") && Platform::CreateFolders(folder_ / "dnsmasq"));
    // The target of an alias carries the ports: cs leads to po5060po5062 with two addresses, which
    // makes four address and port pairs, and ts to p80p443 with one address, which makes two.
    ASSERT_TRUE(StartUnbound(unbound_, folder_ / "unbound", service_, "zorv.test",
                             {"cs IN CNAME cs.po5060po5062", "cs.po5060po5062 IN A 127.0.0.10",
                              "cs.po5060po5062 IN A 127.0.0.11", "ts IN CNAME ts.p80p443",
                              "ts.p80p443 IN A 127.0.0.13", "vs IN CNAME vs.x5000", "vs.x5000 IN A 127.0.0.12",
                              "ns IN A " + service_}))
        << unbound_.Output();
    plain_ = PickLoopbackAddress();
    ASSERT_TRUE(StartDnsmasq(dnsmasq_, folder_ / "dnsmasq", plain_,
                             {"host-record=cs.zorv.test,127.0.0.30", "host-record=ns.zorv.test," + service_}))
        << dnsmasq_.Output();

    const SWebTestCertificates& made = TestCertificates();
    ASSERT_EQ(made.error, "");
    const std::string www = folder_ / "www";
    ASSERT_TRUE(Platform::CreateFolders(www));
    // The file's name includes the query string, so each queried name has a page of its own. The
    // port 7000 stands in the NAME line, the way an alias would carry it.
    ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=cs.zorv.test",
                                    "ADDRESS=127.0.0.20\r\nNAME=cs.p7000.zorv.test\r\n"));
    // Gives the lookup that the last test cancels an address it could report.
    ASSERT_TRUE(CTlsFileServer::Put(www, "dnsserver.aspx?dnsrequest=dropped.zorv.test", "ADDRESS=127.0.0.21\n"));
    ASSERT_TRUE(page_.Start(www, made.address, made.certs.serverCert, made.certs.serverKey));
    settings_.caFile = made.certs.caCert;
    scope_.emplace(settings_);
    SetSetting(::Dns::kWebDnsPageValue, page_.Url("/dnsserver.aspx"));
  }
  // The interface is shut down before the settings and the resolver path that its lookups depend
  // on are put back.
  void TearDown() override {
    dns_.Exit();
    scope_.reset();
    Ng::Dns::SetResolvConfPath("");
    Platform::SetRegistryFolder("");
  }

  // May be called after Init: the tests change servers between lookups of one running interface,
  // and the next lookup has to use the new one.
  void SetSystemServer(const std::string& server) {
    Ng::Dns::DnsTest::UseSystemServer(folder_, server);
  }
  void SetSetting(const char* name, const std::string& text) {
    Ng::Dns::DnsTest::WriteSystemSetting(::Dns::kDnsSettingsKey, name, text);
  }
  // Uses EXPECT because the ASSERT macros return without a value, which a function returning a
  // string cannot do. The address comes back even when the start failed.
  std::string StartStandIn(CPeerProcess& process, const char* mode) {
    const std::string address = PickLoopbackAddress();
    EXPECT_TRUE(Ng::Dns::DnsTest::StartStandIn(process, Ng::Dns::DnsTest::kDnsStandIn, address, mode, folder_.Path()));
    return address;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the peers that
  // work in it.
  CTestTempFolder folder_;
  CPeerProcess unbound_, dnsmasq_;
  std::string service_, plain_;
  CTlsFileServer page_;
  Ng::Web::SWebSettings settings_;
  std::optional<CWebSettingsScope> scope_;
  CDnsInterface dns_;
};

TEST_F(DnsInterfaceTest, EachWayTakesOverWhenTheOneBeforeFails) {
  CPeerProcess emptyPeer, silentPeer;
  const std::string empty = StartStandIn(emptyPeer, "empty"), silent = StartStandIn(silentPeer, "silent");
  // One try of 300 ms keeps the case with the silent server short.
  dns_.SetResolverTimeout(300, 1);
  // The mixed case here and in "CS" below must make no difference to the result.
  ASSERT_TRUE(dns_.Init("Zorv.Test", nullptr, nullptr));
  struct Case {
    const char* what;
    std::string system;
    const char* name;
    uint32_t mode;
    uint32_t port;
    bool needsAlias;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"base ports of the alias", service_, "CS", CDnsInterface::kPortModeBaseOffset, 3, false,
       {"127.0.0.10:5063", "127.0.0.10:5065", "127.0.0.11:5063", "127.0.0.11:5065"}},
      {"absolute ports of the alias", service_, "ts", CDnsInterface::kPortModeAbsolute, 3, false,
       {"127.0.0.13:80", "127.0.0.13:443"}},
      {"the fixed port", service_, "cs", CDnsInterface::kPortModeFixed, 443, false,
       {"127.0.0.10:443", "127.0.0.11:443"}},
      {"without an alias the system's answer will do", plain_, "cs", CDnsInterface::kPortModeBaseOffset, 3, false,
       {"127.0.0.30:3"}},
      {"an alias needed: the service's name server", plain_, "cs", CDnsInterface::kPortModeBaseOffset, 0, true,
       {"127.0.0.10:5060", "127.0.0.10:5062", "127.0.0.11:5060", "127.0.0.11:5062"}},
      {"no answer from either: the web page", empty, "cs", CDnsInterface::kPortModeAbsolute, 0, false,
       {"127.0.0.20:7000"}},
      {"a silent system server: the web page at once", silent, "cs", CDnsInterface::kPortModeAbsolute, 0, false,
       {"127.0.0.20:7000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSystemServer(c.system);
    // Random picks until every address was taken once.
    std::set<std::string> seen;
    // Only members of the expected set get into seen, as the assertion below stops at the first
    // stranger, so equal sizes mean equal sets.
    while (seen.size() < c.expected.size()) {
      // Zeroed on each turn, so that no address used last steers the pick.
      sockaddr_in address{};
      ASSERT_TRUE(dns_.GetRandomAddress(c.name, c.mode, c.port, &address, false, c.needsAlias));
      ASSERT_TRUE(c.expected.count(Text(address))) << Text(address);
      seen.insert(Text(address));
    }
  }
}

TEST_F(DnsInterfaceTest, TheAddressUsedLastGivesWay) {
  ASSERT_TRUE(dns_.Init("zorv.test", nullptr, nullptr));
  SetSystemServer(service_);
  // Both addresses share the network of the current one: every pick of
  // port 5060 moves on to 5062.
  for (int i = 0; i < 20; ++i) {
    sockaddr_in address = Address("127.0.0.99", 5060);
    ASSERT_TRUE(dns_.GetRandomAddress("cs", CDnsInterface::kPortModeBaseOffset, 0, &address, false, false));
    EXPECT_EQ(ntohs(address.sin_port), 5062) << Text(address);
  }
}

// A DNS server played by the test on its own address: it holds each query
// until the test lets it answer.
class CHeldDnsServer {
 public:
  // A constructor cannot use ASSERT, so a failed bind is kept in bound_ for the test to check.
  // Port 53 is usually open only to privileged processes.
  CHeldDnsServer() : address_(PickLoopbackAddress()) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The qualified name is needed because the member Address() hides the helper of the same name.
    const sockaddr_in bind = ::Address(address_.c_str(), 53);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&bind), sizeof bind) == 0;
  }
  ~CHeldDnsServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Address() const { return address_; }
  bool Bound() const { return bound_; }
  // The next query (false after ten seconds).
  bool Receive() {
    pollfd wait{fd_, POLLIN, 0};
    if (::poll(&wait, 1, 10000) != 1) return false;
    socklen_t size = sizeof from_;
    const ssize_t got = ::recvfrom(fd_, query_, sizeof query_, 0, reinterpret_cast<sockaddr*>(&from_), &size);
    // A DNS header takes 12 bytes, so a packet no longer than that holds no question and counts as
    // nothing received.
    length_ = got > 12 ? static_cast<size_t>(got) : 0;
    return length_ > 0;
  }
  // Answers the last query with one address record.
  void Answer(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Finds the end of the question by stepping over the labels of its name, each a length byte
    // and that many characters. For cs.zorv.test the steps go from 12 to 15, 20 and 25, where the
    // zero byte stands; 5 more for that byte, the type and the class give 30. The limit keeps a
    // cut-off query from being read past its end.
    size_t end = 12;
    while (end < length_ && query_[end] != 0) end += query_[end] + 1u;
    end = std::min(end + 5, length_);
    Ng::Dns::DnsTest::CMessageBuilder m;
    // The answer repeats the query's id, its first two bytes, since the resolver matches replies
    // by it. The counts announce one question and one answer.
    m.Header(static_cast<uint16_t>(query_[0] << 8 | query_[1]), Ng::Dns::DnsTest::kResponseFlags, 1, 1);
    std::vector<uint8_t> bytes = m.Get();
    // Echoes the question as it came, which puts its name at offset 12, where the record's name
    // pointer below refers to.
    bytes.insert(bytes.end(), query_ + 12, query_ + end);
    Ng::Dns::DnsTest::CMessageBuilder record;
    record.Pointer(12).RecordHeader(1, 4).Address(a, b, c, d);
    bytes.insert(bytes.end(), record.Get().begin(), record.Get().end());
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&from_), sizeof from_);
  }

 private:
  std::string address_;
  int fd_ = -1;
  bool bound_ = false;
  uint8_t query_[512] = {};
  size_t length_ = 0;
  sockaddr_in from_{};
};

// Whether another thread gets the framework lock now (within ten seconds).
bool LockIsFree() {
  // Tries the lock instead of waiting for it, so a lock that is never let go fails the test after
  // ten seconds and does not hang it.
  return Eventually([] {
    if (!Ng::FrameworkLock().TryLock()) return false;
    Ng::FrameworkLock().Unlock();
    return true;
  }, 10s);
}

// A caller that holds the framework lock holds nobody up: the lookup lets
// the lock go while it waits on the system's servers, on the service's name
// server and on the web page (whose request reports under the lock). Each
// way is held at a peer of the test's own until another thread has taken
// the lock.
TEST_F(DnsInterfaceTest, EveryWaitLetsTheFrameworkLockGo) {
  CHeldDnsServer system, nameServer;
  ASSERT_TRUE(system.Bound() && nameServer.Bound());
  CPeerProcess nameServerPointer, emptyPeer;
  ASSERT_TRUE(Platform::CreateFolders(folder_ / "pointer"));
  const std::string pointer = PickLoopbackAddress();  // knows cs without its alias, and the name server
  ASSERT_TRUE(StartDnsmasq(nameServerPointer, folder_ / "pointer", pointer,
                           {"host-record=cs.zorv.test,127.0.0.30", "host-record=ns.zorv.test," + nameServer.Address()}))
      << nameServerPointer.Output();
  const std::string empty = StartStandIn(emptyPeer, "empty");
  TestPeers::CRawTcpPeer page;
  // Replaces the fixture's TLS page: with plain http the raw TCP peer can play the page by itself.
  SetSetting(::Dns::kWebDnsPageValue, "http://127.0.0.1:" + std::to_string(page.Port()) + "/dnsserver.aspx");
  // The long timeout leaves room to try the lock while the query is unanswered, and with a single
  // try no repeated query lands at the held peer.
  dns_.SetResolverTimeout(5000, 1);
  ASSERT_TRUE(dns_.Init("zorv.test", nullptr, nullptr));

  struct Case {
    const char* what;
    std::string systemServer;
    bool needsAlias;
    std::function<bool()> held;     // true once the lookup waits at the peer
    std::function<void()> release;  // lets the peer answer
    const char* expected;
  };
  // The addresses end in 50, 51 and 52, so each result shows that the held peer's answer was used.
  // In the second case the pointer server gives cs without an alias, which sends the lookup on to
  // the name server. That server's answer has no alias either and is still taken.
  const Case cases[] = {
      {"the system's servers", system.Address(), false, [&] { return system.Receive(); },
       [&] { system.Answer(127, 0, 0, 50); }, "127.0.0.50:80"},
      {"the service's name server", pointer, true, [&] { return nameServer.Receive(); },
       [&] { nameServer.Answer(127, 0, 0, 51); }, "127.0.0.51:80"},
      {"the web page", empty, false, [&] { return page.Accept(); },
       [&] {
         // Reads byte by byte up to the blank line that ends the request's header. Asking for more
         // would block, as the client now waits for the response.
         std::string request, byte;
         while (request.find("\r\n\r\n") == std::string::npos && page.Read(1, byte)) request += byte;
         const std::string body = "ADDRESS=127.0.0.52\n";
         page.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
       },
       "127.0.0.52:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetSystemServer(c.systemServer);
    std::atomic<bool> found{false};
    sockaddr_in address{};
    std::thread lookup([&] {
      // Taken inside the thread, so that the lock belongs to the thread that goes on to wait on
      // the network.
      Ng::CFrameworkLock lock;
      found = dns_.GetRandomAddress("cs", CDnsInterface::kPortModeFixed, 80, &address, false, c.needsAlias);
    });
    // Returns once the request has reached the peer, which proves that the lookup is waiting there
    // when the lock is tried.
    const bool held = c.held();
    EXPECT_TRUE(held);
    // EXPECT, not ASSERT, from here to the join: leaving the scope with the thread still joinable
    // would end the whole program.
    EXPECT_TRUE(held && LockIsFree());
    c.release();
    lookup.join();
    EXPECT_TRUE(found);
    // The lookup thread writes address without a lock; the join before this read orders the two.
    EXPECT_EQ(Text(address), c.expected);
  }
}

// The worker appends reports while the test thread polls them, so both take the mutex.
struct SResults {
  std::mutex mutex;
  Strings reports;
};

void OnResult(void* context, const std::string& name, int32_t result, const sockaddr_in* address) {
  EXPECT_TRUE(Ng::FrameworkLock().IsHeldByCurrentThread());
  auto* results = static_cast<SResults*>(context);
  std::lock_guard lock(results->mutex);
  results->reports.push_back(name + " " + std::to_string(result) + " " + Text(*address));
}

TEST_F(DnsInterfaceTest, AsynchronousLookupsReportUnlessTheirSessionWasCancelled) {
  CPeerProcess silentPeer;
  const std::string silent = StartStandIn(silentPeer, "silent");
  SResults results;
  dns_.SetResolverTimeout(300, 1);
  ASSERT_TRUE(dns_.Init("zorv.test", &OnResult, &results));
  SetSystemServer(service_);
  sockaddr_in address{};
  // False is the normal answer here, as the lookup has only been queued. The report names it "cs",
  // in lower case.
  EXPECT_FALSE(dns_.GetRandomAddress("CS", CDnsInterface::kFlagAsynchronous | CDnsInterface::kPortModeFixed, 80,
                                     &address, false, false));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(results.mutex);
    return results.reports.size() == 1;
  }));
  {
    // The block releases the mutex before the next poll, which locks it again on this same thread.
    std::lock_guard lock(results.mutex);
    EXPECT_TRUE(results.reports[0] == "cs 0 127.0.0.10:80" || results.reports[0] == "cs 0 127.0.0.11:80")
        << results.reports[0];
  }
  // A lookup that waits on a silent server, cancelled meanwhile; one queued
  // after the cancel reports.
  SetSystemServer(silent);
  dns_.GetRandomAddress("dropped", CDnsInterface::kFlagAsynchronous, 80, &address, false, false);
  dns_.CancelAsyncSession();
  dns_.GetRandomAddress("cs", CDnsInterface::kFlagAsynchronous, 81, &address, false, false);
  // Allows more time because the lookup has to wait out the silent server before it turns to the
  // web page.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(results.mutex);
    return results.reports.size() == 2;
  }, 30s));
  std::lock_guard lock(results.mutex);
  // The silent server is still the system's, so the address is the web page's. The flags hold no
  // port mode, which means the fixed mode, so the port is the argument 81. Had the cancelled
  // lookup been reported first, this entry would begin with "dropped".
  EXPECT_EQ(results.reports[1], "cs 0 127.0.0.20:81");
}

}  // namespace
