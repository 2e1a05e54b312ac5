/*
 * Runs configured servers and links over real loopback sockets while the timers follow a fake
 * clock, so the ten-second retries and reports pass without waiting. Definitions reach the service
 * in two ways: WriteDefinition puts them in the registry before Start reads them, and Push
 * delivers them as changes while it runs. What comes out is read from the recording listener, the
 * status sink and the test's own peer on the same engine. Engine and timer threads produce those
 * records, so tests poll with Eventually or AdvanceUntil and read under the lock.
 */
#include "net/ConfigurationConnection.h"

#include <gtest/gtest.h>

#include <string>

#include "net/ConfigurationConnectionTestSupport.h"
#include "net/tcp/AsyncTcp64TestSupport.h"

namespace Zorv::Ng::Connections::Testing {
namespace {

using S = SConnectionStatus;

constexpr const char* kServers = "Connections\\tcp\\Server";
constexpr const char* kLinks = "Connections\\tcp\\links";
// The leading backslash makes WriteDefinition put the key directly below the store's root; the two
// paths above have none and land below "\system\".
constexpr const char* kFrameworkLinks = "\\zorv.ng.framework\\Connections\\tcp\\links";

// A listening link of the test's own on the engine, standing in for the
// remote end of configured links.
class ConfiguredLinkTest : public ConfigurationConnectionTest {
 protected:
  // With port 0 the system picks a free port, and peerPort_ receives the bound one. Link() reads
  // peerPort_, so this has to run before a definition is built. The address is converted with
  // ntohl because the engine takes it in host byte order.
  uint32_t ListenAsPeer(uint16_t port = 0) {
    uint32_t link = 0;
    in_addr bind{};
    inet_pton(AF_INET, address_.c_str(), &bind);
    EXPECT_TRUE(engine_.Server().AddListenSocket(&peer_, nullptr, port, link, kConnectionTypeSync, false,
                                                 ntohl(bind.s_addr), &peerPort_, &error_));
    return link;
  }
  // Entries in `extra` replace or extend the defaults, so {"Disable", "1"} adds a value and
  // {"PortNr", "5"} would override the peer's port. Digit-only texts become numbers when written
  // or pushed.
  Values Link(const std::string& name, const Values& extra = {}) {
    Values values{{"Name", name}, {"Address", address_}, {"PortNr", std::to_string(peerPort_)},
                  {"ConnectionType", "1"}};
    for (const auto& [key, value] : extra) values[key] = value;
    return values;
  }
  // Links that have ended stay in the count, so one reconnect takes it from 1 to 2.
  size_t Accepted() {
    return peer_.Locked([&] { return peer_.accepted.size(); });
  }
  // TearDown waits for the engine to stop before the fixture's members are destroyed, so the
  // engine's callbacks have ended by the time this owner goes.
  CTestOwner peer_{engine_};
  uint16_t peerPort_ = 0;
};

// A server and a link to it, plain and with TLS: once opened, both ends
// come up at the listener and carry bytes both ways.
class ServerAndLinkTest : public ConfigurationConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerAndLinkTest, OpenAndCarryData) {
  const bool tls = GetParam();
  // Both definitions must name the same port before anything listens on it, so it is picked up
  // front rather than left to the server as 0.
  const uint16_t port = TestPeers::FreeTcpPort(address_);
  const Values definition{{"Address", address_}, {"PortNr", std::to_string(port)}, {"ConnectionType", tls ? "3" : "1"}};
  Values server = definition, link = definition;
  server["Name"] = "EchoServer";
  link["Name"] = "EchoLink";
  // The link checks its server's certificate, so the client layer needs the CA before the link
  // opens. "Ssl_CertificateName" differs by end: the server's own certificate there, the test
  // host's name at the link.
  if (tls) {
    STestTls& certificates = STestTls::Get();
    ASSERT_TRUE(certificates.ok) << certificates.error;
    Platform::STlsClientSettings trust;
    trust.caFile = certificates.certs.caCert;
    ASSERT_TRUE(clientLayer_.Configure(trust));
    server["Ssl_CertificateName"] = certificates.certs.serverCert;
    link["Ssl_CertificateName"] = STestTls::kTestHost;
  }
  WriteDefinition(std::string(kServers) + "\\echo", server);
  WriteDefinition(std::string(kLinks) + "\\echo", link);
  ASSERT_TRUE(service_.Start());
  EXPECT_FALSE(service_.Open("Nobody", &other_));
  // Names match without regard to case, while events carry the definition's own spelling. The
  // server opens first: a refused link would wait ten seconds on a clock this test does not
  // advance.
  ASSERT_TRUE(service_.Open("ECHOSERVER", &listener_));
  ASSERT_TRUE(service_.Open("echolink", &listener_));
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('c') == 2; }));
  // With TLS each end holds one layer instance, 1 + 1 = 2; plain links create none.
  EXPECT_EQ(clientLayer_.InstanceCount() + serverLayer_.InstanceCount(), tls ? 2 : 0);
  // A copy taken under the lock, because the engine's threads can append data events while the
  // loops below run.
  const auto connects = [&] {
    CFrameworkLock lock;
    return listener_.events;
  }();
  std::map<std::string, std::string> addresses;
  for (const auto& event : connects) {
    addresses[event.name] = event.address;
    EXPECT_EQ(event.port, port);
  }
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ(addresses["EchoLink"], address_);
  EXPECT_FALSE(addresses["EchoServer"].empty());  // the peer's address

  // Each end's bytes reach the other, which hands back its own context.
  const std::string text = "hello";
  for (const auto& event : connects) {
    SConnectionError error;
    ASSERT_TRUE(service_.Send(event.link, text.data(), static_cast<uint32_t>(text.size()), &error)) << error.code;
  }
  // Both ends send the same text, so the joined bytes read "hellohello" whichever end is served
  // first.
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Received() == text + text; }));
  {
    CFrameworkLock lock;
    for (const auto& event : listener_.events) {
      if (event.what == 'd') {
        EXPECT_EQ(event.context, 1000 + event.link);
      }
    }
  }
  SConnectionError error;
  EXPECT_FALSE(service_.Send(99999, "x", 1, &error));
  EXPECT_EQ(error.code, eInvalidHandle);

  // A forced close with notification tells the listener at once.
  EXPECT_TRUE(service_.Close("EchoLink", true, true, true));
  // At least one, not exactly one: the link's own close is reported inside Close, and the accepted
  // end's may already have followed from an engine thread.
  EXPECT_GE(listener_.Count('x'), 1u);
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('x') == 2; }));  // the accepted end follows
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, ServerAndLinkTest, ::testing::Bool());

TEST_F(ConfiguredLinkTest, LostLinkIsReconnectedAfterTenSeconds) {
  ListenAsPeer();
  WriteDefinition(std::string(kLinks) + "\\agent", Link("Agent"));
  service_.Start();
  ASSERT_TRUE(service_.Open("Agent", &listener_));
  // The two ends report independently; waiting for both guarantees that accepted.back() below has
  // an element.
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('c') == 1 && Accepted() == 1; }));

  const uint32_t accepted = peer_.Locked([&] { return peer_.accepted.back(); });
  engine_.Client().Close(accepted);
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('x') == 1; }));
  EXPECT_EQ(listener_.Last('x').context, 1000 + listener_.Last('c').link);
  const auto closed = status_.Take();
  ASSERT_FALSE(closed.empty());
  EXPECT_EQ(closed.back().description,
            "State[Closed]. Application did register for this connection, but connection is down.");

  // 9 s falls short of the 10 s retry delay, so no second link arrives; the next 1000 ms completes
  // it.
  clock_.Advance(9000);
  EXPECT_EQ(Accepted(), 1u);
  ASSERT_TRUE(AdvanceUntil(1000, [&] { return listener_.Count('c') == 2 && Accepted() == 2; }));
}

// A refused connection is tried again every ten seconds for as long as the
// name stays open; the listener hears of none of the failures.
TEST_F(ConfiguredLinkTest, RefusedConnectionIsRetriedWhileOpen) {
  // Nobody listens on this port yet, so the first attempt is refused. The peer later takes the
  // same number, since the definition already names it.
  peerPort_ = TestPeers::FreeTcpPort(address_);
  WriteDefinition(std::string(kLinks) + "\\agent", Link("Agent"));
  service_.Start();
  ASSERT_TRUE(service_.Open("Agent", &listener_));
  // Closed while connecting, and again once refused.
  int closedReports = 0;
  // Take empties the sink, so the count is carried across polls; rfind with position 0 tests for
  // the prefix.
  ASSERT_TRUE(Platform::Eventually([&] {
    for (const auto& report : status_.Take()) closedReports += report.description.rfind("State[Closed]", 0) == 0;
    return closedReports == 2;
  }));
  ListenAsPeer(peerPort_);
  ASSERT_TRUE(AdvanceUntil(10000, [&] { return listener_.Count('c') == 1; }));
  EXPECT_EQ(listener_.Count('x') + listener_.Count('d'), 0u);  // the refusals never reached it
}

// A change that keeps the key closes the link (the listener hears) and
// reconnects; a definition that arrives for an open name opens at once; a
// deletion closes its link for good.
TEST_F(ConfiguredLinkTest, PushedChangesAndDeletionsTakeEffect) {
  ListenAsPeer();
  service_.Start();
  // False because no definition has the name yet, but the listener is registered all the same,
  // which lets the push below open the link without another Open.
  EXPECT_FALSE(service_.Open("Agent", &listener_));
  const std::string keyPath = std::string(kLinks) + "\\agent";
  const Values first = Link("Agent");
  Push(keyPath, first);
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('c') == 1; }));

  const Values second = Link("Agent", {{"FlowControl", "1"}});
  Push(keyPath, second);
  // The close is reported within Push, so no waiting is needed; the reconnect goes through the
  // ten-second timer and does need the clock moved.
  EXPECT_EQ(listener_.Count('x'), 1u);
  ASSERT_TRUE(AdvanceUntil(10000, [&] { return listener_.Count('c') == 2; })) << listener_.Story();

  Push(keyPath, second, /*deleted=*/true);
  EXPECT_EQ(listener_.Count('x'), 2u);
  // Two full retry periods pass, enough for a reconnect to show if the deletion had left one
  // pending.
  clock_.Advance(20000);
  ASSERT_TRUE(peer_.Wait([&] { return peer_.ended.size() == 2; }));
  EXPECT_EQ(listener_.Count('c'), 2u);
  EXPECT_FALSE(service_.Close("Agent", true, true, true));
}

TEST_F(ConfiguredLinkTest, CloseWithoutForceLeavesTheLinkUpButNeverReconnects) {
  ListenAsPeer();
  WriteDefinition(std::string(kLinks) + "\\agent", Link("Agent"));
  service_.Start();
  ASSERT_TRUE(service_.Open("Agent", &listener_));
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('c') == 1 && Accepted() == 1; }));
  // With `force` false the link stays up even though closeLinks and notify are true, and its
  // listener still hears of the later end.
  EXPECT_TRUE(service_.Close("Agent", false, true, true));
  const uint32_t link = listener_.Last('c').link;
  EXPECT_TRUE(service_.Send(link, "up", 2, nullptr));
  ASSERT_TRUE(peer_.Wait([&] { return peer_.data[peer_.accepted.back()] == "up"; }));

  engine_.Client().Close(peer_.Locked([&] { return peer_.accepted.back(); }));
  ASSERT_TRUE(Platform::Eventually([&] { return listener_.Count('x') == 1; }));
  clock_.Advance(30000);
  // The timers run on their own threads, so they get 300 ms of real time to act on the 30 s jump
  // before the absence of a reconnect counts.
  EXPECT_FALSE(Platform::Eventually([&] { return Accepted() > 1; }, std::chrono::milliseconds(300)));
}

// The report ten seconds after Start names every definition's state.
TEST_F(ConfiguredLinkTest, StateReportsNameEachDefinition) {
  // No enabled name is opened in this test, so this port is not connected to.
  peerPort_ = 1;
  WriteDefinition(std::string(kLinks) + "\\plain", Link("Plain"));
  WriteDefinition(std::string(kLinks) + "\\off", Link("Off", {{"Disable", "1"}}));
  WriteDefinition(std::string(kLinks) + "\\quiet", Link("Quiet", {{"GuardOff", "1"}}));
  WriteDefinition(std::string(kFrameworkLinks) + "\\own", Link("Own"));
  WriteDefinition(std::string(kServers) + "\\listen", {{"Name", "Listen"}, {"PortNr", "0"}, {"Disable", "1"}});
  service_.Start();
  // Timers call with the framework lock held, so once this predicate sees the first report, the
  // rest of that round is in the sink too.
  ASSERT_TRUE(AdvanceUntil(10000, [&] {
    CFrameworkLock lock;
    return !status_.reports.empty();
  }));
  std::map<std::string, std::vector<std::tuple<uint32_t, uint32_t, std::string>>> byName;
  for (const S& report : status_.Take()) {
    byName[report.name].emplace_back(report.number, report.kind, report.description);
    EXPECT_EQ(report.connectionType, report.name == "Listen" ? S::kTypeServer : S::kTypeClient);
  }
  using R = std::vector<std::tuple<uint32_t, uint32_t, std::string>>;
  // An enabled definition gives an OK "disabled" message; a disabled one gives that message as an
  // error plus an OK connection message. "GuardOff" silences a definition, and only the link under
  // the framework's key is reported as an error for having no registered listener. The vectors
  // compare in order, so the sequence of messages counts as well.
  EXPECT_EQ(byName["Plain"], (R{{S::kNumberDisabled, S::kKindOk, ""}}));
  EXPECT_EQ(byName["Off"], (R{{S::kNumberConnection, S::kKindOk, ""}, {S::kNumberDisabled, S::kKindError, ""}}));
  EXPECT_EQ(byName["Listen"], (R{{S::kNumberConnection, S::kKindOk, ""}, {S::kNumberDisabled, S::kKindError, ""}}));
  EXPECT_EQ(byName.count("Quiet"), 0u);
  EXPECT_EQ(byName["Own"],
            (R{{S::kNumberDisabled, S::kKindOk, ""},
               {S::kNumberConnection, S::kKindError,
                "State{Idle}. Application is not registered (anymore) for this connection."}}));
  // A disabled definition is never opened.
  EXPECT_FALSE(service_.Open("Off", &listener_));
}

TEST(VersionCheckResultTextTest, NamesEveryResult) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "unknown"},
                                                    {1, "Version not configured"},
                                                    {2, "version < required"},
                                                    {3, "version >= required and version < current"},
                                                    {4, "version >= required and version = current"},
                                                    {5, "version >= required and version > current"},
                                                    {6, "unknown"}};
  // 0 and 6 lie just outside the known results 1 to 5 and give the fallback text.
  for (const auto& [value, text] : cases) EXPECT_STREQ(GetVersionCheckResultText(value), text) << value;
}

}  // namespace
}  // namespace Zorv::Ng::Connections::Testing
