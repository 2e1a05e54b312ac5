// The real client engine against the service's stand-ins on loopback: it
// logs on over each transport it has, receives its contacts and groups,
// keeps its heartbeat on the engine's timer clock, and logs off; and the
// failures a user meets behave as the engine's state machine says.
#include <arpa/inet.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>

#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/KernelLoopbackTestSupport.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/KernelTimerThread.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/EngineTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "engine/history/HistoryList.h"
#include "engine/keys/CryptKeyContainer.h"
#include "framework/lock/FrameworkLock.h"
#include "net/dns/DnsServers.h"
#include "net/tcp/Tcp.h"
#include "net/udp/Udp.h"
#include "net/web/WebSettings.h"
#include "net/web/WebTestPeers.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "support/testpaths/TestPaths.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/connserver/ServiceTestClient.h"
#include "support/testpeers/NetPeers.h"
#include "support/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"
#include "tools/vtpproxy/PasResponder.h"
#include "tools/vtpproxy/StandInServices.h"
#include "tools/vtpproxy/VtpProxy.h"
#include "vtp/Configuration.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/VtpSettings.h"

namespace Zorv::Engine::Test {
namespace {

using M = CVoipSignalingMessageV2;
using Platform::Eventually;
using std::chrono::seconds;

constexpr uint32_t kUiMessage = CKernel::kWmApp + 5;
// The engine's timer thread wakes a little after a timer's due time.
constexpr uint32_t kPastDueMs = 100;

std::vector<ConnServer::SServiceAccount> Accounts(size_t extraContacts = 0) {
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";  // the bench's credentials
  anna.displayName = "Anna Berg";
  anna.email = "anna@example.org";
  anna.balance = 1250;
  anna.groups = {{1, 0, "Friends"}, {2, 1, "Close friends"}};
  anna.contacts = {{"bert", 1, 1, "Bert", ""}, {"carl", 1, 2, "Carl", ""}, {"dora", 1, 0, "Dora", ""},
                   {"shop", 2, 0, "Shop", "31201234567"}};
  for (size_t i = 0; i < extraContacts; ++i) {
    anna.contacts.push_back({"user" + std::to_string(i), 1, 0, "User " + std::to_string(i), ""});
  }
  ConnServer::SServiceAccount bert;
  bert.userName = "bert";
  bert.password = "hunter2";
  bert.displayName = "Bert";
  return {anna, bert};
}

// tinyproxy on a loopback address of its own, named by the proxy variable
// of this process once started (until this ends).
class CHttpProxy {
 public:
  ~CHttpProxy() {
    if (started_) Platform::UnsetEnv("http_proxy");
  }
  ::testing::AssertionResult Start() {
    if (!TestPeers::StartTinyproxy(process_, folder_.Path(), address_, port_)) {
      return ::testing::AssertionFailure() << process_.Output();
    }
    for (const char* name : {"https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "all_proxy"}) {
      Platform::UnsetEnv(name);
    }
    Platform::SetEnv("http_proxy", "http://" + address_ + ":" + std::to_string(port_));
    started_ = true;
    return ::testing::AssertionSuccess();
  }

 private:
  const std::string address_ = TestPeers::PickLoopbackAddress();
  const uint16_t port_ = TestPeers::FreeTcpPort(address_);
  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess process_;
  bool started_ = false;
};

// The service's web-configuration page: a local server that the engine's
// web requests reach as their proxy (named by this process's proxy
// variables once started, until this ends), which serves each tunnel to the
// brand's client site over TLS with a certificate for the brand's hosts
// (the web requests trust the test authority meanwhile), answering with the
// page the test puts for its host, or 500 for a host of the brand
// "status500.test".
class CWebConfigPage {
 public:
  ~CWebConfigPage() {
    if (!started_) return;
    Platform::UnsetEnv("http_proxy");
    Platform::UnsetEnv("https_proxy");
  }
  ::testing::AssertionResult Start() {
    const std::string address = TestPeers::PickLoopbackAddress();
    TestPeers::STestCertificates certs;
    std::string error;
    if (!TestPeers::MakeTestCertificates(folder_.Path() + "/certs", address,
                                         std::vector<std::string>{"client.brand.test", "client.status500.test"}, certs,
                                         &error)) {
      return ::testing::AssertionFailure() << error;
    }
    Ng::Web::SWebSettings settings = Ng::Web::GetWebSettings();
    settings.caFile = certs.caCert;
    trust_.emplace(settings);
    answers_ = folder_.Path() + "/answers";
    if (!Platform::CreateFolders(answers_) ||
        !process_.Start({TestPeers::FindProgram("/usr/bin/python3"), "-u",
                         std::string(ZORV_SOURCE_DIR) + "/engine/webconfig/testdata/webconfig_server.py", address, answers_,
                         certs.serverCert, certs.serverKey, "tunnel"},
                        folder_.Path()) ||
        !process_.WaitForOutput("port ")) {
      return ::testing::AssertionFailure() << process_.Output();
    }
    const std::string output = process_.Output();
    for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "all_proxy"}) Platform::UnsetEnv(name);
    const std::string proxy =
        "http://" + address + ":" + std::to_string(std::atoi(output.c_str() + output.find("port ") + 5));
    Platform::SetEnv("http_proxy", proxy);
    Platform::SetEnv("https_proxy", proxy);
    started_ = true;
    return ::testing::AssertionSuccess();
  }
  // The page of the brand `domain`'s client site.
  bool Put(const std::string& domain, const std::string& page) {
    return Platform::WriteFileAtomically(answers_ + "/client." + domain + ".txt", page);
  }
  // A request that begins with `text`.
  bool WaitForRequest(const std::string& text) { return process_.WaitForOutput(text, seconds(30)); }
  std::string Output() const { return process_.Output(); }

 private:
  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess process_;
  std::optional<Ng::Web::Testing::CWebSettingsScope> trust_;
  std::string answers_;
  bool started_ = false;
};

// One engine, with the production assembly on a loopback peer-to-peer
// stack, its timers on a fake clock, and the bench's fakes for what has no
// stand-in here (the internet test, the web configuration, the VTP facade).
class CEngineRun {
 public:
  enum class ETransport { kUdp, kTcp, kTcpThroughProxy, kVtp };

  // Against the connection server on the network (UDP and TCP).
  explicit CEngineRun(ConnServer::CConnectionServerNet& net) : CEngineRun(&net, {}) {}
  // Through the VTP proxy at `vtpProxyAddress`, which the engine's VTP
  // layer knows from the proxy list the service gave it last time.
  explicit CEngineRun(const std::string& vtpProxyAddress) : CEngineRun(nullptr, vtpProxyAddress) {}
  // Against the connection server on the network, with the VTP layer
  // itself for when the engine turns to VTP.
  CEngineRun(ConnServer::CConnectionServerNet& net, const std::string& vtpProxyAddress)
      : CEngineRun(&net, vtpProxyAddress) {}

  ~CEngineRun() { Stop(); }

  // Starts the engine with the command line naming the server, and runs
  // the connection up to the key exchange's answer.
  // `nameTransport` false: the command line names only the server, and the
  // engine's own choice (UDP on the first attempt) holds.
  void Start(ETransport transport, const std::string& serverAddress, bool nameTransport = true) {
    transport_ = transport;
    const bool udp = transport == ETransport::kUdp;
    const bool vtp = transport == ETransport::kVtp;
    const bool realVtp = !vtpProxyAddress_.empty();
    if (udp) StartVStun();
    if (realVtp) {
      const auto& tls = Vtp::Test::SVtpProxyCertificates::Get();
      ASSERT_TRUE(tls.ok) << tls.error;
      ASSERT_TRUE(settings_.SetText(kVtpCaFileValue, tls.certs.caCert));
      // The VTP layer's links run on the framework's TCP engine, which the
      // program's framework start-up starts before the engine's Init.
      ASSERT_TRUE(Ng::Connections::CTcp::GetInstance().Init());
      frameworkTcp_ = true;
    }
    uint16_t port = vtp ? 0 : ntohs(udp ? net_->UdpAddress().sin_port : net_->TcpAddress().sin_port);
    if (transport == ETransport::kTcpThroughProxy) {
      // Nothing listens on the port named: the direct link fails and the
      // engine goes through the proxy's CONNECT to the server's port 443.
      ASSERT_TRUE(proxy_.Start());
      port = TestPeers::FreeTcpPort(serverAddress);
    }
    const std::string named =
        nameTransport ? std::string(" -") + (udp ? "udp" : vtp ? "vtp" : "tcp") : std::string();
    CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials_;
    wiring.bus = &bus_;
    wiring.commandLine = vtp || !resolvConf_.empty() ? "plovik" + named
                                                     : "plovik" + named + " -server:" + serverAddress +
                                                           " -port:" + std::to_string(port);
    // The engine fetches its web configuration itself where the test
    // asked, and goes through the VTP layer itself where it runs.
    wiring.fakeWebConfig = !realWebConfig_;
    wiring.fakeVtp = !realVtp;
    int32_t result = 0, code = 0;
    ASSERT_TRUE(rig_.Start(wiring, result, code)) << result << "," << code;
    if (udp) { ASSERT_TRUE(stack_.NameVStun(vstunAddress_, vstunPort_)); }
    if (realVtp) {
      Ng::CFrameworkLock lock;
      auto& configuration = Vtp::win32::CConfiguration::GetInstance();
      configuration.IOs_Configuration_SetProxyList({{vtpProxyAddress_, "plovik"}});
      // One probe: these runs are not about choosing among proxies.
      configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "1");
    }
  }

  // Logon up to LOGGED_ON (or until `until` holds).
  void Logon(const std::function<bool()>& until = {}) { Connect([this] { kernel_.Logon(); }, until); }
  // The registration of the credentials' account with the sign-up form's
  // values, its reply to `window`, up to LOGGED_ON (or until `until` holds).
  void Register(const std::string& email, const std::string& phone, int32_t country, WindowId window,
                const std::function<bool()>& until = {}) {
    bus_.AddWindow(window);
    Connect([&] { kernel_.Register(email, phone, country, window, kUiMessage + 1); }, until);
  }

  // The account the engine's credentials give.
  void SetCredentials(const std::string& user, const std::string& password) {
    credentials_.user = user;
    credentials_.password = password;
  }

 private:
  void Connect(const std::function<void()>& begin, const std::function<bool()>& until) {
    begin();
    ASSERT_EQ(kernel_.GetConnectionState(), CHECKING_INTERNET);
    kernel_.IInternetTestOk(nullptr, 0);
    auto done = until ? until : [this] { return State() == LOGGED_ON; };
    if (transport_ == ETransport::kVtp) {
      // The web configuration is fetched once the VTP link is up.
      ASSERT_TRUE(Eventually([&] { return done() || State() == CONNECTING_VTP_STEP2; }, seconds(60)))
          << "state " << State();
    }
    if (!realWebConfig_) kernel_.IWebConfigFailed();  // the attempt goes on without it
    if (transport_ == ETransport::kUdp) StepDetection(done);
    ASSERT_TRUE(Eventually(done, seconds(60))) << "state " << State();
  }


 public:
  int32_t State() { return kernel_.GetConnectionState(); }

  // Before Start: the brand is `domain`, whose names the DNS server at
  // `dnsServer` answers; the command line names no server.
  void FindServerThroughDns(const std::string& domain, const std::string& dnsServer) {
    ASSERT_TRUE(settings_.SetText(kBrandDomainValue, domain));
    resolvConf_ = settings_.Folder() + "/resolv.conf";
    ASSERT_TRUE(Platform::WriteFileAtomically(resolvConf_, "nameserver " + dnsServer + "\n"));
    Ng::Dns::SetResolvConfPath(resolvConf_);
    // The DNS transports run on the framework's UDP layer, which the
    // program's framework start-up starts.
    ASSERT_TRUE(Ng::Connections::CUdp::GetInstance().Init());
  }

  // Before Start: the brand is `domain`, and the engine fetches its web
  // configuration itself instead of the bench's fake.
  void FetchWebConfiguration(const std::string& domain) {
    ASSERT_TRUE(settings_.SetText(kBrandDomainValue, domain));
    realWebConfig_ = true;
  }

  // Moves the engine's timer clock by `ms` once its timer thread waits.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }, seconds(20)));
    clock_.Advance(ms);
  }
  bool TimerRunning(uint32_t id) {
    Ng::CFrameworkLock lock;
    return timerThread_.IsTimerRunning(id);
  }

  std::vector<uint32_t> UiCodes() { return bus_.Codes(SKernelBench::kMainWindow, kUiMessage); }
  bool Posted(uint32_t code) {
    const auto codes = UiCodes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  }

  size_t Contacts() {
    Ng::CFrameworkLock lock;
    return kernel_.GetContactStore().CountContacts();
  }
  size_t Groups() {
    Ng::CFrameworkLock lock;
    return kernel_.GetContactGroupStore().GetCount();
  }
  // The link to the server goes through a proxy.
  bool UsingProxy() {
    Ng::CFrameworkLock lock;
    sockaddr_in proxy{};
    return rig_.assembly->Services().p2p->IsUsingProxy(proxy);
  }
  CKernel& Kernel() { return kernel_; }
  CRecordingNotificationSink& Bus() { return bus_; }

  void Stop() {
    rig_.Stop();
    vstun_.Stop();
    if (!resolvConf_.empty()) {
      resolvConf_.clear();
      Ng::Dns::SetResolvConfPath("");
      Ng::Connections::CUdp::GetInstance().Exit();
      EXPECT_TRUE(Ng::Connections::CUdp::GetInstance().WaitUntilEmpty(10000));
    }
    if (frameworkTcp_) {
      frameworkTcp_ = false;
      Ng::Connections::CTcp::GetInstance().Exit();
      EXPECT_TRUE(Ng::Connections::CTcp::GetInstance().WaitUntilStopped(20000));
    }
  }

 private:
  CEngineRun(ConnServer::CConnectionServerNet* net, const std::string& vtpProxyAddress)
      : net_(net), vtpProxyAddress_(vtpProxyAddress) {
    bus_.AddWindow(SKernelBench::kMainWindow);
  }

  void StartVStun() {
    std::mt19937 random(std::random_device{}());
    std::string error;
    for (int attempt = 0; attempt < 20 && vstunPort_ == 0; ++attempt) {
      vstunAddress_ = TestPeers::PickLoopbackAddress();
      const uint16_t base = static_cast<uint16_t>(20000 + random() % 40000);
      if (vstun_.Start(vstunAddress_, base, Tools::SNatModel{}, &error)) vstunPort_ = base;
    }
    ASSERT_NE(vstunPort_, 0) << error;
  }
  // The NAT detection runs on its own clock: step it, the network settled
  // between steps, until the detection ends or `done` holds.
  void StepDetection(const std::function<bool()>& done) {
    for (int step = 0; step < 600 && !done(); ++step) {
      ASSERT_TRUE(Eventually(
          [&] {
            return done() || !stack_.DetectionRunning() ||
                   (stack_.Sent() == vstun_.Received() && vstun_.Received() == vstun_.Handled() &&
                    vstun_.Sent() == stack_.Handled());
          },
          seconds(20)));
      if (!stack_.DetectionRunning()) break;
      stack_.Advance(100);
    }
  }

  ConnServer::CConnectionServerNet* net_;
  const std::string vtpProxyAddress_;
  CTestEngineSettings settings_;
  CHttpProxy proxy_;
  Tools::CVStunStandIn vstun_;
  std::string vstunAddress_;
  uint16_t vstunPort_ = 0;
  CFakeCredentials credentials_;  // anna's
  CRecordingNotificationSink bus_;
  CKernelOnStandIn rig_{settings_.Folder()};
  CEngineOnLoopback& stack_ = rig_.stack;
  Platform::CFakeClock& clock_ = rig_.clock;
  CKernelTimerThread& timerThread_ = rig_.timerThread;
  CKernel& kernel_ = rig_.kernel;
  ETransport transport_ = ETransport::kTcp;
  bool frameworkTcp_ = false;
  bool realWebConfig_ = false;
  std::string resolvConf_;
};

// The stand-in on its own loopback address, with the accounts.
struct SService : CStandInService {
  static constexpr uint32_t kHeartbeatSeconds = 30;
  explicit SService(std::vector<ConnServer::SServiceAccount> accounts = Accounts()) {
    config.serverPort443 = true;  // where a proxy's CONNECT goes
    auto script = Sessions().Script();
    script.heartbeatSeconds = kHeartbeatSeconds;  // the logon's answer sets the interval
    Sessions().SetScript(script);
    std::string error;
    EXPECT_TRUE(Start(std::move(accounts), &error)) << error;
  }
};

// The VTP proxy stand-in on the proxies' address (port 443, the test
// authority's certificate), its proxy-information service naming itself and
// the connection server, which is the stand-in's service with the accounts.
struct SVtpService {
  // Where the proxy's information puts the connection server; the proxy
  // stand-in serves it there itself.
  static constexpr int32_t kConnectionServerPort = 3000;
  explicit SVtpService(std::vector<ConnServer::SServiceAccount> accounts = Accounts()) {
    stub->Server().EnableService(std::move(accounts));
    auto script = Sessions().Script();
    script.heartbeatSeconds = SService::kHeartbeatSeconds;
    Sessions().SetScript(script);
    const std::string address = Vtp::Test::SVtpProxyCertificates::Get().address;
    VtpProxy::CPasResponder::SAnswer answer;
    answer.proxies = {{address, "plovik"}};
    answer.servers = {{"ConnectionServer", {{address, kConnectionServerPort}}}};
    answer.options = {{"Proxy_NrOfProbePackets", "1"}};
    pas->SetAnswer(answer);
    proxy.RegisterService("PAS", pas);
    proxy.RegisterService(address + ":" + std::to_string(kConnectionServerPort), stub);
    started = Vtp::Test::StartStandIn(proxy);
  }
  ~SVtpService() { proxy.Stop(); }
  ConnServer::CServiceSessions& Sessions() { return stub->Server().Service(); }

  std::shared_ptr<VtpProxy::CPasResponder> pas = std::make_shared<VtpProxy::CPasResponder>();
  std::shared_ptr<VtpProxy::CConnectionServerStub> stub = std::make_shared<VtpProxy::CConnectionServerStub>();
  VtpProxy::CVtpProxy proxy;
  bool started = false;
};

// What the service received and the engine told its user, for a failure's message.
std::string Describe(ConnServer::CServiceSessions& sessions, CEngineRun& run) {
  std::string text = "service received:";
  for (const auto& r : sessions.Records()) {
    text += " " + std::to_string(r.type) + (r.decoded ? "" : "?") + (r.enciphered ? "e" : "");
  }
  text += "; UI codes:";
  for (const auto& post : run.Bus().Posts()) {
    if (post.message != kUiMessage) continue;
    text += " " + std::to_string(post.wParam);
    if (post.wParam == msgLOGGED_OFF) text += ":" + std::to_string(post.lParam);
  }
  text += "; state " + std::to_string(run.State()) + (run.TimerRunning(kTimerReConnect) ? ", reconnect timer" : "");
  for (const auto& fault : sessions.Faults()) text += "; " + fault;
  return text;
}

// What every logon shows, whatever the transport: the account's contacts
// and groups in the stores, its balance told, the heartbeat answered for
// three intervals of the engine's clock (over VTP the link keeps itself
// alive and the engine sends none), and the logoff back to NULL; every
// message after the key exchange enciphered.
void ExpectTheMainPath(ConnServer::CServiceSessions& sessions, CEngineRun& run, bool overVtp = false) {
  EXPECT_TRUE(sessions.IsLoggedOn("anna"));
  EXPECT_TRUE(Eventually([&] { return run.Contacts() == 4 && run.Groups() == 2; }, seconds(30)))
      << run.Contacts() << " contacts, " << run.Groups() << " groups";
  EXPECT_TRUE(Eventually([&] { return run.Posted(msgBALANCE); }, seconds(30)));

  if (overVtp) {
    EXPECT_FALSE(run.TimerRunning(kTimerHeartbeat));
    run.Advance(3 * (SService::kHeartbeatSeconds * 1000 + kPastDueMs));
    EXPECT_EQ(sessions.Count(M::mtHeartbeat), 0);
    EXPECT_EQ(run.State(), LOGGED_ON);
  }
  const uint32_t interval = run.Kernel().GetHeartbeatInterval();
  if (!overVtp) {
    ASSERT_EQ(interval, SService::kHeartbeatSeconds * 1000);
  }
  for (int beat = 1; beat <= 3 && !overVtp; ++beat) {
    run.Advance(interval + kPastDueMs);
    ASSERT_TRUE(Eventually([&] { return sessions.Count(M::mtHeartbeat) == beat; }, seconds(30)))
        << "beat " << beat << ": " << sessions.Count(M::mtHeartbeat) << " heartbeats, timer "
        << run.TimerRunning(kTimerHeartbeat) << ", state " << run.State();
    // Answered: the engine stopped waiting for the answer.
    ASSERT_TRUE(Eventually([&] { return !run.TimerRunning(kTimerHeartbeatResponseTimeout); }, seconds(30)));
    EXPECT_EQ(run.State(), LOGGED_ON);
  }

  run.Kernel().Logoff(0, "");
  EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
  // The logoff reaches the service after the engine left its session.
  EXPECT_TRUE(Eventually([&] { return sessions.Count(M::mtLogoff) == 1; }, seconds(30)));
  EXPECT_TRUE(Eventually([&] { return !sessions.IsLoggedOn("anna"); }, seconds(30)));
  EXPECT_TRUE(sessions.Faults().empty());
  for (const auto& record : sessions.Records()) {
    EXPECT_TRUE(record.decoded);
    EXPECT_EQ(record.enciphered, record.type != M::mtKeyExchange) << record.type;
  }
}

long long MillisecondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
}

// The main path over each transport to the server on the network.
TEST(EngineOnStandIns, LogsOnKeepsItsHeartbeatAndLogsOffOverEachTransport) {
  const struct {
    const char* name;
    const char* property;
    CEngineRun::ETransport transport;
  } transports[] = {{"TCP", "tcp", CEngineRun::ETransport::kTcp},
                    {"UDP with segmentation", "udp", CEngineRun::ETransport::kUdp},
                    {"TCP through the proxy's CONNECT", "tcp_proxy", CEngineRun::ETransport::kTcpThroughProxy}};
  for (const auto& [name, property, transport] : transports) {
    SCOPED_TRACE(name);
    SService service;
    ASSERT_TRUE(service.started);
    CEngineRun run(service.net);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(run.Start(transport, service.address));
    ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
    const long long ms = MillisecondsSince(began);
    RecordProperty(std::string("ms_from_init_to_logged_on_") + property, static_cast<int>(ms));
    std::printf("%s: from Init to logged on in %lld ms\n", name, ms);
    EXPECT_EQ(run.UsingProxy(), transport == CEngineRun::ETransport::kTcpThroughProxy);
    ASSERT_NO_FATAL_FAILURE(ExpectTheMainPath(service.Sessions(), run));
    run.Stop();
  }
}

// The main path over VTP: the engine's VTP layer brings its link up to the
// proxy it knows, learns the connection server's place from the proxy's
// information, and speaks to it in a VTP session.
TEST(EngineOnStandIns, LogsOnKeepsItsHeartbeatAndLogsOffOverVtp) {
  SVtpService service;
  ASSERT_TRUE(service.started) << service.proxy.ErrorText();
  CEngineRun run(service.proxy.Address());
  const auto began = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kVtp, service.proxy.Address()));
  ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
  const long long ms = MillisecondsSince(began);
  RecordProperty("ms_from_init_to_logged_on_vtp", static_cast<int>(ms));
  std::printf("VTP: from Init to logged on in %lld ms\n", ms);
  EXPECT_EQ(service.stub->Sessions(), 1);
  ASSERT_NO_FATAL_FAILURE(ExpectTheMainPath(service.Sessions(), run, true));
  run.Stop();
}


bool AnyEngineTimerRunning(CEngineRun& run) {
  for (uint32_t id : {kTimerHeartbeat, kTimerLogoffTimeout, kTimerReConnect, kTimerHeartbeatResponseTimeout, kTimerTest,
                      kTimerReCheckInternet, kTimerVtpProxyWantsToStop}) {
    if (run.TimerRunning(id)) return true;
  }
  return false;
}

// The server found through the brand's DNS records: the command line names
// none, and dnsmasq answers the connection server's TCP name under the
// brand's domain with the stand-in's address (the TCP port is the
// service's 443).
TEST(EngineOnStandIns, LogsOnToTheServerTheBrandsDnsRecordsName) {
  SService service;
  ASSERT_TRUE(service.started);
  const std::string domain = "brand.test";
  const std::string dnsAddress = TestPeers::PickLoopbackAddress();
  Platform::CTestTempFolder folder;
  TestPeers::CPeerProcess dnsmasq;
  ASSERT_TRUE(TestPeers::StartDnsmasq(dnsmasq, folder.Path(), dnsAddress,
                                      {std::string("host-record=") + kDefaultConnectionServerTcpName + "." + domain +
                                       "," + service.address}))
      << dnsmasq.Output();
  CEngineRun run(service.net);
  ASSERT_NO_FATAL_FAILURE(run.FindServerThroughDns(domain, dnsAddress));
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
  ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
  EXPECT_TRUE(service.Sessions().IsLoggedOn("anna"));
  run.Kernel().Logoff(0, "");
  EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
  run.Stop();
}

// The brand's web-configuration page, fetched by the engine itself before
// it connects (over UDP here, where the page's heartbeat interval steers
// the heartbeat after the logon): a page read; then, in the same process, a
// site that answers 500 (its body read as a page would give an interval of
// 1): the logon goes on, and the values read before stay in force.
TEST(EngineOnStandIns, TheWebConfigurationPageIsReadBeforeTheLogon) {
  const struct {
    const char* name;
    const char* domain;
    const char* page;
    uint32_t heartbeatMs;
  } cases[] = {
      {"a page with its heartbeat interval", "brand.test", "FORCEVTP=NO\r\nHEARTBEATINTERVAL=45000\r\n", 45000},
      {"then a site that answers 500", "status500.test", nullptr, 45000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SService service;
    ASSERT_TRUE(service.started);
    // The service names no interval of its own (in the logon's answer or
    // the heartbeats'): the page's holds.
    auto script = service.Sessions().Script();
    script.heartbeatSeconds = 0;
    service.Sessions().SetScript(script);
    CWebConfigPage page;
    ASSERT_TRUE(page.Start());
    if (c.page != nullptr) { ASSERT_TRUE(page.Put(c.domain, c.page)); }
    CEngineRun run(service.net);
    ASSERT_NO_FATAL_FAILURE(run.FetchWebConfiguration(c.domain));
    ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kUdp, service.address));
    ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run) << "; page server: " << page.Output();
    EXPECT_TRUE(page.WaitForRequest(std::string("GET https://client.") + c.domain + "/config.aspx?PUN=anna"))
        << page.Output();
    EXPECT_EQ(run.Kernel().GetHeartbeatInterval(), c.heartbeatMs);
    // The next heartbeat comes after the interval in force.
    const int before = service.Sessions().Count(M::mtHeartbeat);
    run.Advance(c.heartbeatMs + kPastDueMs);
    EXPECT_TRUE(Eventually([&] { return service.Sessions().Count(M::mtHeartbeat) > before; }, seconds(30)))
        << Describe(service.Sessions(), run);
    run.Kernel().Logoff(0, "");
    EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
    run.Stop();
  }
}

// The registration of a new account: logged on at once, the sign-up
// window hears the reply, and the service keeps the account, which logs on
// again after a logoff; a name already taken is refused, back to NULL with
// no new attempt.
TEST(EngineOnStandIns, ANewAccountIsRegisteredAndATakenNameRefused) {
  constexpr WindowId kSignUpWindow = 7;
  const struct {
    const char* name;
    const char* user;
    bool taken;
  } cases[] = {{"a new account", "erik", false}, {"a name already taken", "anna", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SService service;
    ASSERT_TRUE(service.started);
    CEngineRun run(service.net);
    run.SetCredentials(c.user, "pa55word");
    ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
    ASSERT_NO_FATAL_FAILURE(run.Register("erik@example.org", "31201112233", 31, kSignUpWindow, [&] {
      return run.State() == LOGGED_ON || run.State() == NULL_STATE;
    })) << Describe(service.Sessions(), run);
    EXPECT_EQ(service.Sessions().Count(M::mtRegister), 1);
    // The sign-up window's copy of the reply.
    int result = -1;
    ASSERT_TRUE(Eventually(
        [&] {
          for (const auto& post : run.Bus().Posts()) {
            if (post.window != kSignUpWindow) continue;
            if (const M* reply = PayloadValue<M>(post.payload.get()); reply != nullptr) {
              if (reply->m_tHeader.messagetype == M::mtRegisterResponse) result = reply->m_tResultV1.result;
            }
          }
          return result != -1;
        },
        seconds(30)));
    if (c.taken) {
      EXPECT_NE(result, 1);
      EXPECT_EQ(run.State(), NULL_STATE);
      EXPECT_FALSE(run.TimerRunning(kTimerReConnect));
      EXPECT_FALSE(service.Sessions().IsLoggedOn("anna"));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(run.State(), LOGGED_ON);
      EXPECT_TRUE(service.Sessions().IsLoggedOn(c.user));
      run.Kernel().Logoff(0, "");
      ASSERT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30)));
      ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
      EXPECT_TRUE(service.Sessions().IsLoggedOn(c.user));
      EXPECT_EQ(service.Sessions().Count(M::mtLogon), 1);
    }
    EXPECT_TRUE(service.Sessions().Faults().empty());
    run.Stop();
  }
}

// The failures a user meets, each from a logged-on engine (or a logon) over
// TCP: the UI code the user sees and the state the engine goes to (the
// switch to VTP has a test of its own below).
TEST(EngineOnStandIns, FailuresGiveTheirUiCodesAndNextStates) {
  struct Case {
    const char* name;
    bool wrongPassword;  // the logon itself fails
    std::function<void(SService&, CEngineRun&)> provoke;
    std::function<void(SService&, CEngineRun&)> check;
  };
  const Case cases[] = {
      {"a refused logon is not tried again", true, nullptr,
       [](SService& service, CEngineRun& run) {
         EXPECT_TRUE(run.Posted(msgLOGON_FAIL));
         EXPECT_FALSE(run.TimerRunning(kTimerReConnect));
         run.Advance(10 * 60 * 1000);
         EXPECT_EQ(run.State(), NULL_STATE);
         EXPECT_EQ(service.Sessions().Count(M::mtKeyExchange), 1);
       }},
      {"a logon elsewhere stops every timer", false,
       [](SService& service, CEngineRun&) {
         ConnServer::CServiceTestClient elsewhere(service.Sessions(), 1ull << 40, "anna");
         ASSERT_TRUE(elsewhere.KeyExchange());
         ASSERT_EQ(elsewhere.Logon("s3cret").at(0).m_tResultV1.result, 1);
       },
       [](SService&, CEngineRun& run) {
         ASSERT_TRUE(Eventually([&] { return run.Posted(msgDUPLICATE_LOGIN); }, seconds(30)));
         EXPECT_EQ(run.State(), NULL_STATE);
         EXPECT_FALSE(AnyEngineTimerRunning(run));
       }},
      {"a silent server times the heartbeat out and the engine connects again", false,
       [](SService& service, CEngineRun& run) {
         auto script = service.Sessions().Script();
         script.silent = true;
         service.Sessions().SetScript(script);
         run.Advance(SService::kHeartbeatSeconds * 1000 + kPastDueMs);
         ASSERT_TRUE(Eventually([&] { return service.Sessions().Count(M::mtHeartbeat) == 1; }, seconds(30)));
         run.Advance(CKernel::kHeartbeatResponseTimeoutMs + kPastDueMs);
       },
       [](SService& service, CEngineRun& run) {
         ASSERT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
         EXPECT_TRUE(run.TimerRunning(kTimerReConnect));
         auto script = service.Sessions().Script();
         script.silent = false;
         service.Sessions().SetScript(script);
         run.Advance(10 * 60 * 1000);
         ASSERT_TRUE(Eventually([&] { return run.State() == CHECKING_INTERNET; }, seconds(30))) << run.State();
         run.Kernel().IInternetTestOk(nullptr, 0);
         run.Kernel().IWebConfigFailed();
         EXPECT_TRUE(Eventually([&] { return run.State() == LOGGED_ON; }, seconds(30))) << run.State();
         EXPECT_EQ(service.Sessions().Count(M::mtKeyExchange), 2);
       }},
      {"error 201 from the server: NULL, then a new connection later", false,
       [](SService& service, CEngineRun&) { ASSERT_TRUE(service.Sessions().PushError("anna")); },
       [](SService&, CEngineRun& run) {
         ASSERT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
         EXPECT_TRUE(run.TimerRunning(kTimerReConnect));
         EXPECT_FALSE(run.TimerRunning(kTimerHeartbeat));
       }},
      {"a message short of a mandatory element: error 201 back, logoff, NULL", false,
       [](SService& service, CEngineRun&) { ASSERT_TRUE(service.Sessions().PushUndecodable("anna")); },
       [](SService& service, CEngineRun& run) {
         ASSERT_TRUE(Eventually([&] { return service.Sessions().Count(M::mtLogoff) == 1; }, seconds(30)));
         EXPECT_EQ(service.Sessions().Count(M::mtError), 1);
         EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto accounts = Accounts();
    if (c.wrongPassword) accounts[0].password = "other";
    SService service(accounts);
    ASSERT_TRUE(service.started);
    CEngineRun run(service.net);
    const auto* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int partsBefore = result->total_part_count();
    ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
    if (c.wrongPassword) {
      ASSERT_NO_FATAL_FAILURE(run.Logon([&] { return run.State() == NULL_STATE && run.Posted(msgLOGON_FAIL); }))
          << Describe(service.Sessions(), run);
    } else {
      ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
      ASSERT_TRUE(Eventually([&] { return run.Contacts() == 4; }, seconds(30)));
      ASSERT_NO_FATAL_FAILURE(c.provoke(service, run));
    }
    c.check(service, run);
    EXPECT_TRUE(service.Sessions().Faults().empty());
    if (result->total_part_count() != partsBefore) ADD_FAILURE() << Describe(service.Sessions(), run);
    run.Stop();
  }
}


// A switch to VTP from the server: the engine (on UDP, its own choice)
// logs off with the switch's reason, connects again over VTP through the
// proxy and logs on there.
TEST(EngineOnStandIns, ASwitchToVtpLogsOnAgainThroughTheVtpProxy) {
  SService service;
  ASSERT_TRUE(service.started);
  SVtpService overVtp;
  ASSERT_TRUE(overVtp.started) << overVtp.proxy.ErrorText();
  CEngineRun run(service.net, overVtp.proxy.Address());
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kUdp, service.address, false));
  ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
  ASSERT_TRUE(service.Sessions().PushSwitchToVtp("anna"));
  ASSERT_TRUE(Eventually([&] { return service.Sessions().Count(M::mtLogoff) == 1; }, seconds(30)));
  for (const auto& record : service.Sessions().Records()) {
    if (record.type == M::mtLogoff) { EXPECT_EQ(record.reason, "SwitchToVTP"); }
  }
  ASSERT_TRUE(Eventually([&] { return run.State() == CHECKING_INTERNET; }, seconds(30))) << run.State();
  run.Kernel().IInternetTestOk(nullptr, 0);
  ASSERT_TRUE(Eventually([&] { return run.State() == CONNECTING_VTP_STEP2; }, seconds(60))) << run.State();
  run.Kernel().IWebConfigFailed();
  ASSERT_TRUE(Eventually([&] { return run.State() == LOGGED_ON; }, seconds(60))) << Describe(overVtp.Sessions(), run);
  EXPECT_TRUE(overVtp.Sessions().IsLoggedOn("anna"));
  EXPECT_TRUE(Eventually([&] { return !service.Sessions().IsLoggedOn("anna"); }, seconds(30)));
  run.Kernel().Logoff(0, "");
  EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
  EXPECT_TRUE(service.Sessions().Faults().empty());
  EXPECT_TRUE(overVtp.Sessions().Faults().empty());
  run.Stop();
}

// An SMS from the logged-on engine: the service answers it sent, its
// queued delivery report follows and is confirmed, and the history file
// holds it as a delivered SMS. The test routes the engine's notifications
// as the main window does.
TEST(EngineOnStandIns, AnSmsIsSentDeliveredAndKeptInTheHistory) {
  EngineTest::CDataFolderScope data;
  SService service;
  ASSERT_TRUE(service.started);
  CEngineRun run(service.net);
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
  ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);

  CHistoryList history(&run.Kernel());
  history.SetUserName("anna");
  auto sms = std::make_unique<CSmsItem>();
  sms->SetNumber("31612345678");
  sms->SetTextW("See you at eight");
  CSmsItem* item = sms.get();
  history.Add(std::move(sms));
  run.Bus().Take();
  ASSERT_TRUE(item->Start(run.Kernel()));
  EXPECT_EQ(item->GetState(), 1u);

  bool answered = false, reported = false;
  ASSERT_TRUE(Eventually(
      [&] {
        for (const auto& post : run.Bus().Take()) {
          if (post.message != kUiMessage) continue;
          M* message = PayloadValue<M>(post.payload.get());
          if (message == nullptr) continue;
          if (post.wParam == msgSmsResponse && message->IsPresent(M::ieGuidV1)) {
            if (CSmsItem* target = history.GetSms(message->m_tGuidV1.Text)) target->OnSignalingMessage(*message);
            answered = true;
          } else if (post.wParam == msgQueuedMessage && message->IsPresent(M::ieQueuedMessageV2)) {
            const auto& queued = message->m_tQueuedMessageV2;
            const std::string xml(message->m_tBinaryDataV1.Data.begin(), message->m_tBinaryDataV1.Data.end());
            if (CSmsItem* target = history.GetSms(queued.message)) target->OnDeliveryReport(xml);
            run.Kernel().SendQueuedMessageResponse(queued.messageId);
            reported = true;
          }
          history.Save();
        }
        return answered && reported;
      },
      seconds(30)))
      << Describe(service.Sessions(), run);
  EXPECT_EQ(item->GetState(), 4u);
  ASSERT_TRUE(Eventually([&] { return service.Sessions().Acknowledged().size() == 1; }, seconds(30)));
  ASSERT_EQ(service.Sessions().SmsGuids(), std::vector<std::string>{item->GetGuid()});

  std::ifstream stream(data.AppData() + "/History_anna.dat");
  ASSERT_TRUE(stream.good());
  const std::string file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("TYPE=SMS"), std::string::npos) << file;
  EXPECT_NE(file.find("STATE=4"), std::string::npos) << file;
  EXPECT_NE(file.find(item->GetGuid()), std::string::npos) << file;
  run.Stop();
}



// Another user calls with a result element of 7, "server failure", in the
// call's offer, which the service relays as it relays every offer, with the
// peer flag as the caller wrote it (set or cleared): the callee stays
// logged on, sends the service neither a client error nor a logoff, and
// hears of an inbound call.
TEST(EngineOnStandIns, ACallerCannotLogTheCalleeOff) {
  constexpr uint64_t kBertsClient = 0x7fff0001;  // in-process, apart from the network's clients
  for (bool peerFlag : {true, false}) {
    SCOPED_TRACE(peerFlag ? "peer flag set" : "peer flag cleared");
    SService service;
    ASSERT_TRUE(service.started);
    ConnServer::CPeerCallRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(TestPeers::PickLoopbackAddress(), &error)) << error;
    relay.Attach(service.Sessions());
    CEngineRun run(service.net);
    ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
    ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
    ConnServer::CServiceTestClient bert(service.Sessions(), kBertsClient, "bert");
    ASSERT_TRUE(bert.KeyExchange());
    bert.Logon("hunter2");

    M offer;
    offer.SetPresent(M::ieHeaderV2);
    offer.m_tHeader.messagetype = M::mtSessionStart;
    offer.m_tHeader.P2PMessage = peerFlag;
    offer.SetPresent(M::ieResultV1);
    offer.m_tResultV1.result = 7;
    offer.SetPresent(M::ieDestinationV1);
    offer.m_tDestinationV1 = {LegacyEnums::ptClient, "anna"};
    offer.SetPresent(M::ieUsernameV1);
    offer.m_tUsernameV1.username = "anna";
    offer.SetPresent(M::ieSourceV3);
    offer.m_tSourceV3.eType = LegacyEnums::ptClient;
    offer.m_tSourceV3.sSource = "bert";
    offer.SetPresent(M::ieCryptoKeyV1);
    offer.m_tCryptoKeyV1.length = 4;
    offer.SetPresent(M::ieMediaInfoV2);
    offer.m_tMediaInfoV2.tPublicAddress = {0x7f000001, 40000};
    offer.m_tMediaInfoV2.tCodecs.ValidCodecs = 1;
    offer.m_tMediaInfoV2.tCodecs.Codecs[0] = 1;
    offer.SetPresent(M::ieCallIdV1);
    offer.m_tCallIdV1 = {true, 7};
    bert.Send(offer);
    ASSERT_TRUE(Eventually([&] { return run.Posted(msgINBOUND_CALL); }, seconds(30)))
        << Describe(service.Sessions(), run);
    EXPECT_EQ(run.State(), LOGGED_ON);
    EXPECT_TRUE(service.Sessions().IsLoggedOn("anna"));
    EXPECT_EQ(service.Sessions().Count(M::mtError), 0);
    EXPECT_EQ(service.Sessions().Count(M::mtLogoff), 0);
    run.Stop();
    relay.Stop();
  }
}

size_t Descriptors() { return Platform::CountProcessEntries("/proc/self/fd"); }
size_t Threads() { return Platform::CountProcessEntries("/proc/self/task"); }
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Logon and logoff again and again over TCP: every cycle logs on at once
// (the pushes of the session just left, still arriving, must not break the
// next logon), and after the first half every cycle gives back its
// descriptors and threads (ZORV_LOGON_CYCLES sets how many cycles a run
// makes). The memory a client keeps over the cycles is a figure of a
// release build: bench_logon (bench/Logon_bench.cpp) reads it.
TEST(EngineOnStandIns, LogonLogoffCyclesLeaveNoDescriptorOrThreadBehind) {
  const char* asked = std::getenv("ZORV_LOGON_CYCLES");
  const int cycles = asked != nullptr ? std::max(40, std::atoi(asked)) : 100;
  SService service;
  ASSERT_TRUE(service.started);
  CEngineRun run(service.net);
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
  size_t descriptors = 0, threads = 0;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    // Each logon comes about at the first attempt: none is left to the
    // engine's reconnect.
    ASSERT_NO_FATAL_FAILURE(run.Logon([&] { return run.State() == LOGGED_ON || run.State() == NULL_STATE; }))
        << "cycle " << cycle << ": " << Describe(service.Sessions(), run);
    ASSERT_EQ(run.State(), LOGGED_ON) << "cycle " << cycle << ": " << Describe(service.Sessions(), run);
    run.Kernel().Logoff(0, "");
    ASSERT_TRUE(Eventually([&] { return run.State() == NULL_STATE && !service.Sessions().IsLoggedOn("anna"); },
                           seconds(30)));
    service.Sessions().ClearRecords();
    service.server.ClearRecords();
    run.Bus().Take();
    if (cycle == cycles / 2) {
      // Settled: the network's workers have each made their event loop's
      // descriptors (lazily, as links come to them) in the first half.
      descriptors = Descriptors();
      threads = Threads();
    } else if (cycle > cycles / 2 && cycle % 10 == 0) {
      EXPECT_TRUE(Eventually([&] { return Descriptors() <= descriptors; }, seconds(20)))
          << "cycle " << cycle << ": " << Descriptors() << " descriptors, " << descriptors << " half-way";
      EXPECT_TRUE(Eventually([&] { return Threads() <= threads; }, seconds(20)))
          << "cycle " << cycle << ": " << Threads() << " threads, " << threads << " half-way";
    }
  }
  run.Stop();
}

// A logged-on engine with a thousand contacts: all of them in the store;
// its resident size and threads are recorded, figures judged outside tests
// (the idle program's wake-ups and memory: bench/idle-figures.sh).
TEST(EngineOnStandIns, AThousandContactsReachTheStore) {
  SService service(Accounts(1000));
  ASSERT_TRUE(service.started);
  CEngineRun run(service.net);
  ASSERT_NO_FATAL_FAILURE(run.Start(CEngineRun::ETransport::kTcp, service.address));
  ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service.Sessions(), run);
  ASSERT_TRUE(Eventually([&] { return run.Contacts() == 1004; }, seconds(60))) << run.Contacts();
  ASSERT_TRUE(Eventually([&] { return run.Posted(msgBALANCE); }, seconds(30)));
  RecordProperty("rss_kb", static_cast<int>(ResidentKb()));
  RecordProperty("threads", static_cast<int>(Threads()));
  std::printf("logged on, 1004 contacts: RSS %ld kB, %zu threads\n", ResidentKb(), Threads());
  EXPECT_EQ(run.State(), LOGGED_ON);
  run.Stop();
}

}  // namespace
}  // namespace Zorv::Engine::Test
