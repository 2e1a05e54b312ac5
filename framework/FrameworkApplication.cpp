/*
 * Drives the framework's life: the constructor fills a table of service slots, Init and Start
 * bring the services up in a fixed order, and Exit drains the portals and takes the services down.
 * Small adapters turn process-wide singletons into slots, and the phases test a slot for null
 * before using it. The framework lock guards the state of the phases and is let go around calls
 * that wait for others, while the identity has a lock of its own. A failure is kept as a text that
 * GetErrorText returns until a later Init succeeds. Init has to succeed before Start can report
 * success.
 */
#include "framework/FrameworkApplication.h"

#include <algorithm>
#include <string_view>
#include <cstdarg>
#include <iterator>
#include <mutex>

#include "framework/DuplicateInstanceProtector.h"
#include "framework/LockUsageWatch.h"
#include "framework/SystemReferences.h"
#include "framework/config/Configuration.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/output/LocalDiskStorage.h"
#include "framework/output/MemTrace.h"
#include "framework/output/Storage.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/Timers.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/trace/LogBuffer.h"
#include "framework/trace/LogTraceBase.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"
#include "framework/util/ComponentVersion.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/VersionBlock.h"

namespace Zorv::Ng {

namespace {

const CComponentVersion kFrameworkComponent(kFrameworkComponentName, kFrameworkComponentVersion);

// Between two rounds of the portal drain at exit.
constexpr uint32_t kPortalDrainStepMs = 1000;

// Verdict codes of the version server. 1 and 2 refuse the start, 3 to 5 accept it, and
// RunVersionCheck refuses everything else as unexpected.
constexpr uint32_t kVerdictNotConfigured = 1;
constexpr uint32_t kVerdictLessThanRequired = 2;
constexpr uint32_t kVerdictAcceptedFirst = 3;
constexpr uint32_t kVerdictAcceptedLast = 5;

// The switch that gives the instance number, in any of its three forms.
constexpr const char* kInstanceSwitches[] = {"-n:", "/n:", "+n:"};

// The number at the start of the text: blanks and a sign allowed, reading
// stops at the first non-digit, 0 without digits.
uint32_t LeadingNumber(std::string_view text) {
  // " 12abc" gives 12, "abc" gives 0 and "-1" gives 4294967295, because the sign is applied in
  // unsigned arithmetic. Too many digits wrap modulo 2^32 without an error, so "4294967297" gives
  // 1.
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  uint32_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) value = value * 10 + uint32_t(text[pos] - '0');
  return negative ? uint32_t(0) - value : value;
}

// The 0 in the attribute says that the arguments arrive as a va_list, so the compiler checks the
// format string alone. The attribute needs this separate declaration because GCC does not take it
// in this place on a definition.
std::string FormatArgs(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatArgs(const char* format, va_list args) { return Platform::FormatV(format, args); }

}  // namespace

// The framework core's services behind their slots.
class CFrameworkApplication::CPrivate {
 public:
  class CLogTraceService final : public IFrameworkService {
   public:
    bool Init() override {
      LogTrace::CLogTraceFacade::GetInstance().Init();
      return true;
    }
    bool Start() override {
      LogTrace::CLogTraceFacade::GetInstance().Start();
      return true;
    }
    void Exit() override { LogTrace::CLogTraceFacade::GetInstance().Exit(); }
  };

  class CLocalDiskWriterService final : public IFrameworkService {
   public:
    bool Init() override {
      Storage::CLocalDiskStorage::GetInstance().Init();
      return true;
    }
    bool Start() override { return true; }
    void Exit() override { Storage::CLocalDiskStorage::GetInstance().Exit(); }
  };

  // Storage has nothing to do in Init; its work begins in the Start phase, after the log trace has
  // been started.
  class CStorageService final : public IFrameworkService {
   public:
    bool Init() override { return true; }
    bool Start() override {
      Storage::CStorage::GetInstance().Start();
      return true;
    }
    void Exit() override { Storage::CStorage::GetInstance().Exit(); }
  };

  class CThreadPoolService final : public IFrameworkService {
   public:
    bool Init() override {
      CFrameworkThreadPool::GetInstance().Init();
      return true;
    }
    bool Start() override { return true; }
    // Blocks until the pool's threads have been joined. CFrameworkApplication::Exit calls it
    // without the framework lock, since a pool thread waiting for that lock could otherwise never
    // end.
    void Exit() override { CFrameworkThreadPool::GetInstance().JoinAll(); }
  };

  class CTimersV2Service final : public IFrameworkService {
   public:
    bool Init() override { return TimersV2::_Private::TimersImplementation::GetInstance().Init(); }
    bool Start() override { return true; }
    void Exit() override { TimersV2::_Private::TimersImplementation::GetInstance().Stop(); }
  };

  class CTimersService final : public IFrameworkService {
   public:
    // The timer engine is started in the Init phase already, so the later steps of Init run with
    // it in place. A false result is traced by the caller and does not end the start.
    bool Init() override { return Timers::CTimers::GetInstance().Start(); }
    bool Start() override { return true; }
    void Exit() override { Timers::CTimers::GetInstance().Stop(); }
  };

  class CSystemReferencesService final : public IFrameworkService {
   public:
    bool Init() override {
      CSystemReferenceTable::GetInstance().Init();
      return true;
    }
    bool Start() override { return true; }
    void Exit() override { CSystemReferenceTable::GetInstance().Exit(); }
  };

  class CLockUsageService final : public IFrameworkService {
   public:
    bool Init() override { return true; }
    bool Start() override {
      Synchronization::Private::CSynchronizationConfig::GetInstance().Start();
      return true;
    }
    void Exit() override { Synchronization::Private::CSynchronizationConfig::GetInstance().Exit(); }
  };

  // The configuration object, told the framework object's configuration
  // kind and the program's identity.
  class CConfigurationService final : public IConfigurationService {
   public:
    explicit CConfigurationService(CFrameworkApplication& application) : application_(application) {}
    // Reads the configuration kind and the connection parameters at the moment of the call, so
    // SetConfigurationSource has to run before CFrameworkApplication::Init to have an effect. The
    // identity is one snapshot, which keeps name and instance text consistent with each other.
    bool Init() override {
      const SFrameworkIdentity identity = application_.GetIdentity();
      Configuration::CConfiguration::SIdentity given;
      given.kind = application_.configurationKind_;
      given.computerName = identity.computerName;
      given.applicationName = identity.applicationName;
      given.instanceText = identity.instanceText;
      given.connectionParameters = application_.connectionParameters_;
      return Configuration::CConfiguration::GetInstance().Init(given);
    }
    bool Start() override { return Configuration::CConfiguration::GetInstance().Start(); }
    void Exit() override { Configuration::CConfiguration::GetInstance().Stop(); }
    std::string GetErrorText() override { return Configuration::CConfiguration::GetInstance().GetErrorText(); }

   private:
    CFrameworkApplication& application_;
  };

  // The local-agent connection, told who this process is.
  class CLocalAgentService final : public IFrameworkService {
   public:
    explicit CLocalAgentService(CFrameworkApplication& application) : application_(application) {}
    bool Init() override {
      const SFrameworkIdentity identity = application_.GetIdentity();
      Fcr::CFcrMessageConnection::SIdentity given;
      given.applicationName = identity.applicationName;
      // A name that is not in the process table gives 0 here, and the connection is still
      // initialised with it.
      given.processNumber = ProcessNameToNumber(identity.applicationName);
      given.instanceNumber = identity.instanceNumber;
      given.connectLocalAgent = application_.Options().connectLocalAgent != 0;
      return Fcr::CFcrMessageConnection::GetInstance().Init(given);
    }
    bool Start() override { return true; }
    void Exit() override { Fcr::CFcrMessageConnection::GetInstance().Stop(); }

   private:
    CFrameworkApplication& application_;
  };

  explicit CPrivate(CFrameworkApplication& owner) : application(owner) {}

  // Must stay ahead of the two members below, whose initialisers use it. They only store the
  // reference, as the owner is still under construction when this object is made.
  CFrameworkApplication& application;
  CConfigurationService configuration{application};
  CLocalAgentService localAgent{application};

  CLogTraceService logTrace;
  CLocalDiskWriterService localDiskWriter;
  CStorageService storage;
  CThreadPoolService threadPool;
  CTimersV2Service timersV2;
  CTimersService timers;
  CSystemReferencesService systemReferences;
  CLockUsageService lockUsage;
};

namespace {

// What the framework core reports to the local agent, and what the lock-usage
// watch reads of the configuration: process-wide, as the services they serve.
class CCoreStatusReports final : public Synchronization::ILockUsageStatus,
                                 public Storage::ILocalDiskStatus,
                                 public Fcr::IMemoryTraceDump,
                                 public Synchronization::ILockUsageConfiguration,
                                 public Configuration::IPushService {
 public:
  // One object for the process, because the singletons keep a pointer to it. Another framework
  // application, such as one built by a test, hands them the same object again.
  static CCoreStatusReports& GetInstance() {
    static CCoreStatusReports reports;
    return reports;
  }

  void SendLockUsageStatus(const Synchronization::SLockUsageStatus& status) override {
    // The text is repeated as a literal so that the compiler can check it against its argument.
    // The assertion stops the build when the shared constant and the literal drift apart.
    static_assert(std::string_view(Synchronization::kThresholdTextFormat) == "Threshold of %u%% was reached");
    Fcr::CStatusMessage message(status.statusNumber, static_cast<int32_t>(status.type));
    // Only an error carries the threshold and the usage; a status of another type goes out with
    // its number and type alone.
    if (status.type == Synchronization::kStatusTypeError) {
      message.AddFormattedStringField(Synchronization::kThresholdTextField, "Threshold of %u%% was reached",
                                      status.thresholdPercent);
      message.AddUIntField(Synchronization::kUsageField, status.usagePercent);
    }
    Fcr::CFcrMessageConnection::GetInstance().SendStatusMessage(message);
  }

  void SendLocalDiskStatus(uint32_t type, const std::string& fileName, const std::string& directory,
                           std::optional<uint32_t> queuedLines) override {
    Fcr::CStatusMessage message(kStatusNumber, static_cast<int32_t>(type));
    message.AddStringField(kFileNameField, fileName);
    message.AddStringField(kDirectoryField, directory);
    // The field is left out when no count is given, so a receiver can tell an unknown count from a
    // count of 0.
    if (queuedLines) message.AddUIntField(kQueuedLinesField, *queuedLines);
    Fcr::CFcrMessageConnection::GetInstance().SendStatusMessage(message);
  }

  int32_t GetMemoryTraceLevel() override { return LogTrace::MemTrace::_Private::CConfig::GetInstance().GetLevel(); }
  void DumpMemoryTrace() override { LogTrace::MemTrace::MemTraceDump(); }

  // False means that the value is missing or is not an integer; percent is then left as the caller
  // had it.
  bool GetThreshold(uint32_t& percent) override {
    Configuration::CConfigurationValue value;
    if (!Configuration::CConfigurationStore::GetInstance().GetValue(Synchronization::kLockUsageKeyPath,
                                                                    Synchronization::kHighLockUsageThresholdName,
                                                                    value) ||
        value.GetType() != Configuration::CConfigurationValue::kTypeInt) {
      return false;
    }
    percent = static_cast<uint32_t>(value.GetInt());
    return true;
  }
  // The pointer is set before the subscription, so a change that is reported at once already finds
  // its receiver. The address of this object is the key under which Unregister later drops the
  // subscription again.
  void Register(Synchronization::Private::CSynchronizationConfig& config) override {
    config_ = &config;
    Configuration::CPushService::GetInstance().Register(Synchronization::kLockUsageKeyPath,
                                                        Synchronization::kHighLockUsageThresholdName, this,
                                                        Reference());
  }
  // The reverse order of Register: first no more changes are asked for, then the pointer goes.
  void Unregister(Synchronization::Private::CSynchronizationConfig&) override {
    Configuration::CPushService::GetInstance().UnregisterAll(Reference());
    config_ = nullptr;
  }
  void OnValueChanged(uintptr_t, const std::string&, const std::string&, const Configuration::CConfigurationValue& value,
                      bool deleted) override {
    // A change can be delivered when nobody is registered, and is then dropped.
    if (config_ == nullptr) return;
    if (deleted) {
      // A deleted value is passed on as a flag, and the 0 beside it only fills the parameter. A
      // value that is not an integer is ignored, so the watch is not told of it.
      config_->OnThresholdChanged(true, 0);
    } else if (value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
      config_->OnThresholdChanged(false, static_cast<uint32_t>(value.GetInt()));
    }
  }
  void OnChangesComplete(uintptr_t) override {}

 private:
  uintptr_t Reference() const { return reinterpret_cast<uintptr_t>(this); }

  // Guarded by the framework lock.
  Synchronization::Private::CSynchronizationConfig* config_ = nullptr;
};

}  // namespace

// Built on the first call, and the language makes concurrent first calls wait for that one
// construction. Nothing the constructor calls may ask for this instance again, because entering
// the initialisation a second time on the same thread is undefined.
CFrameworkApplication& CFrameworkApplication::GetInstance() {
  static CFrameworkApplication application;
  return application;
}

// Leaves several slots untouched, among them the DNS worker, the databases and the splash screen;
// whoever wants them sets them through the services table before Init. The services table is
// passed to the connections before its slots are filled here.
CFrameworkApplication::CFrameworkApplication(CFrameworkOptions& options)
    : options_(options), private_(std::make_unique<CPrivate>(*this)), connections_(services_) {
  // The services are constructed here, in this order, whatever order the
  // program's source files are initialised in; nothing is started.
  LogTrace::CLogTraceFacade::GetInstance();
  // A function-local static that is completed during this constructor is destroyed after the
  // process-wide application, since such objects go in reverse order of completion.
  Storage::CLocalDiskStorage::GetInstance();
  Storage::CStorage::GetInstance();
  Configuration::CConfigurationStore::GetInstance();
  Configuration::CPushService::GetInstance();
  Configuration::CConfiguration::GetInstance();
  Fcr::CFcrMessageConnection::GetInstance();
  Synchronization::CSynchronization::GetInstance();
  CFrameworkThreadPool::GetInstance();
  TimersV2::_Private::TimersImplementation::GetInstance();
  Timers::CTimers::GetInstance();
  LogTrace::CLogBuffer::GetInstance();
  CSystemReferenceTable::GetInstance();
  DuplicateInstanceProtector::GetInstance();

  // The slots are plain pointers into private_, so they are valid only as long as this application
  // lives.
  services_.logTrace = &private_->logTrace;
  services_.localDiskWriter = &private_->localDiskWriter;
  services_.storage = &private_->storage;
  services_.threadPool = &private_->threadPool;
  services_.timersV2 = &private_->timersV2;
  services_.timers = &private_->timers;
  services_.systemReferences = &private_->systemReferences;
  services_.duplicateGuard = &DuplicateInstanceProtector::GetInstance();
  services_.lockUsageWatch = &private_->lockUsage;
  services_.configuration = &private_->configuration;
  services_.localAgent = &private_->localAgent;

  // The core's status reports go to the local-agent connection, and the
  // lock-usage watch follows its configured threshold.
  CCoreStatusReports& reports = CCoreStatusReports::GetInstance();
  // These sinks are process-wide too, and are set before any phase runs, so that the first report
  // already has a way out.
  Synchronization::CSynchronization::GetInstance().SetStatusSink(&reports);
  Synchronization::Private::CSynchronizationConfig::GetInstance().SetConfiguration(&reports);
  Storage::CLocalDiskStorage::GetInstance().SetStatusSink(&reports);
  Fcr::CFcrMessageConnection::GetInstance().SetMemoryTraceDump(&reports);

  ReadIdentity();
}

// Defined here and not in the header because the unique_ptr can delete CPrivate only where that
// class is complete.
CFrameworkApplication::~CFrameworkApplication() = default;

// ---- identity ----

void CFrameworkApplication::ReadIdentity() {
  // Everything is collected in a local object and published in one assignment under identityLock_,
  // so a reader sees either the old identity or the new one and never a mixture. The method can
  // run again, for instance after the options or the module path have changed.
  SFrameworkIdentity identity;
  std::string title;

  std::string modulePath;
  {
    std::lock_guard<Platform::CMutex> hold(identityLock_);
    modulePath = modulePath_.empty() ? Platform::ExecutablePath() : modulePath_;
  }
  // Without a configured name the file name is used up to its last dot: "callrouter.exe" gives
  // "callrouter". A dot in first place is kept, so ".hidden" stays whole. Only this branch sets a
  // title in advance; with a configured name and no instance switch the title stays empty and the
  // splash screen is not touched.
  if (options_.applicationName.empty()) {
    std::string name = Platform::FileNameOf(modulePath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    identity.applicationName = name.empty() ? "Unknown" : name;
    title = Platform::Format("%s[0]", identity.applicationName.c_str());
  } else {
    identity.applicationName = options_.applicationName;
  }

  std::string block;
  Platform::SFixedVersion fixed;
  if (!modulePath.empty() && Platform::ReadVersionBlock(modulePath, block) &&
      Platform::QueryFixedVersion(block, fixed)) {
    identity.versionPresent = true;
    // Each word of the fixed version packs two 16-bit numbers. An MS word of 0x00050002 and an LS
    // word of 0x00070001 give major 5, minor 2 and build 7, shown as "5.02 build 007"; the low
    // half of the LS word is not used.
    identity.major = fixed.fileVersionMS >> 16;
    identity.minor = fixed.fileVersionMS & 0xFFFF;
    identity.build = fixed.fileVersionLS >> 16;
    identity.versionText = Platform::Format("%u.%.2u build %.3u", identity.major, identity.minor, identity.build);
  } else {
    identity.versionText = kNoVersionInfo;
  }

  identity.commandLine = Platform::CommandLine();
  for (const std::string& argument : Platform::CommandLineArguments()) {
    // The whole argument is lowered, not only the switch, so "-N:Test" gives the instance text
    // "test" and the number 0. Two instances whose texts differ only in case therefore have the
    // same instance text.
    const std::string lower = Platform::ToLowerAscii(argument);
    for (const char* prefix : kInstanceSwitches) {
      if (lower.rfind(prefix, 0) != 0) continue;
      // The last such argument wins.
      identity.instanceText = lower.substr(3);
      identity.instanceNumber = LeadingNumber(identity.instanceText);
      // The title shows the text as given and not the number: "-n:5b" on callrouter reads
      // "callrouter[5b]" while the instance number is 5.
      title = Platform::Format("%s[%s]", identity.applicationName.c_str(), identity.instanceText.c_str());
    }
  }
  identity.computerName = Platform::ComputerName();

  {
    // The lock covers the assignment only. The calls below reach into other parts of the framework
    // and are made after it has been released.
    std::lock_guard<Platform::CMutex> hold(identityLock_);
    identity_ = identity;
  }
  LogTrace::SetOutputIdentity({identity.applicationName, identity.instanceNumber, identity.versionText});
  if (!title.empty()) SplashTitle("%s", title.c_str());
}

// Returns a copy, so the caller can use it without the lock. Code that needs several fields should
// take one copy, as two calls of the single getters may straddle a new ReadIdentity.
SFrameworkIdentity CFrameworkApplication::GetIdentity() {
  std::lock_guard<Platform::CMutex> hold(identityLock_);
  return identity_;
}

std::string CFrameworkApplication::GetApplicationName() { return GetIdentity().applicationName; }

std::string CFrameworkApplication::GetVersionText() { return GetIdentity().versionText; }

// The three numbers are written even when the result is false, so the result decides whether they
// mean anything.
bool CFrameworkApplication::GetVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& build) {
  const SFrameworkIdentity identity = GetIdentity();
  major = identity.major;
  minor = identity.minor;
  build = identity.build;
  return identity.versionPresent;
}

uint32_t CFrameworkApplication::GetInstanceNumber() { return GetIdentity().instanceNumber; }

std::string CFrameworkApplication::GetInstanceText() { return GetIdentity().instanceText; }

std::string CFrameworkApplication::GetComputerName() { return GetIdentity().computerName; }

// The inner scope gives the lock back before ReadIdentity, which takes the same lock itself.
void CFrameworkApplication::SetModulePathForTest(const std::string& path) {
  {
    std::lock_guard<Platform::CMutex> hold(identityLock_);
    modulePath_ = path;
  }
  ReadIdentity();
}

// Only stores the values; the configuration service picks them up in its Init. There is no lock
// here, so the call belongs before the phases, on the thread that runs them.
void CFrameworkApplication::SetConfigurationSource(int32_t kind,
                                                  const std::map<std::string, std::string>& connectionParameters) {
  configurationKind_ = kind;
  connectionParameters_ = connectionParameters;
}

// ---- splash progress ----

void CFrameworkApplication::SplashOpen() {
  if (options_.showSplash && services_.splash) services_.splash->Open();
}

// The text is formatted only when there is a splash screen to show it. Text from outside has to go
// in as an argument of "%s", as ReadIdentity does, because a percent sign in the format itself
// would be read as a conversion.
void CFrameworkApplication::SplashTitle(const char* format, ...) {
  if (!options_.showSplash || !services_.splash) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  services_.splash->SetTitle(text);
}

void CFrameworkApplication::SplashLine(const char* format, ...) {
  if (!options_.showSplash || !services_.splash) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  services_.splash->AddLine(text);
}

void CFrameworkApplication::SplashAppend(const char* format, ...) {
  if (!options_.showSplash || !services_.splash) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatArgs(format, args);
  va_end(args);
  services_.splash->AppendToLastLine(text);
}

void CFrameworkApplication::SplashEnableFileButtons() {
  if (options_.showSplash && services_.splash) services_.splash->EnableFileButtons();
}

void CFrameworkApplication::SplashClose() {
  if (options_.showSplash && services_.splash) services_.splash->Close();
}

// ---- the phases ----

std::string CFrameworkApplication::GetErrorText() {
  CFrameworkLock lock;
  // The stored text counts only while the framework is not initialised, so an old failure is
  // hidden once Init has succeeded.
  return initialised_ ? kNoError : lastError_;
}

void CFrameworkApplication::Trace(const char* phase, const char* step) {
  ZORV_TRACE("CFrameworkApplication::%s - %s", phase, step);
}

void CFrameworkApplication::Step(const char* text) {
  Trace("Start", text);
  SplashLine("%s", text);
}

// Called with the framework lock held, which GetErrorText takes to read the same two fields. It
// returns false so that a phase can record the failure and leave in one statement. Services that
// are already running are not stopped here.
bool CFrameworkApplication::Fail(const char* text) {
  lastError_ = text;
  initialised_ = false;
  ZORV_TRACE("CFrameworkApplication - %s", text);
  return false;
}

// Holds the framework lock throughout, except while it waits for a duplicate instance. The first
// fatal failure ends the method with what was initialised before it left in place; timers and the
// DNS worker may fail without ending the start.
bool CFrameworkApplication::Init() {
  ZORV_TRACE_SCOPE();
  SFrameworkServices& s = services_;
  CFrameworkLock lock;

  // Comes first so that the steps after it find the log trace initialised.
  if (s.logTrace) s.logTrace->Init();
  Trace("Init", "log and trace");
  if (s.threadPool) s.threadPool->Init();
  if (s.localDiskWriter) s.localDiskWriter->Init();
  if (s.timersV2 && !s.timersV2->Init()) ZORV_TRACE("CFrameworkApplication::Init - the timer engine V2 did not start");
  if (s.timers && !s.timers->Init()) ZORV_TRACE("CFrameworkApplication::Init - the timer engine did not start");
  if (s.systemReferences) s.systemReferences->Init();

  // The guard stands ahead of the databases, the configuration and the connections, so a second
  // instance has not opened any of them while the first is still using its own.
  if (s.duplicateGuard && !s.duplicateGuard->Init()) return Fail("DuplicateInstanceProtector failed to initialize");
  SplashLine("Duplicate instance protector initialized");
  if (s.duplicateGuard) {
    // The other instance may need the lock to stop.
    CFrameworkUnlock unlock;
    s.duplicateGuard->WaitForOthers();
  }

  // The start goes on without the DNS worker when its thread cannot start.
  if (s.dnsWorker && !s.dnsWorker->Start()) ZORV_TRACE("CFrameworkApplication::Init - no DNS worker thread");

  Trace("Init", "databases");
  if (s.databaseV1) s.databaseV1->Init();
  Trace("Init", "configuration");
  // The connections and the local agent come after the configuration, so a configuration that
  // fails ends the start before either is tried. Its own error text is put between the braces of
  // the message.
  if (s.configuration && !s.configuration->Init()) {
    const std::string text =
        Platform::Format("ng.configuration.init failed! {%s}", s.configuration->GetErrorText().c_str());
    return Fail(text.c_str());
  }
  // The memory trace follows its configuration from now on.
  LogTrace::MemTrace::_Private::CConfig::GetInstance();
  if (s.databaseV2Pool) s.databaseV2Pool->Init();

  Trace("Init", "connections");
  if (!connections_.Init()) return Fail("ng.connection.init failed!");
  Trace("Init", "local agent");
  if (s.localAgent && !s.localAgent->Init()) return Fail("ng.fcr.init failed!");
  Trace("Init", "network storage");
  // The status facade holds the storage only; its initialisation succeeds.
  if (s.networkStorage && !s.networkStorage->Init()) return Fail("ng.networkstorage.init failed!");
  Trace("Init", "done");
  // Set only here, after the last step that can fail; Start hands this flag back as its result.
  initialised_ = true;
  return true;
}

bool CFrameworkApplication::Start() {
  ZORV_TRACE_SCOPE();
  SFrameworkServices& s = services_;
  {
    CFrameworkLock lock;
    // The defaults stand for a single process: share 0 of 1. They remain when the management
    // service is not used or when it has no integer under the key.
    distribution_ = 0;
    distributionSize_ = 1;
  }

  if (options_.connectManagementService) {
    Step("Connect to RuvevuderoDadivevId");
    // Runs without the framework lock, which is taken right after it for recording a failure and
    // for reading the store. A missing configuration slot counts as started.
    const bool started = s.configuration == nullptr || s.configuration->Start();
    CFrameworkLock lock;
    if (!started) return Fail("ng.configuration.Start failed!");
    Configuration::CConfigurationStore& store = Configuration::CConfigurationStore::GetInstance();
    Configuration::CConfigurationValue value;
    if (store.GetValue("Distribution", "Distribution", value) &&
        value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
      distribution_ = value.GetInt();
    }
    if (store.GetValue("Distribution", "Priority", value) &&
        value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
      priority_ = value.GetInt();
    }
    // The size is kept per application, unlike the two values above: for callrouter the key is
    // "\applications\callrouter\system\Distribution".
    const std::string sizeKey =
        Platform::Format("\\applications\\%s\\system\\Distribution", GetApplicationName().c_str());
    if (store.GetValue(sizeKey, "DistributionSize", value) &&
        value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
      distributionSize_ = value.GetInt();
    }
  } else {
    Step("Not connecting to RuvevuderoDadivevId");
  }

  // Held from here to the end of the method; RunVersionCheck depends on that, since it releases
  // the lock while it waits.
  CFrameworkLock lock;
  Step("Start connections");
  connections_.Start();
  Step("Init resource controller");
  if (s.resourceController && !s.resourceController->Init()) return Fail("ng.resourcecontroller.init failed!");
  Step("Init rdc");
  if (s.rdc && !s.rdc->Init()) return Fail("ng.Rdc.init failed!");

  Step("Start logtrace...");
  if (s.logTrace) s.logTrace->Start();
  SplashAppend("done");
  Step("Init storage...");
  if (s.storage) s.storage->Start();
  SplashAppend("done");
  Step("Init itemoperations...");
  if (s.itemOperations) s.itemOperations->Start();
  SplashAppend("done");
  Step("Init portalv2...");
  SplashAppend("done");

  // The check runs only when it is not skipped and the version server is wanted; in the other
  // cases the start goes on without it. On false, RunVersionCheck has already recorded the reason.
  if (!options_.skipVersionCheck && options_.startVersionServer && !RunVersionCheck()) return false;

  Step("Init Microsoft MQ...");
  if (s.messageQueueSender) s.messageQueueSender->Init();
  SplashAppend("done");
  Step("Start Mail...");
  SplashAppend("done");
  Step("Init event analysis...");
  if (s.eventAnalysis) s.eventAnalysis->Start();
  SplashAppend("done");

  Step("Start synchronization config");
  if (s.lockUsageWatch) s.lockUsageWatch->Start();
  Step("Init done.");
  // Not simply true: after an Init that failed or was left out, the steps above still run, but the
  // result is false.
  return initialised_;
}

// With the framework lock held (once); false ends the start.
bool CFrameworkApplication::RunVersionCheck() {
  SplashLine("Init versionserver...");
  if (services_.versionServer) services_.versionServer->Init();
  SplashAppend("done");
  // Without the wait the server is only initialised and its answer has no influence on this start.
  if (!options_.waitForVersionVerdict) return true;

  SplashLine("Waiting on versionserver response...");
  // A wait that leaves this untouched ends as unexpected result 0 below, so silence does not count
  // as acceptance.
  uint32_t verdict = 0;
  if (services_.versionServer) {
    // Released for the wait, so that other threads that need the framework lock can go on until
    // the verdict is there. It is held again before the verdict is judged, because Fail needs it.
    CFrameworkUnlock unlock;
    services_.versionServer->WaitForVerdict(verdict);
  } else {
    verdict = kVerdictAcceptedFirst;  // nobody to ask: nothing refuses
  }
  if (verdict == kVerdictNotConfigured) {
    const char* text = "FRAMEWORK can not start because \"VersionNotConfigured\"";
    SplashLine("%s", text);
    return Fail(text);
  }
  if (verdict == kVerdictLessThanRequired) {
    const char* text = "FRAMEWORK can not start because \"VersionLessThanRequiredVersion\"";
    SplashLine("%s", text);
    return Fail(text);
  }
  if (verdict >= kVerdictAcceptedFirst && verdict <= kVerdictAcceptedLast) {
    SplashLine("Application Version is OK");
    return true;
  }
  // Reached by 0 and by anything above 5: a verdict of 6 gives "FRAMEWORK can not start:
  // Unexpected result 6 from versionserver".
  const std::string text = Platform::Format("FRAMEWORK can not start: Unexpected result %u from versionserver", verdict);
  SplashAppend("%s", text.c_str());
  return Fail(text.c_str());
}

// Takes the framework lock piece by piece and leaves it out around steps that may have to wait for
// other threads. It does not ask how far Init or Start came, so a filled slot gets its Exit even
// when the start ended early.
void CFrameworkApplication::Exit() {
  ZORV_TRACE_SCOPE();
  SFrameworkServices& s = services_;

  if (s.portals) {
    {
      CFrameworkLock lock;
      s.portals->StopAll();
    }
    uint32_t previousA = 0;
    uint32_t previousB = 0;
    // Waits without limit until both pending counts are 0, looking once a second. The lock is held
    // for the look only and not for the sleep, so that the portals can finish their work in
    // between.
    for (;;) {
      {
        CFrameworkLock lock;
        SPortalCounters counters;
        s.portals->SumCounters(counters);
        // Announces only when a count has moved. With pendingA going 3, 3, 1, 0 and pendingB at 0,
        // the first round announces because it is compared with 0, the second is silent, the third
        // announces and the fourth leaves the loop without sleeping.
        const bool changed = counters.pendingA != previousA || counters.pendingB != previousB;
        if ((counters.pendingA != 0 || counters.pendingB != 0) && changed) s.portals->Announce();
        previousA = counters.pendingA;
        previousB = counters.pendingB;
        if (counters.pendingA == 0 && counters.pendingB == 0) break;
      }
      Platform::Clock().Sleep(kPortalDrainStepMs);
    }
  }

  Trace("Exit", "synchronization, version server, event analysis");
  {
    CFrameworkLock lock;
    if (s.lockUsageWatch) s.lockUsageWatch->Exit();
    if (!options_.skipVersionCheck && s.versionServer) s.versionServer->Exit();
    if (s.eventAnalysis) s.eventAnalysis->Exit();
  }
  Trace("Exit", "mail");
  // Called outside the lock, between two sections that hold it.
  if (s.mail) s.mail->Exit();
  Trace("Exit", "message queues, databases, configuration");

  {
    CFrameworkLock lock;
    if (s.messageQueueSender) s.messageQueueSender->ExitStep1();
  }
  // The middle one of the three steps runs without the lock, while the steps around it hold it.
  // The order of the three must be kept.
  if (s.messageQueueSender) s.messageQueueSender->ExitStep2();
  {
    CFrameworkLock lock;
    if (s.messageQueueSender) s.messageQueueSender->ExitStep3();
    // The portals were stopped and drained at the top of Exit, so no counted work is pending when
    // they are deleted.
    if (s.portals) s.portals->DeleteAll();
    if (s.dnsWorker) s.dnsWorker->Exit();
    if (s.databaseV2Pool) s.databaseV2Pool->Exit();
    if (s.databaseV1) s.databaseV1->Exit();
    // Stops after the databases and the DNS worker, so these can still find the configuration
    // during their own Exit.
    if (s.configuration) s.configuration->Exit();
  }

  Trace("Exit", "local agent");
  if (s.localAgent) s.localAgent->Exit();
  Trace("Exit", "resource controller, connections, item operations, rdc, timers");
  {
    CFrameworkLock lock;
    if (s.resourceController) s.resourceController->Exit();
    if (s.configurationConnection) s.configurationConnection->Exit();
    connections_.Exit();
    if (s.itemOperations) s.itemOperations->Exit();
    if (s.rdc) s.rdc->Exit();
    // The timer engines go after the connections, item operations and rdc, and before the pool
    // threads are joined.
    if (s.timersV2) s.timersV2->Exit();
    if (s.timers) s.timers->Exit();
  }

  Trace("Exit", "thread pool, system references, log and trace, storage");
  if (s.threadPool) s.threadPool->Exit();
  if (s.systemReferences) s.systemReferences->Exit();
  {
    // A phase still running on another thread has left its locked section.
    CFrameworkLock barrier;
  }
  // The log trace ends after the pool threads have been joined and so can still take what they
  // write. The local disk writer and the storage follow it, so they are there while it shuts down.
  if (s.logTrace) s.logTrace->Exit();
  if (s.localDiskWriter) s.localDiskWriter->Exit();
  if (s.storage) s.storage->Exit();

  CFrameworkLock lock;
  // From here on GetErrorText gives this text again, and an earlier failure is forgotten.
  lastError_ = kNotInitialised;
  initialised_ = false;
}

// ---- helpers ----

const std::string& GetModuleDirectory() {
  // Worked out on the first call and kept for the life of the process, so the reference stays
  // valid for callers. The result ends in a slash, as in "/opt/app/", and a file name can be
  // appended directly.
  static const std::string directory = Platform::Format("%s%s", Platform::ExecutableFolder().c_str(), "/");
  return directory;
}

namespace {

// The framework's service processes and their numbers, in alphabetical
// order of the names.
struct SProcessName {
  const char* name;
  uint16_t number;
};
// Both lookups walk the table from the front, so their results do not depend on the alphabetical
// order. Names and numbers must each stay unique, because the first match wins.
constexpr SProcessName kProcessNames[] = {
    {"accountserver", 101},     {"billingserver", 102},    {"callrouter", 103},     {"configurationserver", 104},
    {"connectionserver", 105},  {"eventanalysis", 106},    {"itemoperations", 107}, {"localagent", 108},
    {"mailproxy", 109},         {"managementservice", 110}, {"portalserver", 111},  {"presenceserver", 112},
    {"registrationserver", 113}, {"smsgateway", 114},       {"stunserver", 115},    {"versionserver", 116},
    {"vtpproxy", 117},
};

}  // namespace

// Upper and lower case are treated alike: "CallRouter" gives 103. An unknown name gives 0, which
// no row uses.
uint16_t ProcessNameToNumber(const std::string& name) {
  for (const SProcessName& row : kProcessNames) {
    if (Platform::EqualsNoCase(name, row.name)) return row.number;
  }
  return 0;
}

// The parameter is wider than the numbers in the table and is compared at full width, so 65639
// does not pass for 103. An unknown number gives an empty text.
std::string ProcessNumberToName(uint32_t number) {
  for (const SProcessName& row : kProcessNames) {
    if (row.number == number) return row.name;
  }
  return "";
}

}  // namespace Zorv::Ng
