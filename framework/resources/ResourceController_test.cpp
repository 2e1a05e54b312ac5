// The resource controller behind a configured server link, its peers
// stand-ins on configured links to it over loopback; timers on a fake clock.
#include "framework/resources/ResourceController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/resources/ResourcePeerTestSupport.h"
#include "framework/status/FcrMessageConnection.h"
#include "net/ConfigurationConnectionTestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::ResourceController {
namespace {

using Resources::CResourceControllerMessage;
using Testing::CResourcePeerStandIn;
using Testing::SReceived;

// SetUp appends a key name to each of these paths: one server entry for the controller and one
// link entry per peer, all with the same address and port, so that every link ends at the
// controller's server.
constexpr const char* kServers = "Connections\\tcp\\Server";
constexpr const char* kLinks = "Connections\\tcp\\links";
constexpr int kPeerCount = 4;

// What the local agent would receive.
class CRecordingStatusInterface final : public Fcr::IStatusMessageInterface {
 public:
  struct SReport {
    uint32_t number;
    int32_t type;
    std::string concerning;
    int32_t valueA;
    std::string keyText;
  };
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string& concerning, int32_t valueA,
                           int32_t, uint8_t, uint8_t, int64_t) override {
    // This takes the lock itself, so that a test holding the lock can read `reports` while no
    // report is being added.
    CFrameworkLock lock;
    reports.push_back({message.GetNumber(), message.GetType(), concerning, valueA, message.GetKeyText()});
    return true;
  }
  void Stop() override {}
  std::vector<SReport> reports;  // guarded by the framework lock
};

// A set's owner: answers every request with `result`, records the calls.
class COwner final : public IRequestCallback {
 public:
  struct SRelease {
    uint32_t requestId;
    uint8_t cancelled;
  };
  uint32_t OnRequest(CRequest& request, uint32_t, uint32_t& context, const CResourceControllerMessage&,
                     SPayload& answer) override {
    requests.push_back(request.requestId);
    // The context is derived from the request id so that a test can tell whose context comes back:
    // request 1 gets 501, and OnRelease must later be handed that same 501.
    context = 500 + request.requestId;
    if (!answerBytes.empty()) {
      answer.present = true;
      answer.bytes = answerBytes;
    }
    return result;
  }
  void OnRelease(CRequest& request, uint32_t context, CResourceSet*, const SPayload&, uint8_t cancelled) override {
    releases.push_back({request.requestId, cancelled});
    contexts.push_back(context);
  }
  void OnData(CRequest& request, uint32_t, CResourceSet*, const SPayload& payload) override {
    // Text and request id are joined into one string, so a single comparison checks both: the
    // bytes "hi" for request 1 become "hi@1".
    data.push_back(std::string(payload.bytes.begin(), payload.bytes.end()) + "@" + std::to_string(request.requestId));
  }
  void OnAnswer(CRequest& request, uint32_t, uint32_t, CResourceSet*, uint32_t, uint32_t answerResult,
                const std::string&, const SPayload&) override {
    answers.push_back({request.requestId, answerResult});
  }

  // Guarded by the framework lock.
  uint32_t result = kGranted;
  std::vector<uint8_t> answerBytes;
  std::vector<uint32_t> requests;
  std::vector<SRelease> releases;
  std::vector<uint32_t> contexts;
  std::vector<std::string> data;
  std::vector<std::pair<uint32_t, uint32_t>> answers;
};

class ResourceControllerTest : public Connections::Testing::ConfigurationConnectionTest {
 protected:
  void SetUp() override {
    ConfigurationConnectionTest::SetUp();
    // Both ends frame each message with its length: the controller speaks
    // first, before a server could tell the framing from the peer's bytes.
    port_ = TestPeers::FreeTcpPort(address_);
    const std::string port = std::to_string(port_);
    WriteDefinition(std::string(kServers) + "\\rc",
                    {{"Name", "ResourceController"}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    // Configured names count from 1 while the tests index peers from 0, so Peer(0) belongs to
    // "Peer1". Connect adds the 1; tests that close a link by its name must do so themselves.
    for (int i = 1; i <= kPeerCount; ++i) {
      WriteDefinition(
          std::string(kLinks) + "\\peer" + std::to_string(i),
          {{"Name", "Peer" + std::to_string(i)}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    }
    // The controller is constructed with this definition's key and finds its server by the name
    // stored here, which must therefore equal the "Name" of the server entry above.
    WriteDefinition("resourcecontroller", {{"name", "ResourceController"}});
    statusConnection_.SetInterface(&agent_);
    Fcr::CFcrMessageConnection::SIdentity identity;
    identity.processNumber = 174;
    identity.connectLocalAgent = true;
    statusConnection_.Init(identity);
    ASSERT_TRUE(service_.Start());
    for (int i = 0; i < kPeerCount; ++i) peers_.push_back(std::make_unique<CResourcePeerStandIn>(service_));
    ASSERT_TRUE(controller_.Start());
  }
  void TearDown() override {
    // The controller goes first, while the service, timers and clock it was given still exist. A
    // test may already have stopped it, so Stop has to stand a second call.
    controller_.Stop();
    ConfigurationConnectionTest::TearDown();
  }

  // The plain `auto` return type makes the result a copy taken while the lock is held, so the
  // caller can use it after the lock is released. Returning a reference to guarded data would
  // defeat this.
  template <typename F>
  static auto Locked(F f) {
    CFrameworkLock lock;
    return f();
  }
  CResourcePeerStandIn& Peer(int index) { return *peers_[static_cast<size_t>(index)]; }
  // The peer's link is up at both ends and the controller's hello arrived.
  void Connect(int index) {
    // The wait below compares with the count from before the link opened, so it works with any
    // number of peers already connected. Peers must therefore be connected one after another, with
    // none leaving meanwhile.
    const size_t before = controller_.Peers().size();
    ASSERT_TRUE(service_.Open("Peer" + std::to_string(index + 1), &Peer(index)));
    ASSERT_TRUE(Peer(index).WaitForCount(CResourceControllerMessage::mtHello, 1));
    ASSERT_TRUE(
        Platform::Eventually([&] { return controller_.Peers().size() == before + 1; }, std::chrono::seconds(30)));
  }
  // Connected and active: its hello is through.
  void Activate(int index) {
    Connect(index);
    ASSERT_TRUE(Peer(index).Hello());
    ASSERT_TRUE(WaitPeerState(index, CResourceController::kPeerActive));
  }
  // The controller's link of a peer (the order of the peers is the order
  // in which they connected).
  uint32_t ControllerLink(int index) { return controller_.Peers()[static_cast<size_t>(index)].link; }
  bool WaitPeerState(int index, uint32_t state) {
    return Platform::Eventually(
        [&] {
          // One copy of the list serves both the size check and the access, so a peer that leaves
          // between two polls makes the condition false instead of indexing past the end.
          const auto peers = controller_.Peers();
          return peers.size() > static_cast<size_t>(index) && peers[static_cast<size_t>(index)].state == state;
        },
        std::chrono::seconds(30));
  }
  CAllocation AllocationOf(int index, uint32_t set) {
    CAllocation allocation;
    // EXPECT is used because gtest's ASSERT macros cannot return from a function with a result.
    // When the lookup fails, the test is marked failed and goes on with a default allocation.
    EXPECT_TRUE(controller_.GetAllocation(ControllerLink(index), set, allocation));
    return allocation;
  }
  CResourceSet SetOf(uint32_t handle) {
    CResourceSet set;
    EXPECT_TRUE(controller_.GetSet(handle, set));
    return set;
  }
  // Everything but mode, total and limit is fixed here, and the tests compare messages with these
  // constants: kind 7, name "lines", flags 3, and item "a" with 5 and 9. A change here has to be
  // carried into those checks.
  uint32_t Register(uint32_t offerMode, uint32_t total, uint32_t limit = 0) {
    SResourceSetDefinition definition;
    definition.kind = 7;
    definition.offerMode = offerMode;
    definition.name = "lines";
    definition.items = {{"a", 5, 9, 0}, {"b", 5, 0, 0}};
    definition.total = total;
    definition.limit = limit;
    definition.offerFlags = 3;
    // The controller keeps calling this owner for the set's requests, so the owner must outlive
    // the registration. As a fixture member declared before the controller, it does.
    definition.owner = &owner_;
    definition.ownerContext = 42;
    return controller_.RegisterResourceSet(definition);
  }
  // The answers a peer received, newest last.
  std::vector<SReceived> Answers(int index) { return Peer(index).OfType(CResourceControllerMessage::mtAnswer); }
  bool WaitAnswers(int index, size_t count) {
    return Peer(index).WaitForCount(CResourceControllerMessage::mtAnswer, count);
  }

  uint16_t port_ = 0;
  CRecordingStatusInterface agent_;
  Fcr::CFcrMessageConnection statusConnection_;
  COwner owner_;
  std::vector<std::unique_ptr<CResourcePeerStandIn>> peers_;
  // Declared last, so it is destroyed first, while the owner and the status connection it points
  // to still exist. Moving it above them would reverse that.
  CResourceController controller_{
      {&service_, &engine_, &timersV2_, &clock_, &statusConnection_, "resourcecontroller", "app", "1", "host1"}};
};

TEST_F(ResourceControllerTest, HelloOffersTheSetsAndGoodbyeOffersThemAgain) {
  // In mode 0 the total of 5 is not divided among the peers; the limit of 4 is. One active peer
  // may have 4, two may have 4 / 2 = 2 each, and after a goodbye the remaining one has 4 again.
  const uint32_t set = Register(0, 5, 4);
  Connect(0);
  const SReceived hello = Peer(0).OfType(CResourceControllerMessage::mtHello)[0];
  EXPECT_TRUE(hello.message.hasProtocolId);
  EXPECT_EQ(hello.message.peerKind, 1u);
  EXPECT_EQ(hello.message.applicationName, "app");
  EXPECT_EQ(hello.message.identityInstance, "1");
  EXPECT_EQ(hello.message.computerName, "host1");
  EXPECT_EQ(hello.message.instance, "1");

  ASSERT_TRUE(Peer(0).Hello());
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtOffer, 1));
  const CResourceControllerMessage offer = Peer(0).OfType(CResourceControllerMessage::mtOffer)[0].message;
  EXPECT_EQ(offer.resourceKind, 7u);
  EXPECT_EQ(offer.offerMode, 0u);
  EXPECT_EQ(offer.resourceName, "lines");
  EXPECT_EQ(offer.perPeerLimit, 4u) << "one active peer: the whole limit";
  EXPECT_EQ(offer.total, 5u);
  // Messages carry the id derived from the handle, whereas GetSet and GetAllocation take the
  // handle itself. The two must not be mixed up.
  EXPECT_EQ(offer.resourceId, CResourceController::ResourceIdOf(set));
  EXPECT_EQ(offer.quantity, 1u);
  EXPECT_EQ(offer.offerFlags, 3u);
  ASSERT_EQ(offer.items.size(), 2u);
  EXPECT_EQ(offer.items[0].name, "a");
  EXPECT_EQ(offer.items[0].count, 5u);
  EXPECT_EQ(offer.items[0].second, 0u) << "offers carry the counts only";

  // A second peer's hello: the whole set to it alone, the limit halved.
  Activate(1);
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtOffer, 1));
  EXPECT_EQ(Peer(1).OfType(CResourceControllerMessage::mtOffer)[0].message.perPeerLimit, 2u);

  // The first says goodbye: offered again to those still active.
  ASSERT_TRUE(Peer(0).Goodbye());
  // A goodbye takes the peer from active back to connected. Its link stays up, which is why a
  // second Hello below needs no new Connect.
  ASSERT_TRUE(WaitPeerState(0, CResourceController::kPeerConnected));
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtOffer, 2));
  EXPECT_EQ(Peer(1).OfType(CResourceControllerMessage::mtOffer)[1].message.perPeerLimit, 4u);
  // Still the one offer from its own hello: neither the second peer's hello nor its own goodbye
  // brought this peer another. In mode 1, by contrast, every later hello causes a new offer to all
  // active peers.
  EXPECT_EQ(Peer(0).Count(CResourceControllerMessage::mtOffer), 1u);

  // A new hello after the goodbye: fresh allocations, a new offer.
  ASSERT_TRUE(Peer(0).Hello());
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtOffer, 2));
  EXPECT_EQ(Peer(0).OfType(CResourceControllerMessage::mtOffer)[1].message.perPeerLimit, 2u);
}

class ResourceSharesTest : public ResourceControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ResourceSharesTest, TheTotalIsSharedInPeerOrder) {
  const int count = GetParam();
  // These shares are the steps between the rounded-down values of 10 * k / count. For three peers
  // the values 3, 6, 10 give 3, 3, 4; for four, 2, 5, 7, 10 give 2, 3, 2, 3. They add up to 10
  // either way.
  const std::vector<uint32_t> expected =
      count == 3 ? std::vector<uint32_t>{3, 3, 4} : std::vector<uint32_t>{2, 3, 2, 3};
  const uint32_t set = Register(1, 10);
  for (int i = 0; i < count; ++i) Activate(i);
  for (int i = 0; i < count; ++i) {
    // Each later hello shares the set out again to every active peer.
    ASSERT_TRUE(Peer(i).WaitForCount(CResourceControllerMessage::mtOffer, static_cast<size_t>(count - i))) << i;
    // With three peers the first receives three offers, the second two and the last one. Waiting
    // for that number makes the newest offer the final one; an earlier offer to the first peer
    // would still show 10 or 5.
    const SReceived last = Peer(i).OfType(CResourceControllerMessage::mtOffer).back();
    EXPECT_EQ(last.message.quantity, expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(last.message.offerMode, 1u);
    EXPECT_EQ(last.message.perPeerLimit, 0u);
    const CAllocation allocation = AllocationOf(i, set);
    // Quota is the computed share and given is what the peer was really offered. They are equal
    // here because no units are in use; the test of a release above the given count shows them
    // apart.
    EXPECT_EQ(allocation.quota, expected[static_cast<size_t>(i)]);
    EXPECT_EQ(allocation.given, expected[static_cast<size_t>(i)]);
  }
}

// The parameter is the number of active peers. A new value needs its own expected shares in the
// test, which treats anything but 3 as four peers, and must not exceed kPeerCount.
INSTANTIATE_TEST_SUITE_P(ThreeAndFourPeers, ResourceSharesTest, ::testing::Values(3, 4));

TEST_F(ResourceControllerTest, RequestsAreGrantedKeptPendingOrRefusedAndCounted) {
  const uint32_t set = Register(1, 10);
  const uint64_t id = CResourceController::ResourceIdOf(set);
  Activate(0);
  // The three counts are running totals after the row, not the change it makes, so the rows depend
  // on their order and cannot be moved or removed alone.
  struct SCase {
    const char* what;
    uint32_t ownerResult;
    const char* item;
    bool answered;
    uint32_t answerResult;
    uint32_t used, setInUse, itemAInUse;
  };
  // A pending request occupies a unit just like a granted one, so the count goes from 1 to 2,
  // while a refused one leaves it at 2. An unknown or empty item still uses a unit of the set, 3
  // and then 4, but item "a" stays at 2.
  const SCase cases[] = {
      {"granted", IRequestCallback::kGranted, "a", true, 0, 1, 1, 1},
      {"pending", IRequestCallback::kPending, "a", false, 0, 2, 2, 2},
      {"refused", IRequestCallback::kRefused, "a", true, 1, 2, 2, 2},
      {"granted, no such item", IRequestCallback::kGranted, "zz", true, 0, 3, 3, 2},
      {"granted, no item", IRequestCallback::kGranted, "", true, 0, 4, 4, 2},
  };
  uint32_t requestId = 0;
  std::vector<uint32_t> answered;
  for (const SCase& row : cases) {
    // The result is set before the request is sent, and under the lock, because the owner's
    // callback reads it when the request arrives.
    Locked([&] { owner_.result = row.ownerResult; });
    ++requestId;
    // Client request ids are offset by 900, so request 1 has 901. A mix-up of the two ids would
    // then show in the answer, which must return both.
    ASSERT_TRUE(Peer(0).Request(id, 900 + requestId, requestId, row.item, 0)) << row.what;
    if (row.answered) {
      answered.push_back(requestId);
      ASSERT_TRUE(WaitAnswers(0, answered.size())) << row.what;
      const CResourceControllerMessage answer = Answers(0).back().message;
      EXPECT_EQ(answer.requestId, requestId) << row.what << ": an answer for the request before";
      EXPECT_EQ(answer.result, row.answerResult) << row.what;
      EXPECT_EQ(answer.direction, 1u) << row.what;
      EXPECT_EQ(answer.resourceId, id) << row.what;
      EXPECT_EQ(answer.clientRequestId, 900 + requestId) << row.what;
    } else {
      // A pending request brings no answer to wait for, so the sign of its arrival is the owner's
      // record. That record grows by one with every row, refused ones included, and so equals the
      // request id.
      ASSERT_TRUE(Platform::Eventually([&] { return Locked([&] { return owner_.requests.size(); }) == requestId; },
                                       std::chrono::seconds(30)));
    }
    const CResourceSet now = SetOf(set);
    EXPECT_EQ(AllocationOf(0, set).used, row.used) << row.what;
    EXPECT_EQ(now.inUse, row.setInUse) << row.what;
    EXPECT_EQ(now.items[0].inUse, row.itemAInUse) << row.what;
  }
  EXPECT_EQ(controller_.OpenRequestCount(), 4u) << "the refused one is gone";

  // An unknown set: refused at once from the message, the direction turned.
  ASSERT_TRUE(Peer(0).Request(id + 1000, 950, 50, "a", 2));
  // Four of the five rows were answered, so the refusal is the fifth answer and the later answer
  // to the pending request the sixth.
  ASSERT_TRUE(WaitAnswers(0, answered.size() + 1));
  const CResourceControllerMessage refusal = Answers(0).back().message;
  EXPECT_EQ(refusal.requestId, 50u);
  EXPECT_EQ(refusal.result, 1u);
  EXPECT_EQ(refusal.direction, 0u);
  EXPECT_FALSE(refusal.hasResourceId);
  EXPECT_EQ(controller_.OpenRequestCount(), 4u);
  EXPECT_EQ(Locked([&] { return owner_.requests.size(); }), 5u) << "the owner never heard of it";

  // The pending one answered later; the first released by the peer.
  ASSERT_TRUE(controller_.AnswerPending(ControllerLink(0), 902, 2, true));
  ASSERT_TRUE(WaitAnswers(0, answered.size() + 2));
  EXPECT_EQ(Answers(0).back().message.requestId, 2u);
  ASSERT_TRUE(Peer(0).Release(901, 1));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.OpenRequestCount() == 3; }, std::chrono::seconds(30)));
  {
    CFrameworkLock lock;
    ASSERT_EQ(owner_.releases.size(), 1u);
    EXPECT_EQ(owner_.releases[0].requestId, 1u);
    EXPECT_EQ(owner_.releases[0].cancelled, 0u);
    EXPECT_EQ(owner_.contexts[0], 501u) << "the context the owner set";
  }
  // One less than the last row on both counts: the set goes from 4 to 3 and item "a" from 2 to 1,
  // because the released request had named that item.
  EXPECT_EQ(SetOf(set).inUse, 3u);
  EXPECT_EQ(SetOf(set).items[0].inUse, 1u);

  // The peer's link goes: its requests are cancelled, every count back.
  ASSERT_TRUE(service_.Close("Peer1", true, true, true));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.Peers().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(controller_.OpenRequestCount(), 0u);
  EXPECT_EQ(SetOf(set).inUse, 0u);
  EXPECT_EQ(SetOf(set).items[0].inUse, 0u);
  // Taken only after the last wait. The callbacks that record into the owner need this lock, so
  // waiting for them while holding it would block them.
  CFrameworkLock lock;
  ASSERT_EQ(owner_.releases.size(), 4u);
  // Entry 0 is the peer's own release from above. The three requests still open when the link
  // closed follow it, each marked as cancelled.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(owner_.releases[i].cancelled, 1u);
}

TEST_F(ResourceControllerTest, AReleaseAboveTheGivenCountGrantsOneMoreToTheSmallestShare) {
  // The total of 2 is chosen so that the first peer can use up the whole set while it is alone,
  // leaving no free unit when the second one joins.
  const uint32_t set = Register(1, 2);
  const uint64_t id = CResourceController::ResourceIdOf(set);
  Activate(0);
  ASSERT_TRUE(Peer(0).Request(id, 1, 1));
  ASSERT_TRUE(Peer(0).Request(id, 2, 2));
  ASSERT_TRUE(WaitAnswers(0, 2));

  // A second peer: the first holds both units, more than its new share; it
  // keeps them and the second's share is cut to nothing.
  Activate(1);
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtOffer, 1));
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtOffer, 2));
  EXPECT_EQ(Peer(0).OfType(CResourceControllerMessage::mtOffer).back().message.quantity, 1u);
  EXPECT_EQ(Peer(1).OfType(CResourceControllerMessage::mtOffer).back().message.quantity, 0u);
  // The new quota is 2 / 2 = 1, but the first peer still uses 2. Units in use are not taken back,
  // so used may exceed given until the peer releases some, and meanwhile nothing is left to give
  // the second.
  CAllocation first = AllocationOf(0, set);
  EXPECT_EQ(first.quota, 1u);
  EXPECT_EQ(first.given, 1u);
  EXPECT_EQ(first.used, 2u);

  // The first peer drops from 2 used to 1, which equals what it was given. The freed unit goes to
  // the second peer, whose given count rises from 0 to 1 and is announced by a share update
  // instead of a new offer.
  ASSERT_TRUE(Peer(0).Release(1, 1));
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtShareUpdate, 1));
  const CResourceControllerMessage update = Peer(1).OfType(CResourceControllerMessage::mtShareUpdate)[0].message;
  EXPECT_EQ(update.quantity, 1u);
  EXPECT_EQ(update.total, 2u);
  EXPECT_EQ(update.resourceId, id);
  EXPECT_EQ(update.resourceKind, 7u);
  EXPECT_EQ(AllocationOf(1, set).given, 1u);
  first = AllocationOf(0, set);
  EXPECT_EQ(first.used, 1u);
  EXPECT_EQ(Peer(0).Count(CResourceControllerMessage::mtShareUpdate), 0u);
}

TEST_F(ResourceControllerTest, ALostPeerIsReportedAndItsShareGoesToTheOthers) {
  Register(1, 10);
  Activate(0);
  Activate(1);
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtOffer, 1));
  // Read before the link closes, because the peer's entry, and the address with it, disappears
  // from the list afterwards.
  const std::string address = controller_.Peers()[0].address;
  ASSERT_TRUE(service_.Close("Peer1", true, true, true));
  // The second peer's first offer held half of the total, 5. Its second offer follows the loss of
  // the other peer and holds all 10.
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtOffer, 2));
  EXPECT_EQ(Peer(1).OfType(CResourceControllerMessage::mtOffer).back().message.quantity, 10u);
  CFrameworkLock lock;
  ASSERT_EQ(agent_.reports.size(), 1u);
  EXPECT_EQ(agent_.reports[0].number, CResourceController::kStatusPeerLost);
  EXPECT_EQ(agent_.reports[0].type, Fcr::CStatusMessage::kUnattended);
  EXPECT_EQ(agent_.reports[0].concerning, address);
  EXPECT_EQ(agent_.reports[0].valueA, 30);
  EXPECT_EQ(agent_.reports[0].keyText, address + "-");
}

TEST_F(ResourceControllerTest, EveryMinuteEachPeerGetsTheStatusOfEverySet) {
  const uint32_t set = Register(1, 10);
  Activate(0);
  Connect(1);  // connected, never active: it gets the status all the same
  ASSERT_TRUE(Peer(0).Request(CResourceController::ResourceIdOf(set), 1, 1, "a"));
  ASSERT_TRUE(WaitAnswers(0, 1));
  const int64_t start = clock_.UnixTime();
  // The clock is fake, so the status timer fires only when the test moves the time on, here in
  // steps of one status interval until the peer that never became active has its status.
  ASSERT_TRUE(AdvanceUntil(CResourceController::kStatusIntervalMs,
                           [&] { return Peer(1).Count(CResourceControllerMessage::mtStatus) >= 1; }));
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtStatus, 1));
  const CResourceControllerMessage status = Peer(0).OfType(CResourceControllerMessage::mtStatus)[0].message;
  EXPECT_EQ(status.total, 10u);
  EXPECT_EQ(status.resourceKind, 7u);
  EXPECT_EQ(status.resourceName, "lines");
  EXPECT_EQ(status.resourceId, CResourceController::ResourceIdOf(set));
  EXPECT_EQ(status.inUse, 1u);
  ASSERT_EQ(status.items.size(), 2u);
  EXPECT_EQ(status.items[0].name, "a");
  EXPECT_EQ(status.items[0].count, 5u);
  // The second value registered for the item appears in the status, although offers send it as 0.
  EXPECT_EQ(status.items[0].second, 9u);
  EXPECT_EQ(status.items[0].third, 1u) << "the item's units in use";
  // Sent at the minute's tick (the time may have gone on a little since).
  EXPECT_GE(status.timestamp, static_cast<uint32_t>(start + 60));
  EXPECT_LE(status.timestamp, static_cast<uint32_t>(clock_.UnixTime()));
}

TEST_F(ResourceControllerTest, ACancelEndsOnlyTheSendersRequests) {
  const uint32_t set = Register(1, 10);
  const uint64_t id = CResourceController::ResourceIdOf(set);
  Activate(0);
  Activate(1);
  ASSERT_TRUE(Peer(0).Request(id, 10, 1));
  ASSERT_TRUE(Peer(0).Request(id, 11, 2));
  // The first peer uses client request id 10 as well, and both requests are granted: these ids
  // need to be distinct only within one peer.
  ASSERT_TRUE(Peer(1).Request(id, 10, 3));
  ASSERT_TRUE(WaitAnswers(0, 2));
  ASSERT_TRUE(WaitAnswers(1, 1));

  // By client request id: that one only.
  CResourceControllerMessage cancel;
  cancel.type = CResourceControllerMessage::mtCancel;
  cancel.hasType = true;
  cancel.clientRequestId = 11;
  cancel.hasClientRequestId = true;
  ASSERT_TRUE(Peer(0).Send(cancel));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.OpenRequestCount() == 2; }, std::chrono::seconds(30)));

  // By set: the sender's requests on it, not the other peer's; the set stays.
  cancel.resourceId = id;
  cancel.hasResourceId = true;
  // The flag for the client request id stays set, but with the value 0 next to a set's id the
  // cancel covers all the sender's requests on that set. Of the two requests left open, only the
  // other peer's survives.
  cancel.clientRequestId = 0;
  ASSERT_TRUE(Peer(0).Send(cancel));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.OpenRequestCount() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(SetOf(set).inUse, 1u);
  EXPECT_EQ(AllocationOf(0, set).used, 0u);
  EXPECT_EQ(AllocationOf(1, set).used, 1u);
  // Still offered and served: a request after the cancel is granted.
  ASSERT_TRUE(Peer(1).Request(id, 12, 4));
  ASSERT_TRUE(WaitAnswers(1, 2));
  EXPECT_EQ(Answers(1).back().message.result, 0u);
  EXPECT_EQ(
      Peer(0).Count(CResourceControllerMessage::mtWithdraw) + Peer(1).Count(CResourceControllerMessage::mtWithdraw),
      0u);
  CFrameworkLock lock;
  // Released in the order of the two cancels: request 2 by its client request id, then request 1
  // through the set. Requests 3 and 4 of the other peer are still open and do not appear.
  ASSERT_EQ(owner_.releases.size(), 2u);
  EXPECT_EQ(owner_.releases[0].requestId, 2u);
  EXPECT_EQ(owner_.releases[1].requestId, 1u);
  EXPECT_EQ(owner_.releases[1].cancelled, 1u);
}

TEST_F(ResourceControllerTest, AMessageOfAnUnhandledTypeClosesTheLinkAndAnUndecodableOneIsDropped) {
  Register(1, 10);
  Activate(0);
  // Bytes that are no message: dropped, the link stays.
  {
    CFrameworkLock lock;
    Connections::SConnectionError error;
    const uint8_t junk[] = {0x09, 0x00, 0x05, 0x01};
    ASSERT_TRUE(service_.Send(Peer(0).link, junk, sizeof(junk), &error));
  }
  // The goodbye travels behind the junk on the same link, and TCP keeps the order. Once it has
  // taken effect, the junk must have been handled already and the link has survived it.
  ASSERT_TRUE(Peer(0).Goodbye());
  ASSERT_TRUE(WaitPeerState(0, CResourceController::kPeerConnected));
  EXPECT_TRUE(Peer(0).IsUp());

  // A well-formed status, which only a controller sends.
  CResourceControllerMessage status;
  status.type = CResourceControllerMessage::mtStatus;
  status.hasType = true;
  status.inUse = 1;
  status.hasInUse = true;
  ASSERT_TRUE(Peer(0).Send(status));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.Peers().empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(Peer(0).WaitFor([&] { return Peer(0).closes >= 1; }));
}

TEST_F(ResourceControllerTest, StopWithdrawsTheSetsFromActivePeersAndSaysGoodbyeToAll) {
  const uint32_t first = Register(1, 10);
  const uint32_t second = Register(0, 3);
  // One active and one merely connected peer show the difference at the stop: both get a goodbye,
  // but only the active one gets withdrawals.
  Activate(0);
  Connect(1);
  ASSERT_FALSE(controller_.Start()) << "started already";
  controller_.Stop();
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtGoodbye, 1));
  ASSERT_TRUE(Peer(1).WaitForCount(CResourceControllerMessage::mtGoodbye, 1));
  // Read without a wait of their own, because the withdrawals are expected ahead of the goodbye on
  // the same link and the goodbye has already arrived. They come in the order in which the sets
  // were registered.
  const std::vector<SReceived> withdraws = Peer(0).OfType(CResourceControllerMessage::mtWithdraw);
  ASSERT_EQ(withdraws.size(), 2u);
  EXPECT_EQ(withdraws[0].message.resourceId, CResourceController::ResourceIdOf(first));
  EXPECT_EQ(withdraws[1].message.resourceId, CResourceController::ResourceIdOf(second));
  EXPECT_EQ(withdraws[1].message.resourceName, "lines");
  EXPECT_EQ(Peer(1).Count(CResourceControllerMessage::mtWithdraw), 0u);
  EXPECT_TRUE(controller_.Peers().empty());
  CResourceSet gone;
  // Stop also discards the registered sets, so the old handle no longer finds anything.
  EXPECT_FALSE(controller_.GetSet(first, gone));
  CFrameworkLock lock;
  EXPECT_TRUE(agent_.reports.empty()) << "no report of peers lost at the stop";
}

TEST_F(ResourceControllerTest, ARequestSentToAPeerIsAnsweredAndReleasedByIt) {
  Activate(0);
  // Here the roles are reversed: the controller asks a peer for resource 77 and has no set of its
  // own registered. The owner passed in receives the answer, the data and the release.
  ASSERT_TRUE(controller_.SendRequest(ControllerLink(0), 77, 7, "lines", "a", 5, &owner_, 8));
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtRequest, 1));
  const CResourceControllerMessage request = Peer(0).OfType(CResourceControllerMessage::mtRequest)[0].message;
  EXPECT_EQ(request.resourceId, 77u);
  ASSERT_EQ(request.items.size(), 1u);
  EXPECT_EQ(request.items[0].name, "a");

  // Granted under the peer's client request id.
  CResourceControllerMessage answer;
  answer.type = CResourceControllerMessage::mtAnswer;
  answer.hasType = true;
  // The request id is taken from the message received, since the controller chose it. Together
  // with the direction it tells the controller which request the answer belongs to.
  answer.requestId = request.requestId;
  answer.direction = 1;
  answer.hasRequestRef = true;
  answer.result = 0;
  answer.hasResult = true;
  answer.clientRequestId = 300;
  answer.hasClientRequestId = true;
  ASSERT_TRUE(Peer(0).Send(answer));
  ASSERT_TRUE(Platform::Eventually([&] { return Locked([&] { return owner_.answers.size(); }) == 1; },
                                   std::chrono::seconds(30)));
  // A granted request stays open until it is released, so the answer alone does not bring the
  // count to 0.
  EXPECT_EQ(controller_.OpenRequestCount(), 1u);

  // Data for it, then the peer releases it: found among the sent requests.
  CResourceControllerMessage data;
  data.type = CResourceControllerMessage::mtData;
  data.hasType = true;
  data.requestId = request.requestId;
  data.direction = 1;
  data.hasRequestRef = true;
  data.clientRequestId = 300;
  data.hasClientRequestId = true;
  const uint8_t bytes[] = {'h', 'i'};
  data.hasPayload = true;
  // The message refers to the array and does not hold the bytes, so the array has to live until
  // the message has been sent.
  data.payload = bytes;
  data.payloadLength = 2;
  ASSERT_TRUE(Peer(0).Send(data));
  data.payloadLength = 0;  // empty: ignored
  ASSERT_TRUE(Peer(0).Send(data));
  // Sent after both data messages on the same link, so once the request is gone both have been
  // handled. The single "hi" entry below then proves that the empty one never reached the owner.
  ASSERT_TRUE(Peer(0).Release(300, request.requestId, 1));
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.OpenRequestCount() == 0; }, std::chrono::seconds(30)));
  CFrameworkLock lock;
  EXPECT_EQ(owner_.data, (std::vector<std::string>{"hi@" + std::to_string(request.requestId)}));
  ASSERT_EQ(owner_.releases.size(), 1u);
  EXPECT_EQ(owner_.releases[0].cancelled, 0u);
}

TEST_F(ResourceControllerTest, TheLinkFollowsItsNameInTheConfiguration) {
  Activate(0);
  // The name removed: the link closes, its peers go.
  Configuration::PushValues("resourcecontroller",
                            {{"name", Configuration::CConfigurationValue("ResourceController")}}, true);
  ASSERT_TRUE(Platform::Eventually([&] { return controller_.Peers().empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(Peer(0).WaitFor([&] { return Peer(0).closes >= 1; }));

  // The name back: the link opens again and the peer, trying again, is greeted anew.
  Configuration::PushValues("resourcecontroller",
                            {{"name", Configuration::CConfigurationValue("ResourceController")}});
  // Trying to connect again depends on timers, and these run on the fake clock, so the test
  // advances it in steps of ten seconds until the peer's configured link is back.
  ASSERT_TRUE(AdvanceUntil(10000, [&] { return controller_.Peers().size() == 1; }));
  ASSERT_TRUE(Peer(0).WaitForCount(CResourceControllerMessage::mtHello, 2));
}

}  // namespace
}  // namespace Zorv::Ng::ResourceController
