// Remote data connections behind a configured server link, their peers
// stand-ins on configured links to it over loopback; time-outs on a fake clock.
#include "framework/resources/Rdc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "net/ConfigurationConnectionTestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Rdc {
namespace {

// SetUp writes one server definition under the first key and two peer links under the second, all
// with the same address and port.
constexpr const char* kServers = "Connections\\tcp\\Server";
constexpr const char* kLinks = "Connections\\tcp\\links";

// A message as a peer or a query's owner saw it.
struct SSeen {
  bool hasType = false;
  int32_t type = 0;
  bool hasProcessName = false;
  std::string processName;
  bool hasMessageId = false;
  uint32_t messageId = 0;
  bool hasPayload = false;
  std::string payload;
};

// Copies the message into plain values, because CRdc reuses the one it hands to OnResult. Values
// are read even from absent elements, so they mean something only together with their flag.
SSeen Seen(const CRdcNgMessage& message) {
  SSeen seen;
  seen.hasType = message.m_cMessageType.IsPresent();
  seen.type = message.m_cMessageType.eMessageType.Get();
  seen.hasProcessName = message.m_cProcessName.IsPresent();
  seen.processName = message.m_cProcessName.sProcessName.Get();
  seen.hasMessageId = message.m_cMessageId.IsPresent();
  seen.messageId = message.m_cMessageId.uiMessageId.Get();
  seen.hasPayload = message.m_cEndPointMessage.IsPresent();
  const Messaging::CBinaryFieldElement& bytes = message.m_cEndPointMessage.cEndPointMessage;
  // An absent payload may have no data pointer; the string then stays empty.
  if (bytes.GetData() != nullptr)
    seen.payload.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
  return seen;
}

// A peer on a link to the service: records what it receives, answers.
class CRdcPeer final : public Connections::IConfigurationConnection {
 public:
  explicit CRdcPeer(Connections::CConfigurationConnection& service) : service_(service) {}
  void IConfigurationConnectionConnect(uint32_t newLink, const std::string&, const std::string&, uint32_t, bool,
                                       uintptr_t*) override {
    // Kept for Answer, which takes 0 to mean that no link is up.
    link = newLink;
  }
  void IConfigurationConnectionClose(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t,
                                     bool) override {
    link = 0;
  }
  void IConfigurationConnectionData(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t, bool,
                                    const uint8_t* data, uint32_t length) override {
    CRdcNgMessage message;
    // Messages that fail to decode are not recorded, so Count covers the decoded ones, beginning
    // with the setup message.
    if (message.Decode(data, length)) received.push_back(Seen(message));
  }
  // Sends a message of the type (0: none) with the id (absent when
  // `withId` is false) and payload.
  bool Answer(int32_t type, uint32_t messageId, const std::string& payload, bool withId = true) {
    // The test thread calls this, while the link callbacks change `link` under the same lock.
    CFrameworkLock lock;
    CRdcNgMessage message;
    if (type != 0) {
      message.m_cMessageType.SetPresent(true);
      message.m_cMessageType.eMessageType.Set(static_cast<CRdcNgMessage::EMessageType>(type));
    }
    // Without an id the value is still set below, but the element is marked absent, which is what
    // CRdc checks before it looks for a query.
    message.m_cMessageId.SetPresent(withId);
    message.m_cMessageId.uiMessageId.Set(messageId);
    message.m_cEndPointMessage.SetPresent(true);
    message.m_cEndPointMessage.cEndPointMessage.Set(payload.data(), static_cast<uint32_t>(payload.size()), true);
    message.Encode();
    Connections::SConnectionError error;
    // Returns false without trying to send when the link is down.
    return link != 0 && service_.Send(link, message.GetEncodedData(), message.GetEncodedLength(), &error);
  }
  size_t Count() {
    CFrameworkLock lock;
    return received.size();
  }
  // Returns a copy made under the lock, so the test can examine it while more messages arrive. An
  // index past the end throws instead of reading beyond the vector.
  SSeen At(size_t index) {
    CFrameworkLock lock;
    return received.at(index);
  }

  uint32_t link = 0;
  std::vector<SSeen> received;

 private:
  Connections::CConfigurationConnection& service_;
};

// Serves as query owner and connection observer at once. Its callbacks take no lock because CRdc
// calls them with the framework lock held; Count and At take it for the test thread.
class COwner final : public IRdcQueryCallback, public IRdcObserver {
 public:
  struct SResult {
    uint32_t result;
    uint32_t context;
    SSeen message;
  };
  void OnResult(uint32_t result, CRdcNgMessage& message, uint32_t context) override {
    results.push_back({result, context, Seen(message)});
  }
  void OnConnected(uint32_t link, const std::string& first, const std::string&, uint32_t, bool) override {
    // Gives entries such as "up Rdc 3": the link's name, then its number.
    events.push_back("up " + first + " " + std::to_string(link));
  }
  void OnDisconnected(uintptr_t, uint32_t link, const std::string& name, const std::string&, uint32_t, bool) override {
    events.push_back("down " + name + " " + std::to_string(link));
  }
  size_t Count() {
    CFrameworkLock lock;
    return results.size();
  }
  SResult At(size_t index) {
    CFrameworkLock lock;
    return results.at(index);
  }
  // Guarded by the framework lock.
  std::vector<SResult> results;
  std::vector<std::string> events;
};

// Stands in for the local agent and keeps the parts of a report the tests compare. It returns true
// from Init and from each send, so CRdc's reports end here.
class CRecordingStatusInterface final : public Fcr::IStatusMessageInterface {
 public:
  struct SReport {
    uint32_t number;
    int32_t type;
    std::vector<int32_t> keyFields;
  };
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    CFrameworkLock lock;
    SReport report{message.GetNumber(), message.GetType(), {}};
    for (const Fcr::CStatusMessage::TField& field : message.Fields()) {
      // Keeps the ids of flagged fields, the kind CRdc adds to its time-out report.
      if (field.keyFlag) report.keyFields.push_back(field.id);
    }
    reports.push_back(report);
    return true;
  }
  void Stop() override {}
  std::vector<SReport> reports;  // guarded by the framework lock
};

class RdcTest : public Connections::Testing::ConfigurationConnectionTest {
 protected:
  // The order matters: definitions are written before the service and CRdc start, since CRdc reads
  // its link name in Start. The status connection gets its recording interface before Init.
  void SetUp() override {
    ConfigurationConnectionTest::SetUp();
    // One free port is used by the server and both peer links, which is how the peers reach the
    // service.
    const std::string port = std::to_string(TestPeers::FreeTcpPort(address_));
    WriteDefinition(std::string(kServers) + "\\rdc",
                    {{"Name", "Rdc"}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    for (int i = 1; i <= 2; ++i) {
      WriteDefinition(
          std::string(kLinks) + "\\rdcpeer" + std::to_string(i),
          {{"Name", "RdcPeer" + std::to_string(i)}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    }
    // Matches the Name of the server definition above, so CRdc opens that link. No load-balance
    // value is written, which leaves the default of 1, taking connections in turn.
    WriteDefinition("Rdc", {{"name", "Rdc"}});
    statusConnection_.SetInterface(&agent_);
    Fcr::CFcrMessageConnection::SIdentity identity;
    identity.processNumber = 174;
    identity.connectLocalAgent = true;
    statusConnection_.Init(identity);
    ASSERT_TRUE(service_.Start());
    // Added before Start because CRdc does not report earlier connections to a new observer.
    rdc_.AddObserver(&owner_);
    ASSERT_TRUE(rdc_.Start());
  }
  void TearDown() override {
    // Stop cancels timers through the base class's timers_, so it runs before the base class tears
    // down.
    rdc_.Stop();
    ConfigurationConnectionTest::TearDown();
  }

  // The peer's link is up and the service's setup message arrived.
  void Connect(CRdcPeer& peer, int index) {
    // Measured first so that the helper works for the second peer as well: the list must grow from
    // 1 to 2 there. A failed ASSERT in here leaves this helper, not the calling test.
    const size_t before = rdc_.GetConnections().size();
    ASSERT_TRUE(service_.Open("RdcPeer" + std::to_string(index), &peer));
    // Expects a peer that has received nothing before; its first message is the setup.
    ASSERT_TRUE(Platform::Eventually([&] { return peer.Count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(
        Platform::Eventually([&] { return rdc_.GetConnections().size() == before + 1; }, std::chrono::seconds(30)));
  }
  bool WaitResults(size_t count) {
    // Waits for at least the count, so a test that must rule out extra results compares the exact
    // count itself.
    return Platform::Eventually([&] { return owner_.Count() >= count; }, std::chrono::seconds(30));
  }
  bool WaitReceived(CRdcPeer& peer, size_t count) {
    return Platform::Eventually([&] { return peer.Count() >= count; }, std::chrono::seconds(30));
  }

  CRecordingStatusInterface agent_;
  Fcr::CFcrMessageConnection statusConnection_;
  COwner owner_;
  CRdcPeer peer1_{service_}, peer2_{service_};
  // Declared last and so destroyed first: its destructor still uses the timers, and it holds
  // pointers and references to the members above. The process name "app" is what the setup message
  // must carry.
  CRdc rdc_{{&service_, &timers_, &clock_, &statusConnection_, "Rdc", "app"}};
};

TEST_F(RdcTest, AConnectionIsAnnouncedWithOneSetupMessage) {
  Connect(peer1_, 1);
  const SSeen setup = peer1_.At(0);
  EXPECT_TRUE(setup.hasType);
  EXPECT_EQ(setup.type, CRdcNgMessage::mtSetup);
  EXPECT_TRUE(setup.hasProcessName);
  EXPECT_EQ(setup.processName, "app");
  EXPECT_FALSE(setup.hasMessageId);
  EXPECT_FALSE(setup.hasPayload);
  // The next message the peer sees is the query: nothing came in between.
  ASSERT_TRUE(rdc_.SendQuery({'q'}, 5, 5000, &owner_, 1));
  ASSERT_TRUE(WaitReceived(peer1_, 2));
  EXPECT_EQ(peer1_.At(1).type, CRdcNgMessage::mtQuery);

  const std::vector<CRdc::SConnection> connections = rdc_.GetConnections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].text, "Rdc");
  // The events vector is written by callbacks under this lock, so it is read under it too.
  CFrameworkLock lock;
  ASSERT_EQ(owner_.events.size(), 1u);
  EXPECT_EQ(owner_.events[0], "up Rdc " + std::to_string(connections[0].link));
}

TEST_F(RdcTest, AnswersAreMatchedToTheirQueriesByMessageId) {
  Connect(peer1_, 1);
  // Whatever its type, a message with an open id answers that query.
  const int32_t types[] = {CRdcNgMessage::mtResponse, CRdcNgMessage::mtSetup, CRdcNgMessage::mtClose, 0};
  size_t index = 0;
  for (const int32_t type : types) {
    // The ids run from 100 to 103, one for each type tried; the final 0 sends an answer with no
    // MessageType element.
    const uint32_t id = 100 + static_cast<uint32_t>(index);
    ASSERT_TRUE(rdc_.SendQuery({'q', static_cast<uint8_t>('0' + index)}, id, 5000, &owner_, 7));
    // The setup message was the peer's first, so query 0 is its second message, found at position
    // 1.
    ASSERT_TRUE(WaitReceived(peer1_, index + 2));
    const SSeen query = peer1_.At(index + 1);
    EXPECT_EQ(query.type, CRdcNgMessage::mtQuery);
    EXPECT_EQ(query.messageId, id);
    EXPECT_EQ(query.payload, std::string("q") + static_cast<char>('0' + index));
    // An answer for an id nobody asked for, and one without an id: dropped.
    ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 999, "stray"));
    // Carries the open id's value but marks it absent. If it were matched, the payload check below
    // would find "no id" instead of "a0".
    ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, id, "no id", false));
    ASSERT_TRUE(peer1_.Answer(type, id, "a" + std::to_string(index)));
    // The two dropped messages went out earlier on the same link, so they have been handled by the
    // time this result is there.
    ASSERT_TRUE(WaitResults(index + 1)) << type;
    const COwner::SResult result = owner_.At(index);
    EXPECT_EQ(result.result, IRdcQueryCallback::kAnswered) << type;
    EXPECT_EQ(result.context, 7u);
    EXPECT_EQ(result.message.messageId, id);
    EXPECT_EQ(result.message.payload, "a" + std::to_string(index)) << type;
    ++index;
  }
  EXPECT_EQ(owner_.Count(), 4u);
  EXPECT_EQ(rdc_.QueryCount(), 0u);
  // The strays are not counted, since CRdc returns before counting when no query matches.
  EXPECT_EQ(rdc_.GetConnections()[0].answers.count, 4u);
}

TEST_F(RdcTest, AQueryTimesOutOnceIsReportedAndItsLateAnswerIsIgnored) {
  Connect(peer1_, 1);
  ASSERT_TRUE(rdc_.SendQuery({'q'}, 20, 5000, &owner_, 3));
  ASSERT_TRUE(WaitReceived(peer1_, 2));
  ASSERT_TRUE(AdvanceUntil(5000, [&] { return owner_.Count() == 1; }));
  const COwner::SResult result = owner_.At(0);
  EXPECT_EQ(result.result, IRdcQueryCallback::kTimedOut);
  EXPECT_EQ(result.context, 3u);
  // The owner gets a message with the query's id and neither type nor payload, although the shared
  // message last held the query itself.
  EXPECT_TRUE(result.message.hasMessageId);
  EXPECT_EQ(result.message.messageId, 20u);
  EXPECT_FALSE(result.message.hasType);
  EXPECT_FALSE(result.message.hasPayload);
  EXPECT_EQ(rdc_.GetConnections()[0].timeOuts.count, 1u);
  {
    CFrameworkLock lock;
    ASSERT_EQ(agent_.reports.size(), 1u);
    EXPECT_EQ(agent_.reports[0].number, CRdc::kStatusQueryTimedOut);
    EXPECT_EQ(agent_.reports[0].type, Fcr::CStatusMessage::kUnattended);
    // The list is in ascending id order, whereas CRdc adds 1064 first.
    EXPECT_EQ(agent_.reports[0].keyFields, (std::vector<int32_t>{1003, 1046, 1064}));
  }

  // The late answer, then one for a new query as the barrier.
  ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 20, "late"));
  // The query is in the table once SendQuery returns, so the peer can answer 21 without waiting to
  // receive it.
  ASSERT_TRUE(rdc_.SendQuery({'q'}, 21, 5000, &owner_, 4));
  ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 21, "b"));
  ASSERT_TRUE(WaitResults(2));
  // Answer 20 travelled ahead of 21 on the same link, so a result for it would have come first.
  // The count of 2 is the one time-out plus this answer.
  EXPECT_EQ(owner_.At(1).message.messageId, 21u);
  EXPECT_EQ(owner_.Count(), 2u);
}

TEST_F(RdcTest, AQueryWhoseConnectionWentStillTimesOutWithoutTheConnectionsFields) {
  Connect(peer1_, 1);
  ASSERT_TRUE(rdc_.SendQuery({'q'}, 30, 5000, &owner_, 1));
  ASSERT_TRUE(service_.Close("RdcPeer1", true, true, true));
  // The time-out must find the list already empty; otherwise index 0 would still name a connection
  // and its fields would be added.
  ASSERT_TRUE(Platform::Eventually([&] { return rdc_.GetConnections().empty(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(AdvanceUntil(5000, [&] { return owner_.Count() == 1; }));
  CFrameworkLock lock;
  ASSERT_EQ(agent_.reports.size(), 1u);
  EXPECT_EQ(agent_.reports[0].keyFields, (std::vector<int32_t>{1064}));
  ASSERT_EQ(owner_.events.size(), 2u);
  // Compares the first seven characters, which leaves out the link number at the end.
  EXPECT_EQ(owner_.events[1].substr(0, 7), "down Rd");
}

TEST_F(RdcTest, QueriesTakeTheConnectionsInTurnAndStopDropsThemUnanswered) {
  Connect(peer1_, 1);
  Connect(peer2_, 2);
  // The turn counter starts at 0, so query 1 goes to the peer that connected first and query 2 to
  // the second. Waiting for peer 1 before connecting peer 2 fixes that order.
  ASSERT_TRUE(rdc_.SendQuery({'1'}, 1, 5000, &owner_, 1));
  ASSERT_TRUE(rdc_.SendQuery({'2'}, 2, 5000, &owner_, 1));
  ASSERT_TRUE(WaitReceived(peer1_, 2));
  ASSERT_TRUE(WaitReceived(peer2_, 2));
  EXPECT_EQ(peer1_.At(1).messageId, 1u);
  EXPECT_EQ(peer2_.At(1).messageId, 2u);

  // Load balancing off: the first connection every time.
  Configuration::PushValues("Rdc", {{"loadbalance", Configuration::PushedInt(0)}});
  EXPECT_EQ(rdc_.GetLoadBalance(), 0);
  ASSERT_TRUE(rdc_.SendQuery({'3'}, 3, 5000, &owner_, 1));
  ASSERT_TRUE(rdc_.SendQuery({'4'}, 4, 5000, &owner_, 1));
  // Peer 1 now has the setup and queries 1, 3 and 4; peer 2 stays at its setup and query 2.
  ASSERT_TRUE(WaitReceived(peer1_, 4));
  EXPECT_EQ(peer2_.Count(), 2u);
  // Pushed as a removal, so the 0 in it plays no part and CRdc goes back to 1.
  Configuration::PushValues("Rdc", {{"loadbalance", Configuration::PushedInt(0)}}, true);
  EXPECT_EQ(rdc_.GetLoadBalance(), 1) << "removed: back to 1";

  // Stop drops the open queries without calling their owners.
  ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 3, "three"));
  // Query 3 is finished before the stop, which leaves 1, 2 and 4 open to be dropped.
  ASSERT_TRUE(WaitResults(1));
  rdc_.Stop();
  EXPECT_EQ(rdc_.QueryCount(), 0u);
  ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 1, "after"));
  // Far enough for the dropped queries to expire had Stop left their timers armed.
  clock_.Advance(5000);
  // The connections stay: a new query still goes and is answered.
  ASSERT_TRUE(rdc_.SendQuery({'5'}, 5, 5000, &owner_, 1));
  // Queries 3 and 4 did not move the turn counter, so it stands at 2, and 2 % 2 picks peer 1
  // again. This is that peer's fifth message.
  ASSERT_TRUE(WaitReceived(peer1_, 5));
  ASSERT_TRUE(peer1_.Answer(CRdcNgMessage::mtResponse, 5, "c"));
  ASSERT_TRUE(WaitResults(2));
  EXPECT_EQ(owner_.At(0).message.messageId, 3u);
  // The answer for dropped query 1 was sent before this one on the same link, so a result for it
  // would stand here instead.
  EXPECT_EQ(owner_.At(1).message.messageId, 5u) << "nothing for the dropped ones";
  CFrameworkLock lock;
  // No time-out was reported for the dropped queries either.
  EXPECT_TRUE(agent_.reports.empty());
}

}  // namespace
}  // namespace Zorv::Ng::Rdc
