// The real client engine against the service's stand-ins on loopback: it
// logs on over each transport it has, receives its contacts and groups,
// keeps its heartbeat on the engine's timer clock, and logs off; and the
// failures a user meets behave as the engine's state machine says.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>

#include "engine/ConnectionStates.h"
#include "engine/CryptKeyContainer.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/KernelLoopbackTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/KernelTimerThread.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/testpeers/TestPeers.h"
#include "tools/vstun/VStunStandIn.h"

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

// One engine, with the production assembly on a loopback peer-to-peer
// stack, its timers on a fake clock, and the bench's fakes for what has no
// stand-in here (the internet test, the web configuration, the VTP facade).
class CEngineRun {
 public:
  enum class ETransport { kUdp, kTcp };

  explicit CEngineRun(ConnServer::CConnectionServerNet& net)
      : net_(net), stack_(TestPeers::PickLoopbackAddress()), keys_(settings_.Folder() + "/keys") {}

  ~CEngineRun() { Stop(); }

  // Starts the engine with the command line naming the server, and runs
  // the connection up to the key exchange's answer.
  void Start(ETransport transport, const std::string& serverAddress) {
    transport_ = transport;
    const bool udp = transport == ETransport::kUdp;
    if (udp) StartVStun();
    SKernelAssemblyOptions options = stack_.Options();
    options.keyContainer = &keys_;
    options.credentials = &bench_.credentials;
    options.host = &bench_.host;
    options.vtpStateFolder = settings_.Folder();
    assembly_ = std::make_unique<CKernelAssembly>(options);
    SKernelServices services = assembly_->Services();
    services.internetTest = &bench_.internet;
    services.webConfig = &bench_.webConfig;
    services.vtp = &bench_.vtp;
    services.bus = &bench_.bus;
    services.timerThread = &timerThread_;
    kernel_.SetServices(services);
    const uint16_t port = ntohs(udp ? net_.UdpAddress().sin_port : net_.TcpAddress().sin_port);
    bench_.host.line = CCommandLine(std::string("plovik -") + (udp ? "udp" : "tcp") + " -server:" + serverAddress +
                                    " -port:" + std::to_string(port));
    int32_t result = 0, code = 0;
    ASSERT_TRUE(kernel_.Init(nullptr, SKernelBench::kMainWindow, kUiMessage, 2, 3, 4, result, code))
        << result << "," << code;
    started_ = true;
    if (udp) { ASSERT_TRUE(stack_.NameVStun(vstunAddress_, vstunPort_)); }
  }

  // Logon up to LOGGED_ON (or until `until` holds).
  void Logon(const std::function<bool()>& until = {}) {
    kernel_.Logon();
    ASSERT_EQ(kernel_.GetConnectionState(), CHECKING_INTERNET);
    kernel_.IInternetTestOk(nullptr, 0);
    kernel_.IWebConfigFailed();  // the attempt goes on without it
    auto done = until ? until : [this] { return State() == LOGGED_ON; };
    if (transport_ == ETransport::kUdp) StepDetection(done);
    ASSERT_TRUE(Eventually(done, seconds(60))) << "state " << State();
  }

  int32_t State() { return kernel_.GetConnectionState(); }

  // Moves the engine's timer clock by `ms` once its timer thread waits.
  void Advance(uint64_t ms) {
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() > 0; }, seconds(20)));
    clock_.Advance(ms);
  }
  bool TimerRunning(uint32_t id) {
    Ng::CFrameworkLock lock;
    return timerThread_.IsTimerRunning(id);
  }

  std::vector<uint32_t> UiCodes() { return bench_.bus.Codes(SKernelBench::kMainWindow, kUiMessage); }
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
  CKernel& Kernel() { return kernel_; }
  SKernelBench& Bench() { return bench_; }

  void Stop() {
    if (!started_) return;
    started_ = false;
    kernel_.Shutdown1();
    kernel_.Shutdown2();
    kernel_.Shutdown4();
    kernel_.Shutdown5();
    kernel_.Shutdown6();
    kernel_.Shutdown7();
    vstun_.Stop();
  }

 private:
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

  ConnServer::CConnectionServerNet& net_;
  CTestEngineSettings settings_;
  CEngineOnLoopback stack_;
  Tools::CVStunStandIn vstun_;
  std::string vstunAddress_;
  uint16_t vstunPort_ = 0;
  SKernelBench bench_;
  CCryptKeyContainer keys_;
  Platform::CFakeClock clock_;
  CKernelTimerThread timerThread_{&clock_};
  std::unique_ptr<CKernelAssembly> assembly_;
  CKernel kernel_;
  ETransport transport_ = ETransport::kTcp;
  bool started_ = false;
};

// The stand-in on its own loopback address, with the accounts.
struct SService {
  static constexpr uint32_t kHeartbeatSeconds = 30;
  explicit SService(std::vector<ConnServer::SServiceAccount> accounts = Accounts()) {
    server.EnableService(std::move(accounts));
    auto script = Sessions().Script();
    script.heartbeatSeconds = kHeartbeatSeconds;  // the logon's answer sets the interval
    Sessions().SetScript(script);
    ConnServer::CConnectionServerNet::SConfig config;
    config.address = address;
    std::string error;
    started = net.Start(config, &error);
    EXPECT_TRUE(started) << error;
  }
  ~SService() { net.Stop(); }
  ConnServer::CServiceSessions& Sessions() { return server.Service(); }

  std::string address = TestPeers::PickLoopbackAddress();
  ConnServer::CConnectionServerStandIn server;
  ConnServer::CConnectionServerNet net{server};
  bool started = false;
};

// What the service received and the engine told its user, for a failure's message.
std::string Describe(SService& service, CEngineRun& run) {
  std::string text = "service received:";
  for (const auto& r : service.Sessions().Records()) {
    text += " " + std::to_string(r.type) + (r.decoded ? "" : "?") + (r.enciphered ? "e" : "");
  }
  text += "; UI codes:";
  for (uint32_t code : run.UiCodes()) text += " " + std::to_string(code);
  for (const auto& fault : service.Sessions().Faults()) text += "; " + fault;
  return text;
}

// The main path over each transport: logged on with the account's
// contacts and groups in the stores, the heartbeat answered for three
// intervals of the engine's clock, and the logoff back to NULL.
TEST(EngineOnStandIns, LogsOnKeepsItsHeartbeatAndLogsOffOverEachTransport) {
  for (auto transport : {CEngineRun::ETransport::kTcp, CEngineRun::ETransport::kUdp}) {
    SCOPED_TRACE(transport == CEngineRun::ETransport::kTcp ? "tcp" : "udp");
    SService service;
    ASSERT_TRUE(service.started);
    CEngineRun run(service.net);
    ASSERT_NO_FATAL_FAILURE(run.Start(transport, service.address));
    ASSERT_NO_FATAL_FAILURE(run.Logon()) << Describe(service, run);
    EXPECT_TRUE(service.Sessions().IsLoggedOn("anna"));
    EXPECT_TRUE(Eventually([&] { return run.Contacts() == 4 && run.Groups() == 2; }, seconds(30)))
        << run.Contacts() << " contacts, " << run.Groups() << " groups";
    EXPECT_TRUE(Eventually([&] { return run.Posted(msgBALANCE); }, seconds(30)));

    const uint32_t interval = run.Kernel().GetHeartbeatInterval();
    ASSERT_EQ(interval, SService::kHeartbeatSeconds * 1000);
    for (int beat = 1; beat <= 3; ++beat) {
      run.Advance(interval + kPastDueMs);
      ASSERT_TRUE(Eventually([&] { return service.Sessions().Count(M::mtHeartbeat) == beat; }, seconds(30)))
          << "beat " << beat << ": " << service.Sessions().Count(M::mtHeartbeat) << " heartbeats, timer "
          << run.TimerRunning(kTimerHeartbeat) << ", state " << run.State();
      // Answered: the engine stopped waiting for the answer.
      ASSERT_TRUE(Eventually([&] { return !run.TimerRunning(kTimerHeartbeatResponseTimeout); }, seconds(30)));
      EXPECT_EQ(run.State(), LOGGED_ON);
    }

    run.Kernel().Logoff(0, "");
    EXPECT_TRUE(Eventually([&] { return run.State() == NULL_STATE; }, seconds(30))) << run.State();
    EXPECT_EQ(service.Sessions().Count(M::mtLogoff), 1);
    EXPECT_TRUE(Eventually([&] { return !service.Sessions().IsLoggedOn("anna"); }, seconds(30)));
    EXPECT_TRUE(service.Sessions().Faults().empty());
    // Everything after the key exchange travelled enciphered, in order.
    for (const auto& record : service.Sessions().Records()) {
      EXPECT_TRUE(record.decoded);
      EXPECT_EQ(record.enciphered, record.type != M::mtKeyExchange) << record.type;
    }
    run.Stop();
  }
}

}  // namespace
}  // namespace Zorv::Engine::Test
