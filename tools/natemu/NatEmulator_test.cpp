#include "tools/natemu/NatEmulator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "tools/natemu/NatTestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace {

using Zorv::Platform::Eventually;
using Zorv::Tools::CNatEmulator;
using Zorv::Tools::ENatDependence;
using Zorv::Tools::ENatKind;
using Zorv::Tools::SNatModel;
using NatTest::CSocket;
using NatTest::Endpoint;
using NatTest::SBehaviour;

constexpr std::chrono::seconds kLimit{30};

// A client behind the emulator and two hosts on the public side: host one
// listening on two ports of one address, host two on another address.
class CNetwork {
 public:
  explicit CNetwork(const SNatModel& given, Zorv::Platform::IClock* clock = nullptr) : nat(clock), model(given) {
    model.publicAddress = Zorv::TestPeers::PickLoopbackAddress();
    client = std::make_unique<CSocket>(privateAddress);
    filtered = std::make_unique<CSocket>(privateAddress);
    for (int i = 0; i < 2; ++i) hostOne[i] = std::make_unique<CSocket>(hostOneAddress);
    hostTwo = std::make_unique<CSocket>(hostTwoAddress);
    nat.AddClient(privateAddress, model);
    nat.AddServer(frontOne, hostOneAddress, {hostOne[0]->Port(), hostOne[1]->Port()});
    nat.AddServer(frontTwo, hostTwoAddress, {hostTwo->Port()});
  }
  ::testing::AssertionResult Start() {
    std::string error;
    if (!client->Bound() || !filtered->Bound() || !hostOne[0]->Bound() || !hostOne[1]->Bound() || !hostTwo->Bound())
      return ::testing::AssertionFailure() << "cannot bind the test's sockets";
    if (!nat.Start(&error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }
  NatTest::SProbeNetwork ProbeNetwork() {
    return {{client.get(), filtered.get()},
            {hostOne[0].get(), hostOne[1].get(), hostTwo.get()},
            {{frontOne, hostOne[0]->Port()}, {frontOne, hostOne[1]->Port()}, {frontTwo, hostTwo->Port()}}};
  }
  // The public endpoint a host sees the client's datagram come from.
  std::optional<Endpoint> SeenBy(CSocket& host, const Endpoint& front) {
    client->Send(front, "hello");
    const auto got = host.Receive();
    if (!got || got->second != "hello") return std::nullopt;
    return got->first;
  }
  // Whether a datagram from `host` to the public endpoint reaches the client.
  bool Reaches(CSocket& host, const Endpoint& to) {
    // Counted once the datagrams before it are fully handled.
    if (!Eventually([&] { return nat.Handled() == nat.Received(); }, kLimit)) return false;
    const uint64_t before = nat.Handled();
    host.Send(to, "back");
    if (!Eventually([&] { return nat.Handled() > before; }, kLimit)) return false;
    return client->Receive(0).has_value();
  }

  CNatEmulator nat;
  SNatModel model;
  const std::string privateAddress = Zorv::TestPeers::PickLoopbackAddress();
  const std::string hostOneAddress = Zorv::TestPeers::PickLoopbackAddress();
  const std::string hostTwoAddress = Zorv::TestPeers::PickLoopbackAddress();
  const std::string frontOne = Zorv::TestPeers::PickLoopbackAddress();
  const std::string frontTwo = Zorv::TestPeers::PickLoopbackAddress();
  std::unique_ptr<CSocket> client, filtered, hostOne[2], hostTwo;
};

SNatModel Model(ENatKind kind, std::optional<ENatDependence> mapping = {}, std::optional<ENatDependence> filtering = {},
                bool preservePort = false) {
  SNatModel model;
  model.kind = kind;
  model.mapping = mapping;
  model.filtering = filtering;
  model.preservePort = preservePort;
  return model;
}

// The client sends to host one's first port, its second port and host two,
// and the others try to get in: the mappings and the filter show the NAT's
// kind.
TEST(NatEmulator, MapsAndFiltersAsItsModelSays) {
  struct SCase {
    const char* name;
    SNatModel model;
    SBehaviour expected;  // keeps port, in from other port, other address, same mapping other port, other address
  };
  const ENatDependence none = ENatDependence::None, address = ENatDependence::Address;
  const SCase cases[] = {
      {"full cone: one mapping, open to all", Model(ENatKind::Cone), {"", false, true, true, true, true}},
      {"address-restricted cone: one mapping, open to the addresses it sent to", Model(ENatKind::Restricted),
       {"", false, true, false, true, true}},
      {"port-restricted cone: one mapping, open to the endpoints it sent to", Model(ENatKind::PortRestricted),
       {"", false, false, false, true, true}},
      {"symmetric: a mapping per destination endpoint", Model(ENatKind::Symmetric),
       {"", false, false, false, false, false}},
      {"address-dependent mapping and filtering", Model(ENatKind::Symmetric, address, address),
       {"", false, true, false, true, false}},
      {"full cone keeping the private port", Model(ENatKind::Cone, none, none, true),
       {"", true, true, true, true, true}},
      {"symmetric keeping the private port for the first destination", Model(ENatKind::Symmetric, {}, {}, true),
       {"", true, false, false, false, false}},
      {"random ports, a mapping per destination", Model(ENatKind::Random), {"", false, false, false, false, false}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CNetwork network(c.model);
    ASSERT_TRUE(network.Start());
    const std::optional<SBehaviour> seen = NatTest::Probe(network.ProbeNetwork());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->publicAddress, network.model.publicAddress);
    EXPECT_EQ(*seen, c.expected) << NatTest::Describe(*seen);
  }
}

// A blocked NAT lets datagrams out and nothing back in.
TEST(NatEmulator, BlockedLetsNothingIn) {
  CNetwork network(Model(ENatKind::Blocked));
  ASSERT_TRUE(network.Start());
  const std::optional<Endpoint> first =
      network.SeenBy(*network.hostOne[0], {network.frontOne, network.hostOne[0]->Port()});
  ASSERT_TRUE(first);
  EXPECT_FALSE(network.Reaches(*network.hostOne[0], *first));
}

// An idle mapping lives as long as the model says: after that an answer to
// it is dropped and the next datagram out gets a new public port.
TEST(NatEmulator, IdleMappingsExpire) {
  Zorv::Platform::CFakeClock clock;
  SNatModel model = Model(ENatKind::Cone);
  model.lifetimeMs = 30000;
  CNetwork network(model, &clock);
  ASSERT_TRUE(network.Start());
  const Endpoint one{network.frontOne, network.hostOne[0]->Port()};
  const std::optional<Endpoint> first = network.SeenBy(*network.hostOne[0], one);
  ASSERT_TRUE(first);
  clock.Advance(20000);
  EXPECT_TRUE(network.Reaches(*network.hostOne[0], *first));  // traffic in keeps it alive
  clock.Advance(20000);
  EXPECT_TRUE(network.Reaches(*network.hostOne[0], *first));
  clock.Advance(30001);
  EXPECT_FALSE(network.Reaches(*network.hostOne[0], *first));
  const std::optional<Endpoint> renewed = network.SeenBy(*network.hostOne[0], one);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->second, first->second);
  EXPECT_EQ(network.nat.Mappings(0).size(), 2u);
}

// Two clients behind port-restricted NATs reach each other's public
// endpoints once each has sent to the other; the first datagram, before the
// receiver's NAT has seen it send out, is dropped.
TEST(NatEmulator, TwoClientsPunchThroughPortRestrictedNats) {
  CNatEmulator nat;
  SNatModel models[2] = {Model(ENatKind::PortRestricted), Model(ENatKind::PortRestricted)};
  const std::string hostAddress = Zorv::TestPeers::PickLoopbackAddress();
  const std::string front = Zorv::TestPeers::PickLoopbackAddress();
  CSocket host(hostAddress);
  std::unique_ptr<CSocket> clients[2];
  for (int i = 0; i < 2; ++i) {
    models[i].publicAddress = Zorv::TestPeers::PickLoopbackAddress();
    const std::string privateAddress = Zorv::TestPeers::PickLoopbackAddress();
    clients[i] = std::make_unique<CSocket>(privateAddress);
    nat.AddClient(privateAddress, models[i]);
  }
  nat.AddServer(front, hostAddress, {host.Port()});
  std::string error;
  ASSERT_TRUE(nat.Start(&error)) << error;

  // Each learns its public endpoint from the host, as a detection would.
  Endpoint seen[2];
  for (int i = 0; i < 2; ++i) {
    clients[i]->Send({front, host.Port()}, "who am I");
    const auto got = host.Receive();
    ASSERT_TRUE(got);
    seen[i] = got->first;
  }
  clients[0]->Send(seen[1], "first");  // opens Anna's NAT, dropped at Ben's
  ASSERT_TRUE(Eventually([&] { return nat.Dropped() == 1 && nat.Handled() == nat.Received(); }, kLimit));
  EXPECT_FALSE(clients[1]->Receive(0));
  clients[1]->Send(seen[0], "second");
  const auto atAnna = clients[0]->Receive();
  ASSERT_TRUE(atAnna);
  EXPECT_EQ(*atAnna, std::make_pair(seen[1], std::string("second")));
  clients[0]->Send(seen[1], "third");
  const auto atBen = clients[1]->Receive();
  ASSERT_TRUE(atBen);
  EXPECT_EQ(*atBen, std::make_pair(seen[0], std::string("third")));
}

// A clock that can hold the thread that reads it: while held, a reading
// waits until the test lets it go. The time itself is a fake clock's.
class CHoldingClock final : public Zorv::Platform::IClock {
 public:
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Whether a thread waits in a reading now.
  bool Holding() const {
    std::lock_guard lock(mutex_);
    return holding_ > 0;
  }

  uint64_t TickCount64() override {
    std::unique_lock lock(mutex_);
    ++holding_;
    changed_.wait(lock, [&] { return !held_; });
    --holding_;
    return time_.TickCount64();
  }
  uint32_t TickCount() override { return static_cast<uint32_t>(TickCount64()); }
  uint32_t MultimediaTime() override { return time_.MultimediaTime(); }
  int64_t PerformanceCounter() override { return time_.PerformanceCounter(); }
  int64_t PerformanceFrequency() override { return time_.PerformanceFrequency(); }
  Zorv::Platform::SSystemTime LocalTime() override { return time_.LocalTime(); }
  Zorv::Platform::SSystemTime UtcTime() override { return time_.UtcTime(); }
  int64_t UnixTime() override { return time_.UnixTime(); }
  bool GetTimerCaps(Zorv::Platform::STimerCaps& caps) override { return time_.GetTimerCaps(caps); }
  bool BeginTimerPeriod(uint32_t periodMs) override { return time_.BeginTimerPeriod(periodMs); }
  void EndTimerPeriod(uint32_t periodMs) override { time_.EndTimerPeriod(periodMs); }
  bool WaitEvent(Zorv::Platform::CEvent& event, uint32_t timeoutMs) override {
    return time_.WaitEvent(event, timeoutMs);
  }
  void Sleep(uint32_t ms) override { time_.Sleep(ms); }

 private:
  Zorv::Platform::CFakeClock time_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int holding_ = 0;
};

// Datagrams a client sends to different hosts are translated in the order
// it sent them, also when they wait together while the emulator is busy:
// with a mapping per destination, the first one sent gets the first
// mapping. (The emulator listens on a socket per host port; taking the
// waiting datagrams socket by socket would translate the second one first,
// and a detection that compares its probes' mappings would misread its NAT.)
TEST(NatEmulator, TranslatesDatagramsInTheOrderTheyWereSent) {
  CHoldingClock clock;
  CNetwork network(Model(ENatKind::Symmetric), &clock);
  ASSERT_TRUE(network.Start());
  // The emulator is held while it translates a first datagram; meanwhile
  // the client sends to host one's second port, then to its first (the
  // fronts' sockets in the other order).
  clock.Hold();
  network.client->Send({network.frontTwo, network.hostTwo->Port()}, "hold");
  ASSERT_TRUE(Eventually([&] { return clock.Holding(); }, kLimit));
  network.client->Send({network.frontOne, network.hostOne[1]->Port()}, "first");
  network.client->Send({network.frontOne, network.hostOne[0]->Port()}, "second");
  clock.Release();
  const auto held = network.hostTwo->Receive(), first = network.hostOne[1]->Receive(),
             second = network.hostOne[0]->Receive();
  ASSERT_TRUE(held && first && second);
  EXPECT_EQ(first->second, "first");
  EXPECT_EQ(second->second, "second");
  auto text = [](const Endpoint& endpoint) { return endpoint.first + ":" + std::to_string(endpoint.second); };
  const std::vector<std::string> expected = {text(held->first), text(first->first), text(second->first)};
  EXPECT_EQ(network.nat.Mappings(0), expected);
}

}  // namespace
