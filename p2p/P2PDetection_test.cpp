// NAT and heartbeat detection of one client stack against the V-Stun
// stand-in on a loopback address, whose NAT model plays the internet. The
// detection's timers and the stand-in's mapping lifetimes run on one fake
// clock; the test moves it only while no datagram is on its way.
#include "p2p/P2PDetection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "p2p/NetworkInfo.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"

namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Tools::ENatKind;

// Answers a lookup when the test lets it (never from inside the lookup).
class CFakeDns : public IVStunDns {
 public:
  bool Init(const std::string& domain, Answer answer, void* context) override {
    domain_ = domain;
    answer_ = answer;
    context_ = context;
    return true;
  }
  bool GetRandomAddress(const std::string& name, uint16_t port) override {
    asked.push_back(name + "." + domain_);
    pending_ = true;
    port_ = port;
    return true;
  }
  void CancelAsyncSession() override { pending_ = false; }
  void Exit() override {}

  // The test thread, without the framework lock: the pending lookup fails,
  // as when the name server does not answer.
  void Fail() {
    {
      CFrameworkLock lock;
      if (!pending_) return;
      pending_ = false;
    }
    answer_(context_, 1, sockaddr_in{});
  }
  size_t Asked() {
    CFrameworkLock lock;
    return asked.size();
  }

  // The test thread, without the framework lock.
  void Deliver() {
    bool due = false;
    {
      CFrameworkLock lock;
      due = pending_;
      pending_ = false;
    }
    if (!due) return;
    sockaddr_in address{};
    ResolveHostToSockAddr(server.c_str(), port_, address, nullptr, nullptr);
    answer_(context_, 0, address);
  }

  std::string server;
  std::vector<std::string> asked;  // guarded by the framework lock

 private:
  std::string domain_;
  Answer answer_ = nullptr;
  void* context_ = nullptr;
  bool pending_ = false;
  uint16_t port_ = 0;
};

// The facade's call slots, as far as the detection uses them.
class CCallSlots : public IP2PCallSlots {
 public:
  SCallSlot* CallSlot(int callId) override { return callId >= 0 && callId < 64 ? &slots[callId] : nullptr; }
  SCallSlot slots[64];
};

class CRecordingSink : public IP2PResultSink {
 public:
  void P2PResult_Signal(const P2PResult& result) override { results.push_back(result); }
  std::vector<P2PResult> results;  // guarded by the framework lock
};

// One client: its UDP layer and detection, with the transport's router.
class CClient {
 public:
  CClient(Zorv::Platform::CFakeClock& clock, const std::string& server)
      : network_({htonl(INADDR_LOOPBACK)}, htonl(INADDR_LOOPBACK)),
        timers_(&clock),
        udp(&timers_, &clock, &network_),
        detection(Environment(clock)) {
    dns.server = server;
    CFrameworkLock lock;
    EXPECT_TRUE(udp.Init(this, &Route, nullptr, nullptr, 534, 4000, 4, 100));
    std::string error;
    EXPECT_TRUE(udp.ClaimInternalSourcePort(error)) << error;
    EXPECT_TRUE(detection.Init("example.test", &sink, &udp));
    detection.SetCallSlots(&slots);
  }
  ~CClient() {
    CFrameworkLock lock;
    detection.Shutdown();
    udp.Shutdown();
  }

  CP2PDetection::SEnvironment Environment(Zorv::Platform::CFakeClock& clock) {
    CP2PDetection::SEnvironment environment;
    environment.clock = &clock;
    environment.dns = &dns;
    environment.timerThreads = false;
    environment.networkWatch = false;  // the tests tell of changes themselves
    environment.productVersion = "1.0";
    return environment;
  }

  static void Route(void* self, CP2PUdp*, CP2PUdp::Socket socket, int, const sockaddr_in& from, const uint8_t* data,
                    uint32_t length, bool) {
    auto* client = static_cast<CClient*>(self);
    if (const int kind = client->detection.ClassifySource(from))
      client->detection.DataVStun(socket, from, data, length, kind == 1);
  }

  std::vector<P2PResult> Results() {
    CFrameworkLock lock;
    return sink.results;
  }

 private:
  Zorv::P2P::CFixedNetworkInfo network_;
  Zorv::Ng::TimersV2::_Private::TimersImplementation timers_;

 public:
  CFakeDns dns;
  CRecordingSink sink;
  CCallSlots slots;
  CP2PUdp udp;
  CP2PDetection detection;
};

class P2PDetectionTest : public ::testing::Test {
 protected:
  void StartServer(const Zorv::Tools::SNatModel& model) {
    address_ = Zorv::TestPeers::PickLoopbackAddress();
    std::string error;
    ASSERT_TRUE(server_.Start(address_, CP2PDetection::kDefaultVStunPort, model, &error)) << error;
    client_ = std::make_unique<CClient>(clock_, address_);
  }

  // Every datagram sent has been answered, dropped or kept, and every
  // answer handled.
  bool Quiet() {
    return client_->udp.DatagramsSent() == server_.Received() && server_.Received() == server_.Handled() &&
           server_.Sent() == client_->udp.DatagramsHandled();
  }

  // What the network's counters say, for a run that never settled.
  std::string Traffic() {
    return "client sent " + std::to_string(client_->udp.DatagramsSent()) + ", server received " +
           std::to_string(server_.Received()) + ", handled " + std::to_string(server_.Handled()) + ", sent " +
           std::to_string(server_.Sent()) + ", client handled " + std::to_string(client_->udp.DatagramsHandled());
  }

  // Moves the clock in 100 ms steps, letting the network settle before
  // each, until `finished` or `limitMs` of clock time. On failure the
  // assertion's message says whether the network or the condition stalled.
  template <typename F>
  ::testing::AssertionResult Drive(F finished, uint64_t limitMs) {
    for (uint64_t elapsed = 0; elapsed <= limitMs; elapsed += 100) {
      if (!Zorv::Platform::Eventually([&] { return Quiet(); }))
        return ::testing::AssertionFailure() << "never quiet at " << elapsed << " ms: " << Traffic();
      client_->dns.Deliver();
      if (!Zorv::Platform::Eventually([&] { return Quiet(); }))
        return ::testing::AssertionFailure() << "never quiet after the lookup at " << elapsed << " ms: " << Traffic();
      {
        CFrameworkLock lock;
        if (finished()) return ::testing::AssertionSuccess();
      }
      clock_.Advance(100);
      client_->detection.RunDueTimers();
    }
    return ::testing::AssertionFailure() << "not finished after " << limitMs << " ms: " << Traffic();
  }

  bool RunEnded() { return client_->detection.State() == CP2PDetection::NatIdle; }

  Zorv::Platform::CFakeClock clock_;
  std::string address_;
  Zorv::Tools::CVStunStandIn server_{&clock_};
  std::unique_ptr<CClient> client_;
};

std::vector<uint32_t> Codes(const std::vector<P2PResult>& results) {
  std::vector<uint32_t> codes;
  for (const P2PResult& result : results) codes.push_back(result.code);
  return codes;
}

struct SModelCase {
  const char* name;
  ENatKind kind;
  int step;
  uint32_t type;
  int16_t prophecy;
  bool done;                     // "NAT detection done." follows
  std::vector<uint32_t> codes;   // the signals after "Detecting NAT type..."
};

TEST_F(P2PDetectionTest, EachNatModelYieldsItsType) {
  const SModelCase cases[] = {
      {"open", ENatKind::Open, 1, 1, 0, true, {P2P_OK, P2P_INFO_DONE}},
      {"cone", ENatKind::Cone, 1, 2, 0, true, {P2P_OK, P2P_INFO_DONE}},
      {"port restricted, signalled while the next port is awaited", ENatKind::PortRestricted, 1, 3, 0, true,
       {P2P_OK, P2P_INFO_DONE}},
      {"SIP-aware cone", ENatKind::SipAwareCone, 2, 4, 0, true, {P2P_OK_SWITCH_SOCKET, P2P_INFO_DONE}},
      {"SIP-aware port restricted", ENatKind::SipAwarePortRestricted, 2, 6, 0, true,
       {P2P_OK_SWITCH_SOCKET, P2P_INFO_DONE}},
      {"SIP-aware, no cone", ENatKind::SipAwareNoCone, 2, 7, 0, true, {P2P_OK, P2P_INFO_DONE}},
      {"symmetric rising by 2", ENatKind::Symmetric, 2, 8, 2, true, {P2P_OK, P2P_INFO_DONE}},
      {"symmetric falling by 1", ENatKind::Symmetric, -1, 8, -1, true, {P2P_OK, P2P_INFO_DONE}},
      {"random", ENatKind::Random, 2, 9, 0, false, {P2P_OK}},
      {"multi-address", ENatKind::MultiAddress, 2, 10, 0, false, {P2P_OK}},
      {"port preserved for the first destination", ENatKind::PortPreservingFirst, 2, 11, 0, true,
       {P2P_OK, P2P_INFO_DONE}},
  };
  for (const SModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Zorv::Tools::SNatModel model;
    model.kind = c.kind;
    model.step = c.step;
    model.firstPublicPort = c.step < 0 ? 40000 : 20000;
    StartServer(model);
    client_->detection.StartNatDetection("anna");
    ASSERT_TRUE(Drive([&] { return RunEnded(); }, 60000));

    const std::vector<P2PResult> results = client_->Results();
    ASSERT_GE(results.size(), 3u);
    EXPECT_EQ(results[0].description, "Retrieving V-Stun address.");
    EXPECT_EQ(results[1].description, "Detecting NAT type...");
    const std::vector<uint32_t> codes = Codes(results);
    EXPECT_EQ(std::vector<uint32_t>(codes.begin() + 2, codes.end()), c.codes);
    const P2PResult& nat = results[2];
    EXPECT_EQ(nat.type, RT_NAT);
    EXPECT_EQ(nat.natType, c.type) << nat.description;
    EXPECT_EQ(nat.prophecy, c.prophecy);
    if (c.done) {
      EXPECT_EQ(results.back().description, "NAT detection done.");
    }

    CFrameworkLock lock;
    const CP2PDetection::NatResult& signalled = client_->detection.SignalledResult();
    EXPECT_EQ(signalled.type, c.type);
    const std::string expected = "NAT detected: Public address [" + signalled.address + ":" +
                                 std::to_string(signalled.port) + "] Type [" + NatTypeName(c.type) +
                                 "] Prophecy [" + std::to_string(c.prophecy) + "]";
    EXPECT_EQ(nat.description, expected);
    EXPECT_EQ(client_->dns.asked, std::vector<std::string>{"VStun.example.test"});
    EXPECT_EQ(client_->detection.IsNatTimerRunning(0), !c.done);  // not done: detect again later

    const std::vector<Zorv::Tools::SVStunReport> reports = server_.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].natType, c.type);
    EXPECT_EQ(reports[0].publicAddress, signalled.address);
    EXPECT_EQ(reports[0].publicPort, signalled.port);
    EXPECT_EQ(reports[0].prophecy, c.prophecy);
    EXPECT_EQ(reports[0].privateAddress, "127.0.0.1");
    EXPECT_EQ(reports[0].description, "Plovik(1.0)|Usr:anna");

    client_.reset();
    server_.Stop();
  }
}

TEST_F(P2PDetectionTest, NoAnswerEndsWithTypeZeroAndAGrowingBackOff) {
  Zorv::Tools::SNatModel model;
  model.kind = ENatKind::Blocked;  // nothing answers
  StartServer(model);
  client_->detection.StartNatDetection("anna");
  ASSERT_TRUE(Drive([&] { return RunEnded(); }, 20000));
  const std::vector<P2PResult> results = client_->Results();
  EXPECT_EQ(results.back().code, P2P_ERROR);
  EXPECT_EQ(results.back().description, "NAT detection failed, because of no respond. Try another V-Stun server.");
  {
    CFrameworkLock lock;
    EXPECT_EQ(client_->detection.RedetectionBackoff(), 5000u);
    EXPECT_TRUE(client_->detection.IsNatTimerRunning(0));
  }
  // The first failed run is reported with its reason.
  ASSERT_TRUE(Drive([&] { return server_.Reports().size() == 1; }, 1000));
  const Zorv::Tools::SVStunReport report = server_.Reports()[0];
  EXPECT_EQ(report.natType, 0u);
  EXPECT_EQ(report.description, "Plovik(1.0)|Usr:anna|Err:P2PDet(1129) ERR(Basic: No message received)");

  // The next failed runs look the server up again and wait longer each time.
  ASSERT_TRUE(Drive([&] { return client_->detection.RedetectionBackoff() == 15000; }, 60000));
  CFrameworkLock lock;
  EXPECT_EQ(client_->dns.asked.size(), 3u);
  EXPECT_EQ(server_.Reports().size(), 1u);  // nothing new to tell
}

struct SCallCase {
  const char* name;
  ENatKind kind;
  bool sip;      // the SIP claim, else the prediction
  bool inbound;  // the other side started the call
  uint32_t code;
  uint32_t infoType;  // 0: no answer, the record stays all zero
  uint32_t ports;
  int32_t step;
  uint32_t natType;
};

// A name server that does not answer: the lookup of the server is retried
// after 2.5 s, then after twice as long each time up to a cap of minutes; a
// change of the network retries at once and starts over; an answer ends
// the retries and the next failure waits 2.5 s again.
TEST_F(P2PDetectionTest, AFailingLookupBacksOffAndANetworkChangeRetriesAtOnce) {
  client_ = std::make_unique<CClient>(clock_, "127.0.0.1");
  CFakeDns& dns = client_->dns;
  CP2PDetection& detection = client_->detection;
  detection.StartNatDetection("anna");
  ASSERT_EQ(dns.Asked(), 1u);
  // Fails the pending lookup; true when the next comes exactly `ms` later.
  const auto retriedAfter = [&](uint64_t ms) {
    const size_t before = dns.Asked();
    dns.Fail();
    clock_.Advance(ms - 1);
    detection.RunDueTimers();
    if (dns.Asked() != before) return false;
    clock_.Advance(1);
    detection.RunDueTimers();
    return dns.Asked() == before + 1;
  };
  for (const uint64_t ms : {2500, 5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000}) {
    EXPECT_TRUE(retriedAfter(ms)) << ms;
  }
  // The network changes while a retry waits: the lookup goes now.
  dns.Fail();
  const size_t waiting = dns.Asked();
  detection.OnNetworkChange();
  EXPECT_EQ(dns.Asked(), waiting + 1);
  EXPECT_TRUE(retriedAfter(2500)) << "the back-off started over";
  // While a lookup is under way a change asks nothing more.
  detection.OnNetworkChange();
  EXPECT_EQ(dns.Asked(), waiting + 2);
  EXPECT_TRUE(retriedAfter(2500));
  // The answer comes: no retry waits, and the next failure starts short.
  dns.Deliver();
  {
    CFrameworkLock lock;
    EXPECT_FALSE(detection.IsNatTimerRunning(4));
    EXPECT_EQ(detection.DnsRetryDelay(), CP2PDetection::kDnsRetryMs);
  }
}

TEST_F(P2PDetectionTest, APublicPortForACallsOwnSocket) {
  const SCallCase cases[] = {
      {"prediction behind a predictable NAT", ENatKind::Symmetric, false, false, P2P_OK, PublicPortRange, 40, 1, 8},
      {"prediction for an inbound call", ENatKind::Symmetric, false, true, P2P_OK, PublicPortRange, 40, 1, 8},
      {"prediction without an answer", ENatKind::Blocked, false, false, P2P_TIMEOUT, 0, 0, 0, 0},
      {"SIP claim through a SIP-aware NAT", ENatKind::SipAwareCone, true, false, P2P_OK, PublicPortKnown, 1, 0, 4},
      {"SIP claim without an answer", ENatKind::Blocked, true, false, P2P_OK, 0, 0, 0, 0},
  };
  constexpr int kCall = 5;
  for (const SCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Zorv::Tools::SNatModel model;
    model.kind = c.kind;
    StartServer(model);
    if (c.kind == ENatKind::Blocked) {
      CFrameworkLock lock;
      ASSERT_TRUE(client_->detection.SetVStunInTest(address_, CP2PDetection::kDefaultVStunPort));
    } else {
      client_->detection.StartNatDetection("anna");
      ASSERT_TRUE(Drive([&] { return RunEnded(); }, 60000));
    }
    IP2PCallSlots::SCallSlot& slot = client_->slots.slots[kCall];
    {
      CFrameworkLock lock;
      slot.claimed = true;
      slot.inbound = c.inbound;
      slot.mediaInfo.bRtp = 1;  // what the caller offered
      slot.mediaInfo.bZorvCustom2 = 1;
    }
    if (c.sip)
      client_->detection.ClaimInternalSourcePortBySip(kCall);
    else
      client_->detection.PredictExternalSourcePort(kCall, 3000);
    auto callSetup = [&] {
      for (const P2PResult& result : client_->sink.results)
        if (result.type == RT_CALLSETUP) return &result;
      return static_cast<const P2PResult*>(nullptr);
    };
    ASSERT_TRUE(Drive([&] { return callSetup() != nullptr; }, 10000));

    CFrameworkLock lock;
    const P2PResult& result = *callSetup();
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.callId, static_cast<uint32_t>(kCall));
    const IEMediaInfoV2& media = result.mediaInfo;
    if (!c.infoType) {
      EXPECT_EQ(media, IEMediaInfoV2{});
    } else {
      EXPECT_EQ(media.ePublicPortInfoType, c.infoType);
      EXPECT_EQ(media.uiNrOfPublicPorts, c.ports);
      EXPECT_EQ(media.iPublicPortStep, c.step);
      EXPECT_EQ(media.eInternetConnectionType, c.natType);
      EXPECT_EQ(media.publicAddress, ntohl(inet_addr("198.51.100.7")));
      EXPECT_NE(media.publicPort, 0u);
      EXPECT_NE(media.publicPort, slot.internalPort);  // the NAT's port, not ours
      EXPECT_EQ(media.privatePort, slot.internalPort);
      EXPECT_EQ(media.uiStreamId, kCall | 0x40u);
      const std::vector<int> encapsulation = {media.bZorvCustom1, media.bZorvCustom2, media.bZorvCustom3, media.bRtp};
      const std::vector<int> expected = c.inbound ? std::vector<int>{0, 1, 0, 1} : std::vector<int>{1, 1, 1, 0};
      EXPECT_EQ(encapsulation, expected);
    }
    EXPECT_NE(slot.listenLink, CP2PUdp::kNoSocket);
    slot = IP2PCallSlots::SCallSlot{};
    client_.reset();
    server_.Stop();
  }
}

struct SHeartbeatCase {
  uint32_t firstInterval;
  uint64_t lifetimeMs;
  std::vector<std::pair<uint32_t, uint32_t>> signals;  // code, time
};

TEST_F(P2PDetectionTest, HeartbeatFindsTheMappingLifetime) {
  const SHeartbeatCase cases[] = {
      // First test at 15 s; grows by 5, 10, 20, 40 s; a loss halves the
      // step back until the step is spent.
      {0,
       62000,
       {{P2P_HEARTBEAT_TIME, 10000},
        {P2P_HEARTBEAT_TIME, 15000},
        {P2P_HEARTBEAT_TIME, 25000},
        {P2P_HEARTBEAT_TIME, 45000},
        {P2P_HEARTBEAT_TIME, 55000},
        {P2P_HEARTBEAT_RESULT, 55000}}},
      // 4999 ms also starts at 15 s; the second test (20 s) is lost.
      {4999, 17000, {{P2P_HEARTBEAT_TIME, 10000}, {P2P_HEARTBEAT_RESULT, 10000}}},
      // 20 s starts at 30 s; the tests stop at 305 s, reported as 300 s.
      {20000,
       400000,
       {{P2P_HEARTBEAT_TIME, 25000},
        {P2P_HEARTBEAT_TIME, 30000},
        {P2P_HEARTBEAT_TIME, 40000},
        {P2P_HEARTBEAT_TIME, 60000},
        {P2P_HEARTBEAT_TIME, 100000},
        {P2P_HEARTBEAT_TIME, 180000},
        {P2P_HEARTBEAT_RESULT, 300000}}},
  };
  for (const SHeartbeatCase& c : cases) {
    SCOPED_TRACE(c.firstInterval);
    Zorv::Tools::SNatModel model;
    model.kind = ENatKind::Cone;
    model.lifetimeMs = c.lifetimeMs;
    StartServer(model);
    const uint64_t start = clock_.TickCount64();
    {
      CFrameworkLock lock;
      client_->detection.StartHeartbeat(c.firstInterval);  // waits for the server
      EXPECT_TRUE(client_->detection.IsHeartbeatRunning());
      ASSERT_TRUE(client_->detection.SetVStunInTest(address_, CP2PDetection::kDefaultVStunPort));
    }
    ASSERT_TRUE(Drive([&] { return !client_->detection.IsHeartbeatRunning(); }, 2000000));
    std::vector<std::pair<uint32_t, uint32_t>> heartbeat;
    for (const P2PResult& result : client_->Results())
      if (result.type == RT_HEARTBEAT) heartbeat.emplace_back(result.code, result.heartbeatTime);
    EXPECT_EQ(heartbeat, c.signals);
    const std::vector<uint64_t> times = server_.HeartbeatTimes();
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(times[0] - start, std::max<uint32_t>(c.firstInterval, 5000) + 10000);
    {
      CFrameworkLock lock;
      EXPECT_TRUE(client_->detection.IsAnyHeartbeatReceived());
    }
    client_.reset();
    server_.Stop();
  }
}

// A mapping that lives less than the first test: three heartbeats 2 s
// apart go unanswered, then the whole search starts again with fresh ports.
TEST_F(P2PDetectionTest, HeartbeatLostAtTheFirstIntervalStartsAgain) {
  Zorv::Tools::SNatModel model;
  model.kind = ENatKind::Cone;
  model.lifetimeMs = 10000;
  StartServer(model);
  const uint64_t start = clock_.TickCount64();
  {
    CFrameworkLock lock;
    ASSERT_TRUE(client_->detection.SetVStunInTest(address_, CP2PDetection::kDefaultVStunPort));
    client_->detection.StartHeartbeat(0);
  }
  ASSERT_TRUE(Drive([&] { return server_.HeartbeatTimes().size() == 4; }, 60000));
  std::vector<uint64_t> times;
  for (uint64_t time : server_.HeartbeatTimes()) times.push_back(time - start);
  EXPECT_EQ(times, (std::vector<uint64_t>{15000, 17000, 19000, 36000}));
  CFrameworkLock lock;
  EXPECT_TRUE(client_->detection.IsHeartbeatRunning());
  EXPECT_FALSE(client_->detection.IsAnyHeartbeatReceived());
  for (const P2PResult& result : client_->sink.results) EXPECT_NE(result.type, RT_HEARTBEAT);
}

TEST(P2PDetection, NumbersAndAddressesInSipTexts) {
  uint32_t number = 99;
  EXPECT_TRUE(CP2PDetection::GetNumberFromString("CSEQ: 7 INVITE", "CSEQ:", number));
  EXPECT_EQ(number, 7u);
  EXPECT_FALSE(CP2PDetection::GetNumberFromString("CSEQ: 7", "CSEQ:", number));
  EXPECT_EQ(number, 0u);
  EXPECT_FALSE(CP2PDetection::GetNumberFromString("CALL-ID: 7\r\n", "CSEQ:", number));
  std::string address;
  EXPECT_TRUE(CP2PDetection::GetIPAddressFromString("c=IN IP4 10.1.2.3\r\n", "IP4 ", address));
  EXPECT_EQ(address, "10.1.2.3");
  EXPECT_FALSE(CP2PDetection::GetIPAddressFromString("c=IN IP4 300.1.2.3\r\n", "IP4 ", address));
  EXPECT_EQ(address, "0.0.0.0");
  address.clear();
  EXPECT_FALSE(CP2PDetection::GetIPAddressFromString("nothing here", "IP4 ", address));
  EXPECT_EQ(address, "");
}

}  // namespace
