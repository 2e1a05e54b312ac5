#include "tools/testclient/TestClient.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <thread>

#include "app/ControlHost.h"
#include "app/EngineStart.h"
#include "audio/VoiceEngine.h"
#include "audio/VoipTransport.h"
#include "audio/devices/FakeSoundSystem.h"
#include "calls/Call.h"
#include "calls/CallEnvironment.h"
#include "calls/CallP2P.h"
#include "calls/CallStates.h"
#include "calls/CallVoiceEngine.h"
#include "calls/CallsServices.h"
#include "calls/Conference.h"
#include "calls/EndCauses.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "engine/bus/NotificationBus.h"
#include "engine/history/HistoryCall.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/trace/Trace.h"
#include "net/tcp/Tcp.h"
#include "p2p/session/DisplayPictureReceiver.h"
#include "p2p/session/DisplayPictureSender.h"
#include "p2p/session/P2PSessionHost.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/testclient/TestClientVStun.h"
#include "ui/contacts/exchange/ContactSender.h"
#include "ui/contacts/exchange/KernelContactSessions.h"
#include "ui/views/model/ChatHistoryWriter.h"
#include "ui/views/model/ChatWindows.h"
#include "update/control/VoipApi.h"
#include "vtp/Configuration.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator interface (their runtime defines it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace Zorv::Tools {

namespace {

// Bytes the program's allocations hold now (the sanitizer's allocator
// when one is built in: it keeps freed memory aside, which the process's
// resident size would count).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Where the allocator keeps what it holds besides the allocations: blocks
// mapped on their own, free memory kept in its arenas, and how many arenas
// there are (one per thread that allocates at once, up to eight per
// processor). Empty under a sanitizer, whose allocator is its own.
std::string HeapDetails() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return {};
#else
  const struct mallinfo2 info = mallinfo2();
  char* text = nullptr;
  size_t size = 0;
  size_t arenas = 0;
  if (FILE* stream = open_memstream(&text, &size)) {
    malloc_info(0, stream);
    std::fclose(stream);
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
  }
  return " mapped=" + std::to_string(info.hblkhd) + " free=" + std::to_string(info.fordblks) +
         " arenas=" + std::to_string(arenas);
#endif
}

// The engine's trace lines, when the environment names a file for them
// (ZORV_TESTCLIENT_TRACE=PATH: the file is PATH.<process id>), each with
// the steady clock's milliseconds and the thread: what the client did
// when an end-to-end run goes wrong. The file stays open for the
// process's life; lines go out whole, one at a time.
class CTraceFile {
 public:
  static void OpenFromEnvironment() {
    const std::optional<std::string> path = Platform::GetEnv("ZORV_TESTCLIENT_TRACE");
    if (!path || path->empty()) return;
    const std::string name = *path + "." + std::to_string(::getpid());
    sFile = std::fopen(name.c_str(), "w");
    if (sFile == nullptr) return;
    Ng::LogTrace::CTrace::SetMemoryTraceHook(&Write);
  }

 private:
  static void Write(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch()).count() / 1000.0;
    std::lock_guard lock(sMutex);
    std::fprintf(sFile, "%.3f %ld %s\n", ms, static_cast<long>(::gettid()), text);
    std::fflush(sFile);
  }
  static inline std::FILE* sFile = nullptr;
  static inline std::mutex sMutex;
};

using Engine::CKernel;
using Engine::WindowId;

// Whether the call pipeline's diagnostic recordings were asked for.
std::atomic<bool> sRecordingsAsked{false};

constexpr WindowId kMainWindow = 1;
constexpr WindowId kCallWindow = 2;
constexpr uint32_t kEngineMessage = CKernel::kWmApp + 5;
constexpr uint32_t kCallMessage = CKernel::kWmApp + 6;
constexpr uint32_t kSessionMessage = CKernel::kWmApp + 7;
constexpr uint32_t kUnusedMessage = CKernel::kWmApp + 18;
constexpr uint32_t kCountryNetherlands = 528;
constexpr uint32_t kPartyUndetermined = 0;  // a user of the service, as dialled
constexpr uint32_t kPartyClient = 1;
constexpr uint32_t kPartySipClient = 3;
constexpr uint32_t kEndBusy = 2;

// The fake sound system's devices: what the user speaks into and hears.
constexpr const char* kMicrophone = "mic";
constexpr const char* kSpeaker = "spk";
constexpr uint32_t kSpeakerRate = 48000;
constexpr uint32_t kMicrophoneRate = 16000;
// The speaker's air the client keeps: the last 8 s at least (the delay
// looks at 4 s), so that a long run's memory stays flat.
constexpr size_t kSpeakerAirFrames = kSpeakerRate * 8;

// What the logon needs and nothing here can give: no internet test (each
// connect, the engine's own reconnects included, is told it passed), no web
// configuration (it is told that failed), no VTP unless the command line
// asks for it. Both are told through `asked`, which must not call the
// engine back: the engine asks holding the framework lock, in the middle
// of a step.
class CNoInternetTest final : public Engine::IKernelInternetTest {
 public:
  explicit CNoInternetTest(std::function<void()> asked) : asked_(std::move(asked)) {}
  bool Start(Ng::IInternetTest*, uintptr_t& handle) override {
    handle = 1;
    asked_();
    return true;
  }
  void Cancel(uintptr_t& handle) override { handle = 0; }

 private:
  std::function<void()> asked_;
};

// Each fetch it is asked for fails, told through `asked`.
class CNoWebConfig final : public Engine::IKernelWebConfig {
 public:
  explicit CNoWebConfig(std::function<void()> asked) : asked_(std::move(asked)) {}
  void Init(::IWebConfig*) override {}
  void Exit() override {}
  bool Start(const std::string&) override {
    asked_();
    return true;
  }
  bool IsVtpForced() override { return false; }
  bool IsVtpCountry(int32_t) override { return false; }
  int32_t GetHeartbeatInterval() override { return 0; }
  bool IsMailHeartbeatFailEnabled() override { return false; }

 private:
  std::function<void()> asked_;
};

class CNoVtp final : public Engine::IKernelVtp {
 public:
  bool Init(uint32_t, uint32_t, uint32_t, const std::string&, const std::string&, Vtp::IVtp*) override {
    return true;
  }
  void Start() override {}
  void Cancel() override {}
  void Exit() override {}
  void SetEmergencyVtpProxyAddress(const std::string&, const std::string&) override {}
  bool StartConnectionServerSession(Vtp::ConnectionServerSession::IConnectionServerSession*,
                                    std::string& reason) override {
    reason = "VTP is not available in the test client";
    return false;
  }
  void CancelConnectionServerSession() override {}
};

// The call's local sounds, told rather than played.
class CPrintedSounds final : public Calls::ICallLocalSounds {
 public:
  explicit CPrintedSounds(std::function<void(const std::string&)> print) : print_(std::move(print)) {}
  void Play(void*, int player, uint32_t resourceId, const std::string&) override {
    print_("sound " + std::to_string(player) + " " + std::to_string(resourceId));
  }
  void Stop(void*, int) override {}
  void Release(void*) override {}

 private:
  std::function<void(const std::string&)> print_;
};

// The engine as calls see it, with DTMF in the call's audio whatever the
// web configuration (which the test client never fetches) says: the
// gateway then has to hear the digits. Everything else is the engine's.
class CInBandDtmfKernel final : public Calls::ICallKernel {
 public:
  explicit CInBandDtmfKernel(Calls::ICallKernel& inner) : inner_(inner) {}
  bool IsDtmfSignalling() override { return false; }

  bool IsLoggedOn() override { return inner_.IsLoggedOn(); }
  std::vector<uint8_t> GetSessionKey() override { return inner_.GetSessionKey(); }
  int FindConnectedCall() override { return inner_.FindConnectedCall(); }
  uint32_t GetConnectionSpeed() override { return inner_.GetConnectionSpeed(); }
  void SendCallStartMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) override {
    inner_.SendCallStartMessage(call, own);
  }
  void SendCallStartResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2* media,
                                    std::optional<uint32_t> refusal) override {
    inner_.SendCallStartResponseMessage(call, media, refusal);
  }
  void SendCallRingingMessage(Engine::IKernelCall& call) override { inner_.SendCallRingingMessage(call); }
  void SendCallConnectedMessage(Engine::IKernelCall& call) override { inner_.SendCallConnectedMessage(call); }
  void SendCallEndMessage(Engine::IKernelCall& call, bool responseRequired, uint32_t cause,
                          const std::string& text) override {
    inner_.SendCallEndMessage(call, responseRequired, cause, text);
  }
  void SendCallEndResponseMessage(Engine::IKernelCall& call) override { inner_.SendCallEndResponseMessage(call); }
  void SendDtmfSignaling(Engine::IKernelCall& call, const std::string& digit) override {
    inner_.SendDtmfSignaling(call, digit);
  }
  void SendCallStatsMessage(Engine::IKernelCall& call) override { inner_.SendCallStatsMessage(call); }
  void SendCallHoldMessage(Engine::IKernelCall& call) override { inner_.SendCallHoldMessage(call); }
  void SendCallResumeMessage(Engine::IKernelCall& call) override { inner_.SendCallResumeMessage(call); }
  void SendCallForwardResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) override {
    inner_.SendCallForwardResponseMessage(call, own);
  }
  void EndSession(int id) override { inner_.EndSession(id); }
  int AddCallGroup(std::unique_ptr<Engine::IKernelCallGroup> group) override {
    return inner_.AddCallGroup(std::move(group));
  }
  void SendProblemReport(const std::string& subject, const std::string& text) override {
    inner_.SendProblemReport(subject, text);
  }
  void StartVoiceMailNoticeTimer() override { inner_.StartVoiceMailNoticeTimer(); }
  void CountUsageEvent(uint32_t event) override { inner_.CountUsageEvent(event); }
  bool GetAutoPhonebook() override { return inner_.GetAutoPhonebook(); }

 private:
  Calls::ICallKernel& inner_;
};

// The notification bus with a wake-up for the thread that delivers it.
class CWakingBus final : public Engine::INotificationBus {
 public:
  explicit CWakingBus(std::function<void()> wake) : wake_(std::move(wake)) {}
  bool Post(WindowId window, uint32_t message, uint32_t wParam, int64_t lParam,
            std::unique_ptr<Engine::INotificationPayload> payload) override {
    const bool posted = inner.Post(window, message, wParam, lParam, std::move(payload));
    if (posted) wake_();
    return posted;
  }
  bool IsWindow(WindowId window) override { return inner.IsWindow(window); }
  bool IsWindowVisible(WindowId window) override { return inner.IsWindowVisible(window); }

  Engine::CNotificationBus inner;

 private:
  std::function<void()> wake_;
};

std::string Trimmed(const char* name) {
  std::string text = name != nullptr ? name : "unknown";
  while (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

// One text value of the engine's settings in the user's registry.
bool WriteEngineText(const char* name, const std::string& text) {
  Platform::HRegKey key = 0;
  const std::string path =
      std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" + Engine::kEngineSettingsKey;
  if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key) !=
      Platform::kErrorSuccess) {
    return false;
  }
  const bool ok = Platform::RegistrySetValue(key, name, Platform::kRegSz, text.c_str(), text.size() + 1) ==
                  Platform::kErrorSuccess;
  Platform::RegistryCloseKey(key);
  return ok;
}

// A chat window as text lines, kept until the command or the notification
// that caused them has been answered: what its conversation gained ("chat
// view PEER TEXT", line breaks as '|'), its status bar ("chat status PEER
// TEXT") and its input turned on or off ("chat input PEER on").
class CPrintedChat final : public Views::IChatFrame {
 public:
  explicit CPrintedChat(std::vector<std::string>& lines) : lines_(lines) {}
  void Attach(Views::CChatModel& model) override { model_ = &model; }
  void Refresh() override {
    if (model_ == nullptr) return;
    const Views::SChatState& state = model_->State();
    const std::string peer = model_->Peers().empty() ? std::string() : model_->Peers().front().userName;
    if (state.conversation.size() > shown_.size() && state.conversation.compare(0, shown_.size(), shown_) == 0) {
      std::string added = state.conversation.substr(shown_.size());
      for (size_t at = 0; (at = added.find("\r\n", at)) != std::string::npos;) added.replace(at, 2, "|");
      lines_.push_back("chat view " + peer + " " + added);
    }
    shown_ = state.conversation;
    if (state.status != status_) {
      status_ = state.status;
      lines_.push_back("chat status " + peer + " " + status_);
    }
    if (state.inputEnabled != input_) {
      input_ = state.inputEnabled;
      lines_.push_back("chat input " + peer + (input_ ? " on" : " off"));
    }
  }
  void LoadPeerPicture(const std::string& userName) override { lines_.push_back("chat picture " + userName); }
  void LoadMyPicture() override { lines_.push_back("chat own picture"); }
  // The writing notice's 5 s pass when the test says so ("pause PEER").
  void StartWritingTimer(uint32_t) override {}
  void StopWritingTimer() override {}
  bool IsForeground() override { return true; }
  void Alert() override {}
  void Show() override {}

 private:
  std::vector<std::string>& lines_;
  Views::CChatModel* model_ = nullptr;
  std::string shown_, status_;
  bool input_ = false;
};

}  // namespace

class CTestClient::CPrivate final : public Engine::INotificationReceiver {
 public:
  explicit CPrivate(Output output)
      : output_(std::move(output)), sounds_([this](const std::string& line) { Print(line); }) {}

  ~CPrivate() { Stop(); }

  void Print(const std::string& line) {
    std::lock_guard lock(printMutex_);
    output_(line);
  }

  bool Start() {
    CTraceFile::OpenFromEnvironment();
    sound_.AddDevice({kSpeaker, "Speakers", Audio::EDataFlow::Render,
                      {Audio::ESampleType::Float32, 2, kSpeakerRate}});
    sound_.AddDevice({kMicrophone, "Microphone", Audio::EDataFlow::Capture, {Audio::ESampleType::Int16, 1, kMicrophoneRate}});
    sound_.SetGenerator(kMicrophone, Audio::CFakeSoundSystem::Silence());
    sound_.SetAirLimit(kSpeaker, kSpeakerAirFrames);
    Audio::SetSoundSystem(&sound_);

    mainWindow_ = bus_.inner.Register(this);
    callWindow_ = bus_.inner.Register(this);
    if (mainWindow_ != kMainWindow || callWindow_ != kCallWindow) {
      Print("error start the notification bus handed out unexpected window ids");
      return false;
    }

    // Over VTP: the proxy the engine tries first and the authority its
    // certificate chains to, from the command line.
    const Engine::CCommandLine& line = Engine::CCommandLine::Process();
    std::string caFile;
    if (line.HasSwitch("vtp")) {
      if (!line.GetSwitchValue("vtpproxy", vtpProxy_) || !line.GetSwitchValue("vtpca", caFile)) {
        Print("error start -vtp needs -vtpproxy:ADDRESS and -vtpca:FILE");
        return false;
      }
      if (!WriteEngineText(Engine::kVtpCaFileValue, caFile)) {
        Print("error start the VTP authority could not be written to the settings");
        return false;
      }
      // The VTP layer's links run on the framework's TCP engine, which the
      // program's start-up starts before the engine.
      if (!Ng::Connections::CTcp::GetInstance().Init()) {
        Print("error start the framework TCP engine did not start");
        return false;
      }
      frameworkTcp_ = true;
    }

    // The framework's second timer service, which the program's framework
    // start-up starts: the P2P UDP layer retransmits on it, and a message
    // held after the connection server's link closed goes out on it.
    if (!Ng::TimersV2::_Private::TimersImplementation::GetInstance().Init()) {
      Print("error start the framework's timer service did not start");
      return false;
    }
    timersV2_ = true;

    CKernel& kernel = CKernel::GetInstance();
    assembly_ = std::make_unique<Engine::CKernelAssembly>();
    assembly_->Wire(kernel);
    Engine::SKernelServices services = assembly_->Services();
    // The local conference of the calls, on the audio engine's mixer.
    services.conferenceFactory = &App::CallsConferenceFactory();
    services.internetTest = &internet_;
    services.webConfig = &webConfig_;
    if (vtpProxy_.empty()) services.vtp = &vtp_;
    services.bus = &bus_;
    kernel.SetServices(services);

    // The calls as the program wires them, on the fake sound system.
    Audio::InitVoiceEngineGlobals(nullptr);
    App::WireCallsToEngine(kernel, &bus_);
    Calls::SCallEnvironment& env = Calls::DefaultCallEnvironment();
    env.sounds = &sounds_;
    // The program's folder only for the recordings, once they are asked
    // for: a call would otherwise also keep what its audio learnt there
    // for the next call.
    env.appDataFolder = [] { return sRecordingsAsked.load() ? Platform::GetEnv("HOME").value_or("") : std::string(); };
    // -dtmf:inband: digits in the call's audio, not as signalling.
    std::string dtmf;
    if (line.GetSwitchValue("dtmf", dtmf)) {
      if (dtmf != "inband") {
        Print("error start -dtmf takes inband only");
        return false;
      }
      engineKernel_ = env.kernel;
      inBandDtmf_ = std::make_unique<CInBandDtmfKernel>(*engineKernel_);
      env.kernel = inBandDtmf_.get();
    }

    delivery_ = std::thread([this] { DeliverUntilStopped(); });
    int32_t result = 0, error = 0;
    if (!kernel.Init(nullptr, kMainWindow, kEngineMessage, kCallMessage, kSessionMessage, kUnusedMessage, result,
                     error)) {
      Print("error start the engine did not start (" + std::to_string(result) + ", " + std::to_string(error) + ")");
      return false;
    }
    started_ = true;
    StartChats();
    if (!vtpProxy_.empty()) {
      Ng::CFrameworkLock lock;
      auto& configuration = Vtp::win32::CConfiguration::GetInstance();
      configuration.IOs_Configuration_SetProxyList({{vtpProxy_, "plovik"}});
      configuration.IOs_Configuration_SetOption("Proxy_NrOfProbePackets", "1");
    }
    // -vstun:ADDRESS:PORT names the V-Stun server (a stand-in) for the NAT
    // detection instead of looking it up.
    std::string vstun;
    if (Engine::CCommandLine::Process().GetSwitchValue("vstun", vstun)) {
      const size_t colon = vstun.rfind(':');
      const int port = colon == std::string::npos ? 0 : std::atoi(vstun.c_str() + colon + 1);
      if (port <= 0 || port > 65535 || !NameTestClientVStun(vstun.substr(0, colon), static_cast<uint16_t>(port))) {
        Print("error start the V-Stun server " + vstun + " cannot be used");
        return false;
      }
    }
    // -control: other programs of the user drive this client through the
    // control interface, whose calls this client's call window hears.
    if (Engine::CCommandLine::Process().HasSwitch("control")) {
      control_ = std::make_unique<Control::CVoipAPI>();
      controlHost_ = std::make_unique<App::CControlHost>(
          *control_, App::SControlHostOptions{kCallWindow, kCallMessage, kCountryNetherlands});
      const std::string path = Control::CVoipAPI::DefaultSocketPath(Engine::GetProductName(), false);
      if (!control_->Start(false, controlHost_.get(), path)) {
        Print("error start the control interface cannot listen at " + path);
        return false;
      }
      Print("control " + path);
    }
    Print("ready");
    return true;
  }

  void Stop() {
    // The interface's host reaches the engine: it goes first.
    if (control_) control_->Stop();
    if (started_) {
      started_ = false;
      {
        Ng::CFrameworkLock lock;
        if (call_ != nullptr) call_->End("Test client stopped", Calls::kEndClientStopped, 0);
        for (Calls::CCall* call : held_) call->End("Test client stopped", Calls::kEndClientStopped, 0);
        RemoveCalls();
      }
      CKernel& kernel = CKernel::GetInstance();
      if (kernel.IsLoggedOn()) kernel.Logoff(0, "");
      kernel.Shutdown1();
      kernel.Shutdown2();
      kernel.Shutdown4();
      kernel.Shutdown5();
      kernel.Shutdown6();
      kernel.Shutdown7();
      assembly_->Unwire();
    }
    if (frameworkTcp_) {
      frameworkTcp_ = false;
      Ng::Connections::CTcp::GetInstance().Exit();
      Ng::Connections::CTcp::GetInstance().WaitUntilStopped(20000);
    }
    if (timersV2_) {
      timersV2_ = false;
      Ng::TimersV2::_Private::TimersImplementation::GetInstance().Stop();
    }
    if (delivery_.joinable()) {
      {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
      }
      queued_.notify_all();
      delivery_.join();
    }
    {
      std::lock_guard lock(chatMutex_);
      chats_.reset();
    }
    {
      Ng::CFrameworkLock lock;
      RemoveCalls();
    }
    App::UnwireCalls();
    if (inBandDtmf_ != nullptr) {
      Calls::DefaultCallEnvironment().kernel = engineKernel_;
      inBandDtmf_.reset();
    }
    Audio::ExitVoiceEngineGlobals();
    Audio::SetSoundSystem(nullptr);
  }

  bool Command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb.empty()) return true;
    std::string reason;
    const bool known = Run(verb, words, reason);
    if (!known) reason = "unknown command";
    Print(reason.empty() ? "ok " + verb : "error " + verb + " " + reason);
    PrintChatLines();
    return verb != "quit";
  }

 private:
  bool Run(const std::string& verb, std::istringstream& words, std::string& reason) {
    CKernel& kernel = CKernel::GetInstance();
    if (verb == "sendcontacts") {
      // sendcontacts RECIPIENTS NAME[,NAME...]: the contacts go to the
      // recipients (';' between them) once their sessions connect.
      std::string recipients, names;
      words >> recipients >> names;
      std::vector<std::string> contacts;
      for (size_t start = 0; start <= names.size();) {
        const size_t end = std::min(names.find(',', start), names.size());
        if (end > start) contacts.push_back(names.substr(start, end - start));
        start = end + 1;
      }
      std::lock_guard lock(contactsMutex_);
      if (contactSender_ == nullptr) contactSender_ = std::make_unique<Contacts::CContactSender>(contactSessions_);
      if (contactSender_->Start(Contacts::CContactSender::ParseRecipients(recipients), contacts).empty()) {
        reason = "no session started";
      }
      return true;
    }
    if (verb == "addreceived") {
      // addreceived NAME: adds a contact another user sent.
      std::string name;
      words >> name;
      std::lock_guard lock(contactsMutex_);
      const auto found = std::find_if(received_.begin(), received_.end(),
                                      [&](const CContactRecord& c) { return c.userName == name; });
      uint16_t id = 0;
      if (found == received_.end()) {
        reason = "not received";
      } else if (!kernel.AddContact(kMainWindow, kUnusedMessage, id, *found)) {
        reason = "not sent";
      }
      return true;
    }
    if (verb == "chat" || verb == "type" || verb == "pause") {
      std::string user, text;
      words >> user;
      std::getline(words, text);
      if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      std::lock_guard lock(chatMutex_);
      Views::CChatModel* chat = user.empty() || chats_ == nullptr ? nullptr : chats_->Find(chats_->Open(user, false));
      if (chat == nullptr) {
        reason = "no chat with \"" + user + "\"";
      } else if (verb == "pause") {
        chat->OnWritingTimer();
      } else {
        chat->OnInputChanged(text);
        if (verb == "chat") chat->OnSend();
      }
      return true;
    }
    if (verb == "chathistory") {
      std::string user, path;
      words >> user;
      if (!chatHistory_.GetHistoryPath(kernel.GetLoggedOnUser(), user, path)) {
        reason = "no history file";
      } else {
        Print("chat history " + path);
      }
      return true;
    }
    if (verb == "logon") {
      std::string user, password;
      words >> user >> password;
      if (user.empty()) {
        reason = "logon NAME PASSWORD";
        return true;
      }
      Engine::CLoginCredentials::GetInstance().Set(user, password);
      // The internet test's success and the web configuration's failure
      // follow from the delivery thread.
      kernel.Logon();
      return true;
    }
    if (verb == "logoff") {
      kernel.Logoff(0, "");
      return true;
    }
    if (verb == "picture") {
      std::string name, source;
      words >> name >> source;
      SetOwnPicture(name, source, reason);
      return true;
    }
    if (verb == "quit") return true;
    if (verb == "dial") {
      std::string number;
      words >> number;
      Ng::CFrameworkLock lock;
      if (number.empty()) {
        reason = "no number";
      } else if (!MayStartCall()) {
        reason = "a call is in progress";
      } else {
        auto* call = new Calls::CCall(Calls::DefaultCallEnvironment(), kCallWindow, kCallMessage);
        int id = -1;
        if (call->StartOutboundPSTN(number, kCountryNetherlands, false, "", &id, nullptr, -1, false)) {
          call_ = call;
        } else {
          reason = NotStarted(*call);
          delete call;
        }
      }
      return true;
    }
    if (verb == "call") {
      std::string user;
      words >> user;
      Ng::CFrameworkLock lock;
      if (user.empty()) {
        reason = "no user";
      } else if (!MayStartCall()) {
        reason = "a call is in progress";
      } else {
        auto* call = new Calls::CCall(Calls::DefaultCallEnvironment(), kCallWindow, kCallMessage);
        int id = -1;
        if (call->StartOutboundP2P(user, kCountryNetherlands, false, &id, "", nullptr, kPartyUndetermined, false)) {
          call_ = call;
        } else {
          reason = NotStarted(*call);
          delete call;
        }
      }
      return true;
    }
    if (verb == "conference") {
      // Every call in progress joins the engine's local conference.
      Ng::CFrameworkLock lock;
      std::vector<Calls::CCall*> calls = held_;
      if (call_ != nullptr) calls.push_back(call_);
      auto* conference = dynamic_cast<Calls::CConference*>(kernel.GetConference());
      if (conference == nullptr) {
        reason = "no conference";
        return true;
      }
      for (Calls::CCall* call : calls) {
        if (!kernel.AddCallToConference(call->GetId())) reason = "call " + std::to_string(call->GetId()) + " did not join";
      }
      Print("conference calls=" + std::to_string(conference->GetCount()) + " state=" +
            Calls::CConference::StateToString(conference->GetState()));
      return true;
    }
    if (verb == "heap") {
      Print("heap " + std::to_string(HeapInUse()) + HeapDetails());
      return true;
    }
    if (verb == "nat") {
      std::string address;
      uint32_t port = 0, type = 0;
      if (assembly_ && assembly_->Services().p2p->GetNatResult(address, port, type)) {
        Print("nat type=" + std::to_string(type) + " address=" + address + " port=" + std::to_string(port));
      } else {
        Print("nat none");
      }
      return true;
    }
    if (verb == "hangup" || verb == "hold" || verb == "resume" || verb == "answer" || verb == "dtmf") {
      std::string argument;
      words >> argument;
      Ng::CFrameworkLock lock;
      if (call_ == nullptr) {
        reason = "no call";
      } else if (verb == "hangup") {
        const uint32_t cleanupMs =
            argument.empty() ? Calls::CCall::kCleanupMs : static_cast<uint32_t>(std::stoul(argument));
        call_->End("Onhook button pressed", Calls::kEndNormal, cleanupMs);
      } else if (verb == "hold" || verb == "resume") {
        call_->Hold(verb == "hold", false);
      } else if (verb == "answer") {
        call_->Answer();
      } else if (argument.empty()) {
        reason = "no digits";
      } else {
        for (char digit : argument) call_->Dtmf(digit);
      }
      return true;
    }
    if (verb == "recordings") {
      // The call pipeline's diagnostic recordings (microphone and speaker,
      // the echo canceller's output) into the client's home folder, for
      // this call and the next ones.
      std::string how;
      words >> how;
      Ng::CFrameworkLock lock;
      if (how != "on" && how != "off") {
        reason = "recordings on|off";
      } else if (call_ == nullptr) {
        reason = "no call";
      } else {
        if (how == "on") sRecordingsAsked = true;
        call_->SetDebugRecordings(how == "on");
      }
      return true;
    }
    if (verb == "status") {
      Ng::CFrameworkLock lock;
      if (call_ == nullptr) {
        Print("status no call");
      } else {
        Print(std::string("status state=") + Calls::CallStateToString(call_->GetState()) +
              " codec=" + std::to_string(call_->GetSelectedCodec()) +
              " encryption=" + std::to_string(call_->GetEncryptionMethod()));
      }
      return true;
    }
    if (verb == "tone") {
      double hz = 0, amplitude = 0.3;
      uint32_t onMs = 0, offMs = 0;
      words >> hz >> amplitude >> onMs >> offMs;
      sound_.SetGenerator(kMicrophone, hz <= 0 ? Audio::CFakeSoundSystem::Silence() : Bursts(hz, amplitude, onMs, offMs));
      burstPeriodMs_ = hz > 0 && offMs != 0 ? onMs + offMs : 0;
      return true;
    }
    if (verb == "delay") {
      // Another client's bursts: they started at FROM_US (the steady
      // clock) and come every PERIOD_MS.
      double fromUs = MicrophoneStartUs(), periodMs = burstPeriodMs_, hz = 0;
      if (double otherFromUs = 0, otherPeriodMs = 0; words >> otherFromUs >> otherPeriodMs) {
        fromUs = otherFromUs;
        periodMs = otherPeriodMs;
        words >> hz;
      }
      const double ms = BurstDelayMs(fromUs, periodMs, hz);
      if (ms < 0) {
        reason = "no bursts heard";
      } else {
        Print("delay " + std::to_string(ms));
      }
      return true;
    }
    if (verb == "stats") {
      Audio::VoiceEngineStatistics s;
      Ng::CFrameworkLock lock;
      if (call_ == nullptr || !call_->GetStatistics(&s)) {
        reason = "no call audio";
      } else {
        Print("stats speaker=" + std::to_string(s.speakerBuffer) + " jitter=" + std::to_string(s.jitter) +
              " late=" + std::to_string(s.latePackets) + " concealed=" + std::to_string(s.concealedFrames) +
              " received=" + std::to_string(s.packetsReceived) +
              " expanded=" + std::to_string(s.expansionPercentage) +
              " compressed=" + std::to_string(s.compressionPercentage));
      }
      return true;
    }
    if (verb == "clocks") {
      // The devices run on the process clock; the two readings of the
      // steady clock around theirs bound the moment to a few microseconds.
      const auto before = std::chrono::steady_clock::now();
      const uint64_t mic = sound_.DeviceFrames(kMicrophone);
      const uint64_t spk = sound_.DeviceFrames(kSpeaker);
      const auto after = std::chrono::steady_clock::now();
      const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
          (before.time_since_epoch() + after.time_since_epoch()) / 2);
      Print("clocks now=" + std::to_string(now.count()) + " mic=" + std::to_string(mic) +
            " spk=" + std::to_string(spk));
      return true;
    }
    if (verb == "heard") {
      double hz = 0;
      uint32_t ms = 0;
      std::string how;
      words >> hz >> ms >> how;
      if (hz <= 0 || ms == 0 || !(how.empty() || how == "whole")) {
        reason = "heard HZ MS [whole]";
        return true;
      }
      const double db = SpeakerToneDb(hz, ms, how == "whole");
      Print("heard " + std::to_string(static_cast<int>(hz)) + " " + std::to_string(db));
      return true;
    }
    return false;
  }

  // Why a call did not start, as "the call did not start: cause 22 (The
  // call was ended because you logged off)".
  static std::string NotStarted(Calls::CCall& call) {
    return "the call did not start: cause " + std::to_string(call.GetEndCause()) + " (" + call.GetEndCauseString() +
           ")";
  }

  // A tone, steady (offMs 0) or in bursts of onMs with offMs of silence
  // between them: a call's noise cancelling takes a steady tone for noise.
  static Audio::CFakeSoundSystem::Generator Bursts(double hz, double amplitude, uint32_t onMs, uint32_t offMs) {
    return [=](uint64_t frame, uint32_t rate) -> float {
      if (offMs != 0 && onMs != 0 && (frame * 1000 / rate) % (onMs + offMs) >= onMs) return 0.0f;
      return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(frame) / rate));
    };
  }

  // When (the steady clock, µs) a fake device ran its frame 0: the devices
  // run on the process clock, which the steady clock reads too.
  double DeviceStartUs(const char* device, uint32_t rate) {
    const auto before = std::chrono::steady_clock::now();
    const uint64_t frames = sound_.DeviceFrames(device);
    const auto after = std::chrono::steady_clock::now();
    const double nowUs = std::chrono::duration<double, std::micro>((before.time_since_epoch() + after.time_since_epoch()) / 2).count();
    return nowUs - static_cast<double>(frames) * 1e6 / rate;
  }
  double MicrophoneStartUs() { return DeviceStartUs(kMicrophone, kMicrophoneRate); }

  // How late bursts come out of the speaker: the median, over the bursts of
  // the last few seconds, of the time from a burst's start at a microphone
  // (this client's or another's: at `fromUs` on the steady clock and every
  // `periodMs` after) to the speaker's first rise to half its peak. `hz` not 0:
  // only the bursts' tone counts, so that another sound (this client's own
  // tone coming back) does not. -1 when no burst was heard.
  double BurstDelayMs(double fromUs, double periodMs, double hz) {
    if (periodMs <= 0) return -1;
    const double speakerStartUs = DeviceStartUs(kSpeaker, kSpeakerRate);
    uint64_t airStart = 0;
    const std::vector<float> air = sound_.Air(kSpeaker, &airStart, kSpeakerRate * 4);
    const size_t window = air.size();
    const size_t from = air.size() - window;
    // The envelope over 2 ms, or the tone's amplitude over 4 ms.
    constexpr size_t kSmooth = kSpeakerRate / 500, kToneWindow = kSpeakerRate / 250;
    std::vector<float> envelope(window, 0.0f);
    float sum = 0, peak = 0;
    std::vector<std::complex<double>> turned(hz > 0 ? window : 0);
    std::complex<double> tone = 0;
    for (size_t i = 0; i < window; ++i) {
      if (hz > 0) {
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(airStart + from + i) / kSpeakerRate;
        turned[i] = std::polar(static_cast<double>(air[from + i]), -phase);
        tone += turned[i];
        if (i >= kToneWindow) tone -= turned[i - kToneWindow];
        envelope[i] = static_cast<float>(2 * std::abs(tone) / kToneWindow);
      } else {
        sum += std::fabs(air[from + i]);
        if (i >= kSmooth) sum -= std::fabs(air[from + i - kSmooth]);
        envelope[i] = sum / kSmooth;
      }
      peak = std::max(peak, envelope[i]);
    }
    if (peak <= 1e-4f) return -1;
    const double periodUs = periodMs * 1000;
    std::vector<double> delays;
    bool above = true;  // a burst already under way when the window opens does not count
    // A burst's first rise only: a tone that comes out wavering rises
    // again within the burst.
    const size_t burstFrames = static_cast<size_t>(periodMs * kSpeakerRate / 2000);
    size_t lastRise = 0;
    for (size_t i = 0; i < window; ++i) {
      const bool now = envelope[i] > peak / 2;
      if (now && !above && (delays.empty() || i - lastRise >= burstFrames)) {
        lastRise = i;
        const double atUs = speakerStartUs + static_cast<double>(airStart + from + i) * 1e6 / kSpeakerRate;
        const double late = std::fmod(std::fmod(atUs - fromUs, periodUs) + periodUs, periodUs);  // after the latest burst's start
        delays.push_back(late / 1000);
      }
      above = now;
    }
    if (delays.empty()) return -1;
    std::sort(delays.begin(), delays.end());
    return delays[delays.size() / 2];
  }

  // The level of `hz` (dB of full scale) in the speaker's last `ms`: the
  // tone's amplitude in each 20 ms block of it (by correlation under a Hann
  // window), averaged over the blocks. A steady tone reads its amplitude, a
  // tone in bursts its amplitude times the share of time it sounds. Each
  // block is measured on its own: the jitter buffer stretches, squeezes and
  // conceals frames, which moves the tone's phase from one frame to the
  // next, and one correlation over the whole stretch would let the parts
  // cancel each other. With `whole`, that one correlation (the tone with
  // its phase kept throughout).
  double SpeakerToneDb(double hz, uint32_t ms, bool whole = false) {
    const std::vector<float> air = sound_.Air(kSpeaker, nullptr, size_t{kSpeakerRate} * ms / 1000);
    const size_t count = air.size();
    constexpr size_t kBlock = kSpeakerRate / 50;
    if (whole) return AmplitudeDb(ToneAmplitude(air.data() + air.size() - count, count, hz, false));
    const size_t blocks = count / kBlock;
    if (blocks == 0) return -200;
    double sum = 0;
    for (size_t b = 0; b < blocks; ++b) {
      sum += ToneAmplitude(air.data() + air.size() - (b + 1) * kBlock, kBlock, hz, true);
    }
    return AmplitudeDb(sum / static_cast<double>(blocks));
  }
  static double ToneAmplitude(const float* samples, size_t count, double hz, bool hann) {
    double re = 0, im = 0, gain = 0;
    for (size_t i = 0; i < count; ++i) {
      const double w =
          hann ? 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count)) : 1.0;
      const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / kSpeakerRate;
      re += w * samples[i] * std::cos(phase);
      im += w * samples[i] * std::sin(phase);
      gain += w;
    }
    return gain > 0 ? 2 * std::sqrt(re * re + im * im) / gain : 0;
  }
  static double AmplitudeDb(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -200; }

  // The call leaves its slot and goes, as the window does it on its
  // cleanup; the caller holds the framework lock.
  void RemoveCall(Calls::CCall* call) {
    const int id = call->GetId();
    if (id >= 0) {
      int emptiedGroup = -1;
      CKernel::GetInstance().RemoveCall(id, emptiedGroup);
    } else {
      delete call;
    }
  }
  void RemoveCalls() {
    if (call_ != nullptr) RemoveCall(call_);
    call_ = nullptr;
    for (Calls::CCall* call : held_) RemoveCall(call);
    held_.clear();
    for (Calls::CCall* call : ended_) RemoveCall(call);
    ended_.clear();
  }
  // The call of `id`, the current one or one that ended; nullptr if none.
  Calls::CCall* CallWithId(int id) {
    if (call_ != nullptr && call_->GetId() == id) return call_;
    for (const auto* list : {&held_, &ended_}) {
      for (Calls::CCall* call : *list) {
        if (call->GetId() == id) return call;
      }
    }
    return nullptr;
  }
  // True when no call is in progress: a call that ended steps aside until
  // its cleanup (its window would show it that long), and the next one
  // may start. The caller holds the framework lock.
  bool CurrentCallEnded() {
    if (call_ != nullptr && call_->GetState() == Engine::kCallFinal) {
      ended_.push_back(call_);
      call_ = nullptr;
    }
    return call_ == nullptr;
  }
  // True when a new call may start: none is in progress, or the user holds
  // it (it steps aside, held, and can join a conference with the next).
  bool MayStartCall() {
    if (CurrentCallEnded()) return true;
    if (call_->GetState() != Engine::kCallLocalHeld) return false;
    held_.push_back(call_);
    call_ = nullptr;
    return true;
  }

  void AddToHistory(const CHistoryCall& record) {
    Print("history number=" + record.number + " type=" + std::to_string(record.callType) +
          " endCause=" + std::to_string(record.endCause) + " location=" + std::to_string(record.endLocation) +
          " duration=" + std::to_string(record.duration) + " text=" + record.endCauseString);
    Ng::CFrameworkLock lock;
    CKernel::GetInstance().GetHistoryList().Add(std::make_unique<CHistoryCall>(record));
  }

  // ---- the bus, delivered on the client's thread ----
  void Wake() {
    {
      std::lock_guard lock(queueMutex_);
      posted_ = true;
    }
    queued_.notify_all();
  }

  // The engine asked for its web configuration: it is told, from the
  // delivery thread, that the fetch failed (the attempt goes on without).
  void WebConfigAsked() {
    {
      std::lock_guard lock(queueMutex_);
      webConfigAsked_ = true;
    }
    queued_.notify_all();
  }
  void InternetTestAsked() {
    {
      std::lock_guard lock(queueMutex_);
      internetTestAsked_ = true;
    }
    queued_.notify_all();
  }

  void DeliverUntilStopped() {
    for (;;) {
      bool webConfigFailed = false, internetTestPassed = false;
      {
        std::unique_lock lock(queueMutex_);
        queued_.wait(lock, [this] { return stopping_ || posted_ || webConfigAsked_ || internetTestAsked_; });
        posted_ = false;
        webConfigFailed = webConfigAsked_ && !stopping_;
        webConfigAsked_ = false;
        internetTestPassed = internetTestAsked_ && !stopping_;
        internetTestAsked_ = false;
        if (stopping_ && bus_.inner.Queued() == 0) return;
      }
      if (internetTestPassed) {
        // Unless the engine went on without it (a logoff cancels the test).
        CKernel& kernel = CKernel::GetInstance();
        Ng::CFrameworkLock lock;
        if (kernel.GetConnectionState() == Engine::CHECKING_INTERNET) kernel.IInternetTestOk(nullptr, 0);
      }
      if (webConfigFailed) CKernel::GetInstance().IWebConfigFailed();
      bus_.inner.Deliver();
    }
  }

  // A call to the user: started as the window starts it, refused as busy
  // while another call is in progress (the user answers with "answer").
  // The refusal's start claims no slot and answers false.
  void InboundCall(const CVoipSignalingMessageV2& start) {
    Ng::CFrameworkLock lock;
    const uint32_t party = start.IsPresent(CVoipSignalingMessageV2::ieSourceV3) ? static_cast<uint32_t>(start.m_tSourceV3.eType) : 0u;
    const uint32_t cause = CurrentCallEnded() ? 0 : kEndBusy;
    auto* call = new Calls::CCall(Calls::DefaultCallEnvironment(), kCallWindow, kCallMessage);
    int id = -1;
    const bool started = party == kPartyClient || party == kPartySipClient
                             ? call->StartInboundP2P(start, &id, cause, false, party)
                             : call->StartInboundPSTN(start, &id, cause);
    if (!started) {
      Print("call refused " + call->GetEndCauseString());
      delete call;
      return;
    }
    call_ = call;
    Print("call incoming " + std::to_string(id) + " " + call->GetName());
  }

  // The chats play the main window's: their sessions report to it, a
  // history is kept, and each chat is printed (CPrintedChat).
  void StartChats() {
    chatHistory_.SetEnabled(true);
    chatSessions_ = Views::MakeKernelChatSessions(kSessionMessage);
    Views::SChatServices services;
    services.ownUserName = [] { return CKernel::GetInstance().GetLoggedOnUser(); };
    services.ownDisplayName = [] { return CKernel::GetInstance().GetOwnDisplayName(); };
    services.localTime = [] {
      std::tm local{};
      const std::time_t now = std::time(nullptr);
      localtime_r(&now, &local);
      return local;
    };
    services.productName = Engine::GetProductName();
    std::lock_guard lock(chatMutex_);
    chats_ = std::make_unique<Views::CChatWindows>(
        *chatSessions_, chatHistory_, services, [this] { return std::make_unique<CPrintedChat>(chatLines_); },
        "Chat");
  }

  void PrintChatLines() {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(chatMutex_);
      lines.swap(chatLines_);
    }
    for (const std::string& line : lines) Print(line);
  }

  // ---- Display pictures, as the main window exchanges them ----

  // Tells of a contact's picture that arrived: its file, size and byte sum.
  class CPicturePrinter final : public IDisplayPictureWindow {
   public:
    explicit CPicturePrinter(CPrivate& client) : client_(client) {}
    bool IDisplayPictureWindow_Post(uint32_t, uint32_t, std::unique_ptr<std::string>& userName) override {
      if (userName == nullptr) return false;
      const std::string path =
          Platform::JoinPath(CKernel::GetInstance().GetSessionHost()->GetContactPictureFolder(),
                             ContactPictureFileName(*userName));
      uint32_t sum = 0;
      ::ComputeFileChecksum(path, sum);
      client_.Print("picture arrived " + *userName + " " + std::to_string(Platform::FileSize(path)) + " " +
                    std::to_string(sum) + " " + path);
      userName.reset();
      return true;
    }

   private:
    CPrivate& client_;
  };

  // "picture NAME FILE": the file becomes the own picture NAME (in the own
  // pictures folder, the setting the engine reads), announced to the
  // service by its byte sum.
  void SetOwnPicture(const std::string& name, const std::string& source, std::string& reason) {
    CKernel& kernel = CKernel::GetInstance();
    const std::string user = kernel.GetLoggedOnUser();
    std::string folder, bytes;
    if (name.empty() || source.empty()) {
      reason = "picture NAME FILE";
    } else if (user.empty() || !::GetUserSubFolder(user, "My Display Pictures", folder)) {
      reason = "not logged on";
    } else if (!Platform::ReadWholeFile(source, bytes) ||
               !Platform::WriteFileAtomically(Platform::JoinPath(folder, name + ".png"), bytes)) {
      reason = "cannot copy " + source;
    }
    if (!reason.empty()) return;
    const std::string key = "Software\\" + Engine::GetCompanyName() + "\\" + Engine::GetProductName() + "\\" +
                            UserNameToFileName(user) + "\\DisplayPicture";
    Platform::HRegKey handle = 0;
    if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, key, Platform::kKeyAllAccess, handle) ==
        Platform::kErrorSuccess) {
      Platform::RegistrySetValue(handle, "MyDisplayPicture", Platform::kRegSz, name.c_str(), name.size() + 1);
      Platform::RegistryCloseKey(handle);
    }
    assembly_->Services().settings->Load(user);
    uint32_t sum = 0;
    for (unsigned char byte : bytes) sum += byte;
    kernel.SendChangeDisplayPictureMessage(sum);
    Print("picture set " + name + " " + std::to_string(bytes.size()) + " " + std::to_string(sum));
  }

  void FetchPicture(const std::string& user) {
    Ng::CFrameworkLock lock;
    IP2PSessionHost* host = CKernel::GetInstance().GetSessionHost();
    if (host == nullptr) return;
    auto* receiver = new CDisplayPictureReceiver(*host, &picturePrinter_, kPictureMessage);
    if (!receiver->Start(user)) delete receiver;
  }

  void ServePicture(int slot) {
    Ng::CFrameworkLock lock;
    IP2PSessionHost* host = CKernel::GetInstance().GetSessionHost();
    if (host == nullptr) return;
    auto* sender = new CDisplayPictureSender(*host);
    if (!sender->AcceptSession(slot)) delete sender;
  }

  // A session's event, as the main window routes it: a chat session to the
  // chat that holds it or its peer (a text on a session no chat holds
  // makes one), every offered chat accepted. Other sessions are refused.
  void SessionMessage(Engine::SNotification& notification) {
    constexpr uint32_t kEventRequest = 1, kEventEnded = 2, kEventConnected = 4, kEventMessage = 101;
    constexpr uint32_t kEndRejected = 24;
    const auto* record = Engine::PayloadValue<SP2PSessionNotification>(notification.payload.get());
    if (record == nullptr) return;
    const uint32_t event = notification.wParam;
    const int slot = record->slotId;
    const CVoipSignalingMessageV2* message = record->message.get();
    CKernel& kernel = CKernel::GetInstance();
    Print("session " + std::to_string(event) + " " + std::to_string(slot));
    if (record->sessionType == kSessionPicture) {
      if (event == kEventRequest) ServePicture(slot);
      return;
    }
    if (record->sessionType == Contacts::CContactSender::kSessionContacts) {
      ContactsSessionMessage(event, slot, message);
      return;
    }
    if (record->sessionType != Views::Chat::kSessionChat && record->sessionType != Views::Chat::kSessionSupportChat) {
      if (event == kEventRequest) kernel.RejectP2PSession(slot, kEndRejected, 0);
      return;
    }
    {
      std::lock_guard lock(chatMutex_);
      if (chats_ == nullptr) return;
      std::string peer;
      kernel.GetOtherPartyName(slot, peer);
      int chat = chats_->FindBySession(slot);
      if (chat < 0) chat = chats_->FindByUser(peer);
      if (event == kEventRequest) {
        kernel.AcceptP2PSession(slot, 0);
      } else if (event == kEventEnded) {
        if (chat >= 0) chats_->SetSessionOff(chat);
      } else if (event == kEventConnected) {
        if (const int ofSession = chats_->FindBySession(slot); ofSession >= 0) chats_->SetSessionOn(ofSession);
      } else if (event == kEventMessage) {
        if (chat < 0 && message != nullptr && message->IsPresent(CVoipSignalingMessageV2::ieChatTextV1)) {
          chat = chats_->Create(slot, record->sessionType == Views::Chat::kSessionSupportChat);
        }
        if (chat >= 0) chats_->EnableInput(chat);
      }
      if (chat >= 0) chats_->MessageFromP2PSessionObject(chat, event, slot, message);
    }
    PrintChatLines();
  }

  // A contact-transfer session: an offered one accepted and each contact it
  // brings printed ("contacts received SENDER NAME KIND"); an own one sends
  // the contacts when it connects, 100 ms apart, and ends.
  void ContactsSessionMessage(uint32_t event, int slot, const CVoipSignalingMessageV2* message) {
    constexpr uint32_t kEventRequest = 1, kEventContacts = 102;
    CKernel& kernel = CKernel::GetInstance();
    if (event == kEventRequest) {
      kernel.AcceptP2PSession(slot, 0);
      return;
    }
    if (event == kEventContacts && message != nullptr && message->IsPresent(CVoipSignalingMessageV2::ieUserInfoV2)) {
      CContactRecord contact;
      FillContactFromMessage(*message, contact);
      std::string peer;
      kernel.GetOtherPartyName(slot, peer);
      {
        std::lock_guard lock(contactsMutex_);
        received_.push_back(contact);
      }
      Print("contacts received " + peer + " " + contact.userName + " " + std::to_string(contact.kind) + " " +
            contact.numbers[0]);
      return;
    }
    std::lock_guard lock(contactsMutex_);
    if (contactSender_ == nullptr || contactSender_->RecipientOf(slot).empty()) return;
    const auto notice = contactSender_->OnSessionEvent(event, slot, message);
    if (!notice.text.empty()) Print("contacts notice " + notice.text);
    while (contactSender_->HasQueued()) {
      contactSender_->SendNext();
      std::this_thread::sleep_for(std::chrono::milliseconds(Contacts::CContactSender::kSpacingMs));
    }
  }

  void Receive(WindowId window, Engine::SNotification notification) override {
    if (window == kMainWindow && notification.message == kSessionMessage) {
      SessionMessage(notification);
      return;
    }
    if (window == kMainWindow && notification.message == kEngineMessage) {
      Print("engine " + Trimmed(Engine::UiCodeName(notification.wParam)) + " " +
            std::to_string(notification.lParam));
      if (notification.wParam == Engine::msgCONTACT_DISPLAYPICTURE_CHANGE) {
        if (auto* user = Engine::PayloadValue<std::string>(notification.payload.get())) FetchPicture(*user);
      }
      if (notification.wParam == Engine::msgINBOUND_CALL) {
        if (auto* start = Engine::PayloadValue<CVoipSignalingMessageV2>(notification.payload.get())) {
          InboundCall(*start);
        }
      }
      return;
    }
    if (window != kCallWindow || notification.message != kCallMessage) return;
    const uint32_t code = notification.wParam;
    // The programs attached to the control interface hear every call's
    // codes; the calls they placed are the interface host's to keep.
    if (controlHost_ && controlHost_->OnCallMessage(code, static_cast<int>(notification.lParam))) {
      if (code != Calls::msgUpdateCall) {
        Print("call " + Trimmed(Calls::CallUIMessageToString(code)) + " " + std::to_string(notification.lParam));
      }
      return;
    }
    if (code == Calls::msgAppendToHistoryV2) {
      // A call without an id sends its record along.
      if (auto* record = Engine::PayloadValue<CHistoryCall>(notification.payload.get())) AddToHistory(*record);
      return;
    }
    if (code == Calls::msgAppendToHistory) {
      // The window takes the record of the call it asks about and hands it
      // to the engine's history.
      Ng::CFrameworkLock lock;
      if (Calls::CCall* call = CallWithId(static_cast<int>(notification.lParam))) {
        AddToHistory(call->ToHistoryRecord());
      }
      return;
    }
    // The duration tick (twice a second) would drown the rest.
    if (code == Calls::msgUpdateCall) return;
    if (code == Calls::msgCleanup) {
      // Gone before it is told: a command after the line finds it gone.
      Ng::CFrameworkLock lock;
      Calls::CCall* call = CallWithId(static_cast<int>(notification.lParam));
      if (call == nullptr) call = call_;
      if (call != nullptr) {
        if (call == call_) call_ = nullptr;
        std::erase(ended_, call);
        std::erase(held_, call);
        // The call held before it is the one the commands reach now.
        if (call_ == nullptr && !held_.empty()) {
          call_ = held_.back();
          held_.pop_back();
        }
        RemoveCall(call);
      }
    }
    Print("call " + Trimmed(Calls::CallUIMessageToString(code)) + " " + std::to_string(notification.lParam));
  }

  Output output_;
  std::mutex printMutex_;
  Audio::CFakeSoundSystem sound_;
  CWakingBus bus_{[this] { Wake(); }};
  WindowId mainWindow_ = 0, callWindow_ = 0;
  CNoInternetTest internet_{[this] { InternetTestAsked(); }};
  CNoWebConfig webConfig_{[this] { WebConfigAsked(); }};
  CNoVtp vtp_;
  CPrintedSounds sounds_;
  std::unique_ptr<Engine::CKernelAssembly> assembly_;
  static constexpr uint32_t kSessionPicture = 5;
  static constexpr uint32_t kPictureMessage = 0x8000 + 26;
  CPicturePrinter picturePrinter_{*this};
  bool started_ = false;
  std::string vtpProxy_;      // the VTP proxy's address (empty: no VTP)
  bool frameworkTcp_ = false;  // started here for the VTP layer
  bool timersV2_ = false;      // started here as the framework's start-up would
  // With -dtmf:inband: the calls' engine in place of the environment's own,
  // which is put back at the stop.
  std::unique_ptr<Calls::ICallKernel> inBandDtmf_;
  Calls::ICallKernel* engineKernel_ = nullptr;
  std::thread delivery_;
  std::mutex queueMutex_;
  std::condition_variable queued_;
  bool stopping_ = false;
  bool posted_ = false;
  bool webConfigAsked_ = false;
  bool internetTestAsked_ = false;
  uint32_t burstPeriodMs_ = 0;  // of the microphone's bursts (0: steady or none)
  std::unique_ptr<Control::CVoipAPI> control_;
  std::unique_ptr<App::CControlHost> controlHost_;
  Calls::CCall* call_ = nullptr;  // guarded by the framework lock
  std::vector<Calls::CCall*> ended_;  // calls that ended before the current one, until their cleanup
  std::vector<Calls::CCall*> held_;   // calls the user held to start another, in progress
  // The chats run on the command thread and the delivery thread in turn,
  // one at a time, as on one GUI thread.
  std::mutex chatMutex_;
  Views::CChatHistoryWriter chatHistory_;
  std::unique_ptr<Views::IChatSessions> chatSessions_;
  std::vector<std::string> chatLines_;  // guarded by chatMutex_
  std::unique_ptr<Views::CChatWindows> chats_;
  // Contacts sent and received (the command thread and the delivery thread).
  std::mutex contactsMutex_;
  Contacts::CKernelContactSessions contactSessions_{CKernel::GetInstance(), &CKernel::GetInstance(), kSessionMessage};
  std::unique_ptr<Contacts::CContactSender> contactSender_;  // guarded by contactsMutex_
  std::vector<CContactRecord> received_;                     // guarded by contactsMutex_
};

CTestClient::CTestClient(Output output) : p_(std::make_unique<CPrivate>(std::move(output))) {}
CTestClient::~CTestClient() = default;
bool CTestClient::Start() { return p_->Start(); }
bool CTestClient::Command(const std::string& line) { return p_->Command(line); }
void CTestClient::Stop() { p_->Stop(); }

}  // namespace Zorv::Tools
