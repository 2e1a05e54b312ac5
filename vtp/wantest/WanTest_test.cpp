// The WAN test against dnsmasq (the server list in text records, the
// servers' addresses in host records) and echo servers of our own on their
// own loopback addresses, each with its delay and loss. The send and wait
// timers run on a fake clock that the test advances once each packet has
// reached its server; round trips are real.
#include "vtp/wantest/WanTest.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsTestSupport.h"
#include "net/dns/DnsTransport.h"
#include "messaging/UserServerMessageNG.h"
#include "net/dns/DnsWrapper.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/udp/RtpHeader.h"
#include "net/udp/Udp.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"
#include "vtp/requests/RequestTestSupport.h"

namespace WanTest {
namespace {

namespace Ng = Zorv::Ng;
using namespace std::chrono_literals;
using Zorv::Platform::Eventually;
using Zorv::TestPeers::CPeerProcess;
using Zorv::TestPeers::PickLoopbackAddress;

// Echoes what arrives after `delayMs`, dropping every `dropEvery`-th packet
// (0: none). A noisy server also sends, before its first echo, a datagram
// too short for a packet, one with a sequence number never sent and a copy
// of the echo from another port.
class CEchoServer {
 public:
  struct SOptions {
    uint32_t delayMs = 0;
    uint32_t dropEvery = 0;
    bool noisy = false;
  };

  bool Start(const std::string& address, uint16_t port, SOptions options) {
    options_ = options;
    address_ = address;
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    other_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
    local.sin_port = 0;
    bind(other_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  ~CEchoServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    if (other_ >= 0) close(other_);
  }
  uint32_t Received() const { return received_; }
  uint32_t Echoed() const { return echoed_; }

 private:
  struct SPending {
    std::chrono::steady_clock::time_point due;
    std::vector<uint8_t> bytes;
    sockaddr_in to;
  };

  void Run() {
    std::deque<SPending> pending;
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      while (!pending.empty() && pending.front().due <= now) {
        SPending& out = pending.front();
        sendto(fd_, out.bytes.data(), out.bytes.size(), 0, reinterpret_cast<sockaddr*>(&out.to), sizeof out.to);
        ++echoed_;
        pending.pop_front();
      }
      pollfd wait{fd_, POLLIN, 0};
      if (poll(&wait, 1, 2) <= 0) continue;
      SPending in;
      in.bytes.resize(2048);
      socklen_t toLength = sizeof in.to;
      const ssize_t got = recvfrom(fd_, in.bytes.data(), in.bytes.size(), 0, reinterpret_cast<sockaddr*>(&in.to),
                                   &toLength);
      if (got <= 0) continue;
      in.bytes.resize(size_t(got));
      const uint32_t index = ++received_;
      if (options_.noisy && index == 1) SendNoise(in);
      if (options_.dropEvery != 0 && index % options_.dropEvery == 0) continue;
      in.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.delayMs);
      pending.push_back(std::move(in));
    }
  }
  void SendNoise(const SPending& in) {
    const uint8_t shortBytes[5] = {0x80, 8, 0, 0, 0};
    sendto(fd_, shortBytes, sizeof shortBytes, 0, reinterpret_cast<const sockaddr*>(&in.to), sizeof in.to);
    std::vector<uint8_t> unknown = in.bytes;
    unknown[2] = 0x7f;  // a sequence number far beyond what was sent
    sendto(fd_, unknown.data(), unknown.size(), 0, reinterpret_cast<const sockaddr*>(&in.to), sizeof in.to);
    sendto(other_, in.bytes.data(), in.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&in.to), sizeof in.to);
  }

  SOptions options_;
  std::string address_;
  int fd_ = -1;
  int other_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> received_{0};
  std::atomic<uint32_t> echoed_{0};
};

class CListener final : public IWanTest {
 public:
  void IWanTestProgress(uintptr_t, uint32_t percent) override {
    std::lock_guard<std::mutex> guard(mutex_);
    progress_.push_back(percent);
  }
  void IWanTestFailed(uintptr_t context, const std::string& text) override {
    std::lock_guard<std::mutex> guard(mutex_);
    outcomes_.push_back("failed " + std::to_string(context) + " " + text);
  }
  void IWanTestSuccess(uintptr_t context, int32_t wan) override {
    std::lock_guard<std::mutex> guard(mutex_);
    outcomes_.push_back("success " + std::to_string(context) + " " + std::to_string(wan));
    if (test != nullptr) {
      averageOfBest = CWanTest::GetInstance().GetAverageDelay(test, wan);
      lossOfBest = CWanTest::GetInstance().GetLossPercentage(test, wan);
    }
  }
  std::vector<std::string> Outcomes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return outcomes_;
  }
  std::vector<uint32_t> Progress() {
    std::lock_guard<std::mutex> guard(mutex_);
    return progress_;
  }

  WanTestRef test = nullptr;
  int32_t averageOfBest = -2;
  uint32_t lossOfBest = 999;

 private:
  std::mutex mutex_;
  std::vector<uint32_t> progress_;
  std::vector<std::string> outcomes_;
};

class CEnvironment final : public IWanTestEnvironment {
 public:
  bool IWanTestEnvironment_StoreResults() override { return true; }
  std::string IWanTestEnvironment_UserName() override { return "erin"; }
  std::string IWanTestEnvironment_PublicAddress() override { return "203.0.113.5"; }
};

class WanTestTest : public ::testing::Test {
 protected:
  WanTestTest() : testTimers_(&fakeClock_, &services_.Pool()) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(services_.Start(true));
    ASSERT_TRUE(testTimers_.Init());
    Zorv::Platform::SetRegistryFolder(folder_.Path());
    port_ = Zorv::TestPeers::FreeUdpPort("127.0.0.1");
  }
  void TearDown() override {
    CWanTest::GetInstance().SetSettings({});
    services_.Stop();
    Zorv::Platform::SetRegistryFolder("");
  }

  // dnsmasq with the main name's text record listing `names` and a host
  // record for each (name, address) pair; it answers alone at every step.
  void StartDns(const std::vector<std::string>& names, const std::vector<std::pair<std::string, std::string>>& hosts) {
    std::string txt = "txt-record=wantest.zorv.test";
    for (const std::string& name : names) txt += "," + name;
    std::vector<std::string> lines{txt};
    for (const auto& [name, address] : hosts) lines.push_back("host-record=" + name + "," + address);
    const std::string address = PickLoopbackAddress();
    ASSERT_TRUE(Zorv::TestPeers::StartDnsmasq(dns_, folder_.Path(), address, lines)) << dns_.Output();
    Ng::Dns::DnsTest::UseSystemServer(folder_, address);
    Ng::Dns::DnsTest::WriteSystemSetting(Dns::kDnsSettingsKey, Dns::kPublicResolverValue, address);
    SWanTestSettings settings;
    settings.mainName = "wantest.zorv.test";
    settings.serverPort = port_;
    settings.timers = &testTimers_;
    settings.environment = &environment_;
    CWanTest::GetInstance().SetSettings(settings);
  }

  // Drives the send loop: each step of the fake clock sends one packet,
  // which is let reach its server before the next.
  // The handler that sent a packet holds the framework lock until it has
  // armed its next timer: taking the lock after the packet arrived waits
  // for that; then the timer thread is let reach its wait, so the clock
  // never moves past a timer not yet armed or a wait not yet begun.
  void SettleTimers() {
    { Ng::CFrameworkLock barrier; }
    ASSERT_TRUE(Eventually([&] { return fakeClock_.Waiters() > 0; }));
  }
  void RunSending(CListener& listener, uint32_t packets, const std::function<uint32_t()>& arrived) {
    ASSERT_TRUE(Eventually([&] { return arrived() == 1; }, 20s)) << ::testing::PrintToString(listener.Outcomes());
    for (uint32_t sent = 1; sent < packets; ++sent) {
      SettleTimers();
      fakeClock_.Advance(CWanTest::kSendIntervalMs);
      ASSERT_TRUE(Eventually([&] { return arrived() == sent + 1; })) << sent;
    }
    SettleTimers();
  }

  Zorv::Platform::CTestTempFolder folder_;
  Ng::Dns::DnsTest::CDnsTestServices services_;
  Zorv::Platform::CFakeClock fakeClock_;
  Ng::TimersV2::_Private::TimersImplementation testTimers_;
  CPeerProcess dns_;
  CEnvironment environment_;
  uint16_t port_ = 0;
};

TEST_F(WanTestTest, MeasuresEveryServerNamesTheBestWanAndStoresTheResults) {
  const std::string a11 = PickLoopbackAddress(), a21 = PickLoopbackAddress(), a22 = PickLoopbackAddress();
  StartDns({"1-1.wt.zorv.test", "2-1.wt.zorv.test", "2-2.wt.zorv.test"},
           {{"1-1.wt.zorv.test", a11}, {"2-1.wt.zorv.test", a21}, {"2-2.wt.zorv.test", a22}});
  CEchoServer s11, s21, s22;
  ASSERT_TRUE(s11.Start(a11, port_, {40, 0, true}));
  ASSERT_TRUE(s21.Start(a21, port_, {0, 10, false}));  // fast, but 5 of 50 lost
  ASSERT_TRUE(s22.Start(a22, port_, {15, 0, false}));
  Session::Testing::CStandInEngine engine;

  CListener listener;
  CWanTest::GetInstance().Start(&listener, 9, listener.test);
  RunSending(listener, 150, [&] { return s11.Received() + s21.Received() + s22.Received(); });
  ASSERT_TRUE(Eventually([&] { return CWanTest::GetInstance().GetRepliesReceived(listener.test) == 145; }, 20s));
  fakeClock_.Advance(CWanTest::kWaitMs);
  ASSERT_TRUE(Eventually([&] { return !listener.Outcomes().empty(); }));

  EXPECT_EQ(listener.Outcomes(), std::vector<std::string>{"success 9 2"});
  std::vector<uint32_t> expectedProgress;
  for (uint32_t percent = 2; percent <= 98; percent += 2) expectedProgress.push_back(percent);
  EXPECT_EQ(listener.Progress(), expectedProgress);
  // WAN 2's best server is the lossless one with a 15 ms echo.
  EXPECT_EQ(listener.lossOfBest, 0u);
  EXPECT_GE(listener.averageOfBest, 15);
  EXPECT_LT(listener.averageOfBest, 40);

  // The results went to the connection-server stand-in, one element per server.
  engine.DispatchReplies();
  const auto requests = engine.server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  CUserServerMessageNG stored;
  ASSERT_TRUE(stored.Decode(requests[0].payload.data(), static_cast<uint32_t>(requests[0].payload.size())));
  EXPECT_EQ(stored.m_cUserName.sUserName.Get(), "erin");
  ASSERT_EQ(stored.m_aBandwidthStats.GetCount(), 3u);
  std::map<std::string, const CUserServerMessageNG::IEBandwidthStats*> byAddress;
  for (uint32_t i = 0; i < 3; ++i) {
    const auto& element = stored.m_aBandwidthStats.GetElement(i);
    byAddress[element.sServerAddress.Get()] = &element;
  }
  ASSERT_EQ(byAddress.size(), 3u);
  EXPECT_EQ(byAddress[a11]->iLost.Get(), 0);  // the noise did not count
  EXPECT_GE(byAddress[a11]->iMinDelay.Get(), 20);  // stored as one-way: half the round trip
  EXPECT_EQ(byAddress[a21]->iLost.Get(), 5);
  EXPECT_EQ(byAddress[a21]->iLostPercentage.Get(), 10);
  EXPECT_EQ(byAddress[a22]->iWanNr.Get(), 2);
}

TEST_F(WanTestTest, WithoutAnyEchoTheTestStillEndsAfterItsWait) {
  // The servers swallow every packet; the WANs tie and the last one created
  // is reported.
  const std::string a4 = PickLoopbackAddress(), a7 = PickLoopbackAddress();
  StartDns({"4-1.wt.zorv.test", "7-1.wt.zorv.test"}, {{"4-1.wt.zorv.test", a4}, {"7-1.wt.zorv.test", a7}});
  CEchoServer s4, s7;
  ASSERT_TRUE(s4.Start(a4, port_, {0, 1, false}));
  ASSERT_TRUE(s7.Start(a7, port_, {0, 1, false}));
  CListener listener;
  CWanTest::GetInstance().Start(&listener, 1, listener.test);
  RunSending(listener, 100, [&] { return s4.Received() + s7.Received(); });
  EXPECT_TRUE(listener.Outcomes().empty());
  fakeClock_.Advance(CWanTest::kWaitMs - 1);
  SettleTimers();
  EXPECT_TRUE(listener.Outcomes().empty());
  fakeClock_.Advance(1);
  ASSERT_TRUE(Eventually([&] { return !listener.Outcomes().empty(); }));
  EXPECT_EQ(listener.Outcomes(), std::vector<std::string>{"success 1 7"});
  EXPECT_EQ(listener.averageOfBest, -1);
  EXPECT_EQ(listener.lossOfBest, 100u);
}

TEST_F(WanTestTest, BadServerListsFailWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    bool withHosts;
    std::string expected;
  };
  const Case cases[] = {
      {"a name without numbers", {"1-1.wt.zorv.test", "x-2.wt.zorv.test"}, true,
       "failed 0 The address x-2.wt.zorv.test is not in the correct format"},
      {"a server twice", {"3-1.wt.zorv.test", "3-1.other.zorv.test"}, true,
       "failed 0 Server 1 is already in the list of wan 3"},
      {"a server without an address", {"1-1.wt.zorv.test"}, false, "failed 0 Unable to get the address of a WAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> hosts;
    if (c.withHosts) {
      for (const std::string& name : c.names) hosts.push_back({name, PickLoopbackAddress()});
    }
    StartDns(c.names, hosts);
    CListener listener;
    CWanTest::GetInstance().Start(&listener, 0, listener.test);
    ASSERT_TRUE(Eventually([&] { return !listener.Outcomes().empty(); }, 20s));
    EXPECT_EQ(listener.Outcomes(), std::vector<std::string>{c.expected});
    dns_.Stop();
  }
}

TEST_F(WanTestTest, AMissingMainRecordFailsAfterTheSecondLookup) {
  StartDns({}, {});
  SWanTestSettings settings = CWanTest::GetInstance().GetSettings();
  settings.mainName = "absent.zorv.test";
  CWanTest::GetInstance().SetSettings(settings);
  CListener listener;
  CWanTest::GetInstance().Start(&listener, 0, listener.test);
  ASSERT_TRUE(Eventually([&] { return !listener.Outcomes().empty(); }, 30s));
  EXPECT_EQ(listener.Outcomes(), std::vector<std::string>{"failed 0 Main Dns could not be retrieved"});
}

// A test socket that cannot come up (its port is taken) ends the test with
// a failure instead of leaving it to retry for ever.
TEST_F(WanTestTest, ATestSocketThatNeverComesUpFailsTheTest) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const std::string address = PickLoopbackAddress();
  StartDns({"1-1.wt.zorv.test"}, {{"1-1.wt.zorv.test", address}});
  SWanTestSettings settings = CWanTest::GetInstance().GetSettings();
  settings.localPort = ntohs(any.sin_port);
  CWanTest::GetInstance().SetSettings(settings);
  CListener listener;
  CWanTest::GetInstance().Start(&listener, 0, listener.test);
  ASSERT_TRUE(Eventually([&] { return !listener.Outcomes().empty(); }, 20s));
  ASSERT_EQ(listener.Outcomes().size(), 1u);
  EXPECT_EQ(listener.Outcomes()[0].rfind("failed 0 Unable to open the test socket: ", 0), 0u)
      << listener.Outcomes()[0];
  ::close(holder);
}

TEST_F(WanTestTest, ACancelledTestReportsNothing) {
  const std::string address = PickLoopbackAddress();
  StartDns({"1-1.wt.zorv.test"}, {{"1-1.wt.zorv.test", address}});
  CEchoServer server;
  ASSERT_TRUE(server.Start(address, port_, {}));
  CListener listener;
  CWanTest::GetInstance().Start(&listener, 0, listener.test);
  RunSending(listener, 3, [&] { return server.Received(); });
  CWanTest::GetInstance().Cancel(listener.test);
  fakeClock_.Advance(CWanTest::kWaitMs * 2);
  EXPECT_EQ(server.Received(), 3u);
  EXPECT_TRUE(listener.Outcomes().empty());
}

}  // namespace
}  // namespace WanTest
