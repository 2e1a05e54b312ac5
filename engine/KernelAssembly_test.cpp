// The engine on the real lower services: the production assembly wires
// every part and starts; a start that fails leaves no thread and no socket
// behind; and over UDP and TCP the engine reaches the key exchange with the
// connection-server stand-in on loopback.
#include "engine/KernelAssembly.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "engine/Kernel.h"
#include "engine/KernelLoopbackTestSupport.h"
#include "engine/KernelSessionHost.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "engine/keys/CryptKeyContainer.h"
#include "engine/keys/CryptoApiBlob.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "platform/NetworkAdapters.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"
#include "vtp/requests/SessionList.h"
#include "vtp/wantest/WanTest.h"

namespace Zorv::Engine::Test {
namespace {

using Platform::Eventually;
using std::chrono::seconds;

size_t Threads() { return Platform::CountProcessEntries("/proc/self/task"); }
size_t Sockets() { return Platform::CountProcessEntries("/proc/self/fd", "socket:"); }

// The real assembly, nothing faked (the peer-to-peer classes in instances
// of their own): the engine starts on it, every hook is in place while it
// runs, and shut-down and Unwire take them back.
TEST(KernelAssembly, TheRealAssemblyStartsWithEveryPartInPlace) {
  CTestEngineSettings settings;
  ASSERT_TRUE(settings.SetText(kKeyFolderValue, settings.Folder() + "/keys"));
  CRecordingNotificationSink bus;
  bus.AddWindow(1);
  CKernel kernel;
  {
    CSystemP2PStack p2p;
    SKernelAssemblyOptions options = p2p.Options();
    options.vtpStateFolder = settings.Folder();
    CKernelAssembly assembly(options);
    assembly.Wire(kernel);
    SKernelServices services = assembly.Services();
    services.bus = &bus;
    kernel.SetServices(services);
    int32_t result = 0, error = 0;
    ASSERT_TRUE(kernel.Init(nullptr, 1, CKernel::kWmApp + 5, CKernel::kWmApp + 6, CKernel::kWmApp + 7,
                            CKernel::kWmApp + 18, result, error))
        << result << "," << error;
    EXPECT_EQ(result, -1);
    const CKernelAssembly::SWiring wiring = assembly.Wiring();
    EXPECT_TRUE(wiring.dnsWorker);
    EXPECT_TRUE(wiring.vtpParts);
    EXPECT_TRUE(wiring.sessionEngine);
    EXPECT_TRUE(wiring.webRequestEnvironment);
    EXPECT_TRUE(wiring.wanTestEnvironment);
    EXPECT_TRUE(wiring.tcpResolvers);
    EXPECT_NE(kernel.GetSessionHost(), nullptr);
    EXPECT_NE(Session::GetEngine(), nullptr);
    EXPECT_NE(WanTest::CWanTest::GetInstance().GetSettings().environment, nullptr);
    EXPECT_TRUE(p2p.ConnectionInitialised());
    EXPECT_TRUE(kernel.IsInitialised());
    // The account's key pair is in the key folder the setting names.
    EXPECT_TRUE(Platform::FolderExists(settings.Folder() + "/keys"));
    kernel.Shutdown1();
    kernel.Shutdown2();
    kernel.Shutdown3(0, "exit");
    kernel.Shutdown4();
    kernel.Shutdown5();
    kernel.Shutdown6();
    kernel.Shutdown7();
    EXPECT_FALSE(p2p.ConnectionInitialised());
    assembly.Unwire();
    EXPECT_EQ(Session::GetEngine(), nullptr);
    EXPECT_EQ(WanTest::CWanTest::GetInstance().GetSettings().environment, nullptr);
  }
}

class CRecordingDesktop final : public IKernelDesktop {
 public:
  bool IsControlKeyDown() override { return controlDown; }
  void SendProblemReport(const std::string& title, const std::string& body) override {
    heard.push_back("report " + title + ": " + body);
  }
  void VtpConnectionOk() override { heard.push_back("vtp ok"); }
  void VtpConnectionFailed() override { heard.push_back("vtp failed"); }
  bool controlDown = true;
  std::vector<std::string> heard;
};

// The production host: what only windows know goes to the desktop once one
// is attached (before that the Ctrl key is up and reports go to the log),
// the caller id for calls is the user's own setting, and the adapter's
// address is the one read at the last refresh.
TEST(KernelAssembly, TheSystemHostAsksTheDesktopAndTheUsersSettings) {
  CTestEngineSettings settings;
  Platform::HRegKey key = 0;
  const std::string path = "Software\\" + GetCompanyName() + "\\" + GetProductName() + "\\anna\\CallerId";
  ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key),
            Platform::kErrorSuccess);
  const std::string callerId = "+31201234567";
  ASSERT_EQ(Platform::RegistrySetValue(key, "CallerIdForCalls", Platform::kRegSz, callerId.c_str(),
                                       callerId.size() + 1),
            Platform::kErrorSuccess);
  Platform::RegistryCloseKey(key);

  CKernel kernel;
  CSystemP2PStack p2p;
  SKernelAssemblyOptions options = p2p.Options();
  options.vtpStateFolder = settings.Folder();
  CKernelAssembly assembly(options);
  assembly.Wire(kernel);
  SKernelServices services = assembly.Services();
  ASSERT_NE(Session::GetEngine(), nullptr);
  EXPECT_EQ(Session::GetEngine()->IEngine_GetCallerIdForCalls(), "");
  services.settings->Load("anna");
  EXPECT_EQ(Session::GetEngine()->IEngine_GetCallerIdForCalls(), callerId);
  services.settings->Load("bert");
  EXPECT_EQ(Session::GetEngine()->IEngine_GetCallerIdForCalls(), "");

  IKernelHost& host = *services.host;
  uint8_t mac[6] = {}, read[6] = {};
  const bool found = Platform::FirstPhysicalAdapterAddress(read);
  host.RefreshAdapterInfo();
  EXPECT_EQ(host.GetMacAddress(mac), found);
  EXPECT_TRUE(std::equal(std::begin(mac), std::end(mac), std::begin(read)));

  EXPECT_FALSE(host.IsControlKeyDown());
  CRecordingDesktop desktop;
  assembly.SetDesktop(&desktop);
  EXPECT_TRUE(host.IsControlKeyDown());
  host.SendMailText("Server Timeout", "Heartbeat interval at failtime:10000 ms");
  host.VtpConnectionOk();
  host.VtpConnectionFailed();
  assembly.SetDesktop(nullptr);
  EXPECT_FALSE(host.IsControlKeyDown());
  host.VtpConnectionOk();  // traced only
  EXPECT_EQ(desktop.heard, (std::vector<std::string>{"report Server Timeout: Heartbeat interval at failtime:10000 ms",
                                                     "vtp ok", "vtp failed"}));
  assembly.Unwire();
}

// A service that refuses to start, in front of the real one.
class CRefusingP2P final : public IKernelP2P {
 public:
  explicit CRefusingP2P(IKernelP2P& real) : real_(real) {}
  bool Init(const std::string&, IKernelP2PEvents*) override { return false; }
  void Shutdown() override { real_.Shutdown(); }
  uint32_t GetConnectionType() override { return real_.GetConnectionType(); }
  void SetConnectionType(uint32_t type) override { real_.SetConnectionType(type); }
  bool SetConnectionServerAddress(const sockaddr_in& a, const std::string& u, const std::string& pu,
                                  const std::string& pp) override {
    return real_.SetConnectionServerAddress(a, u, pu, pp);
  }
  void SetConnectionServerEncryption(ICryptKeyContainer* c) override { real_.SetConnectionServerEncryption(c); }
  void SetLocalListeningPort(int port) override { real_.SetLocalListeningPort(port); }
  bool GetLocalListeningPort(uint16_t& port) override { return real_.GetLocalListeningPort(port); }
  void SwitchUdpSockets() override {}
  void StartHeartbeatDetection(uint32_t) override {}
  void StopHeartbeatDetection() override {}
  bool IsHeartbeatDetectionRunning() override { return false; }
  bool IsAnyHeartbeatReceived() override { return false; }
  void EndSession(int slot, bool a, bool b) override { real_.EndSession(slot, a, b); }
  int GetClaimedCount() override { return 0; }
  CP2PReference* GetReference(int slot) override { return real_.GetReference(slot); }
  int FindSlotByServerCallId(uint32_t id) override { return real_.FindSlotByServerCallId(id); }
  int FindSlotByPeer(uint32_t s, uint32_t n, uint32_t c) override { return real_.FindSlotByPeer(s, n, c); }
  bool SendSignalingMessage(uint8_t* b, uint32_t l, bool e, int32_t& r, int s) override {
    return real_.SendSignalingMessage(b, l, e, r, s);
  }
  void IncreaseConnectSequenceNumber() override {}
  void ResetForReconnect() override {}
  bool GetNatResult(std::string& a, uint32_t& p, uint32_t& t) override { return real_.GetNatResult(a, p, t); }
  bool IsUsingProxy(sockaddr_in& proxy) override { return real_.IsUsingProxy(proxy); }

 private:
  IKernelP2P& real_;
};

class CRefusingDns final : public IKernelDns {
 public:
  bool Init(const std::string&, Callback, void*) override {
    Platform::SetLastError(Platform::kErrorNotEnoughMemory);
    return false;
  }
  void Exit() override {}
  bool GetRandomAddress(const std::string&, uint32_t, uint32_t, sockaddr_in*, bool, bool) override { return false; }
};

// Each lower service failing in turn, the others real: the start gives the
// service's code and takes back what it started (threads and sockets as
// before), and a second start after it succeeds as far as its own failure.
TEST(KernelAssembly, AFailedStartLeavesNothingRunning) {
  CTestEngineSettings settings;
  struct SCase {
    const char* name;
    int32_t code;
  };
  const SCase cases[] = {{"peer-to-peer interface", CKernel::kInitP2PFailed},
                         {"DNS interface", CKernel::kInitDnsFailed},
                         {"key container", CKernel::kInitKeyContainerFailed}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A key folder under a file: the real container cannot be opened.
    ASSERT_TRUE(Platform::WriteFileAtomically(settings.Folder() + "/file", "x"));
    CCryptKeyContainer keys(settings.Folder() + "/file/keys");
    CSystemP2PStack p2p;
    SKernelAssemblyOptions options = p2p.Options();
    options.vtpStateFolder = settings.Folder();
    options.keyContainer = &keys;
    CKernelAssembly assembly(options);
    CKernel kernel;
    assembly.Wire(kernel);
    SKernelServices services = assembly.Services();
    CRefusingP2P refusingP2P(*services.p2p);
    CRefusingDns refusingDns;
    if (c.code == CKernel::kInitP2PFailed) services.p2p = &refusingP2P;
    if (c.code == CKernel::kInitDnsFailed) services.dns = &refusingDns;
    kernel.SetServices(services);
    for (int run = 0; run < 2; ++run) {
      // The first run lets process-wide pools start; the second is measured.
      const size_t threads = Threads(), sockets = Sockets();
      int32_t result = 0, error = 0;
      EXPECT_FALSE(kernel.Init(nullptr, 1, 1, 2, 3, 4, result, error));
      EXPECT_EQ(result, c.code);
      if (c.code == CKernel::kInitDnsFailed) { EXPECT_EQ(error, static_cast<int32_t>(Platform::kErrorNotEnoughMemory)); }
      if (c.code == CKernel::kInitKeyContainerFailed) { EXPECT_NE(error, -1); }
      EXPECT_FALSE(kernel.IsInitialised());
      if (run == 1) {
        EXPECT_TRUE(Eventually([&] { return Threads() <= threads; }, seconds(20)))
            << Threads() << " threads, " << threads << " before";
        EXPECT_TRUE(Eventually([&] { return Sockets() <= sockets; }, seconds(20)))
            << Sockets() << " sockets, " << sockets << " before";
      }
    }
    assembly.Unwire();
  }
}

// Over UDP (after the NAT detection against the V-Stun stand-in) and over
// TCP (once the link is up), the engine's first message to the connection
// server is the key exchange with its public-key blob. The internet test and
// the web configuration are the bench's (no DNS, no web server here).
TEST(KernelAssembly, ReachesTheKeyExchangeOverUdpAndTcp) {
  for (const char* protocol : {"udp", "tcp"}) {
    SCOPED_TRACE(protocol);
    const bool udp = std::string(protocol) == "udp";
    CTestEngineSettings settings;
    ConnServer::CConnectionServerStandIn server;
    ConnServer::CConnectionServerNet net(server);
    ConnServer::CConnectionServerNet::SConfig config;
    config.address = TestPeers::PickLoopbackAddress();
    std::string error;
    ASSERT_TRUE(net.Start(config, &error)) << error;
    const uint16_t port = ntohs(udp ? net.UdpAddress().sin_port : net.TcpAddress().sin_port);

    Tools::CVStunStandIn vstun;
    std::string vstunAddress;
    uint16_t vstunPort = 0;
    if (udp) {
      std::mt19937 random(std::random_device{}());
      for (int attempt = 0; attempt < 20 && vstunPort == 0; ++attempt) {
        vstunAddress = TestPeers::PickLoopbackAddress();
        const uint16_t base = static_cast<uint16_t>(20000 + random() % 40000);
        if (vstun.Start(vstunAddress, base, Tools::SNatModel{}, &error)) vstunPort = base;
      }
      ASSERT_NE(vstunPort, 0) << error;
    }

    CEngineOnLoopback stack(TestPeers::PickLoopbackAddress());
    SKernelBench bench;  // its fakes stand in for the internet test, the web configuration and VTP
    CCryptKeyContainer keys(settings.Folder() + "/keys");
    SKernelAssemblyOptions options = stack.Options();
    options.keyContainer = &keys;
    options.credentials = &bench.credentials;
    options.host = &bench.host;
    options.vtpStateFolder = settings.Folder();
    CKernelAssembly assembly(options);
    SKernelServices services = assembly.Services();
    services.internetTest = &bench.internet;
    services.webConfig = &bench.webConfig;
    services.vtp = &bench.vtp;
    services.bus = &bench.bus;
    CKernel kernel;
    kernel.SetServices(services);
    bench.host.line = CCommandLine(std::string("plovik -") + protocol + " -server:" + config.address +
                                   " -port:" + std::to_string(port));
    int32_t result = 0, code = 0;
    ASSERT_TRUE(kernel.Init(nullptr, 1, CKernel::kWmApp + 5, 2, 3, 4, result, code)) << result << "," << code;
    if (udp) { ASSERT_TRUE(stack.NameVStun(vstunAddress, vstunPort)); }

    kernel.Logon();
    ASSERT_EQ(kernel.GetConnectionState(), CHECKING_INTERNET);
    kernel.IInternetTestOk(nullptr, 0);
    ASSERT_EQ(kernel.GetConnectionState(), CONNECTING);
    kernel.IWebConfigFailed();  // the attempt goes on without it

    auto keyExchangeSeen = [&] {
      for (const auto& message : server.Messages())
        if (message.messageType == CVoipSignalingMessageV2::mtKeyExchange) return true;
      return false;
    };
    if (udp) {
      // The NAT detection runs on its own clock: step it, the network settled between steps.
      for (int step = 0; step < 600 && !keyExchangeSeen(); ++step) {
        ASSERT_TRUE(Eventually(
            [&] {
              // Once the key exchange went out the server's datagrams count too.
              return keyExchangeSeen() || (stack.Sent() == vstun.Received() && vstun.Received() == vstun.Handled() &&
                                           vstun.Sent() == stack.Handled());
            },
            seconds(20)));
        if (!stack.DetectionRunning()) break;
        stack.Advance(100);
      }
    }
    ASSERT_TRUE(Eventually(keyExchangeSeen, seconds(30)));
    EXPECT_EQ(kernel.GetConnectionState(), CONNECTING);
    EXPECT_EQ(kernel.IsNatDetectionSucceeded(), udp);
    for (const auto& message : server.Messages()) {
      if (message.messageType != CVoipSignalingMessageV2::mtKeyExchange) continue;
      CVoipSignalingMessageV2 decoded;
      ASSERT_TRUE(decoded.Decode(CVoipSignalingMessageV2::kCheckConnectionServerSession, message.bytes.data(),
                                 static_cast<uint32_t>(message.bytes.size()), true));
      EXPECT_EQ(decoded.m_tHeader.sequencenr, 0u);
      EXPECT_EQ(decoded.m_tHeader.username, "anna");
      EXPECT_EQ(message.bytes.at(0) & 1, 0);  // the key exchange travels in the clear
      SPublicKeyBlob blob;
      EXPECT_TRUE(DecodePublicKeyBlob(decoded.m_tCryptoKeyV1.key.data(), decoded.m_tCryptoKeyV1.length, blob));
      EXPECT_EQ(blob.bits, 512u);
    }
    kernel.Shutdown1();
    kernel.Shutdown2();
    kernel.Shutdown4();
    kernel.Shutdown5();
    kernel.Shutdown6();
    kernel.Shutdown7();
    net.Stop();
    vstun.Stop();
  }
}

}  // namespace
}  // namespace Zorv::Engine::Test
