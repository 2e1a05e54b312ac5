/*
 * Tests the link between a configuration node and its upstream on loopback. The two-process tests
 * start this same binary again as the upstream, configured through environment variables, and wait
 * for its printed line before the node connects. The fixture builds the store, push service,
 * timers and TCP engine, and MakeNode joins them into a node of kind 0. Most checks read the store
 * or the recorded statuses, under the framework lock or the recorder's mutex, while other threads
 * do the work. The remaining tests call the node directly, without a peer process.
 */
#include "framework/management/ConfigurationServerConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <tuple>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/management/ManagementRootTestSupport.h"
#include "framework/management/ManagementTestSupport.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "net/dns/DnsTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Configuration {
namespace {

using Testing::IntValue;
using Testing::TextValue;
using TestPeers::CPeerProcess;

// Both tables have to agree, because one link is seen from two ends. A node of kind 0 dials port
// 16103 and treats the peer as class 2, while the listener on 16103 treats the caller as class 0.
// Kinds without an outbound port, such as 4 and 9, give port 0 and class 6.
TEST(ConfigurationServerConnectionTest, PeerClassesAndPortsFollowThePortPlanAndTheKind) {
  const std::pair<uint16_t, uint32_t> listening[] = {{20690, 1}, {16100, 1}, {4503, 1}, {20693, 0}, {16103, 0},
                                                    {20692, 2}, {16102, 2}, {20691, 3}, {16101, 3}};
  for (const auto& [port, peerClass] : listening) {
    EXPECT_EQ(CConfigurationServerConnection::ClassOfListeningPort(port), peerClass) << port;
  }
  const std::tuple<int32_t, uint32_t, uint16_t> outbound[] = {{0, 2, 16103}, {1, 4, 16100}, {2, 3, 16102},
                                                              {3, 4, 16101}, {4, 6, 0},     {9, 6, 0}};
  for (const auto& [kind, peerClass, port] : outbound) {
    EXPECT_EQ(CConfigurationServerConnection::ClassOfOutboundLink(kind), peerClass) << kind;
    EXPECT_EQ(CConfigurationServerConnection::OutboundPort(kind), port) << kind;
  }
}

// The statuses a node reports, as the local agent would see them.
class CStatusRecorder final : public Fcr::IStatusMessageInterface {
 public:
  // A copy of the parts the tests check, because the recorder clears the message itself before it
  // returns.
  struct SStatus {
    uint32_t number;
    int32_t type;
    int32_t valueA;
    std::map<int32_t, std::string> texts;
  };
  bool Init(const SSettings&) override { return true; }
  // Stands in for the agent and reports success, so the sender sees its status as delivered. The
  // message is cleared here, after its fields have been copied out.
  bool SendStatusMessageEx(Fcr::CStatusMessage& message, uint32_t, const std::string&, int32_t valueA, int32_t,
                           uint8_t, uint8_t, int64_t) override {
    SStatus status{message.GetNumber(), message.GetType(), valueA, {}};
    for (const auto& field : message.Fields()) {
      // Only fields that end in a zero byte are kept as text, without that byte: the bytes of
      // "main" plus a zero become "main". Other fields are left out of the map, and texts.at()
      // then throws for their id.
      if (!field.bytes.empty() && field.bytes.back() == 0) {
        status.texts[field.id] = std::string(field.bytes.begin(), field.bytes.end() - 1);
      }
    }
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    message.Clear();
    return true;
  }
  void Stop() override {}
  // Returns a copy, so a test can index the list while further statuses are still being added.
  std::vector<SStatus> Statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::vector<SStatus> statuses_;
};

// The node of the test process: kind 0 (as a client), its own store, push
// service and timers on a fake clock, a TCP engine of its own.
class ConfigurationNodeTest : public ::testing::Test {
 protected:
  // Everything the node is given pointers to is started here, before any test calls MakeNode. A
  // failed assertion in SetUp keeps the test body from running.
  void SetUp() override {
    CFrameworkThreadPool::GetInstance().Init();
    services_.Start(true, true);
    ASSERT_TRUE(timers_.Start());
    ASSERT_TRUE(timersV2_.Init());
    ASSERT_TRUE(engine_.Init(FrameworkLock(), 0, 2, false, false));
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    // The same three names as in MakeNode's identity. SendRegistration asks the upstream for the
    // store's base path, so they decide which values this node receives.
    store_.SetMachineBasePath("pc", "app", "0");
    push_.SetConfigurationKind(0);
    status_.SetInterface(&statusRecorder_);
    status_.Init({"app", 0, 0, true});
    // The ports are fixed by the node's kind, so the address is what keeps one upstream apart from
    // another listener.
    upstreamAddress_ = TestPeers::PickLoopbackAddress();
  }
  // The node goes first, because its handler still detaches from the storage and may stop a timer
  // while it is destroyed. The engine is then given time to finish before the timers and services
  // stop.
  void TearDown() override {
    connection_.reset();
    engine_.Shutdown();
    engine_.WaitUntilStopped(30000);
    timers_.Stop();
    timersV2_.Stop();
    services_.Stop();
  }
  // Overwrites the identity and the listen flag and leaves the other settings to the caller, so a
  // test for another kind or for a listener has to construct its connection itself.
  std::unique_ptr<CConfigurationServerConnection> MakeNode(CConfigurationServerConnection::SSettings settings) {
    settings.identity = {0, "pc", "app", "0", "1.0"};
    settings.listen = false;
    auto connection = std::make_unique<CConfigurationServerConnection>(
        settings, CConfigurationServerConnection::SParts{{&store_, &push_, &storage_, &timersV2_}, &engine_, &timers_, &status_});
    // The push service now points into this node. A test that destroys its node and goes on using
    // push_ has to reset the pointer first.
    push_.SetManagementRegistrations(&connection->Handler());
    return connection;
  }
  // The upstream: this test program again, as a root node of kind 1
  // listening on `address` with the values given.
  bool StartUpstream(CPeerProcess& peer, const std::string& address, const std::vector<std::string>& values) {
    // The filter makes the child run nothing but ManagementPeerProcess.Run, which skips itself
    // unless the address variable is set.
    std::vector<std::string> argv = {Platform::ExecutablePath(), "--gtest_filter=ManagementPeerProcess.Run"};
    std::string joined;
    // Each value gets a closing semicolon: "k|port=1" and "k|name=x" become "k|port=1;k|name=x;".
    // A value can therefore not contain a semicolon.
    for (const std::string& value : values) joined += value + ";";
    if (!peer.Start(argv, folder_.Path(),
                    {"ZORV_MANAGEMENT_PEER=" + address, "ZORV_MANAGEMENT_VALUES=" + joined})) {
      return false;
    }
    // Run prints this line after its root has started, so a node that connects afterwards finds
    // the listener there.
    return peer.WaitForOutput("management peer listening");
  }
  std::string StoreText(const std::string& keyPath, const std::string& valueName) {
    CConfigurationValue value;
    if (!store_.GetValue(keyPath, valueName, value, CConfigurationStore::kScopeBase)) return "<none>";
    return value.GetType() == CConfigurationValue::kTypeInt ? std::to_string(value.GetInt()) : value.GetString();
  }

  // The order of these members matters: later ones take addresses of earlier ones, and destruction
  // runs backwards, so the node, declared last, goes before the objects it uses.
  Platform::CTestTempFolder folder_;
  Dns::DnsTest::CDnsTestServices services_;
  Platform::CFakeClock clock_;
  CFrameworkThreadPool pool_;
  Timers::CTimers timers_{&clock_, &pool_};
  // This service is not given clock_. Advancing the fake clock moves timers_, but not the
  // handler's wait for the initial configuration, which runs on this service.
  TimersV2::_Private::TimersImplementation timersV2_{nullptr, &pool_};
  Connections::CAsyncTcp64 engine_;
  CConfigurationStore store_;
  CPushService push_{&store_};
  CNetworkStorage storage_{&store_, &timers_};
  Fcr::CFcrMessageConnection status_;
  CStatusRecorder statusRecorder_;
  std::string upstreamAddress_;
  std::unique_ptr<CConfigurationServerConnection> connection_;
};


// A management tool's link to a node: sends one message once connected.
class CToolLink final : public Connections::IAsyncTcp64ClientOutbound {
 public:
  CToolLink(Connections::CAsyncTcp64& engine, CManagementServiceMessage message) : engine_(engine), message_(std::move(message)) {}
  // Ends the link so that the engine does not call back into a destroyed object. The close and
  // error callbacks set link_ to 0, and nothing is cancelled then.
  ~CToolLink() {
    CFrameworkLock lock;
    if (link_ != 0) engine_.Client().Cancel(link_);
  }
  // True means only that the attempt was started. The message goes out later, from the connect
  // callback.
  bool Open(const std::string& address, uint16_t port) {
    CFrameworkLock lock;
    return engine_.Client().StartConnection(this, nullptr, address, port, link_, Connections::kConnectionTypeZorvAsync,
                                            false, std::nullopt, nullptr);
  }
  void IAsyncTcp64ClientConnect(void*, uint32_t link) override {
    message_.Encode();
    // The encoded bytes are located by their end: with an end of 256 and a length of 40, the
    // message starts at byte 216 of the buffer.
    const uint8_t* start = message_.GetEncodedData() + message_.GetEncodedEnd() - message_.GetEncodedLength();
    sent = engine_.Client().Write(link, start, message_.GetEncodedLength());
  }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    link_ = 0;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    link_ = 0;
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t, const uint8_t*, uint32_t) override {}
  bool sent = false;  // guarded by the framework lock

 private:
  Connections::CAsyncTcp64& engine_;
  CManagementServiceMessage message_;
  uint32_t link_ = 0;
};

// A subscriber of the test process's node.
class CHeard final : public IPushService {
 public:
  // Records one line per change, such as "\machines\pc\app\0\system\engine|port=5080", or
  // "=deleted" in place of the value.
  void OnValueChanged(uintptr_t, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool deleted) override {
    lines.push_back(keyPath + "|" + valueName + "=" + (deleted ? "deleted" : value.MaskedText()));
  }
  void OnChangesComplete(uintptr_t) override {}
  std::vector<std::string> lines;  // guarded by the framework lock
};

CManagementServiceMessage Change(const std::string& keyPath, const std::string& valueName, int32_t number) {
  CManagementServiceMessage change;
  change.SetMessageType(CManagementServiceMessage::eMT_CONFIGURATION);
  // The tool link writes the message itself and does not go through the handler's Send, which
  // would set the version. A message without version information counts as version 0, whose keys
  // may be in the short form.
  change.SetVersion(2);
  change.AddIntData(CManagementServiceMessage::eO_INSERT, keyPath, valueName, number);
  return change;
}

// Lies below the base path set in SetUp, so the node's own registration covers it.
constexpr const char* kEngineKey = "\\machines\\pc\\app\\0\\system\\engine";

// Two processes on loopback: this one a node of kind 0 (as a client is),
// the other the root of the management network. Registration, the initial
// configuration, changes both ways, and the reconnect after the upstream
// restarts, with the statuses the node reports.
TEST_F(ConfigurationNodeTest, ANodeTakesItsConfigurationFromAnUpstreamProcessAndFollowsItsChanges) {
  CPeerProcess upstream;
  ASSERT_TRUE(StartUpstream(upstream, upstreamAddress_,
                            {std::string(kEngineKey) + "|port=5060", std::string(kEngineKey) + "|name=main",
                             "\\machines\\pc\\otherapp\\0\\system\\x|y=1"}))
      << upstream.Output();
  {
    CFrameworkLock lock;
    // Put into the store before the node starts, so that the initial configuration has something
    // to remove: a stored value the upstream does not name becomes a deletion.
    store_.SetValue(std::string(kEngineKey), "stale", IntValue(1));
  }
  CHeard heard;
  {
    CFrameworkLock lock;
    push_.Register("engine", "", &heard, reinterpret_cast<uintptr_t>(&heard));
  }
  CConfigurationServerConnection::SSettings settings;
  settings.serverAddress = upstreamAddress_;
  connection_ = MakeNode(settings);
  ASSERT_TRUE(connection_->Start());
  ASSERT_TRUE(connection_->WaitForInitialConfiguration(30000)) << upstream.Output();
  {
    CFrameworkLock lock;
    EXPECT_EQ(StoreText(kEngineKey, "port"), "5060");
    EXPECT_EQ(StoreText(kEngineKey, "name"), "main");
    EXPECT_EQ(StoreText(kEngineKey, "stale"), "<none>") << "the initial configuration replaces the store";
    EXPECT_EQ(StoreText("\\machines\\pc\\otherapp\\0\\system\\x", "y"), "<none>") << "only what the node registered for";
  }
  const auto statuses = statusRecorder_.Statuses();
  // Others may come in between, so the link status is checked at the front and the configuration
  // status at the back.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].number, CConfigurationServerConnection::kLinkStatus);
  EXPECT_EQ(statuses[0].type, Fcr::CStatusMessage::kOk);
  EXPECT_EQ(statuses[0].valueA, 171);
  EXPECT_EQ(statuses[0].texts.at(1000), upstreamAddress_);
  EXPECT_EQ(statuses[0].texts.at(1003), upstreamAddress_);
  EXPECT_EQ(statuses.back().number, CConfigurationServerConnection::kInitialConfigurationStatus);
  EXPECT_EQ(statuses.back().type, Fcr::CStatusMessage::kOk);
  EXPECT_EQ(statuses.back().texts.at(1043), CConfigurationServerConnection::kInitialConfigurationText);

  // This node pushes a change upstream: the other process's subscriber hears it.
  {
    CManagementServiceMessage change = Change(kEngineKey, "port", 5070);
    CFrameworkLock lock;
    ASSERT_TRUE(connection_->SendUpstream(change));
  }
  ASSERT_TRUE(upstream.WaitForLine(std::string("heard ") + kEngineKey + "|port=5070", std::chrono::seconds(30)))
      << upstream.Output();

  // A tool changes a value at the upstream: it reaches this node's store and subscriber.
  CToolLink tool(engine_, Change(kEngineKey, "port", 5080));
  // Port 20690 makes the tool a peer of class 1 at the upstream, while the node, of kind 0, dials
  // 16103 and counts as class 0 there.
  ASSERT_TRUE(tool.Open(upstreamAddress_, 20690));
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        return StoreText(kEngineKey, "port") == "5080";
      },
      std::chrono::seconds(30)))
      << upstream.Output();
  {
    CFrameworkLock lock;
    // ApplyBatch writes the store before it notifies, so this check relies on both happening
    // within one hold of the lock.
    EXPECT_EQ(heard.lines.back(), std::string(kEngineKey) + "|port=5080");
  }

  // The upstream ends: the node reports the link down, and 10 s after it
  // connects again to the restarted upstream and takes its configuration again.
  upstream.Stop();
  ASSERT_TRUE(Platform::Eventually([&] { return !connection_->HasOutboundLink(); }, std::chrono::seconds(30)));
  {
    const auto down = statusRecorder_.Statuses().back();
    EXPECT_EQ(down.number, CConfigurationServerConnection::kLinkStatus);
    EXPECT_EQ(down.type, Fcr::CStatusMessage::kError);
  }
  CPeerProcess restarted;
  // Repeated until it succeeds, because the ports of the ended process may not be free again at
  // once.
  ASSERT_TRUE(Platform::Eventually(
      [&] { return StartUpstream(restarted, upstreamAddress_, {std::string(kEngineKey) + "|port=6000"}); },
      std::chrono::seconds(30)))
      << restarted.Output();
  // The test moves the fake clock only now, with the new upstream already listening, so the
  // reconnect attempt does not come too early.
  clock_.Advance(CConfigurationServerConnection::kReconnectMs);
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        CFrameworkLock lock;
        return StoreText(kEngineKey, "port") == "6000";
      },
      std::chrono::seconds(30)))
      << restarted.Output();
  // The node runs on: the answer to its new registration comes as changes,
  // so a value the restarted upstream does not name stays as it was.
  {
    CFrameworkLock lock;
    EXPECT_EQ(StoreText(kEngineKey, "name"), "main");
  }
  EXPECT_TRUE(connection_->HasOutboundLink());
}

// The upstream is named by a TXT record for this machine's network, served by dnsmasq.
TEST_F(ConfigurationNodeTest, TheUpstreamIsFoundThroughDns) {
  CPeerProcess upstream;
  ASSERT_TRUE(StartUpstream(upstream, upstreamAddress_, {std::string(kEngineKey) + "|port=5090"})) << upstream.Output();
  Platform::CTestTempFolder dnsFolder;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  CPeerProcess dns;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dns, dnsFolder.Path(), dnsAddress,
                                      {"txt-record=mgmt.zorv.test,\"10.99.0.0 10.99.0.1\",\"127.0.0.0 " + upstreamAddress_ + "\""}))
      << dns.Output();
  CConfigurationServerConnection::SSettings settings;
  settings.serverName = "mgmt.zorv.test";
  settings.dnsServer = dnsAddress;
  connection_ = MakeNode(settings);
  ASSERT_TRUE(connection_->Start());
  ASSERT_TRUE(connection_->WaitForInitialConfiguration(30000)) << upstream.Output();
  EXPECT_EQ(connection_->GetServerAddress(), upstreamAddress_);
  CFrameworkLock lock;
  EXPECT_EQ(StoreText(kEngineKey, "port"), "5090");
}

// Hands the answers to the node directly, so neither a DNS server nor a connection is needed.
TEST_F(ConfigurationNodeTest, TheDnsAnswerChoosesTheRecordOfThisMachinesNetwork) {
  struct SCase {
    std::vector<Platform::SIPv4Address> interfaces;
    std::vector<std::string> records;
    std::string chosen;
  };
  const uint32_t mask24 = 0xFFFFFF00;
  auto row = [](uint32_t address, uint32_t mask) {
    Platform::SIPv4Address r;
    r.address = address;
    r.mask = mask;
    return r;
  };
  const auto a = row(0x0A010207, mask24), b = row(0x0A010209, mask24), other = row(0xC0A80001, mask24),
             single = row(0x0A010207, 0xFFFFFFFF);
  const SCase cases[] = {
      {{a}, {"10.1.2.0 10.20.0.5"}, "10.20.0.5"},
      {{a}, {"10.1.2.0 10.20.0.5", "10.1.2.0 10.20.0.6"}, "10.20.0.5"},
      {{a, b}, {"10.1.2.0 10.20.0.5"}, "10.20.0.5"},
      {{other, a}, {"10.1.3.0 10.20.0.9", "10.1.2.0 10.20.0.7"}, "10.20.0.7"},
      {{single}, {"10.1.2.0 10.20.0.5", "10.1.2.7 10.20.0.8"}, "10.20.0.8"},
      {{a}, {"10.1.2.0", "10.9.9.0 10.20.0.5"}, ""},
      {{}, {"10.1.2.0 10.20.0.5"}, ""},
  };
  for (const SCase& c : cases) {
    Platform::SetLocalIPv4AddressesForTest(c.interfaces);
    CConfigurationServerConnection::SSettings settings;
    settings.serverName = "unused.zorv.test";
    auto connection = MakeNode(settings);
    connection->Handler();
    {
      CFrameworkLock lock;
      connection->IDns_Success(1, 0, c.records);
    }
    EXPECT_EQ(connection->GetServerAddress(), c.chosen) << c.records.front();
    CFrameworkLock lock;
    // The node dies at the end of this round, and push_ would otherwise keep a pointer to its
    // handler.
    push_.SetManagementRegistrations(nullptr);
  }
  // Gives the machine's real interfaces back to the tests that run later in this process.
  Platform::SetLocalIPv4AddressesForTest(std::nullopt);
}

TEST_F(ConfigurationNodeTest, ListenersBindToTheLoopbackAddressOnly) {
  CConfigurationServerConnection::SSettings settings;
  settings.identity = {1, "pc", "app", "0", "1.0"};
  settings.listenAddress = 0;  // every address
  // Built without MakeNode, which would switch listening off and set kind 0.
  CConfigurationServerConnection connection(settings, {{&store_, &push_, &storage_, &timersV2_}, &engine_, &timers_, &status_});
  EXPECT_FALSE(connection.Start());
  EXPECT_NE(connection.GetErrorText().find("loopback"), std::string::npos) << connection.GetErrorText();
}

TEST_F(ConfigurationNodeTest, AFailedInitialConfigurationIsReportedAndReleasesNobody) {
  CConfigurationServerConnection::SSettings settings;
  connection_ = MakeNode(settings);
  {
    CFrameworkLock lock;
    // The call the handler makes when its wait runs out or the batch cannot be stored. The node
    // was never started, so this is the one source of a status here.
    connection_->OnInitialConfigurationLoaded(false);
  }
  const auto statuses = statusRecorder_.Statuses();
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].number, CConfigurationServerConnection::kInitialConfigurationStatus);
  EXPECT_EQ(statuses[0].type, Fcr::CStatusMessage::kError);
  EXPECT_EQ(statuses[0].texts.at(1043), CConfigurationServerConnection::kInitialConfigurationText);
  // A timeout of 0 only asks for the present state: a failure must not count as a loaded
  // configuration.
  EXPECT_FALSE(connection_->WaitForInitialConfiguration(0));
}

// The upstream of the two-process tests: a root node of kind 1 listening on
// the address given, with the values given ("key|name=number or text;...").
// Runs until it is ended.
TEST(ManagementPeerProcess, Run) {
  const char* address = std::getenv("ZORV_MANAGEMENT_PEER");
  if (address == nullptr) GTEST_SKIP() << "the upstream process of the two-process tests";
  const char* values = std::getenv("ZORV_MANAGEMENT_VALUES");
  Testing::CManagementRoot root(address, values ? values : "");
  ASSERT_TRUE(root.Start()) << root.ErrorText();
  std::printf("management peer listening\n");
  // Output to a pipe is buffered in blocks, so without the flush the waiting parent would not see
  // the line.
  std::fflush(stdout);
  Platform::CEvent never;
  // Nothing sets this event. The process normally ends when its parent stops it, and the time
  // limit ends it if the parent is gone.
  never.Wait(600000);
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
