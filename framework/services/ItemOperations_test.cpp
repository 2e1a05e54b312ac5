// Item operations behind a configured server link, the item operators
// stand-ins on configured links to it over loopback; time-outs on the fake
// clock.
#include "framework/services/ItemOperations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/status/FcrMessageConnection.h"
#include "net/ConfigurationConnectionTestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::ItemOperations {
namespace {

using M = CItemOperatorMessage;

// Definition paths that SetUp fills: one server entry and four link entries, all with the same
// address and port, so that each link ends up at the one server under test.
constexpr const char* kServers = "Connections\\tcp\\Server";
constexpr const char* kLinks = "Connections\\tcp\\links";
constexpr auto kWait = std::chrono::seconds(30);

// A message as an item operator received it.
struct SSeen {
  int32_t operation = 0;
  std::string processName;
  // Presence is kept apart from the value, because 0 is a possible query id and would not show
  // whether the element was there.
  bool hasQueryId = false;
  uint32_t queryId = 0;
  std::string itemId;
  bool hasSubscribe = false;
  int32_t subscribeType = 0;
  uint32_t period = 0;
};

// An item operator: answers every logon with its distribution number and
// records what it receives.
class CItemOperatorStub final : public Connections::IConfigurationConnection {
 public:
  CItemOperatorStub(Connections::CConfigurationConnection& service, uint32_t distribution)
      : service_(service), distribution_(distribution) {}

  void IConfigurationConnectionConnect(uint32_t newLink, const std::string&, const std::string&, uint32_t, bool,
                                       uintptr_t*) override {
    // A nonzero number marks the link as open; Send needs it both as that mark and as the link to
    // send on.
    link = newLink;
  }
  void IConfigurationConnectionClose(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t,
                                     bool) override {
    link = 0;
  }
  void IConfigurationConnectionData(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t, bool,
                                    const uint8_t* data, uint32_t length) override {
    M message;
    // Bytes that do not decode leave no record, so a test notices them only as a message that
    // never arrives.
    if (!message.Decode(data, length)) return;
    SSeen seen;
    seen.operation = message.m_cOperation.eOperation.Get();
    // The strings are copied only when their element is present, so an empty string in SSeen can
    // also mean an absent element. The query id and the subscription have their own flags for that
    // difference.
    if (message.m_cProcessName.IsPresent()) seen.processName = message.m_cProcessName.sProcessName.Get();
    seen.hasQueryId = message.m_cQueryId.IsPresent();
    seen.queryId = message.m_cQueryId.uiQueryId.Get();
    if (message.m_cItemId.IsPresent()) seen.itemId = message.m_cItemId.sItemId.Get();
    seen.hasSubscribe = message.m_cSubscribe.IsPresent();
    seen.subscribeType = message.m_cSubscribe.eSubscribeType.Get();
    seen.period = message.m_cSubscribe.uiPeriod.Get();
    received.push_back(seen);
    // Only a logon is answered by the stub itself. Requests are just recorded, and the test
    // answers them through Answer when it wants to, or leaves them to time out.
    if (seen.operation == M::oLogon && answerLogon) {
      for (const uint32_t first : firstAnswers) SendLogonAnswer(first);
      SendLogonAnswer(distribution_);
    }
  }

  void SendLogonAnswer(uint32_t distribution) {
    M answer;
    answer.m_cOperation.SetPresent(true);
    answer.m_cOperation.eOperation.Set(M::oLogonResponse);
    answer.m_cDistributionNr.SetPresent(true);
    answer.m_cDistributionNr.uiDistributionNr.Set(distribution);
    Send(answer);
  }
  bool Send(M& message) {
    CFrameworkLock lock;
    message.Encode();
    Connections::SConnectionError error;
    // With no open link the && stops before the service is called and the result is false, so an
    // ASSERT_TRUE around Answer also proves that the link was up.
    return link != 0 && service_.Send(link, message.GetEncodedData(), message.GetEncodedLength(), &error);
  }
  // An answer: operation, query id, item id (none when empty), item data (none when negative).
  bool Answer(int32_t operation, uint32_t queryId, const std::string& itemId, int64_t itemData) {
    M answer;
    answer.m_cOperation.SetPresent(true);
    answer.m_cOperation.eOperation.Set(static_cast<M::EOperation>(operation));
    answer.m_cQueryId.SetPresent(true);
    answer.m_cQueryId.uiQueryId.Set(queryId);
    if (!itemId.empty()) {
      answer.m_cItemId.SetPresent(true);
      answer.m_cItemId.sItemId.Set(itemId);
    }
    // The 64-bit parameter keeps the whole uint32_t range, 0 included, usable as data and leaves
    // negative values free to mean that the element is left out.
    if (itemData >= 0) {
      answer.m_cItemData.SetPresent(true);
      answer.m_cItemData.uiItemData.Set(static_cast<uint32_t>(itemData));
    }
    return Send(answer);
  }
  // The received messages of an operation.
  std::vector<SSeen> Of(int32_t operation) {
    // The matches are copied under the lock and returned by value, so a test can index the result
    // without holding the lock while more messages arrive.
    CFrameworkLock lock;
    std::vector<SSeen> found;
    for (const SSeen& seen : received) {
      if (seen.operation == operation) found.push_back(seen);
    }
    return found;
  }
  // Each poll takes and releases the lock inside Of, so the lock is not held between polls. The
  // wait ends at count or more; a test that needs an exact number has to compare the size itself.
  bool WaitFor(int32_t operation, size_t count) {
    return Platform::Eventually([&] { return Of(operation).size() >= count; }, kWait);
  }

  uint32_t link = 0;
  bool answerLogon = true;
  std::vector<uint32_t> firstAnswers;  // sent before the real one
  std::vector<SSeen> received;         // guarded by the framework lock

 private:
  Connections::CConfigurationConnection& service_;
  uint32_t distribution_;
};

// Writes all three callbacks into one list in the order they come, tagged by kind, so a test can
// check order, kind and context together and also see that an ignored answer added nothing.
class CRequester final : public IItemOperationsCallback {
 public:
  struct SResult {
    char what;  // 'd' data, 'm' missing, 'e' error
    int32_t operation;
    std::string itemId;
    uint32_t context;
    uint32_t data;
    std::string text;
  };
  void OnItemData(int32_t operation, const std::string& itemId, uint32_t context, uint32_t data) override {
    results.push_back({'d', operation, itemId, context, data, {}});
  }
  void OnItemMissing(int32_t operation, const std::string& itemId, uint32_t context) override {
    // Data is filled with 0 here, so a missing item and an item whose value is 0 differ only in
    // the tag.
    results.push_back({'m', operation, itemId, context, 0, {}});
  }
  void OnQueryError(int32_t operation, const std::string& itemId, uint32_t context, const std::string& text) override {
    results.push_back({'e', operation, itemId, context, 0, text});
  }
  size_t Count() {
    CFrameworkLock lock;
    return results.size();
  }
  SResult At(size_t index) {
    CFrameworkLock lock;
    // The entry is returned as a copy made under the lock, and at() throws for an index not yet
    // reached instead of reading past the end.
    return results.at(index);
  }
  bool WaitFor(size_t count) {
    return Platform::Eventually([&] { return Count() >= count; }, kWait);
  }
  std::vector<SResult> results;  // guarded by the framework lock
};

// Takes the place of the status interface behind the status connection and keeps the reports in
// memory, where Reports() copies them out for the time-out test.
class CRecordingStatusInterface final : public Fcr::IStatusMessageInterface {
 public:
  struct SReport {
    uint32_t number;
    int32_t type;
    std::string dump;
  };
  bool Init(const SSettings&) override { return true; }
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t, int32_t, uint8_t,
                           uint8_t, int64_t) override {
    CFrameworkLock lock;
    // The message comes in by reference, so its number, type and dump text are copied during the
    // call and nothing refers to it afterwards.
    reports.push_back({message.GetNumber(), message.GetType(), message.Dump({" ", true})});
    return true;
  }
  void Stop() override {}
  std::vector<SReport> reports;  // guarded by the framework lock
};

// Sets up one server, four link definitions and the item operations between them. The members are
// constructed in declaration order and destroyed in reverse: items_ comes last because it holds a
// pointer to statusConnection_, and so it is the first to go.
class ItemOperationsTest : public Connections::Testing::ConfigurationConnectionTest {
 protected:
  void SetUp() override {
    ConfigurationConnectionTest::SetUp();
    const std::string port = std::to_string(TestPeers::FreeTcpPort(address_));
    WriteDefinition(std::string(kServers) + "\\items",
                    {{"Name", "Items"}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    // The link names Op1 to Op4 are what Connect and Disconnect build from their index, so a fifth
    // stub would need a fifth definition here.
    for (int i = 1; i <= 4; ++i) {
      WriteDefinition(
          std::string(kLinks) + "\\op" + std::to_string(i),
          {{"Name", "Op" + std::to_string(i)}, {"Address", address_}, {"PortNr", port}, {"ConnectionType", "1"}});
    }
    // Into the store's table: a value pushed by an earlier test would hide the settings file's.
    Push("itemoperator", {{"name", "Items"}, {"maxdistributionnr", std::to_string(MaxDistribution())}});
    statusConnection_.SetInterface(&agent_);
    Fcr::CFcrMessageConnection::SIdentity identity;
    identity.processNumber = 174;
    identity.connectLocalAgent = true;
    statusConnection_.Init(identity);
    // Both starts come after the definitions and settings are in place. The connection service
    // goes first, since items_ works through it.
    ASSERT_TRUE(service_.Start());
    ASSERT_TRUE(items_.Start());
  }
  void TearDown() override {
    // items_ holds pointers to the service, engine and timers of the base fixture, so it has to
    // stop before the base class takes those down.
    items_.Stop();
    ConfigurationConnectionTest::TearDown();
  }
  // The highest distribution number, not the number of distributions: 1 gives distributions 0 and
  // 1. SetUp runs after construction, so an override in a derived fixture is the one that gets
  // pushed.
  virtual uint32_t MaxDistribution() const { return 1; }

  // Sums the links over all distribution slots. A link enters a slot when its logon answer is
  // taken and leaves when it closes, so a change in this sum is the sign that a logon or a loss
  // has been processed.
  size_t LinkCount() {
    size_t count = 0;
    for (const auto& slot : items_.GetSlots()) count += slot.size();
    return count;
  }
  // The operator's link is up, its logon arrived and its answer was taken.
  void Connect(CItemOperatorStub& stub, int index) {
    // Taken before the link opens, so the wait below looks for one more link however many were up
    // already. Each stub is connected once per test: its recorded messages are not cleared, so an
    // old logon would satisfy the first wait.
    const size_t before = LinkCount();
    ASSERT_TRUE(service_.Open("Op" + std::to_string(index), &stub));
    ASSERT_TRUE(stub.WaitFor(M::oLogon, 1));
    ASSERT_TRUE(Platform::Eventually([&] { return LinkCount() == before + 1; }, kWait));
  }
  void Disconnect(int index) {
    // Needs at least one link that has logged on; from 0 the expected count, being unsigned, would
    // wrap round and the wait could not succeed.
    const size_t before = LinkCount();
    ASSERT_TRUE(service_.Close("Op" + std::to_string(index), true, true, true));
    ASSERT_TRUE(Platform::Eventually([&] { return LinkCount() == before - 1; }, kWait));
  }
  // The first `count` items "item<n>" of the distribution.
  std::vector<std::string> ItemsOf(uint32_t distribution, size_t count, const std::string& prefix = "item") {
    // The distribution follows from a hash of the id, so fitting ids are found by trying item0,
    // item1 and so on. The search is bounded, so a distribution that no item maps to fails the
    // test instead of looping forever.
    std::vector<std::string> found;
    for (int n = 0; found.size() < count && n < 100000; ++n) {
      const std::string item = prefix + std::to_string(n);
      if (items_.GetDistributionNr(item) == distribution) found.push_back(item);
    }
    EXPECT_EQ(found.size(), count) << "items of distribution " << distribution;
    // Pads the list after a failed search, so callers that index up to count stay within bounds.
    found.resize(count);
    return found;
  }
  std::vector<CRecordingStatusInterface::SReport> Reports() {
    CFrameworkLock lock;
    return agent_.reports;
  }

  CRecordingStatusInterface agent_;
  Fcr::CFcrMessageConnection statusConnection_;
  CRequester requester_;
  // op3_ logs on as distribution 1 and the other three as 0, which gives tests several links to
  // choose from in distribution 0 and a single one in 1.
  CItemOperatorStub op1_{service_, 0}, op2_{service_, 0}, op3_{service_, 1}, op4_{service_, 0};
  // "itemtest" is the process name the operators see in the logon. The closing 1 turns item
  // operations on; ItemOperationsOffTest passes 0 there.
  CItemOperations items_{{&service_, &engine_, &timers_, &statusConnection_, nullptr, nullptr, "itemtest", 1}};
};

class ItemOperationsMd5Test : public ItemOperationsTest {};

// Checks GetDistributionNr against an independent calculation: the id's bytes go into a file,
// md5sum hashes it, and the expected number is worked out from the printed digest.
TEST_F(ItemOperationsMd5Test, TheDistributionOfAnItemIsItsMd5AsMd5sumComputesIt) {
  const std::vector<std::string> ids = {"balance.42", "user:alice", "Ünïcødé-item", "all%", "x", ""};
  for (const uint32_t max : {0u, 1u, 3u, 7u, 1000u}) {
    // Pushed while items_ is already running, so the test also requires a changed maximum to take
    // effect without a restart.
    Push("itemoperator", {{"maxdistributionnr", std::to_string(max)}});
    for (const std::string& id : ids) {
      SCOPED_TRACE(id + " max " + std::to_string(max));
      const std::string file = folder_.Path() + "/item";
      // The temporary stream is destroyed at the end of the statement, which flushes and closes
      // the file before md5sum opens it. Truncating removes the previous id, and no newline is
      // added because it would change the digest.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << id;
      std::string output;
      ASSERT_EQ(TestPeers::RunCommand({TestPeers::FindProgram("md5sum"), file}, &output), 0) << output;
      // The digest's first eight bytes, read as one big-endian number.
      const uint64_t hash = std::stoull(output.substr(0, 16), nullptr, 16);
      // The maximum is inclusive, hence the + 1: with max 7 a hash ending in hex digit d (13)
      // gives 13 % 8 = 5. Widening to 64 bits first keeps the + 1 from wrapping at the largest
      // uint32_t.
      const uint32_t expected = max == 0 ? 0 : static_cast<uint32_t>(hash % (uint64_t(max) + 1));
      EXPECT_EQ(items_.GetDistributionNr(id), expected);
    }
  }
}

TEST_F(ItemOperationsTest, SubscriptionsGoToTheirDistributionInTurnAndPercentItemsToEveryOne) {
  Connect(op1_, 1);
  Connect(op2_, 2);
  Connect(op3_, 3);
  EXPECT_EQ(op1_.Of(M::oLogon).at(0).processName, "itemtest");
  // Counts distributions, not links: three links are up, but two of them share distribution 0.
  EXPECT_EQ(items_.GetDistributionCount(), 2u);

  const std::vector<std::string> zero = ItemsOf(0, 4);
  const std::vector<std::string> one = ItemsOf(1, 1);
  for (size_t i = 0; i < zero.size(); ++i) {
    // Only the first item is periodic, yet all four calls pass 60. The others must still go out
    // with period 0, which is checked below.
    ASSERT_TRUE(items_.Subscribe(zero[i], 100 + uint32_t(i), i == 0, 60, &requester_, 1));
  }
  ASSERT_TRUE(items_.Subscribe(one[0], 200, false, 0, &requester_, 2));
  // Already subscribed (the key ignores case): refused, nothing sent.
  std::string upper = zero[1];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Query id 300 must not show up at any operator; the exact totals at the end of the test would
  // reveal an extra request.
  EXPECT_FALSE(items_.Subscribe(upper, 300, false, 0, &requester_, 3));

  ASSERT_TRUE(op1_.WaitFor(M::oSubscribe, 2));
  ASSERT_TRUE(op2_.WaitFor(M::oSubscribe, 2));
  ASSERT_TRUE(op3_.WaitFor(M::oSubscribe, 1));
  // Distribution 0 alternates between its two links.
  const std::vector<SSeen> first = op1_.Of(M::oSubscribe);
  const std::vector<SSeen> second = op2_.Of(M::oSubscribe);
  // Four items over two links in turn make two each, but which link comes first is left open. Both
  // lists are therefore sorted before they are compared.
  std::vector<std::string> seen = {first[0].itemId, second[0].itemId, first[1].itemId, second[1].itemId};
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected = zero;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  // The request as sent: periodic with its period, or once with 0.
  for (const SSeen& request : {first[0], first[1], second[0], second[1]}) {
    EXPECT_TRUE(request.hasQueryId);
    EXPECT_TRUE(request.hasSubscribe);
    const bool periodic = request.itemId == zero[0];
    EXPECT_EQ(request.subscribeType, periodic ? M::stPeriodic : M::stOnce) << request.itemId;
    EXPECT_EQ(request.period, periodic ? 60u : 0u);
  }
  EXPECT_EQ(op3_.Of(M::oSubscribe)[0].itemId, one[0]);
  EXPECT_EQ(op3_.Of(M::oSubscribe)[0].queryId, 200u);

  // "%": one link of every distribution; the subscription lists both.
  ASSERT_TRUE(items_.Subscribe("rates%", 400, false, 0, &requester_, 4));
  ASSERT_TRUE(op3_.WaitFor(M::oSubscribe, 2));
  // The link of distribution 0 that gets the "%" item may be either one, so the sum is awaited:
  // four earlier requests plus this one make 5.
  ASSERT_TRUE(Platform::Eventually(
      [&] { return op1_.Of(M::oSubscribe).size() + op2_.Of(M::oSubscribe).size() == 5; }, kWait));
  EXPECT_EQ(items_.GetSubscriptionLinks("rates%").size(), 2u);
  // Four requests for distribution 0, one for distribution 1 and two for the "%" item make 7.
  EXPECT_EQ(op1_.Of(M::oSubscribe).size() + op2_.Of(M::oSubscribe).size() + op3_.Of(M::oSubscribe).size(), 7u);
}

TEST_F(ItemOperationsTest, NotificationsAndAnswersReachTheRequester) {
  Connect(op1_, 1);
  const std::string item = ItemsOf(0, 1)[0];
  ASSERT_TRUE(items_.Subscribe(item, 7, false, 0, &requester_, 70));
  ASSERT_TRUE(op1_.WaitFor(M::oSubscribe, 1));
  // Notifications keep the subscription and carry the item id as received.
  ASSERT_TRUE(op1_.Answer(M::oSubscribeResponse, 7, "AS-RECEIVED", 11));
  ASSERT_TRUE(op1_.Answer(M::oSubscribeResponse, 7, "", 99));  // without ItemId: ignored
  ASSERT_TRUE(op1_.Answer(M::oSubscribeResponse, 8, item, 99));  // unknown query: ignored
  // Sent last on the same link, so by the time its result is in, the two answers to be ignored
  // have gone through as well.
  ASSERT_TRUE(op1_.Answer(M::oSubscribeResponse, 7, item, 12));
  ASSERT_TRUE(requester_.WaitFor(2));

  // Get queries: with data, without data (missing).
  ASSERT_TRUE(items_.Get(item, M::oGet, 20, &requester_, 71));
  ASSERT_TRUE(items_.Get(item, M::oAccumulateAndGet, 21, &requester_, 72));
  ASSERT_TRUE(op1_.WaitFor(M::oGet, 1));
  ASSERT_TRUE(op1_.WaitFor(M::oAccumulateAndGet, 1));
  EXPECT_EQ(op1_.Of(M::oGet)[0].queryId, 20u);
  EXPECT_EQ(op1_.Of(M::oGet)[0].itemId, item);
  // A get response needs no item id: the requester is given the id from the query, unlike a
  // notification, which is dropped without one.
  ASSERT_TRUE(op1_.Answer(M::oGetResponse, 20, "", 5));
  // No item data in the answer, so this ends in OnItemMissing rather than in data of 0.
  ASSERT_TRUE(op1_.Answer(M::oGetResponse, 21, "", -1));
  ASSERT_TRUE(requester_.WaitFor(4));

  struct SExpected {
    char what;
    int32_t operation;
    std::string itemId;
    uint32_t context;
    uint32_t data;
  };
  // The operation passed on is that of the answer, so the oAccumulateAndGet query also reports
  // oGetResponse. Context 70 appears twice because a notification leaves its query open, while a
  // get response ends it.
  const SExpected expected[] = {
      {'d', M::oSubscribeResponse, "AS-RECEIVED", 70, 11},
      {'d', M::oSubscribeResponse, item, 70, 12},
      {'d', M::oGetResponse, item, 71, 5},
      {'m', M::oGetResponse, item, 72, 0},
  };
  ASSERT_EQ(requester_.Count(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const CRequester::SResult result = requester_.At(i);
    EXPECT_EQ(result.what, expected[i].what);
    EXPECT_EQ(result.operation, expected[i].operation);
    EXPECT_EQ(result.itemId, expected[i].itemId);
    EXPECT_EQ(result.context, expected[i].context);
    EXPECT_EQ(result.data, expected[i].data);
  }
  EXPECT_TRUE(items_.IsSubscribed(item));
  EXPECT_EQ(items_.GetQueryCount(), 1u);  // the subscription's
}

TEST_F(ItemOperationsTest, AGetWithoutAnswerTimesOutAfterFourSecondsAndItsLateAnswerIsIgnored) {
  Connect(op1_, 1);
  const std::string routed = ItemsOf(0, 1)[0];
  const std::string unrouted = ItemsOf(1, 1)[0];  // distribution 1 has no link
  ASSERT_TRUE(items_.Get(routed, M::oGet, 30, &requester_, 1));
  // Accepted although no link serves its distribution: the query is recorded all the same, and its
  // requester hears of it through the time-out.
  ASSERT_TRUE(items_.Get(unrouted, M::oAccumulate, 31, &requester_, 2));
  ASSERT_TRUE(op1_.WaitFor(M::oGet, 1));
  // Jumps to just before the limit in one go; the small steps after it then carry both queries
  // over.
  clock_.Advance(CItemOperations::kQueryTimeoutMs - 1);
  ASSERT_TRUE(AdvanceUntil(1, [&] { return requester_.Count() == 2; }));
  for (size_t i = 0; i < 2; ++i) {
    const CRequester::SResult result = requester_.At(i);
    EXPECT_EQ(result.what, 'e');
    EXPECT_EQ(result.text, "Query Timeout");
    // Either query may expire first, so the context picks the expected values. The operation in an
    // error is that of the request, as no answer exists to take one from.
    EXPECT_EQ(result.itemId, result.context == 1 ? routed : unrouted);
    EXPECT_EQ(result.operation, result.context == 1 ? M::oGet : M::oAccumulate);
  }
  // Reported to the local agent, with the link's peer address and port for
  // the routed one, none for the other.
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  for (const auto& report : reports) {
    EXPECT_EQ(report.number, CItemOperations::kStatusQueryTimedOut);
    EXPECT_EQ(report.type, Fcr::CStatusMessage::kUnattended);
  }
  // Relies on the reports coming in the same order as the error callbacks, so the position of the
  // routed error also selects its dump.
  const bool routedFirst = requester_.At(0).context == 1;
  const std::string routedDump = reports[routedFirst ? 0 : 1].dump;
  const std::string unroutedDump = reports[routedFirst ? 1 : 0].dump;
  // The routed query must name a loopback address and a port other than 0; the unrouted one must
  // have an empty address and port 0.
  EXPECT_NE(routedDump.find("(1003) =[K] 127."), std::string::npos) << routedDump;
  EXPECT_EQ(routedDump.find("(1046) =[K] 0(uint)"), std::string::npos) << routedDump;
  EXPECT_NE(unroutedDump.find("(1003) =[K] (string)"), std::string::npos) << unroutedDump;
  EXPECT_NE(unroutedDump.find("(1046) =[K] 0(uint)"), std::string::npos) << unroutedDump;
  EXPECT_NE(routedDump.find("(10642188)(enum)"), std::string::npos) << routedDump;
  EXPECT_EQ(items_.GetQueryCount(), 0u);

  // The late answer finds no query.
  ASSERT_TRUE(op1_.Answer(M::oGetResponse, 30, "", 5));
  // A fresh query on the same link shows that the late answer was passed over: the third result
  // must carry context 3 and data 6, not the 5 sent for query 30.
  ASSERT_TRUE(items_.Get(routed, M::oGet, 32, &requester_, 3));
  ASSERT_TRUE(op1_.WaitFor(M::oGet, 2));
  ASSERT_TRUE(op1_.Answer(M::oGetResponse, 32, "", 6));
  ASSERT_TRUE(requester_.WaitFor(3));
  EXPECT_EQ(requester_.At(2).context, 3u);
  EXPECT_EQ(requester_.At(2).data, 6u);
}

class ItemOperationsOneDistributionTest : public ItemOperationsTest {
 protected:
  // With 0 as the highest number every plain item belongs to distribution 0, so op1_, op2_ and
  // op4_ can take over each other's subscriptions.
  uint32_t MaxDistribution() const override { return 0; }
};

TEST_F(ItemOperationsOneDistributionTest, SubscriptionsOfALostLinkAreResentOnAnotherOrWhenOneLogsOn) {
  // Before any logon: recorded, sent at the first logon.
  ASSERT_TRUE(items_.Subscribe("early", 1, false, 0, &requester_, 1));
  ASSERT_TRUE(items_.Subscribe("every%", 2, true, 5, &requester_, 2));
  EXPECT_TRUE(items_.GetSubscriptionLinks("early").empty());
  Connect(op1_, 1);
  ASSERT_TRUE(op1_.WaitFor(M::oSubscribe, 2));
  Connect(op2_, 2);  // a second link of the distribution: nothing resent
  for (uint32_t i = 3; i <= 6; ++i) ASSERT_TRUE(items_.Subscribe("item" + std::to_string(i), i, false, 0, &requester_, i));
  // Op1 already has the two early subscriptions. The four new ones alternate, so it reaches 2 + 2
  // = 4 while op2 gets 2.
  ASSERT_TRUE(op1_.WaitFor(M::oSubscribe, 4));
  ASSERT_TRUE(op2_.WaitFor(M::oSubscribe, 2));
  // The wait above accepts more than two, so this exact check is what shows that the early
  // subscriptions were not sent again to the second link.
  EXPECT_EQ(op2_.Of(M::oSubscribe).size(), 2u);

  // Op1 goes: its four subscriptions move to op2, with their query ids.
  Disconnect(1);
  // Two of its own and the four taken over from op1 make 6.
  ASSERT_TRUE(op2_.WaitFor(M::oSubscribe, 6));
  std::vector<uint32_t> moved;
  for (const SSeen& seen : op2_.Of(M::oSubscribe)) moved.push_back(seen.queryId);
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(moved, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  const SSeen every = [&] {
    for (const SSeen& seen : op2_.Of(M::oSubscribe)) {
      if (seen.queryId == 2) return seen;
    }
    // Without a match the empty record makes the checks below fail in a readable way.
    return SSeen{};
  }();
  EXPECT_EQ(every.itemId, "every%");
  EXPECT_EQ(every.subscribeType, M::stPeriodic);
  EXPECT_EQ(every.period, 5u);

  // Op2 goes too: they wait, and go to the next link that logs on.
  Disconnect(2);
  EXPECT_TRUE(items_.GetSubscriptionLinks("early").empty());
  EXPECT_TRUE(items_.IsSubscribed("early"));
  // op4_ rather than op3_, because op3_ logs on as distribution 1, to which no plain item maps
  // here.
  Connect(op4_, 4);
  ASSERT_TRUE(op4_.WaitFor(M::oSubscribe, 6));
  EXPECT_EQ(items_.GetSubscriptionLinks("item3").size(), 1u);

  // Unsubscribe: sent where the subscription went, and forgotten.
  ASSERT_TRUE(items_.Unsubscribe("item3"));
  ASSERT_TRUE(op4_.WaitFor(M::oUnSubscribe, 1));
  EXPECT_EQ(op4_.Of(M::oUnSubscribe)[0].itemId, "item3");
  EXPECT_FALSE(items_.IsSubscribed("item3"));
  // Each subscription holds one open query, so dropping one of six leaves 5.
  EXPECT_EQ(items_.GetQueryCount(), 5u);
}

TEST_F(ItemOperationsTest, ALogonAnswerBeyondTheHighestDistributionIsRefused) {
  // The link answers first with a number that would size the table without
  // limit, then with 5: only the second is taken.
  CItemOperatorStub five(service_, 5);
  // The first is the largest uint32_t, where adding one for a table size would wrap to 0; the
  // second lies just past the limit and so pins the limit itself.
  five.firstAnswers = {0xffffffffu, CItemOperations::kMaxDistributionNr + 1};
  ASSERT_TRUE(service_.Open("Op1", &five));
  ASSERT_TRUE(Platform::Eventually([&] { return LinkCount() == 1; }, kWait));
  const auto slots = items_.GetSlots();
  // Slots are indexed by distribution number from 0, so number 5 needs 6 of them. The table grows
  // to fit although the configured maximum of this fixture is 1.
  ASSERT_EQ(slots.size(), 6u);
  EXPECT_EQ(slots[5].size(), 1u);
  EXPECT_EQ(items_.GetDistributionCount(), 6u);
  // The service was given a pointer to the local stub, so the link is closed before the stub goes
  // out of scope; TearDown would come too late.
  service_.Close("Op1", true, true, true);
}

// Runs without the fixture and with null for every collaborator, so it also shows that the
// switched-off object reaches for none of them. Start still reports success, while requests are
// refused and leave no query behind.
TEST(ItemOperationsOffTest, WithoutTheManagementOptionNothingActs) {
  CItemOperations items({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "itemtest", 0});
  CRequester requester;
  EXPECT_TRUE(items.Start());
  EXPECT_FALSE(items.Subscribe("x", 1, false, 0, &requester, 1));
  EXPECT_FALSE(items.Get("x", M::oGet, 2, &requester, 1));
  EXPECT_FALSE(items.Unsubscribe("x"));
  EXPECT_EQ(items.GetQueryCount(), 0u);
  items.Stop();
}

}  // namespace
}  // namespace Zorv::Ng::ItemOperations
