/*
 * Collects the services a kernel runs on and connects that kernel to the layers around it. Most
 * service classes are thin adapters that forward to process-wide singletons; the client settings
 * and the system host do real work of their own, on the registry and the operating system. Calls
 * go out from the kernel through the pointers of Services(), and come back through small
 * environment objects that Wire() installs in the singletons. Those singletons outlive the
 * assembly, so Unwire() must take the objects out again before they or the kernel are destroyed;
 * the destructor calls it too.
 */
#include "engine/KernelAssembly.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>

#include "engine/Kernel.h"
#include "engine/KernelSessionHost.h"
#include "engine/KernelTimerThread.h"
#include "engine/P2PFacadeService.h"
#include "engine/brand/CommandLine.h"
#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/UserFolders.h"
#include "engine/keys/CryptKeyContainer.h"
#include "engine/keys/PasswordCipher.h"
#include "engine/webconfig/WebConfig.h"
#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimerEngine.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceInterfaceImplementer.h"
#include "net/dns/DnsHostResolver.h"
#include "net/dns/DnsInterface.h"
#include "net/dns/DnsQuery.h"
#include "net/dns/InternetTest.h"
#include "net/tcp/Tcp.h"
#include "net/web/WebSettings.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/NetworkAdapters.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/SecureRandom.h"
#include "vtp/Configuration.h"
#include "vtp/DeviceInfo.h"
#include "vtp/EmergencyProxyAddressRetrievers.h"
#include "vtp/OsDns.h"
#include "vtp/OsUtcTime.h"
#include "vtp/OsWebRequest.h"
#include "vtp/VtpFileStorage.h"
#include "vtp/facade/Vtp.h"
#include "vtp/localproxy/InternetExplorerProxy.h"
#include "vtp/requests/SessionList.h"
#include "vtp/sessions/ConnectionServerSession.h"
#include "vtp/sessions/WebRequestVtpWrapper.h"
#include "vtp/wantest/WanTest.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;

// ---- The account's credentials ----

CLoginCredentials& CLoginCredentials::GetInstance() {
  static CLoginCredentials instance;
  return instance;
}

void CLoginCredentials::Set(const std::string& userName, const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps at most the first 39 bytes: a 45-byte name is stored without its last 6, and GetUsername
  // returns the shortened form. The password is stored whole.
  userName_ = userName.substr(0, 39);
  password_ = password;
}

// Returns a copy made under the lock, so a Set from another thread cannot change the string while
// the caller reads it.
std::string CLoginCredentials::GetUsername() {
  std::lock_guard<std::mutex> lock(mutex_);
  return userName_;
}

std::string CLoginCredentials::GetPassword() {
  std::lock_guard<std::mutex> lock(mutex_);
  return password_;
}

namespace {

// ---- The services over the real layers ----

class CDnsService final : public IKernelDns {
 public:
  bool Init(const std::string& domain, Callback callback, void* context) override {
    return dns_.Init(domain, callback, context);
  }
  void Exit() override { dns_.Exit(); }
  bool GetRandomAddress(const std::string& name, uint32_t flags, uint32_t port, sockaddr_in* address, bool useTcp,
                        bool needsAlias) override {
    return dns_.GetRandomAddress(name, flags, port, address, useTcp, needsAlias);
  }

 private:
  CDnsInterface dns_;
};

// The running test crosses the interface as an integer, so the kernel needs no knowledge of STest.
// Start writes the handle after success alone; a failed start leaves the caller's value as it was.
class CInternetTestService final : public IKernelInternetTest {
 public:
  bool Start(Ng::IInternetTest* requester, uintptr_t& handle) override {
    Ng::CInternetTest::STest* test = nullptr;
    if (!Ng::CInternetTest::GetInstance().Start(requester, 0, test)) return false;
    handle = reinterpret_cast<uintptr_t>(test);
    return true;
  }
  void Cancel(uintptr_t& handle) override {
    auto* test = reinterpret_cast<Ng::CInternetTest::STest*>(handle);
    Ng::CInternetTest::GetInstance().Cancel(test);
    // Cleared so the caller does not keep a pointer to a test that was cancelled.
    handle = 0;
  }
};

class CVtpService final : public IKernelVtp {
 public:
  explicit CVtpService(const std::string& stateFolder) : storage_(stateFolder) {}
  // The program's exit ends VTP after the engine's shut-down; the assembly
  // does it for the engine it started.
  void ExitIfStarted() {
    // The flag makes this a no-op when VTP was not started or when Exit has already run. It is
    // cleared before the call, so a repeated call does not end VTP twice. Unlike Exit, this method
    // takes the framework lock itself.
    if (!started_) return;
    started_ = false;
    CFrameworkLock lock;
    Vtp::CVtp::GetInstance().Exit();
  }
  bool Init(uint32_t major, uint32_t minor, uint32_t build, const std::string& productName,
            const std::string& versionText, Vtp::IVtp* listener) override {
    // Set before the result is known, so an Init that fails is still followed by an Exit from
    // ExitIfStarted, unless Exit was called in between.
    started_ = true;
    return Vtp::CVtp::GetInstance().Init(Ng::FrameworkLock(), major, minor, build, productName, productName,
                                         versionText, listener, &storage_,
                                         &Ng::LogTrace::CTraceInterfaceImplementer::GetInstance());
  }
  void Start() override { Vtp::CVtp::GetInstance().Start(); }
  void Cancel() override { Vtp::CVtp::GetInstance().Cancel(); }
  void Exit() override {
    started_ = false;
    Vtp::CVtp::GetInstance().Exit();
  }
  void SetEmergencyVtpProxyAddress(const std::string& address, const std::string& serviceName) override {
    Vtp::CVtp::GetInstance().SetEmergencyVtpProxyAddress(address, serviceName);
  }
  bool StartConnectionServerSession(Vtp::ConnectionServerSession::IConnectionServerSession* listener,
                                    std::string& reason) override {
    return Vtp::ConnectionServerSession::CConnectionServerSession::GetInstance().Start(0, listener, reason);
  }
  void CancelConnectionServerSession() override {
    Vtp::ConnectionServerSession::CConnectionServerSession::GetInstance().Cancel();
  }

 private:
  Vtp::CVtpFileStorage storage_;
  bool started_ = false;
};

// "UDP", "TCP", "VTP" or "UNKNOWN".
std::string ConnectionTypeToString(uint32_t type) {
  switch (type) {
    case kConnectionUdp: return "UDP";
    case kConnectionTcp: return "TCP";
    case kConnectionVtp: return "VTP";
    default: return "UNKNOWN";
  }
}

// Works in both directions: the kernel calls it as IKernelWebConfig and it forwards to CWebConfig,
// while Init hands over this same object as the environment through which CWebConfig asks about
// the kernel. SetKernel must have run for real answers; with a null kernel the state is "not
// logged on" and the connection type "UNKNOWN".
class CWebConfigService final : public IKernelWebConfig, public IWebConfigEnvironment {
 public:
  void SetKernel(CKernel* kernel) { kernel_ = kernel; }
  void Init(::IWebConfig* listener) override { CWebConfig::GetInstance().Init(listener, this); }
  void Exit() override { CWebConfig::GetInstance().Exit(); }
  bool Start(const std::string& userName) override { return CWebConfig::GetInstance().Start(userName); }
  bool IsVtpForced() override { return CWebConfig::GetInstance().IsVtpForced(); }
  bool IsVtpCountry(int32_t country) override { return CWebConfig::GetInstance().IsVtpCountry(country); }
  int32_t GetHeartbeatInterval() override { return CWebConfig::GetInstance().GetHeartbeatInterval(); }
  bool IsMailHeartbeatFailEnabled() override { return CWebConfig::GetInstance().IsMailHeartbeatFailEnabled(); }
  // IWebConfigEnvironment
  std::string GetClientBaseUrl() override { return Engine::GetClientBaseUrl(); }
  bool GetProductVersionText(std::string& text) override { return CFileVersionST::GetProductVersionText(text); }
  bool IsLoggedOn() override { return kernel_ != nullptr && kernel_->IsLoggedOn(); }
  std::string GetConnectionTypeText() override {
    return kernel_ != nullptr ? ConnectionTypeToString(kernel_->GetConnectionType()) : "UNKNOWN";
  }

 private:
  CKernel* kernel_ = nullptr;
};

// The user's client settings the engine reads, in the registry under the
// product's key and the account's key (named by the rule of the account's
// folder), until the application's settings store takes this role.
class CClientSettings final : public IClientSettings {
 public:
  void Load(const std::string& userName) override {
    Clear();
    // Must be set before the reads below, since KeyPath builds the registry path from it. A value
    // that is missing or has the wrong type reads as 0 or empty text, so a new account starts with
    // both switches off.
    userName_ = userName;
    nextViaVtp_ = ReadNumber("Connection", "NextTimeConnectViaVtp") != 0;
    proxyAuthentication_ = ReadNumber("Connection", "ProxyAuthentication") != 0;
    proxyUser_ = ReadText("Connection", "ProxyUsername");
    // The password is stored in sealed form. If it cannot be opened, an empty password is used and
    // the load goes on.
    proxyPassword_ = OpenStoredSecret(ReadText("Connection", "ProxyPassword")).value_or("");
    picture_ = ReadText("DisplayPicture", "MyDisplayPicture");
    callerId_ = ReadText("CallerId", "CallerIdForCalls");
  }
  // Writes back just the one setting that has a setter here; the others are read and not changed
  // by this class. Without a loaded user there is no account key to write to, and a key that
  // cannot be created ends the save silently.
  void Save() override {
    if (userName_.empty()) return;
    Platform::HRegKey key = 0;
    if (Platform::RegistryCreateKey(Platform::kRegCurrentUser, KeyPath("Connection"), Platform::kKeyAllAccess, key) !=
        Platform::kErrorSuccess) {
      return;
    }
    const uint32_t value = nextViaVtp_ ? 1 : 0;
    Platform::RegistrySetValue(key, "NextTimeConnectViaVtp", Platform::kRegDword, &value, sizeof value);
    Platform::RegistryCloseKey(key);
  }
  // Resets the values but keeps userName_, so a Save that follows writes 0 under the same account.
  void Clear() override {
    nextViaVtp_ = false;
    proxyAuthentication_ = false;
    proxyUser_.clear();
    proxyPassword_.clear();
    picture_.clear();
    callerId_.clear();
  }
  bool GetProxyAuthentication() override { return proxyAuthentication_; }
  std::string GetProxyUsername() override { return proxyUser_; }
  std::string GetProxyPassword() override { return proxyPassword_; }
  bool GetNextTimeConnectViaVtp() override { return nextViaVtp_; }
  void SetNextTimeConnectViaVtp(bool viaVtp) override { nextViaVtp_ = viaVtp; }
  std::string GetMyDisplayPicture() override { return picture_; }
  std::string GetCallerIdForCalls() const override { return callerId_; }

 private:
  // Yields Software\company\product\account\section, with the account part passed through
  // UserNameToFileName. Load and Save must both use this path, or a saved value would not be found
  // again.
  std::string KeyPath(const char* section) const {
    return "Software\\" + GetCompanyName() + "\\" + GetProductName() + "\\" + UserNameToFileName(userName_) +
           "\\" + section;
  }
  uint32_t ReadNumber(const char* section, const char* name) const {
    std::string data;
    uint32_t type = 0;
    // Both the type and the size must match before the copy: it reads exactly 4 bytes, so shorter
    // data would be overrun. A value stored as the text "1" therefore counts as 0.
    if (!Read(section, name, type, data) || type != Platform::kRegDword || data.size() != 4) return 0;
    uint32_t value = 0;
    std::memcpy(&value, data.data(), 4);
    return value;
  }
  std::string ReadText(const char* section, const char* name) const {
    std::string data;
    uint32_t type = 0;
    if (!Read(section, name, type, data) || type != Platform::kRegSz) return {};
    // Going through c_str() cuts the text at its first zero byte. Registry strings can carry their
    // terminator in the data, so the 4 bytes of "abc" plus zero become a string of length 3.
    return std::string(data.c_str());
  }
  bool Read(const char* section, const char* name, uint32_t& type, std::string& data) const {
    if (userName_.empty()) return false;
    Platform::HRegKey key = 0;
    if (Platform::RegistryOpenKey(Platform::kRegCurrentUser, KeyPath(section), Platform::kKeyRead, key) !=
        Platform::kErrorSuccess) {
      return false;
    }
    const bool read = Platform::RegistryQueryValue(key, name, &type, &data) == Platform::kErrorSuccess;
    Platform::RegistryCloseKey(key);
    return read;
  }

  std::string userName_;
  bool nextViaVtp_ = false;
  bool proxyAuthentication_ = false;
  std::string proxyUser_;
  std::string proxyPassword_;
  std::string picture_;
  std::string callerId_;
};

// What the engine needs of the program, from the system.
class CSystemKernelHost final : public IKernelHost {
 public:
  CSystemKernelHost() {
    // The starting value 1 gives the generator a defined seed even when no random bytes are
    // written.
    uint32_t seed = 1;
    Platform::SecureRandomBytes(&seed, sizeof seed);
    generator_.seed(seed);
  }
  int Rand() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The result lies in 0 to 32767; a raw value of 40000 gives 7232. The lock is needed because
    // each draw changes the generator's state.
    return static_cast<int>(generator_() % 32768u);
  }
  void SetDesktop(IKernelDesktop* desktop) { desktop_ = desktop; }
  // The engine has no keyboard; the desktop's windows answer when they run.
  bool IsControlKeyDown() override {
    // Read once into a local, so the null check and the call use the same pointer even if
    // SetDesktop runs in between. The pointer is not owned: the desktop must stay alive while such
    // a call may be under way. The other methods that use the desktop follow the same pattern.
    IKernelDesktop* desktop = desktop_;
    return desktop != nullptr && desktop->IsControlKeyDown();
  }
  const CCommandLine& CommandLine() override { return CCommandLine::Process(); }
  // The address read at the last refresh (the first use reads it).
  bool GetMacAddress(uint8_t (&mac)[6]) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!macRead_) ReadMacAddress();
    // Copied even when no adapter was found; the caller then gets six zero bytes and the return
    // value false.
    std::copy(std::begin(mac_), std::end(mac_), std::begin(mac));
    return haveMac_;
  }
  bool GetLocalIpAddress(uint32_t& address) override {
    uint32_t route = 0;
    if (P2PDefaultRoute(route)) {
      address = route;
      return true;
    }
    for (const Platform::SIPv4Address& entry : Platform::LocalIPv4Addresses()) {
      if ((entry.address >> 24) == 127 || entry.address == 0) continue;
      address = entry.address;
      return true;
    }
    return false;
  }
  // Every connect reads the adapter again: the machine may have moved to
  // another network since.
  void RefreshAdapterInfo() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ReadMacAddress();
  }
  void SetCrashReportUserName(const std::string& userName) override {
    std::lock_guard<std::mutex> lock(mutex_);
    crashUser_ = userName;
  }
  void VtpConnectionOk() override {
    if (IKernelDesktop* desktop = desktop_) return desktop->VtpConnectionOk();
    ZORV_TRACE("CSystemKernelHost - VTP is connected");
  }
  void VtpConnectionFailed() override {
    if (IKernelDesktop* desktop = desktop_) return desktop->VtpConnectionFailed();
    ZORV_TRACE("CSystemKernelHost - VTP is not possible");
  }
  // The report upload is the desktop's; without it the report goes to the log.
  void SendMailText(const std::string& title, const std::string& body) override {
    if (IKernelDesktop* desktop = desktop_) return desktop->SendProblemReport(title, body);
    ZORV_LOG("Report \"%s\": %s", title.c_str(), body.c_str());
  }
  // Packs a two-letter language code into one number, first letter in the high byte: "de_DE.UTF-8"
  // gives 0x6465. This is not a Windows language number. "C" is too short and "POSIX" fails the
  // lower-case test, so the next variable is tried; if none fits, the result is "en", 0x656E.
  uint32_t GetUserUILanguageId() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const std::optional<std::string> value = Platform::GetEnv(name);
      if (!value || value->size() < 2) continue;
      const char a = (*value)[0], b = (*value)[1];
      if (a >= 'a' && a <= 'z' && b >= 'a' && b <= 'z') return static_cast<uint32_t>(a) << 8 | static_cast<uint8_t>(b);
    }
    return static_cast<uint32_t>('e') << 8 | 'n';
  }
  bool IsCallerIdPresentationRestricted() override { return false; }
  bool GetProductVersion(int& major, int& minor, int& build, std::string& error, uint32_t& code) override {
    if (CFileVersionST::GetProductVersion(major, minor, build)) return true;
    CFileVersionST::GetInstance().GetLastError(error, code);
    return false;
  }
  std::string GetProductVersionText() override {
    std::string text;
    CFileVersionST::GetProductVersionText(text);
    return text;
  }
  std::string GetApplicationName() override { return Ng::CFrameworkApplication::GetInstance().GetApplicationName(); }
  std::string GetVersionText() override { return Ng::CFrameworkApplication::GetInstance().GetVersionText(); }
  // FNV-1a over the running program's file, computed once.
  uint32_t GetExecutableChecksum() override {
    // Threads that arrive during the first computation wait for it, and later calls return the
    // stored value without reading the file.
    std::call_once(checksumOnce_, [this] {
      std::ifstream file("/proc/self/exe", std::ios::binary);
      uint32_t hash = 2166136261u;
      char buffer[65536];
      // The last, partly filled block makes read() fail but still has a non-zero gcount(), so it
      // is hashed as well; the next read gives 0 and ends the loop. If the file cannot be opened,
      // the checksum stays at the starting value.
      while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        for (std::streamsize i = 0; i < file.gcount(); ++i) hash = (hash ^ static_cast<uint8_t>(buffer[i])) * 16777619u;
      }
      checksum_ = hash;
    });
    return checksum_;
  }
  bool GetUserSubFolder(const std::string& userName, const std::string& subFolder, std::string& path) override {
    // The leading :: selects the global function. Without it the method would call itself without
    // end.
    return ::GetUserSubFolder(userName, subFolder, path);
  }
  bool StartTimerEngine() override {
    GetTimerEngine().Start(&Ng::FrameworkLock());
    return true;
  }
  void StopTimerEngine() override { GetTimerEngine().Stop(); }

 private:
  static bool P2PDefaultRoute(uint32_t& address);
  // With mutex_ held.
  void ReadMacAddress() {
    haveMac_ = Platform::FirstPhysicalAdapterAddress(mac_);
    // Zeroed so that a failed refresh does not leave the address of an adapter that is gone.
    if (!haveMac_) std::fill(std::begin(mac_), std::end(mac_), uint8_t{0});
    // Set on failure too, so GetMacAddress does not search again at each call; a new search then
    // needs RefreshAdapterInfo.
    macRead_ = true;
  }

  std::atomic<IKernelDesktop*> desktop_{nullptr};
  std::mutex mutex_;
  bool macRead_ = false;
  bool haveMac_ = false;
  uint8_t mac_[6] = {};
  std::minstd_rand generator_;
  std::string crashUser_;
  std::once_flag checksumOnce_;
  uint32_t checksum_ = 0;
};

// ---- What the layers beside the engine ask of it ----

// The request sessions send through the kernel.
class CSessionEngine final : public Session::IEngine {
 public:
  CSessionEngine(CKernel& kernel, IClientSettings& settings) : kernel_(kernel), settings_(settings) {}
  bool IEngine_Send(CVoipSignalingMessageV2& message, int32_t deliveryMode, int32_t callId) override {
    int32_t route = deliveryMode;
    return kernel_.Send(message, route, nullptr, callId);
  }
  uint32_t IEngine_GetSessionId() override { return kernel_.GetSessionId(); }
  // The settings are the user's since the connect loaded them.
  std::string IEngine_GetCallerIdForCalls() override { return settings_.GetCallerIdForCalls(); }
  void IEngine_GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override {
    // The result of the version call is not checked; the zeros are what the caller sees if nothing
    // is written.
    int a = 0, b = 0, c = 0;
    CFileVersionST::GetProductVersion(a, b, c);
    major = static_cast<uint32_t>(a);
    minor = static_cast<uint32_t>(b);
    build = static_cast<uint32_t>(c);
  }

 private:
  CKernel& kernel_;
  IClientSettings& settings_;
};

class CWebRequestEnvironment final : public Vtp::IWebRequestVtpEnvironment {
 public:
  CWebRequestEnvironment(CKernel& kernel, ILoginCredentials& credentials)
      : kernel_(kernel), credentials_(credentials) {}
  bool IsVtpConnected() override { return kernel_.IsVtpConnected(); }
  std::string GetUserName() override { return credentials_.GetUsername(); }
  std::string GetProductName() override { return Engine::GetProductName(); }
  std::string GetProductVersion() override {
    std::string text;
    CFileVersionST::GetProductVersionText(text);
    return text;
  }

 private:
  CKernel& kernel_;
  ILoginCredentials& credentials_;
};

class CWanTestEnvironment final : public WanTest::IWanTestEnvironment {
 public:
  CWanTestEnvironment(IKernelP2P& p2p, ILoginCredentials& credentials) : p2p_(p2p), credentials_(credentials) {}
  bool IWanTestEnvironment_StoreResults() override { return CWebConfig::GetInstance().IsWanTestResultEnabled(); }
  std::string IWanTestEnvironment_UserName() override { return credentials_.GetUsername(); }
  std::string IWanTestEnvironment_PublicAddress() override {
    // The NAT result is read under the framework lock. Its return value, the port and the type are
    // dropped, so the address stays empty if none is filled in.
    CFrameworkLock lock;
    std::string address;
    uint32_t port = 0, type = 0;
    p2p_.GetNatResult(address, port, type);
    return address;
  }

 private:
  IKernelP2P& p2p_;
  ILoginCredentials& credentials_;
};

}  // namespace

bool CSystemKernelHost::P2PDefaultRoute(uint32_t& address) {
  // The adapter the default route leaves by: read from the kernel's routing table.
  std::ifstream routes("/proc/net/route");
  std::string line, interfaceName;
  // The first line of the table holds the column titles.
  std::getline(routes, line);
  while (std::getline(routes, line)) {
    char name[64] = {};
    // The destination starts at 1 so that a line that fails to parse does not look like the
    // default route, whose destination is 0.
    unsigned destination = 1, flags = 0;
    // The gateway is skipped by %*x and not counted, so a full match returns 3. For "eth0 00000000
    // 0101A8C0 0003" the destination is 0 and flags 3 has bit 0 set, meaning the route is up. The
    // first such line wins.
    if (std::sscanf(line.c_str(), "%63s %x %*x %x", name, &destination, &flags) == 3 && destination == 0 &&
        (flags & 1) != 0) {
      interfaceName = name;
      break;
    }
  }
  if (interfaceName.empty()) return false;
  for (const Platform::SIPv4Address& entry : Platform::LocalIPv4Addresses()) {
    if (entry.interfaceName == interfaceName && entry.address != 0) {
      address = entry.address;
      return true;
    }
  }
  // Reached when the interface has no usable IPv4 address; GetLocalIpAddress then falls back to
  // its own search.
  return false;
}

// ---- The assembly ----

class CKernelAssembly::CPrivate {
 public:
  // Parts given in the options are borrowed and must outlive the assembly; for those left null,
  // the references fall back to the shared credentials or to the members of this object. Each
  // later use goes through the reference, so it need not know which was chosen.
  explicit CPrivate(const SKernelAssemblyOptions& options)
      : p2p(CP2PFacadeService::SParts{options.facade, options.connection, options.detection, options.vstunLookups}),
        vtp(options.vtpStateFolder),
        credentials(options.credentials != nullptr ? *options.credentials : CLoginCredentials::GetInstance()),
        settings(options.settings != nullptr ? *options.settings : ownSettings),
        host(options.host != nullptr ? *options.host : systemHost) {
    keys = options.keyContainer;
    if (keys == nullptr) {
      // Created just when the options bring no container. ownKeys holds the ownership, while keys
      // is the pointer to use in both cases.
      ownKeys = std::make_unique<CCryptKeyContainer>();
      keys = ownKeys.get();
    }
  }

  // The declaration order matters: members are destroyed in reverse, so the session host and the
  // environments below go before the services, settings and credentials they were built on.
  CP2PFacadeService p2p;
  CDnsService dns;
  CInternetTestService internet;
  CVtpService vtp;
  CWebConfigService webConfig;
  CClientSettings ownSettings;
  CSystemKernelHost systemHost;
  ILoginCredentials& credentials;
  IClientSettings& settings;
  IKernelHost& host;
  IKernelKeyContainer* keys = nullptr;
  std::unique_ptr<CCryptKeyContainer> ownKeys;
  CKernelTimerThread timerThread;
  Vtp::AddressRetriever::CVtpEmergencyProxyAddressRetrieverFactory retrievers;
  std::unique_ptr<CSessionEngine> sessionEngine;
  std::unique_ptr<CWebRequestEnvironment> webEnvironment;
  std::unique_ptr<CWanTestEnvironment> wanEnvironment;
  std::unique_ptr<CKernelSessionHost> sessionHost;
  SWiring wiring;
  // The WAN test's settings as they were before Wire, put back by Unwire.
  WanTest::SWanTestSettings previousWanSettings;
};

CKernelAssembly::CKernelAssembly(const SKernelAssemblyOptions& options) : p_(std::make_unique<CPrivate>(options)) {}

// Runs while p_ is still intact, so the singletons let go of the members before these are freed.
CKernelAssembly::~CKernelAssembly() { Unwire(); }

// The pointers are borrowed from the assembly and valid no longer than it is. sessionHost is null
// until Wire has created it, and a structure fetched earlier is not updated, so it must be fetched
// again after Wire. Unwire destroys that object and leaves older copies of the pointer dangling.
SKernelServices CKernelAssembly::Services() {
  SKernelServices services;
  services.p2p = &p_->p2p;
  services.dns = &p_->dns;
  services.internetTest = &p_->internet;
  services.vtp = &p_->vtp;
  services.webConfig = &p_->webConfig;
  services.keyContainer = p_->keys;
  services.settings = &p_->settings;
  services.credentials = &p_->credentials;
  services.host = &p_->host;
  services.timerThread = &p_->timerThread;
  services.timers = &Ng::TimersV2::_Private::TimersImplementation::GetInstance();
  services.sessionHost = p_->sessionHost.get();
  return services;
}

// The kernel must stay alive until Unwire, because the objects made here keep references to it.
// Call Unwire before wiring again: otherwise the saved WAN settings would already contain this
// assembly's own environment.
void CKernelAssembly::Wire(CKernel& kernel) {
  p_->webConfig.SetKernel(&kernel);
  p_->sessionHost = std::make_unique<CKernelSessionHost>(kernel, p_->p2p.Facade(), p_->credentials, p_->host,
                                                         Ng::TimersV2::_Private::TimersImplementation::GetInstance());
  p_->sessionHost->SetClientSettings(&p_->settings);
  // The DNS worker serves the internet test, the host resolvers and VTP's lookups.
  p_->wiring.dnsWorker = Ng::DnsOld::CDnsQuery::GetInstance().Start(&Ng::FrameworkLock());

  // The web requests' authorities, when the settings name their own.
  if (const std::string webCa = ReadEngineText(kWebCaFileValue, ""); !webCa.empty()) {
    // Reads the current settings, changes one field and writes them back, so the other web
    // settings survive.
    Ng::Web::SWebSettings web = Ng::Web::GetWebSettings();
    web.caFile = webCa;
    Ng::Web::SetWebSettings(web);
  }
  Vtp::SVtpParts parts;
  parts.connectorSettings.caFile = ReadEngineText(kVtpCaFileValue, "");
  parts.utcTime = &VtpImplementations::COs_UtcTime::GetInstance();
  parts.startUtcTime = [] { VtpImplementations::COs_UtcTime::GetInstance().Start(); };
  parts.cancelUtcTime = [] { VtpImplementations::COs_UtcTime::GetInstance().Cancel(); };
  parts.configuration = &Vtp::win32::CConfiguration::GetInstance();
  parts.initConfiguration = [](Ng::Synchronization::MeasuredCriticalSection&, Vtp::IVtpStorage* storage) {
    return Vtp::win32::CConfiguration::GetInstance().Init(storage);
  };
  parts.dns = &VtpImplementations::COs_Dns::GetInstance();
  parts.webRequest = &VtpImplementations::COs_WebRequest::GetInstance();
  // Points into this assembly, unlike the singletons given for the neighbouring parts. That is why
  // Unwire has to replace the parts before the assembly is destroyed.
  parts.retrievers = &p_->retrievers;
  parts.initBrowserProxy = [](Ng::Synchronization::MeasuredCriticalSection& lock, Vtp::IOs_Configuration* configuration) {
    Vtp::InternetExplorerProxy::CInternetExplorerProxy::GetInstance().Init(lock, configuration);
  };
  parts.exitBrowserProxy = [] { Vtp::InternetExplorerProxy::CInternetExplorerProxy::GetInstance().Exit(); };
  parts.deviceInfo = [](std::string& model, std::string& version) { Misc::GetDeviceInfo(model, version); };
  Vtp::CVtp::GetInstance().SetParts(parts);
  p_->wiring.vtpParts = true;

  // From here on the shared pointers of the neighbouring layers are exchanged under the framework
  // lock, as Unwire does when it takes them out. The DNS start and SetParts above run before the
  // lock is taken.
  CFrameworkLock lock;
  p_->sessionEngine = std::make_unique<CSessionEngine>(kernel, p_->settings);
  Session::SetEngine(p_->sessionEngine.get());
  // Unwire tests this flag to decide whether there is anything to take back.
  p_->wiring.sessionEngine = true;
  p_->webEnvironment = std::make_unique<CWebRequestEnvironment>(kernel, p_->credentials);
  Vtp::CWebRequestVtpWrapper::GetInstance().SetEnvironment(p_->webEnvironment.get());
  p_->wiring.webRequestEnvironment = true;
  p_->wanEnvironment = std::make_unique<CWanTestEnvironment>(p_->p2p, p_->credentials);
  // Saved first, then copied with just the environment replaced, so the WAN test's other settings
  // stay in force while wired.
  p_->previousWanSettings = WanTest::CWanTest::GetInstance().GetSettings();
  WanTest::SWanTestSettings wan = p_->previousWanSettings;
  wan.environment = p_->wanEnvironment.get();
  WanTest::CWanTest::GetInstance().SetSettings(wan);
  p_->wiring.wanTestEnvironment = true;
  Ng::Connections::CTcp::GetInstance().SetHostResolver(&Ng::Dns::CTcpHostResolver::GetInstance());
  p_->wiring.tcpResolvers = true;
}

void CKernelAssembly::Unwire() {
  // VTP ends first, while its parts and the environments it may call are still in place. This
  // happens even if Wire was not called, since VTP may have been started through the service
  // alone.
  p_->vtp.ExitIfStarted();
  // Makes a second call harmless, such as the destructor's after an explicit Unwire: the flags
  // were reset at the end of the first.
  if (!p_->wiring.sessionEngine) return;
  {
    CFrameworkLock lock;
    Session::SetEngine(nullptr);
    Vtp::CWebRequestVtpWrapper::GetInstance().SetEnvironment(nullptr);
    WanTest::CWanTest::GetInstance().SetSettings(p_->previousWanSettings);
    Ng::Connections::CTcp::GetInstance().SetHostResolver(nullptr);
  }
  // Done after the block above has released the framework lock, matching Wire, which sets the
  // parts before taking it.
  Vtp::CVtp::GetInstance().SetParts(Vtp::SVtpParts{});
  p_->webConfig.SetKernel(nullptr);
  // Built on the kernel, so it goes here and not with the assembly, which may live longer than the
  // kernel. The three environment objects stay allocated but are no longer installed anywhere.
  p_->sessionHost.reset();
  p_->wiring = SWiring{};
}

// Returns a copy, so it shows the state at the time of the call and does not follow a later Wire
// or Unwire.
CKernelAssembly::SWiring CKernelAssembly::Wiring() const { return p_->wiring; }

// Reaches the built-in system host. When the options supplied another host, the kernel uses that
// one and this call has no effect on it.
void CKernelAssembly::SetDesktop(IKernelDesktop* desktop) { p_->systemHost.SetDesktop(desktop); }

}  // namespace Zorv::Engine
