// For tests: the real client engine against the service's stand-in on
// loopback. CStandInService is the connection-server stand-in with the
// test's accounts (and, where a test calls, its PSTN gateway), each on a
// loopback address of its own; CKernelOnStandIn is the engine with the
// production assembly on the loopback peer-to-peer stack
// (KernelLoopbackTestSupport.h), its timers on a fake clock, and recording
// fakes for what has no stand-in here (the internet test, the web
// configuration, the VTP layer). The test gives the engine its credentials
// and the bus its notifications go to, and plays the rest itself.
//
//   CStandInService service;
//   ASSERT_TRUE(service.Start(accounts, &error)) << error;
//   CKernelOnStandIn engine(folder.Path());
//   CKernelOnStandIn::SWiring wiring;
//   wiring.credentials = &credentials;
//   wiring.bus = &bus;
//   wiring.mainWindow = window;
//   wiring.engineMessage = kEngineMessage;
//   wiring.commandLine = service.TcpCommandLine();
//   int32_t result = 0, code = 0;
//   ASSERT_TRUE(engine.Start(wiring, result, code));
//   engine.kernel.Logon();
//   engine.AnswerTheChecks();   // the attempt goes on to the server
//   ... until engine.LoggedOn() ...
//   engine.Stop();
//
// A test program that includes this compiles
// engine/KernelLoopbackTestSupport_test.cpp (its CMakeLists add it) and
// links the stand-ins (tools_connserver) and p2p_testing. The engine's
// calls are process-wide: one engine per test.
#pragma once

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/KernelLoopbackTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/KernelTimerThread.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettingsTestSupport.h"
#include "engine/bus/NotificationTestSupport.h"
#include "engine/keys/CryptKeyContainer.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerNet.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayStandIn.h"
#include "tools/connserver/ServiceSessions.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Engine::Test {

class CStandInService {
 public:
  CStandInService() = default;
  ~CStandInService() { Stop(); }
  CStandInService(const CStandInService&) = delete;
  CStandInService& operator=(const CStandInService&) = delete;

  // The connection server on `address`, serving `accounts` (`config` as the
  // test set it, the address filled in); false with the reason in `error`.
  bool Start(std::vector<ConnServer::SServiceAccount> accounts, std::string* error = nullptr) {
    config.address = address;
    server.EnableService(std::move(accounts));
    started = net.Start(config, error);
    return started;
  }
  // After Start: the PSTN gateway on an address of its own, attached to
  // the service and taking a call's media over TCP too; `masterSalt` keys
  // the calls' media (the calls' AesMediaMasterSalt()).
  bool StartGateway(const std::vector<uint8_t>& masterSalt, std::string* error = nullptr) {
    if (!gateway.Start(TestPeers::PickLoopbackAddress(), masterSalt, error) || !gateway.ServeTcpMedia(error)) {
      return false;
    }
    gateway.Attach(server.Service());
    return true;
  }
  void Stop() {
    net.Stop();
    gateway.Stop();
  }

  ConnServer::CServiceSessions& Sessions() { return server.Service(); }
  uint16_t TcpPort() const { return ntohs(net.TcpAddress().sin_port); }
  // The engine's command line that names this service over TCP.
  std::string TcpCommandLine() const {
    return "plovik -tcp -server:" + address + " -port:" + std::to_string(TcpPort());
  }
  // The gateway's call to `number` (empty when there is none).
  ConnServer::CGatewayStandIn::SCall GatewayCall(const std::string& number) const {
    for (const auto& call : gateway.CallStates()) {
      if (call.number == number) return call;
    }
    return {};
  }

  std::string address = TestPeers::PickLoopbackAddress();
  ConnServer::CConnectionServerNet::SConfig config;
  ConnServer::CConnectionServerStandIn server;
  ConnServer::CConnectionServerNet net{server};
  ConnServer::CGatewayStandIn gateway;
  bool started = false;
};

class CKernelOnStandIn {
 public:
  // What the test gives the engine. The window and messages are by
  // default the recording bench's (SKernelBench), for a test that reads
  // the engine's posts from a recording bus.
  struct SWiring {
    ILoginCredentials* credentials = nullptr;
    INotificationBus* bus = nullptr;
    WindowId mainWindow = SKernelBench::kMainWindow;
    uint32_t engineMessage = SKernelBench::kEngineMessage;
    uint32_t callMessage = 2;
    uint32_t sessionMessage = 3;
    uint32_t click2CallMessage = 4;
    // The command line the engine reads its server from.
    std::string commandLine;
    // False where the test lets the engine run the real one.
    bool fakeWebConfig = true;
    bool fakeVtp = true;
  };

  // The engine's keys and VTP state go below `stateFolder`.
  explicit CKernelOnStandIn(const std::string& stateFolder)
      : stateFolder_(stateFolder), keys(stateFolder + "/keys") {}
  ~CKernelOnStandIn() { Stop(); }
  CKernelOnStandIn(const CKernelOnStandIn&) = delete;
  CKernelOnStandIn& operator=(const CKernelOnStandIn&) = delete;

  // Wires the production assembly with the fakes and starts the engine,
  // logged off; false with the engine's result and code.
  bool Start(const SWiring& wiring, int32_t& result, int32_t& code) {
    options.keyContainer = &keys;
    options.credentials = wiring.credentials;
    options.host = &host;
    options.vtpStateFolder = stateFolder_;
    assembly = std::make_unique<CKernelAssembly>(options);
    assembly->Wire(kernel);
    SKernelServices services = assembly->Services();
    services.internetTest = &internet;
    if (wiring.fakeWebConfig) services.webConfig = &webConfig;
    if (wiring.fakeVtp) services.vtp = &vtp;
    services.bus = wiring.bus;
    services.timerThread = &timerThread;
    kernel.SetServices(services);
    host.line = CCommandLine(wiring.commandLine);
    started_ = kernel.Init(nullptr, wiring.mainWindow, wiring.engineMessage, wiring.callMessage,
                           wiring.sessionMessage, wiring.click2CallMessage, result, code);
    return started_;
  }

  // While a logon checks the internet: the test passes, and the web
  // configuration fails (there is none), so the attempt goes on to the
  // server.
  void AnswerTheChecks() {
    kernel.IInternetTestOk(nullptr, 0);
    kernel.IWebConfigFailed();
  }

  // Ends the calls left, shuts the engine down in the program's order and
  // unwires it; harmless when it did not start.
  void Stop() {
    if (!started_) return;
    started_ = false;
    {
      Ng::CFrameworkLock lock;
      for (int slot = 0; slot < 64; ++slot) {
        if (kernel.GetCall(slot) == nullptr) continue;
        int emptied = -1;
        kernel.EndCall(slot, "Test ended", 23, 0);
        kernel.RemoveCall(slot, emptied);
      }
    }
    kernel.Shutdown1();
    kernel.Shutdown2();
    kernel.Shutdown4();
    kernel.Shutdown5();
    kernel.Shutdown6();
    kernel.Shutdown7();
    assembly->Unwire();
  }

  int32_t State() { return kernel.GetConnectionState(); }
  bool LoggedOn() { return State() == LOGGED_ON; }

  CEngineOnLoopback stack{TestPeers::PickLoopbackAddress()};
  // The assembly's options; the calls' peer-to-peer facade takes its own
  // from them before Start.
  SKernelAssemblyOptions options = stack.Options();

 private:
  const std::string stateFolder_;

 public:
  CEventLog log;
  CFakeInternetTest internet{log};
  CFakeWebConfig webConfig{log};
  CFakeVtp vtp{log};
  CFakeHost host{log};
  CCryptKeyContainer keys;
  Platform::CFakeClock clock;
  CKernelTimerThread timerThread{&clock};
  std::unique_ptr<CKernelAssembly> assembly;
  CKernel kernel;

 private:
  bool started_ = false;
};

// The engine on the stand-in, logged on as the fake credentials' user
// (anna), its posts recorded for the bench's main window and the windows
// the test names; its settings in a folder of their own.
//
//   CLoggedOnEngine engine(service);
//   ASSERT_TRUE(engine.Start({kDialogWindow}, &error)) << error;
//   ... engine.Kernel() ... engine.Bus().Take() ...
//   engine.Stop();
class CLoggedOnEngine {
 public:
  explicit CLoggedOnEngine(CStandInService& service) : service_(service) {}

  bool Start(const std::vector<WindowId>& windows, std::string* error = nullptr) {
    bus_.AddWindow(SKernelBench::kMainWindow);
    for (const WindowId window : windows) bus_.AddWindow(window);
    CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials_;
    wiring.bus = &bus_;
    wiring.commandLine = service_.TcpCommandLine();
    int32_t result = 0, code = 0;
    if (!rig_.Start(wiring, result, code)) {
      if (error != nullptr) *error = "the engine did not start: " + std::to_string(result) + "," + std::to_string(code);
      return false;
    }
    rig_.kernel.Logon();
    rig_.AnswerTheChecks();
    if (!Platform::Eventually([&] { return rig_.LoggedOn(); }, std::chrono::seconds(60))) {
      if (error != nullptr) *error = "not logged on: state " + std::to_string(rig_.State());
      return false;
    }
    return true;
  }
  void Stop() { rig_.Stop(); }
  CKernel& Kernel() { return rig_.kernel; }
  CRecordingNotificationSink& Bus() { return bus_; }

 private:
  CStandInService& service_;
  CTestEngineSettings settings_;
  CFakeCredentials credentials_;
  CRecordingNotificationSink bus_;
  CKernelOnStandIn rig_{settings_.Folder()};
};

}  // namespace Zorv::Engine::Test
