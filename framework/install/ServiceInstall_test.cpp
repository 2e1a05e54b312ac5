// The framework as a server node starts it, against real peers on loopback:
// the root of the management network (this test program run again), which
// also serves as version server, dnsmasq naming the version server, a UDP
// sink for the events and a RabbitMQ broker of the test's own. The start
// takes the node's initial configuration before it reads its distribution
// values, passes the version check, and every service it started works from
// the configuration the root sent.
#include "framework/install/ServiceInstall.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/Zorv.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/management/ManagementRootTestSupport.h"
#include "framework/management/PhysicalStoreReg.h"
#include "framework/config/Configuration.h"
#include "framework/management/VersionServer.h"
#include "framework/management/VersionServerMessage.h"
#include "framework/queue/AmqpRuntime.h"
#include "framework/queue/MQSender.h"
#include "framework/queue/RabbitBrokerTestSupport.h"
#include "framework/services/EventAnalysis.h"
#include "framework/services/ItemOperations.h"
#include "net/NetworkServices.h"
#include "net/tcp/Tcp.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng {
namespace {

// A version server on the root's engine: answers every request with
// "version >= required and version = current" and prints who asked.
class CVersionServerStandIn final : public Connections::IAsyncTcp64Server, public Connections::IAsyncTcp64Client {
 public:
  explicit CVersionServerStandIn(Connections::CAsyncTcp64& engine) : engine_(engine) {}
  ~CVersionServerStandIn() {
    CFrameworkLock lock;
    if (listener_ != 0) engine_.Server().CloseListenSocket(listener_);
    for (uint32_t link : links_) engine_.Client().Cancel(link);
  }
  bool Listen(const std::string& address) {
    CFrameworkLock lock;
    in_addr parsed{};
    inet_pton(AF_INET, address.c_str(), &parsed);
    return engine_.Server().AddListenSocket(this, nullptr, VersionServer::_Private::CVersionServer::kPort, listener_,
                                            Connections::kConnectionTypeZorvAsync, false, ntohl(parsed.s_addr), nullptr,
                                            nullptr);
  }
  void IAsyncTcp64ServerAccept(void*, uint32_t, uint32_t newLink) override {
    if (engine_.Client().AcceptConnection(newLink, this, nullptr)) links_.insert(newLink);
  }
  void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const Connections::SConnectionError*) override {
    links_.erase(link);
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
    using M = VersionServer::CVersionServerMessage;
    M request;
    if (!request.Decode(data, length)) return;
    std::printf("version request from %s[%s]\n", request.m_cVersionInfo.ApplicationName.Get().c_str(),
                request.m_cVersionInfo.Specifier.Get().c_str());
    std::fflush(stdout);
    M answer;
    answer.m_cMessageType.SetPresent(true);
    answer.m_cMessageType.MessageType.Set(M::mtVersionResponse);
    answer.m_cVersionResponse.SetPresent(true);
    answer.m_cVersionResponse.Response.Set(M::EResponse(4));
    answer.Encode();
    const uint8_t* start = answer.GetEncodedData() + answer.GetEncodedEnd() - answer.GetEncodedLength();
    engine_.Client().Write(link, start, answer.GetEncodedLength());
  }

 private:
  Connections::CAsyncTcp64& engine_;
  uint32_t listener_ = 0;
  std::set<uint32_t> links_;  // guarded by the framework lock
};

// The peer process: the management root and the version server on one
// loopback address. Runs until it is ended.
TEST(ServerFrameworkPeerProcess, Run) {
  const char* address = std::getenv("ZORV_ROOT_ADDRESS");
  if (address == nullptr) GTEST_SKIP() << "the peer process of the server framework test";
  const char* values = std::getenv("ZORV_ROOT_VALUES");
  Configuration::Testing::CManagementRoot root(address, values ? values : "");
  ASSERT_TRUE(root.Start()) << root.ErrorText();
  CVersionServerStandIn versions(root.Engine());
  ASSERT_TRUE(versions.Listen(address));
  std::printf("peer listening\n");
  std::fflush(stdout);
  Platform::CEvent never;
  never.Wait(600000);
}

// A UDP socket on a loopback address that takes one datagram at a time.
class CUdpSink {
 public:
  explicit CUdpSink(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~CUdpSink() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  // The next datagram, waiting at most 30 s; empty when none came.
  std::vector<uint8_t> Receive() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1) return {};
    std::vector<uint8_t> bytes(65536);
    const ssize_t got = ::recv(fd_, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// An item operations requester that is never answered here.
class CNoRequester final : public ItemOperations::IItemOperationsCallback {
 public:
  void OnItemData(int32_t, const std::string&, uint32_t, uint32_t) override {}
  void OnItemMissing(int32_t, const std::string&, uint32_t) override {}
  void OnQueryError(int32_t, const std::string&, uint32_t, const std::string&) override {}
};

TEST(ServerFramework, StartsEveryServiceAgainstItsPeers) {
  Connections::MQ::Testing::CRabbitBroker broker;
  std::string reason;
  if (!broker.Start(reason)) GTEST_SKIP() << reason;

  Platform::CTestTempFolder folder;
  Platform::SetRegistryFolder(folder.Path());
  const char* arguments[] = {"node", "-n:4"};
  Platform::SetCommandLine(2, arguments);

  // What the root holds for this node (its settings lie below "system" under
  // the machine's base path).
  const std::string base = "\\machines\\" + Platform::ComputerName() + "\\node\\4\\system\\";
  const std::string peerAddress = TestPeers::PickLoopbackAddress();
  const std::string sinkAddress = TestPeers::PickLoopbackAddress();
  CUdpSink sink(sinkAddress);
  const std::vector<std::string> values = {
      base + "distribution|distribution=3",
      base + "distribution|priority=7",
      "\\applications\\node\\system\\distribution|distributionsize=5",
      base + "connections\\eventanalysis\\client|destinationipaddress=" + sinkAddress,
      base + "connections\\eventanalysis\\client|destinationport=" + std::to_string(sink.Port()),
      base + "connections\\msmq\\first|name=orders",
      base + "connections\\msmq\\first|remoteaddress=" + broker.Address(),
      base + "connections\\msmq\\first|remotequeue=node-orders",
  };
  std::string joined;
  for (const std::string& value : values) joined += value + ";";
  TestPeers::CPeerProcess peer;
  ASSERT_TRUE(peer.Start({Platform::ExecutablePath(), "--gtest_filter=ServerFrameworkPeerProcess.Run"}, folder.Path(),
                         {"ZORV_ROOT_ADDRESS=" + peerAddress, "ZORV_ROOT_VALUES=" + joined}));
  ASSERT_TRUE(peer.WaitForOutput("peer listening")) << peer.Output();
  Platform::CTestTempFolder dnsFolder;
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  TestPeers::CPeerProcess dns;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dns, dnsFolder.Path(), dnsAddress, {"host-record=versions.zorv.test," + peerAddress}))
      << dns.Output();

  CFrameworkOptions& options = GetFrameworkOptions();
  options.showSplash = 0;
  options.connectManagementService = 1;
  options.connectLocalAgent = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 0;
  options.startVersionServer = 1;
  options.waitForVersionVerdict = 1;
  options.applicationName = "Node";
  CZorv& zorv = CZorv::GetInstance();
  Net::InstallNetworkServices(zorv.Application().Services());
  std::unique_ptr<Connections::MQ::IMQRuntime> amqp = Connections::MQ::CreateAmqpRuntime();
  SServiceSetup setup;
  setup.managementServerAddress = peerAddress;
  setup.managementListenAddress = TestPeers::PickLoopbackAddress();
  setup.versionServerHost = "versions.zorv.test";
  setup.versionServerDnsServer = dnsAddress;
  setup.queueRuntime = amqp.get();
  InstallFrameworkServices(zorv.Application(), setup);

  // The framework goes down whatever the test finds.
  struct SExit {
    CZorv& zorv;
    ~SExit() { zorv.ExitZorvFramework(); }
  } exit{zorv};
  ASSERT_TRUE(zorv.InitZorvFramework()) << zorv.GetErrorText() << "\n" << peer.Output();

  // The initial configuration was there when the start read its values.
  EXPECT_EQ(zorv.Application().GetDistribution(), 3);
  EXPECT_EQ(zorv.Application().GetPriority(), 7);
  EXPECT_EQ(zorv.Application().GetDistributionSize(), 5);
  // The version check asked the root's version server.
  EXPECT_TRUE(peer.WaitForLine("version request from NODE[4]")) << peer.Output();

  // Event analysis sends to the sink the configuration names.
  {
    Messages::CEventAnalysisMessage event;
    event.m_cEventType.SetPresent(true);
    event.m_cEventType.eEventType.Set(Messages::CEventAnalysisMessage::ClientLogon);
    EventAnalysis::_Private::CEventAnalysis::Instance().SendEvent(event);
    const std::vector<uint8_t> bytes = sink.Receive();
    Messages::CEventAnalysisMessage received;
    ASSERT_TRUE(!bytes.empty() && received.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())));
    EXPECT_EQ(received.m_cEventType.eEventType.Get(), Messages::CEventAnalysisMessage::ClientLogon);
    EXPECT_EQ(received.m_cOriginator.sApplicationName.Get(), "Node");
    EXPECT_EQ(received.m_cOriginator.iApplicationInstance.Get(), 4);
  }

  // The message-queue sender delivers through the broker of its configuration.
  Connections::MQ::CMQMessage message;
  message.label = "order-1";
  message.body = {'4', '2'};
  ASSERT_TRUE(Connections::MQ::_Private::CMQSender::Instance().Post("orders", message));
  std::vector<Connections::MQ::Testing::CRabbitBroker::SMessage> delivered;
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        for (const auto& got : broker.Drain("node-orders")) delivered.push_back(got);
        return !delivered.empty();
      },
      std::chrono::seconds(30)));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].label, "order-1");
  EXPECT_EQ(delivered[0].body, "42");

  // Item operations act (the client's framework refuses every request).
  CNoRequester requester;
  EXPECT_TRUE(ItemOperations::CItemOperations::Instance().Subscribe("balance.42", 1, false, 0, &requester, 0));
  ItemOperations::CItemOperations::Instance().ClearSubscriptions(true);

  zorv.ExitZorvFramework();
  EXPECT_EQ(zorv.Application().GetErrorText(), CFrameworkApplication::kNotInitialised);
}

// A management tool's link: writes one message once connected.
class CToolLink final : public Connections::IAsyncTcp64ClientOutbound {
 public:
  CToolLink(Connections::CAsyncTcp64& engine, Configuration::CManagementServiceMessage message)
      : engine_(engine), message_(std::move(message)) {}
  ~CToolLink() {
    CFrameworkLock lock;
    if (link_ != 0) engine_.Client().Cancel(link_);
  }
  bool Open(const std::string& address, uint16_t port) {
    CFrameworkLock lock;
    return engine_.Client().StartConnection(this, nullptr, address, port, link_, Connections::kConnectionTypeZorvAsync,
                                            false, std::nullopt, nullptr);
  }
  void IAsyncTcp64ClientConnect(void*, uint32_t link) override {
    message_.Encode();
    const uint8_t* start = message_.GetEncodedData() + message_.GetEncodedEnd() - message_.GetEncodedLength();
    engine_.Client().Write(link, start, message_.GetEncodedLength());
  }
  void IAsyncTcp64ClientConnectError(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    link_ = 0;
  }
  void IAsyncTcp64ClientClose(void*, uint32_t, const char*, uint32_t, const Connections::SConnectionError*) override {
    link_ = 0;
  }
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void*, uint32_t, const uint8_t*, uint32_t) override {}

 private:
  Connections::CAsyncTcp64& engine_;
  Configuration::CManagementServiceMessage message_;
  uint32_t link_ = 0;  // guarded by the framework lock
};

// The registry's value as "<number>", "" when it is not there.
std::string RegistryNumber(const std::string& keyPath, const std::string& name) {
  Platform::HRegKey key = 0;
  if (Platform::RegistryOpenKey(Platform::kRegCurrentUser, keyPath, Platform::kKeyRead, key) != 0) return "";
  uint32_t type = 0;
  std::string data;
  const uint32_t result = Platform::RegistryQueryValue(key, name, &type, &data);
  Platform::RegistryCloseKey(key);
  if (result != 0 || type != Platform::kRegDword || data.size() != 4) return "";
  uint32_t number = 0;
  std::memcpy(&number, data.data(), 4);
  return std::to_string(number);
}

// The top of a management network that keeps its configuration in the
// registry (configuration kind 2): the start loads the registry before it
// reads its distribution values, and a change a management tool sends the
// node is written back to the registry.
TEST(ServerFramework, ARegistryRootLoadsItsConfigurationAndWritesChangesBack) {
  Platform::CTestTempFolder folder;
  Platform::SetRegistryFolder(folder.Path());
  const char* arguments[] = {"root", "-n:1"};
  Platform::SetCommandLine(2, arguments);
  const std::string prefix = std::string(Configuration::CPhysicalStoreReg::kKeyPrefix) + "machines\\" +
                             Platform::ComputerName() + "\\system\\";
  for (const auto& [name, number] : {std::pair<const char*, uint32_t>{"Distribution", 4}, {"Priority", 9}}) {
    Platform::HRegKey key = 0;
    ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, prefix + "Distribution", Platform::kKeyAllAccess, key), 0u);
    ASSERT_EQ(Platform::RegistrySetValue(key, name, Platform::kRegDword, &number, 4), 0u);
    Platform::RegistryCloseKey(key);
  }

  CFrameworkOptions& options = GetFrameworkOptions();
  options.showSplash = 0;
  options.connectManagementService = 1;
  options.connectLocalAgent = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 1;
  options.applicationName = "Root";
  CZorv& zorv = CZorv::GetInstance();
  zorv.SetConfigurationKind(Configuration::CConfiguration::kKindRegistry);
  Net::InstallNetworkServices(zorv.Application().Services());
  SServiceSetup setup;
  setup.managementRoot = true;
  setup.managementListenAddress = TestPeers::PickLoopbackAddress();
  InstallFrameworkServices(zorv.Application(), setup);
  struct SExit {
    CZorv& zorv;
    ~SExit() {
      zorv.ExitZorvFramework();
      zorv.SetConfigurationKind(0);
    }
  } exit{zorv};
  ASSERT_TRUE(zorv.InitZorvFramework()) << zorv.GetErrorText();
  EXPECT_EQ(zorv.Application().GetDistribution(), 4);
  EXPECT_EQ(zorv.Application().GetPriority(), 9);

  Configuration::CManagementServiceMessage change;
  change.SetMessageType(Configuration::CManagementServiceMessage::eMT_CONFIGURATION);
  change.SetVersion(2);
  change.AddIntData(Configuration::CManagementServiceMessage::eO_INSERT,
                    "\\machines\\" + Platform::ComputerName() + "\\system\\engine", "port", 5070);
  CToolLink tool(Connections::CTcp::GetInstance(), change);
  ASSERT_TRUE(tool.Open(setup.managementListenAddress, 20690));
  EXPECT_TRUE(Platform::Eventually([&] { return RegistryNumber(prefix + "engine", "port") == "5070"; },
                                   std::chrono::seconds(30)));
}

}  // namespace
}  // namespace Zorv::Ng
