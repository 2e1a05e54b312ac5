/*
 * Tests the link protocol without sockets or timers. The pair tests join two protocols through
 * hosts that queue their outgoing frames, and Pump carries the frames across until neither side
 * has more to say. A table drives the type changes and counts the timer calls they cause. The last
 * test moves a recording host's clock by hand and compares the whole list of events.
 */
#include "net/tcp/LinkProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "net/tcp/LinkProtocolTestSupport.h"

namespace Zorv::Ng::Connections {
namespace {

using Dialect = CLinkProtocol::EDialect;
using LinkTest::CFakeIdentityServices;

// Two link protocols joined back to back: what one sends, the other
// receives when the test pumps the wire.
class CWiredHost final : public ILinkProtocolHost {
 public:
  CLinkProtocol* protocol = nullptr;
  CWiredHost* peer = nullptr;
  // The tests on this host leave the clock where it is, so no time passes between a request and
  // its answer.
  uint64_t now = 1'000'000;
  std::deque<std::vector<uint8_t>> outbox;
  std::vector<std::string> delivered;
  int timerStarts = 0;
  int timerStops = 0;

  uint64_t ProtocolNow() override { return now; }
  void SendControlFrame(EMessageType messageType) override {
    // Queued as real wire bytes, so the receiving end runs its own frame reader over them.
    const auto frame = ControlFrame(messageType);
    outbox.emplace_back(frame.begin(), frame.end());
  }
  void SendRecordFrame(EMessageType messageType, std::span<const uint8_t> record) override {
    std::vector<uint8_t> frame;
    AppendFrame(eZorvAsyncSocket, record, frame, messageType);
    outbox.push_back(std::move(frame));
  }
  bool DeliverData(const uint8_t* data, size_t length) override {
    delivered.emplace_back(reinterpret_cast<const char*>(data), length);
    return true;
  }
  void StartWatchdogTimer() override { ++timerStarts; }
  void StopWatchdogTimer() override { ++timerStops; }
  bool LinkConnected() override { return true; }
  // No test on this host announces an oversized frame, so a call here means the reader lost its
  // place in the stream.
  void EndLinkFrameTooLarge(uint64_t) override { ADD_FAILURE(); }
  void CloseLinkByWatchdog() override {}
  void WatchdogLate(uint64_t) override {}
  void WatchdogOnTime(uint64_t) override {}
  void RemotePeerKey(uint32_t& address, uint32_t& port) override {
    // Each link reports the same peer, so a second link of a test meets the capability table entry
    // left by the first.
    address = 0x0200007f;
    port = 4000;
  }
};

// One end of a link. The host is declared before the protocol because the protocol keeps a
// reference to it from construction on, and is destroyed after it.
struct SEnd {
  SEnd(Dialect dialect, uint32_t type, CLinkIdentityExchange* exchange)
      : protocol(dialect, type, 10000, host, exchange) {
    host.protocol = &protocol;
  }
  CWiredHost host;
  CLinkProtocol protocol;
};

// Moves frames both ways until both outboxes are empty.
void Pump(SEnd& a, SEnd& b) {
  // An answer can call for another answer, so one pass each way is not enough. With two framework
  // ends the opener sends 1 and 5, the acceptor returns 2 and 6, and the 7 that follows needs a
  // second round.
  while (!a.host.outbox.empty() || !b.host.outbox.empty()) {
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      while (!from->host.outbox.empty()) {
        // Taken off the queue before delivery; each frame arrives as one receive.
        const auto frame = std::move(from->host.outbox.front());
        from->host.outbox.pop_front();
        to->protocol.OnReceived(frame.data(), frame.size());
      }
    }
  }
}

// The exchanges belong to the fixture rather than to the ends, so what they learn about a peer
// outlives a single link. Each test gets a new fixture and starts with an empty capability table.
// The services come first because the exchanges keep pointers to them.
class LinkProtocolPair : public ::testing::Test {
 protected:
  CFakeIdentityServices openerServices;
  CFakeIdentityServices acceptorServices;
  CLinkIdentityExchange openerExchange{openerServices};
  CLinkIdentityExchange acceptorExchange{acceptorServices};

  void SetUp() override {
    // Differs from the opener's default identity in each field, so a record stored at the wrong
    // end shows up.
    acceptorServices.identity = {"host-b", 3, "OtherApp", "-", -1, "No versioninfo present"};
  }
};

TEST_F(LinkProtocolPair, OpenerTestsTheOtherPartyAndBothStoreTheOthersRecord) {
  SEnd opener(Dialect::kFramework, eZorvAsyncSocket, &openerExchange);
  SEnd acceptor(Dialect::kFramework, eZorvAsyncSocket, &acceptorExchange);
  // Only the opener calls OnConnected, as an outbound link does; the acceptor just starts its
  // timer.
  opener.protocol.OnConnected();
  opener.protocol.StartWatchdog();
  acceptor.protocol.StartWatchdog();
  Pump(opener, acceptor);

  const SOtherPartyInformation& atOpener = opener.protocol.OtherParty();
  ASSERT_TRUE(atOpener.known);
  EXPECT_EQ(atOpener.hostName, "host-b");
  EXPECT_EQ(atOpener.application, "OtherApp");
  EXPECT_EQ(atOpener.processNumber, 0u);  // not in the opener's process-name table
  EXPECT_EQ(atOpener.instanceText, "-");
  EXPECT_EQ(atOpener.instanceNumber, -1);
  EXPECT_EQ(atOpener.version, "No versioninfo present");
  EXPECT_EQ(atOpener.portalValue, 0);

  const SOtherPartyInformation& atAcceptor = acceptor.protocol.OtherParty();
  ASSERT_TRUE(atAcceptor.known);
  EXPECT_EQ(atAcceptor.hostName, "host-a");
  EXPECT_EQ(atAcceptor.application, "ZorvTest");
  // The fake services know this name, unlike the opener's lookup of "OtherApp".
  EXPECT_EQ(atAcceptor.processNumber, 42u);
  EXPECT_EQ(atAcceptor.instanceText, "2");
  EXPECT_EQ(atAcceptor.instanceNumber, 2);
  EXPECT_EQ(atAcceptor.version, "1.02 build 003");

  EXPECT_TRUE(openerExchange.CapablePeers().IsCapable(0x0200007f, 4000));
  // Only the opener tests; the watchdog request was answered, user data untouched.
  EXPECT_EQ(acceptorExchange.CapablePeers().Count(), 0);
  EXPECT_EQ(opener.protocol.Watchdog().State(), CLinkWatchdog::kAnswered);
  EXPECT_TRUE(opener.host.delivered.empty());
  EXPECT_TRUE(acceptor.host.delivered.empty());
}

TEST_F(LinkProtocolPair, APeerThatIgnoresTheTestIsTestedOnce) {
  // The client engine's links ignore the identification types.
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    SEnd opener(Dialect::kFramework, eZorvAsyncSocket, &openerExchange);
    // Without an exchange this end answers the watchdog request but returns no record for the
    // test.
    SEnd client(Dialect::kClient, eZorvAsyncSocket, nullptr);
    opener.protocol.OnConnected();
    // Before pumping, the outbox holds control frames alone, and their last byte is the message
    // type.
    const size_t tests = std::count_if(opener.host.outbox.begin(), opener.host.outbox.end(),
                                       [](const auto& frame) { return frame.back() == mtOtherPartyCapableTest; });
    EXPECT_EQ(tests, connection == 0 ? 1u : 0u);
    Pump(opener, client);
    EXPECT_FALSE(opener.protocol.OtherParty().known);
    EXPECT_EQ(opener.protocol.Watchdog().State(), CLinkWatchdog::kAnswered);
  }
  // A capable peer is tested again on its next link (and found capable again).
  EXPECT_FALSE(openerExchange.CapablePeers().StartTest(0x0200007f, 4000));
  // Stands in for an answered test, which this peer never gave.
  openerExchange.CapablePeers().MarkCapable(0x0200007f, 4000);
  EXPECT_TRUE(openerExchange.CapablePeers().StartTest(0x0200007f, 4000));
}

TEST_F(LinkProtocolPair, ARecordThatDoesNotDecodeIsDropped) {
  SEnd link(Dialect::kFramework, eZorvAsyncSocket, &acceptorExchange);
  std::vector<uint8_t> frame;
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 99};
  // Three frames in one buffer, received at once: 17 bytes with the garbage, 5 with an empty
  // record, 7 with data. That "ok" still arrives shows that the bad records neither ended the link
  // nor shifted the frame boundaries.
  AppendFrame(eZorvAsyncSocket, garbage, frame, mtOtherPartyInformation);
  AppendFrame(eZorvAsyncSocket, std::span<const uint8_t>(), frame, mtOtherPartyInformation);
  const uint8_t data[] = {'o', 'k'};
  AppendFrame(eZorvAsyncSocket, data, frame);
  link.protocol.OnReceived(frame.data(), frame.size());
  EXPECT_FALSE(link.protocol.OtherParty().known);
  EXPECT_EQ(link.host.delivered, std::vector<std::string>{"ok"});
}

struct STypeChange {
  const char* name;
  Dialect dialect;
  std::vector<uint32_t> types;  // changes after the start at type 1
  bool disableFirst;            // the other party sent mtWatchdogDisableRequest first
  // Totals for the whole case, including the start made before any change.
  int starts, stops;
  bool running;
};

// In the last row the timer starts once and the disable request stops it. The change to 3 finds no
// timer to stop, and the change back to 1 starts it again: 2 starts, 1 stop. In the framework row
// above it that second start is refused, leaving 1 and 1.
const STypeChange kTypeChanges[] = {
    {"1 to 3 stops the watchdog", Dialect::kClient, {3}, false, 1, 1, false},
    {"3 to 1 sends a request and starts it", Dialect::kClient, {3, 1}, false, 2, 1, true},
    {"the same type again changes nothing", Dialect::kFramework, {1}, false, 1, 0, true},
    {"framework: after a disable request no change starts it again", Dialect::kFramework, {3, 1}, true, 1, 1,
     false},
    {"client: a disable request only stops the running timer", Dialect::kClient, {3, 1}, true, 2, 1, true},
};

TEST(LinkProtocol, ConnectionTypeChanges) {
  for (const STypeChange& c : kTypeChanges) {
    SCOPED_TRACE(c.name);
    CFakeIdentityServices services;
    CLinkIdentityExchange exchange(services);
    SEnd link(c.dialect, eZorvAsyncSocket, &exchange);
    link.protocol.StartWatchdog();
    if (c.disableFirst) {
      const auto frame = ControlFrame(mtWatchdogDisableRequest);
      link.protocol.OnReceived(frame.data(), frame.size());
    }
    // Leaves only the frames caused by the type changes for the check below.
    link.host.outbox.clear();
    for (uint32_t type : c.types) link.protocol.SetConnectionType(type);
    EXPECT_EQ(link.host.timerStarts, c.starts);
    EXPECT_EQ(link.host.timerStops, c.stops);
    EXPECT_EQ(link.protocol.WatchdogTimerRunning(), c.running);
    const bool requestSent = !link.host.outbox.empty() && link.host.outbox.back().back() == mtWatchdog;
    // A request is due when the link left type 1 and came back. The row that sets type 1 again on
    // a type-1 link sends none, hence the size check. The disabled framework link does send one,
    // though its timer stays off.
    EXPECT_EQ(requestSent, c.types.back() == eZorvAsyncSocket && c.types.size() > 1);
  }
}

// The whole timeline through the protocol: late, on time again, removal.
TEST(LinkProtocol, WatchdogReportsAndClosesThroughItsHost) {
  LinkTest::CRecordingLinkHost host;
  CLinkProtocol protocol(Dialect::kClient, eZorvAsyncSocket, 10000, host);
  host.protocol = &protocol;
  const auto answer = ControlFrame(mtWatchdogResponse);
  protocol.OnConnected();
  protocol.StartWatchdog();
  host.now += 9000;
  // An answer in time, with no late report to clear, leaves no event.
  protocol.OnReceived(answer.data(), answer.size());
  host.now += 1000;
  // At 10000 after the start the second request goes out.
  protocol.OnWatchdogTick();
  host.now += 10001;
  // At 20001, one millisecond past the interval, the missing answer is reported late.
  protocol.OnWatchdogTick();
  host.now += 499;
  // At 20500 the answer clears the report: 10001 + 499 gives the 10500 in the list.
  protocol.OnReceived(answer.data(), answer.size());
  host.connected = false;  // a tick on a socket that is no longer connected does nothing
  host.now += 9500;
  protocol.OnWatchdogTick();
  host.connected = true;
  // Same time as the skipped tick, 30000, but connected again: the third request goes out.
  protocol.OnWatchdogTick();
  host.now += 10000;
  // Exactly 10000 after that request is not late yet, so this tick adds no event.
  protocol.OnWatchdogTick();
  host.now += 30000;
  // At 70000 the request is 40000 old and the link is closed without a late report in between.
  protocol.OnWatchdogTick();
  EXPECT_EQ(host.Joined(), "send 1, timer on, send 1, late 10001, ontime 10500, send 1, close watchdog");
  // False because the one late report was already cleared by the answer. Closing did not stop the
  // timer; removal does, hence the last event.
  EXPECT_FALSE(protocol.OnRemoved());
  EXPECT_EQ(host.events.back(), "timer off");
}

}  // namespace
}  // namespace Zorv::Ng::Connections
