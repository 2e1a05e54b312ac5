// For the views' tests against the service: the connection-server stand-in
// with its PSTN gateway on loopback addresses of their own, and the real
// engine logged on to them over TCP (the call's media too), both the
// engine's shared rig (engine/KernelOnStandInTestSupport.h), with the real
// calls and the real voice engine on the fake sound system (a tone in the
// microphone, the gateway's echo in the speaker). The test's thread plays
// the GUI thread: Until() delivers the notification bus to the receivers
// the test registered (the panes, and the main window's part that the test
// plays itself).
//
//   CViewsServiceRig rig;                       // in a test's fixture
//   rig.credentials.Set(&credentials);          // the engine's user
//   ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
//   rig.kernel.Logon(); rig.ConnectLogon([&] { return rig.LoggedOn(); });
//
// The engine is one per process (the calls' services are process-wide), so
// one rig per test.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/AppTestSupport.h"
#include "audio/VoiceEngine.h"
#include "audio/devices/FakeSoundSystem.h"
#include "audio/devices/SoundSystem.h"
#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "calls/CallKernel.h"
#include "calls/CallP2P.h"
#include "calls/CallVoiceEngine.h"
#include "calls/CallsServices.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/bus/NotificationBus.h"
#include "engine/keys/CryptKeyContainer.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerEngine.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/GatewayStandIn.h"

namespace Zorv::Views::Testing {

// A receiver on the bus that hands each notification to a function.
class CBusReceiver final : public Engine::INotificationReceiver {
 public:
  using Handler = std::function<void(Engine::SNotification&)>;
  explicit CBusReceiver(Handler handler) : handler_(std::move(handler)) {}
  void Receive(Engine::WindowId, Engine::SNotification notification) override { handler_(notification); }

 private:
  Handler handler_;
};

// The engine's credentials through a pointer the test may change (a
// restart of the credentials object under the same engine); the engine's
// threads read it while a call ends.
class CCredentialsSlot final : public Engine::ILoginCredentials {
 public:
  std::string GetUsername() override {
    std::lock_guard lock(mutex_);
    return target_ != nullptr ? target_->GetUsername() : std::string();
  }
  std::string GetPassword() override {
    std::lock_guard lock(mutex_);
    return target_ != nullptr ? target_->GetPassword() : std::string();
  }
  void Set(Engine::ILoginCredentials* target) {
    std::lock_guard lock(mutex_);
    target_ = target;
  }

 private:
  std::mutex mutex_;
  Engine::ILoginCredentials* target_ = nullptr;
};

class CViewsServiceRig {
 public:
  static constexpr uint32_t kEngineMessage = Engine::CKernel::kWmApp + 5;
  static constexpr uint32_t kCallMessage = Engine::CKernel::kWmApp + 6;
  static constexpr const char* kNumber = "31201234567";
  static constexpr const char* kSecondNumber = "4930123456";
  static constexpr int32_t kNetherlands = 528;

  CViewsServiceRig() = default;
  ~CViewsServiceRig() { Stop(); }
  CViewsServiceRig(const CViewsServiceRig&) = delete;
  CViewsServiceRig& operator=(const CViewsServiceRig&) = delete;

  // The service with anna's account, and the engine started (logged off);
  // `mainWindow` hears the engine's and the calls' notifications.
  bool Start(Engine::INotificationReceiver* mainWindow) {
    ConnServer::SServiceAccount anna;
    anna.userName = "anna";
    anna.password = "s3cret";
    anna.displayName = "Anna Berg";
    anna.balance = -1250000;
    if (!service.Start({anna}, &error) || !service.StartGateway(Calls::AesMediaMasterSalt(), &error)) return false;
    ConnServer::CGatewayStandIn::SScript script;
    script.setupCharge = 0;
    script.tariff = 23000;  // 0.023 a minute
    gateway.SetScript(script);

    Zorv::GetTimerEngine().Start(&Ng::FrameworkLock());
    timersStarted_ = true;
    StartSound();
    Calls::SCallsServices calls;
    calls.kernel = &kernel;
    calls.bus = &bus;
    Calls::SetCallsServices(calls);
    callP2P_ = Calls::MakeCallP2PFacade(engine_.options.facade);
    callKernel_ = Calls::MakeCallKernel(&kernel);
    env = Calls::DefaultCallEnvironment();
    env.p2p = callP2P_.get();
    env.kernel = callKernel_.get();
    env.ui = &bus;
    env.sounds = &sounds_;
    env.appDataFolder = [] { return std::string(); };
    const std::string keyFolder = profile.Path() + "/keys";
    env.createKeyContainer = [keyFolder]() -> std::unique_ptr<ICryptKeyContainer> {
      return std::make_unique<Engine::CCryptKeyContainer>(keyFolder);
    };
    env.createAesMediaContext = [this] { return Calls::MakeAesMediaContext(kernel.GetLogonSessionKey()); };
    Calls::UseCallVoiceEngine(env);

    mainWindow_ = bus.Register(mainWindow);
    Engine::Test::CKernelOnStandIn::SWiring wiring;
    wiring.credentials = &credentials;
    wiring.bus = &bus;
    wiring.mainWindow = mainWindow_;
    wiring.engineMessage = kEngineMessage;
    wiring.callMessage = kCallMessage;
    wiring.sessionMessage = kEngineMessage + 2;
    wiring.click2CallMessage = kEngineMessage + 13;
    wiring.commandLine = overUdp ? "plovik -udp -server:" + service.address + " -port:" +
                                       std::to_string(ntohs(service.net.UdpAddress().sin_port))
                                 : service.TcpCommandLine();
    int32_t result = 0, code = 0;
    if (!engine_.Start(wiring, result, code)) {
      return Fail("the engine did not start: " + std::to_string(result) + "," + std::to_string(code));
    }
    return true;
  }

  void Stop() {
    engine_.Stop();
    if (mainWindow_ != Engine::kNoWindow) bus.Unregister(mainWindow_);
    mainWindow_ = Engine::kNoWindow;
    Calls::SetCallsServices({});
    if (soundStarted_) {
      soundStarted_ = false;
      Audio::ExitVoiceEngineGlobals();
      Audio::SetSoundSystem(nullptr);
    }
    if (timersStarted_) {
      timersStarted_ = false;
      Zorv::GetTimerEngine().Stop();
    }
    service.Stop();
  }

  // Delivers the bus until `done` holds.
  bool Until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return Platform::Eventually(
        [&] {
          bus.Deliver();
          return done();
        },
        limit);
  }
  int32_t State() { return kernel.GetConnectionState(); }
  bool LoggedOn() { return State() == Engine::LOGGED_ON; }

  // After CKernel::Logon: the internet test passes, the web configuration
  // fails (there is none) and the attempt goes on to the server; until
  // `done` holds.
  bool ConnectLogon(const std::function<bool()>& done) {
    if (!Until([&] { return State() == Engine::CHECKING_INTERNET || done(); })) return false;
    if (State() == Engine::CHECKING_INTERNET) kernel.IInternetTestOk(nullptr, 0);
    kernel.IWebConfigFailed();
    return Until(done, std::chrono::seconds(60));
  }

  // A telephone call to `number`, reporting to the main window; its id, -1
  // when it did not start.
  int Dial(const std::string& number) {
    Ng::CFrameworkLock lock;
    auto* call = new Calls::CCall(env, mainWindow_, kCallMessage);
    int id = -1;
    if (!call->StartOutboundPSTN(number, kNetherlands, false, "", &id, nullptr, -1, false)) {
      delete call;
      return -1;
    }
    return id;
  }
  bool Connected(int id) {
    Ng::CFrameworkLock lock;
    auto* call = dynamic_cast<Calls::CCall*>(kernel.GetCall(id));
    return call != nullptr && call->GetState() == Engine::kCallConnected;
  }
  uint32_t CallState(int id) {
    Ng::CFrameworkLock lock;
    auto* call = dynamic_cast<Calls::CCall*>(kernel.GetCall(id));
    return call != nullptr ? call->GetState() : Engine::kCallNull;
  }
  ConnServer::CGatewayStandIn::SCall GatewayCall(const std::string& number) { return service.GatewayCall(number); }
  Engine::WindowId MainWindow() const { return mainWindow_; }
  // The engine's peer-to-peer stack (its NAT detection's V-Stun server and
  // clock).
  Engine::Test::CEngineOnLoopback& Stack() { return engine_.stack; }

  // Before Start: the engine reaches the service over UDP rather than TCP.
  // Calls between users need it: there the engine runs its NAT detection
  // (Stack() names the V-Stun server; the test steps its clock).
  bool overUdp = false;

  App::Testing::CProfileScope profile;
  CCredentialsSlot credentials;
  Engine::Test::CStandInService service;
  ConnServer::CConnectionServerStandIn& server = service.server;
  ConnServer::CGatewayStandIn& gateway = service.gateway;
  Engine::CNotificationBus bus;

 private:
  Engine::Test::CKernelOnStandIn engine_{profile.Path()};

 public:
  Engine::CKernel& kernel = engine_.kernel;
  Calls::SCallEnvironment env;
  Audio::CFakeSoundSystem sound;
  std::string error;

 private:
  // A silent local sound player: the rings are not what these tests hear.
  class CQuietSounds final : public Calls::ICallLocalSounds {
   public:
    void Play(void*, int, uint32_t, const std::string&) override {}
    void Stop(void*, int) override {}
    void Release(void*) override {}
  };

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }
  void StartSound() {
    sound.AddDevice({"spk", "Speakers", Audio::EDataFlow::Render, {Audio::ESampleType::Float32, 2, 48000}});
    sound.AddDevice({"mic", "Microphone", Audio::EDataFlow::Capture, {Audio::ESampleType::Int16, 1, 16000}});
    // The user speaks: a steady tone, which the gateway echoes back.
    sound.SetGenerator("mic", Audio::CFakeSoundSystem::Tone(440, 0.3));
    sound.SetAirLimit("spk", 48000 * 4);
    Audio::SetSoundSystem(&sound);
    Audio::InitVoiceEngineGlobals(nullptr);
    soundStarted_ = true;
  }

  std::unique_ptr<Calls::ICallP2P> callP2P_;
  std::unique_ptr<Calls::ICallKernel> callKernel_;
  CQuietSounds sounds_;
  Engine::WindowId mainWindow_ = Engine::kNoWindow;
  bool soundStarted_ = false;
  bool timersStarted_ = false;
};

}  // namespace Zorv::Views::Testing
