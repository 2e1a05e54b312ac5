/*
 * Brings the client process up and down. InitInstance starts the framework, then the voice and
 * socket engines, claims the instance and, if this start may go on, checks the display and brings
 * up the splash, the owner window and the logon. Each part that started sets a flag, so
 * ExitInstance also works after a start that broke off halfway. Numbers and SMS from later starts
 * arrive on the channel's thread, wait in a list under handOverMutex_ and reach the main window
 * through DeliverHandOvers on the GUI thread.
 */
#include "app/CalvanetApp.h"

#include <cstdlib>

#include "app/SecondStartDetector.h"
#include "audio/VoiceEngine.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "framework/Zorv.h"
#include "framework/ZorvBase.h"
#include "framework/install/ServiceInstall.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Log.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryHelpers.h"
#include "net/NetworkServices.h"
#include "net/client/ZorvAsyncSocket.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "vtp/facade/Vtp.h"

namespace Zorv::App {

namespace {

// Message box types as the window layer numbers them.
constexpr uint32_t kMbIconInformation = 0x40;

// Not owned. The constructor sets it and the destructor clears it, so two application objects must
// not live at once: the second would replace the first, and the end of either would leave nullptr.
CCalvanetApp* gApp = nullptr;

}  // namespace

CCalvanetApp* TheApp() { return gApp; }

CCalvanetApp::CCalvanetApp(IShellWindows& windows) : CCalvanetApp(windows, Engine::CCommandLine::Process()) {}

// Keeps references to both arguments, so the window layer and the command line must outlive this
// object.
CCalvanetApp::CCalvanetApp(IShellWindows& windows, const Engine::CCommandLine& line)
    : windows_(windows),
      line_(line),
      productName_(Engine::GetProductName()),
      productTitle_(Engine::GetProductTitle()) {
  // The client library's own trace and log files, in the program's data folder.
  std::string folder;
  if (::GetAppDataFolder(folder)) {
    const std::string trace = Platform::JoinPath(folder, productName_ + ".trc");
    const std::string log = Platform::JoinPath(folder, productName_ + ".log");
    Ng::CZorvBase::GetDefault().SetTracePath(trace.c_str());
    Ng::CZorvBase::SetLogPath(log.c_str());
  }
  Ng::CZorvBase::GetDefault().SetTraceEnabled(false, false, false);
  gApp = this;
}

CCalvanetApp::~CCalvanetApp() {
  // The channel has this object as its receiver, so it is stopped while the members that
  // HandOverArrived uses still exist.
  channel_.Stop();
  gApp = nullptr;
}

bool CCalvanetApp::StartFramework() {
  Ng::CZorv& zorv = Ng::CZorv::GetInstance();
  Ng::CFrameworkOptions& options = zorv.Options();
  options.applicationName = productName_;
  options.showSplash = 0;
  options.connectManagementService = 0;
  options.connectLocalAgent = 0;
  options.unusedFlag = 0;
  options.skipDuplicateInstanceGuard = 1;
  options.skipVersionCheck = 1;
  Net::InstallNetworkServices(zorv.Application().Services());
  // With the options above only event analysis opens its client socket.
  Ng::InstallFrameworkServices(zorv.Application());
  // The options and services above must be in place before this call. On failure the flag stays
  // false, and ExitInstance then leaves the framework alone.
  frameworkStarted_ = zorv.InitZorvFramework();
  if (!frameworkStarted_) {
    std::fprintf(stderr, "%s: the framework did not start: %s\n", productName_.c_str(), zorv.GetErrorText().c_str());
  }
  return frameworkStarted_;
}

bool CCalvanetApp::InitInstance() {
  if (!StartFramework()) return false;
  ZORV_LOG("CCalvanetApp::InitInstance - %s started", productName_.c_str());
  Audio::InitVoiceEngineGlobals(nullptr);
  voiceEngineStarted_ = true;
  // Only the log, unless the trace settings switch the trace on later.
  Ng::CZorvBase::GetDefault().SetTraceEnabled(false, false, false);
  Ng::LogTrace::CTrace::GetInstance().Enable(false, false);
  uint32_t socketError = 0;
  int32_t systemError = 0;
  socketEngineStarted_ = CZorvAsyncSocket::GetInstance().InitDefault(&socketError, &systemError);
  if (!socketEngineStarted_) {
    ZORV_LOG("CCalvanetApp::InitInstance - the socket engine did not start (%u, %d)", socketError, systemError);
  }
  Platform::SetCurrentDirectory(Platform::ExecutableFolder());
  // The process id is mixed in so that two starts in the same tick get different seeds.
  std::srand(static_cast<unsigned>(Platform::Clock().TickCount() ^ Platform::ProcessId()));

  const bool claimed = ClaimTheInstance();
  if (claimed) {
    // The next start may claim now: the door is open for its hand-over.
    if (!CheckDisplay()) {
      // This return skips the release at the end of the method, so the lock is given back here.
      instance_->ReleaseStartupLock();
      return false;
    }
    LimitTraceFile();
    // The profile's key (window positions, kept answers, the skin, ...)
    // is HKCU\Software\<company>\<product> from now on.
    const std::string company = Engine::GetCompanyName();
    if (!company.empty()) {
      Platform::SetRegistryCompanyName(company);
      Ng::SetAppRegistryKey(company, productName_);
    }
    if (!line_.HasSwitch("nosplash")) ShowSplash();
    ownerWindow_ = windows_.CreateOwnerWindow();
    if (!ownerWindow_) ZORV_LOG("CCalvanetApp::InitInstance - the hidden owner window was not made");
    statistics_.LoadUsageStatistics();
    statistics_.CountUsageEvent(kUsageStarts);
    // Hand-overs that came before the main window existed are still in the list; they are passed
    // on before the logon starts.
    DeliverHandOvers();
    if (IMainWindow* main = GetMainWindow()) main->StartLogon();
  }
  if (instance_) instance_->ReleaseStartupLock();
  return claimed;
}

bool CCalvanetApp::ClaimTheInstance() {
  instance_ = std::make_unique<CInstanceSystem>(productName_, productTitle_);
  outcome_ = ClaimInstance(*instance_, line_);
  switch (outcome_) {
    case EInstance::kHandedOver:
      ZORV_LOG("CCalvanetApp::InitInstance - another client runs: the number or SMS was handed to it");
      return false;
    case EInstance::kEnd:
      ZORV_LOG("CCalvanetApp::InitInstance - another client runs: this start ends");
      return false;
    case EInstance::kBeside:
    case EInstance::kFirst:
      break;
  }
  // A client started beside another finds the door taken: it hears no
  // hand-over, the first one does.
  if (!channel_.Start(InstanceChannelPath(productTitle_), *this)) {
    ZORV_LOG("CCalvanetApp::InitInstance - the instance channel did not open; later starts cannot hand over");
  }
  return true;
}

bool CCalvanetApp::CheckDisplay() {
  // The limit counts bits, not colours: 8 bits give 2^8 = 256 colours and pass, 4 bits give 16 and
  // end the start.
  if (windows_.DisplayBitsPerPixel() >= kMinBitsPerPixel) return true;
  windows_.MessageBox(LoadTranslatedString(195, "This application requires at least 256 colors.\r\n"
                                                "Please check your color-settings.\r\n\r\n"
                                                "The client will now be stopped."),
                      "Too few colors", kMbIconInformation);
  return false;
}

void CCalvanetApp::LimitTraceFile() {
  const std::string trace = Ng::LogTrace::CLogTraceFacade::GetInstance().GetTrace().GetFilePath();
  // The limit 0xFA00000 is 262144000 bytes, or 250 MiB. A file of exactly that size stays; one
  // byte more and the whole file goes, not just its oldest part.
  if (!trace.empty() && Platform::FileSize(trace) > kMaxTraceFileBytes) Platform::DeleteFile(trace);
}

void CCalvanetApp::ShowSplash() {
  std::string version, special;
  Engine::CFileVersionST::GetProductVersionText(version);
  Engine::CFileVersionST::GetInstance().QueryStringValue(special, "SpecialBuild");
  windows_.AddSplashText(10, 10, version + " " + special);
  if (windows_.ShowSplash(kSplashDisplayMs, false)) windows_.Pause(kSplashPauseMs);
}

void CCalvanetApp::HandOverArrived(const SHandOver& handOver) {
  Report(handOver);
  if (handOver.kind == EHandOver::kSecondStart) {
    SecondApplicationStartDetector::SignalStarted(handOver.text);
    return;
  }
  {
    std::lock_guard lock(handOverMutex_);
    pendingHandOvers_.push_back(handOver);
  }
  // Posted after the lock is released: a window layer that runs the work at once would otherwise
  // make DeliverHandOvers lock the same mutex again on the same thread.
  windows_.PostToGui([this] { DeliverHandOvers(); });
}

void CCalvanetApp::Report(const SHandOver& handOver) {
  if (!report_) return;
  switch (handOver.kind) {
    case EHandOver::kNumber:
      if (const std::string dial = DialTextFromLink(handOver.number); !dial.empty()) report_("handover number " + dial);
      return;
    case EHandOver::kSms: {
      std::string text;
      // A line break becomes a backslash and an "n", so an SMS of several lines still fills one
      // report line.
      for (char c : handOver.text) text += c == '\n' ? std::string("\\n") : std::string(1, c);
      report_("handover sms " + handOver.number + " " + text);
      return;
    }
    case EHandOver::kSecondStart:
      report_("second start");
      return;
  }
}

void CCalvanetApp::DeliverHandOvers() {
  IMainWindow* main = GetMainWindow();
  // Checked before the list is taken, so that nothing is removed from it without a window to
  // receive it.
  if (main == nullptr) return;  // they wait for the main window
  std::vector<SHandOver> handOvers;
  {
    std::lock_guard lock(handOverMutex_);
    // The swap empties the shared list in one short step. The window then handles the entries in
    // order of arrival without the lock held, and the channel's thread can queue more meanwhile.
    handOvers.swap(pendingHandOvers_);
  }
  for (const SHandOver& handOver : handOvers) main->HandOverArrived(handOver);
}

int CCalvanetApp::ExitInstance() {
  channel_.Stop();
  if (ownerWindow_) {
    windows_.DestroyOwnerWindow();
    ownerWindow_ = false;
  }
  DestroyMainWindow();
  if (frameworkStarted_) {
    {
      Ng::CFrameworkLock lock;
      ZORV_TRACE("CCalvanetApp::ExitInstance");
      ::Vtp::CVtp::GetInstance().Exit();
    }
    Ng::CZorvBase::SuppressOutput();
  }
  if (socketEngineStarted_) CZorvAsyncSocket::GetInstance().Exit();
  if (voiceEngineStarted_) Audio::ExitVoiceEngineGlobals();
  if (frameworkStarted_) {
    ZORV_LOG("CCalvanetApp::ExitInstance - %s ends", productName_.c_str());
    // The framework goes last because it came first in InitInstance, before the voice and socket
    // engines that are stopped above.
    Ng::CZorv::GetInstance().ExitZorvFramework();
  }
  return 0;
}

}  // namespace Zorv::App
