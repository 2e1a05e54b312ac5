#include "app/EngineStart.h"

#include "app/SettingsCalvanet.h"

#include "audio/VoiceEngine.h"
#include "calls/CallEnvironment.h"
#include "calls/CallP2P.h"
#include "calls/CallVoiceEngine.h"
#include "calls/CallsServices.h"
#include "calls/Conference.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/UserFolders.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "net/client/ZorvAsyncSocket.h"
#include "net/client/ZorvAsyncSocketDnsQuery.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

using Engine::CKernel;

constexpr uint32_t kEngineMessage = CKernel::kWmApp + 5;
constexpr uint32_t kCallMessage = CKernel::kWmApp + 6;
constexpr uint32_t kSessionMessage = CKernel::kWmApp + 7;
constexpr uint32_t kClick2CallMessage = CKernel::kWmApp + 18;

// The calls' local conference, on the audio engine's mixer: the engine's
// Init makes it, its first shut-down step deletes it.
class CConferenceFactory final : public Engine::IKernelConferenceFactory {
 public:
  Engine::IKernelConference* CreateConference() override { return new Calls::CConference; }
  void DeleteConference(Engine::IKernelConference* conference) override {
    delete static_cast<Calls::CConference*>(conference);
  }
};

// The check before the logon for a service named by its address: it passes
// from a pooled thread, as the DNS worker's answer would come.
class CNamedServiceCheck final : public Engine::IKernelInternetTest {
 public:
  bool Start(Ng::IInternetTest* requester, uintptr_t& handle) override {
    auto* check = new SCheck{requester};
    if (!Ng::CFrameworkThreadPool::GetInstance().StartThread(&Report, check, "ServiceCheck")) {
      delete check;
      return false;
    }
    handle = reinterpret_cast<uintptr_t>(check);
    return true;
  }
  // With the framework lock held, as the engine calls it: a check that has
  // not reported does not; one that has is no longer the engine's handle.
  void Cancel(uintptr_t& handle) override {
    Ng::CFrameworkLock lock;
    if (handle != 0) reinterpret_cast<SCheck*>(handle)->cancelled = true;
    handle = 0;
  }

 private:
  struct SCheck {
    Ng::IInternetTest* requester;
    bool cancelled = false;  // guarded by the framework lock
  };
  static void Report(void* argument) {
    std::unique_ptr<SCheck> check(static_cast<SCheck*>(argument));
    Ng::CFrameworkLock lock;
    if (!check->cancelled) check->requester->IInternetTestOk(nullptr, 0);
  }
};

bool IsServiceNamed() {
  std::string server;
  return Engine::CCommandLine::Process().GetSwitchValue("server", server) ||
         !Engine::ReadEngineText(Engine::kConnectionServerAddressValue, "").empty();
}

}  // namespace

bool CEngineStart::Start(IEngineStartHost& host) {
  ZORV_TRACE("CCalvanetDlg::OnInitDialog - starting the engine");
  uint32_t socketError = 0;
  int32_t systemError = 0;
  if (!parts_.StartSocketEngine(socketError, systemError)) {
    Failed(host,
           LoadTranslatedString(291, "Unable to start the core engine, the application cannot continue.\r\n"
                                     "Do you want to restart the application?"),
           Platform::Format("Critical socket error %u,%d", socketError, systemError));
    return false;
  }
  int32_t result = 0, error = 0;
  if (!parts_.StartKernel(result, error)) {
    Failed(host,
           LoadTranslatedString(291, "Unable to start the core engine, the application cannot continue.\r\n"
                                     "Do you want to restart the application?"),
           Platform::Format("Critical error %d,%d", result, error));
    return false;
  }
  if (!parts_.StartDnsWorker()) {
    Failed(host, "DnsQuery init failed", "CDnsQuery");
    return false;
  }
  return true;
}

void CEngineStart::Failed(IEngineStartHost& host, const std::string& text, const std::string& caption) {
  ZORV_TRACE("CCalvanetDlg::OnInitDialog - %s", caption.c_str());
  bool restart;
  {
    Ng::CFrameworkUnlock unlock;  // the question waits for the user
    restart = host.AskRestart(text, caption);
  }
  if (restart && !host.RestartApplication()) ZORV_TRACE("CCalvanetDlg::OnInitDialog - the restart did not start");
  host.RemoveTrayIcon();
  host.EndAfterFailedStart();
}

// ---- The calls on the engine ----

void WireCallsToEngine(Engine::CKernel& kernel, Engine::INotificationBus* bus) {
  Calls::SCallsServices calls;
  calls.kernel = &kernel;
  calls.bus = bus;
  Calls::SetCallsServices(calls);
  Calls::SCallEnvironment& environment = Calls::DefaultCallEnvironment();
  environment.ui = bus;
  Calls::UseCallVoiceEngine(environment);
  // The media master key is the one the logon's answer carried.
  environment.createAesMediaContext = [] {
    return Calls::MakeAesMediaContext(CKernel::GetInstance().GetLogonSessionKey());
  };
  // Voicemail: the recordings go to the logged-on user's folder; the caller
  // hears the user's own greeting when the user chose it and recorded one.
  environment.userFolder = [&kernel] {
    std::string folder;
    const std::string user = kernel.GetLoggedOnUser();
    return !user.empty() && ::GetUserFolder(user, folder) ? folder : std::string();
  };
  environment.customGreetingFile = [&kernel] {
    if (!CSettingsCalvanet::GetInstance().GetUseCustomWelcomeMessage()) return std::string();
    return kernel.GetCustomWelcomeMessageFile();
  };
}

void UnwireCalls() { Calls::DefaultCallEnvironment().createVoiceEngine = nullptr; }

Engine::IKernelConferenceFactory& CallsConferenceFactory() {
  static CConferenceFactory factory;
  return factory;
}

// ---- The production parts ----

class CEngineParts::CPrivate {
 public:
  explicit CPrivate(const SEngineWindows& windows) : windows_(windows) {}

  SEngineWindows windows_;
  CNamedServiceCheck namedServiceCheck_;
  CZorvAsyncSocket socketEngine_;
  std::unique_ptr<Engine::CKernelAssembly> assembly_;
  bool kernelStarted_ = false;
  bool dnsStarted_ = false;
  bool voiceEngine_ = false;
};

CEngineParts::CEngineParts(const SEngineWindows& windows) : p_(std::make_unique<CPrivate>(windows)) {}

CEngineParts::~CEngineParts() {
  // The exit ends the parts with the framework lock held, which the engine
  // holds while it asks the desktop: no question to it is left midway.
  if (p_->assembly_) p_->assembly_->SetDesktop(nullptr);
  // The lower services end their threads, whose last callbacks take the lock.
  Ng::CFrameworkUnlock unlock;
  if (p_->dnsStarted_) CZorvAsyncSocket::CDnsQuery::GetInstance().Stop();
  if (p_->assembly_) p_->assembly_->Unwire();
  if (p_->voiceEngine_) UnwireCalls();
  p_->socketEngine_.Exit();
}

bool CEngineParts::StartSocketEngine(uint32_t& error, int32_t& systemError) {
  return p_->socketEngine_.InitDefault(&error, &systemError);
}

bool CEngineParts::StartKernel(int32_t& resultCode, int32_t& errorCode) {
  CKernel& kernel = CKernel::GetInstance();
  Engine::SKernelAssemblyOptions options;
  options.credentials = p_->windows_.credentials;
  // The engine reads the user's settings from the program's store, which it
  // loads for the user at each logon: what the user changes while logged on
  // (the own display picture among them) is what the engine serves, and the
  // store's saves reach the user's key.
  options.settings = &CSettingsCalvanet::GetInstance();
  p_->assembly_ = std::make_unique<Engine::CKernelAssembly>(options);
  p_->assembly_->SetDesktop(p_->windows_.desktop);
  {
    Ng::CFrameworkUnlock unlock;  // the assembly starts workers that take the lock
    p_->assembly_->Wire(kernel);
  }
  Engine::SKernelServices services = p_->assembly_->Services();
  services.bus = p_->windows_.bus;
  services.conferenceFactory = &CallsConferenceFactory();
  if (IsServiceNamed()) services.internetTest = &p_->namedServiceCheck_;
  kernel.SetServices(services);
  WireCallsToEngine(kernel, p_->windows_.bus);
  p_->voiceEngine_ = true;

  p_->kernelStarted_ = kernel.Init(p_->windows_.mainWindowHooks, p_->windows_.mainWindow, kEngineMessage, kCallMessage,
                                   kSessionMessage, kClick2CallMessage, resultCode, errorCode);
  return p_->kernelStarted_;
}

bool CEngineParts::StartDnsWorker() {
  p_->dnsStarted_ = CZorvAsyncSocket::CDnsQuery::GetInstance().Start();
  return p_->dnsStarted_;
}

void CEngineParts::Logoff(uint32_t reason, const std::string& text) {
  if (p_->kernelStarted_) CKernel::GetInstance().Logoff(reason, text);
}

bool CEngineParts::IsLoggedOff() { return !p_->kernelStarted_ || CKernel::GetInstance().IsDisconnected(); }

void CEngineParts::KernelShutdown(int step, uint32_t reason, const std::string& text) {
  CKernel& kernel = CKernel::GetInstance();
  switch (step) {
    case 1: return kernel.Shutdown1();
    case 2: return kernel.Shutdown2();
    case 3: return kernel.Shutdown3(reason, text);
    case 4: return kernel.Shutdown4();
    case 5: return kernel.Shutdown5();
    case 6: return kernel.Shutdown6();
    case 7: return kernel.Shutdown7();
    default: return;
  }
}

void CEngineParts::StopSocketEngine() {
  Ng::CFrameworkUnlock unlock;  // its links' last callbacks take the lock
  p_->socketEngine_.Exit();
}

}  // namespace Zorv::App
