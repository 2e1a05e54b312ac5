/*
 * Picks the source of the configuration by kind, loads it and takes it down again. Init wires a
 * physical store and a base path into the configuration store, Start asks for the load and blocks
 * until OnConfigurationResult or Stop sets the event, and Stop takes down what was started. The
 * kind, the handed-over pointers and the result are shared between threads under mutex_, which is
 * released before any other service is called. Init has to come before Start, since Start goes by
 * the kind that Init recorded.
 */
#include "framework/config/Configuration.h"

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::Configuration {

namespace {

// The named connection parameter, empty when absent.
std::string Parameter(const std::map<std::string, std::string>& parameters, const char* name) {
  // The lookup is exact, so a parameter stored as "DataSource" is not found under "datasource" and
  // reads as empty.
  const auto found = parameters.find(name);
  return found == parameters.end() ? std::string() : found->second;
}

bool IsDatabaseKind(int32_t kind) {
  return kind == CConfiguration::kKindDatabase || kind == CConfiguration::kKindDatabase2;
}

}  // namespace

CConfiguration& CConfiguration::GetInstance() {
  static CConfiguration configuration;
  return configuration;
}

CConfiguration::CConfiguration(CConfigurationStore* store, CPushService* push)
    : store_(store ? *store : CConfigurationStore::GetInstance()), push_(push ? *push : CPushService::GetInstance()) {}

CConfiguration::~CConfiguration() {
  // The process-wide object goes at static destruction, after the framework
  // has stopped it: it calls no other service then.
  std::lock_guard lock(mutex_);
  resultEvent_.Set();
}

void CConfiguration::SetRegistryStore(CRegistryPhysicalStore* store) {
  std::lock_guard lock(mutex_);
  registryStore_ = store;
}

void CConfiguration::SetDatabaseStore(CDatabasePhysicalStore* store) {
  std::lock_guard lock(mutex_);
  databaseStore_ = store;
}

void CConfiguration::SetServerConnection(IConfigurationServerConnection* connection) {
  std::lock_guard lock(mutex_);
  serverConnection_ = connection;
}

bool CConfiguration::Init(const SIdentity& identity) {
  CRegistryPhysicalStore* registry = nullptr;
  CDatabasePhysicalStore* database = nullptr;
  {
    // The pointers are copied out so that no store is called with mutex_ held:
    // OnConfigurationResult takes the same non-recursive mutex and would block on it.
    std::lock_guard lock(mutex_);
    kind_ = identity.kind;
    resultText_.clear();
    resultArrived_ = false;
    registry = registryStore_;
    database = databaseStore_;
  }
  push_.SetConfigurationKind(identity.kind);
  switch (identity.kind) {
    case kKindMachine:
      store_.SetPhysicalStore(&noneStore_);
      store_.SetMachineBasePath(identity.computerName, identity.applicationName, identity.instanceText);
      break;
    case kKindNone:
      store_.SetPhysicalStore(&noneStore_);
      store_.TerminateBasePath();
      break;
    case kKindRegistry:
      // The kind has already been recorded and passed to the push service at this point, but
      // store_.Init() is not reached, so a failure here leaves the configuration store not
      // initialised by this call.
      if (registry == nullptr) {
        std::lock_guard lock(mutex_);
        resultText_ = "the registry store is not available";
        return false;
      }
      registry->Start();
      store_.SetPhysicalStore(registry);
      store_.SetMachineBasePath(identity.computerName);
      break;
    case kKindDatabase:
    case kKindDatabase2:
      if (database == nullptr) {
        std::lock_guard lock(mutex_);
        resultText_ = "the database store is not available";
        return false;
      }
      // The parameters go in before the store is handed over, so it is never attached without
      // them; an absent one is passed as an empty string.
      database->SetConnectionParameters(Parameter(identity.connectionParameters, "datasource"),
                                        Parameter(identity.connectionParameters, "username"),
                                        Parameter(identity.connectionParameters, "password"),
                                        Parameter(identity.connectionParameters, "scheme"));
      store_.SetPhysicalStore(database);
      store_.TerminateBasePath();
      break;
    // An unlisted kind, say 7, changes neither the physical store nor the base path, yet still
    // initialises the store and returns true.
    default:
      break;
  }
  store_.Init();
  return true;
}

bool CConfiguration::Start() {
  int32_t kind = kKindMachine;
  IConfigurationServerConnection* connection = nullptr;
  {
    std::lock_guard lock(mutex_);
    kind = kind_;
    connection = serverConnection_;
    // Cleared so that the result of an earlier run cannot pass for the outcome of this one.
    resultArrived_ = false;
  }
  bool loaded = true;
  if (kind == kKindRegistry || IsDatabaseKind(kind)) {
    // The reset has to come before the load is requested: the result may arrive on another thread
    // before the wait begins, and a later reset would wipe out its signal and leave the wait
    // blocked.
    resultEvent_.Reset();  // a Stop of an earlier run may have left it set
    uint32_t answer = CPhysicalStore::kDone;
    {
      CFrameworkLock lock;
      answer = store_.LoadConfiguration(this, 0);
    }
    // Only a pending load reports its outcome; any other answer is final.
    if (answer == CPhysicalStore::kPending) {
      CFrameworkUnlock unlock;
      resultEvent_.Wait();
      std::lock_guard lock(mutex_);
      // Stop sets the same event without delivering a result. resultArrived_ is then still false,
      // so a start released that way counts as not loaded.
      loaded = resultArrived_ && resultSuccess_;
    }
  }
  // A node whose management network does not come up (a listener's port
  // taken) has not started either.
  const bool connected = connection == nullptr || connection->Start();
  return loaded && connected;
}

void CConfiguration::Stop() {
  int32_t kind = kKindMachine;
  IConfigurationServerConnection* connection = nullptr;
  CRegistryPhysicalStore* registry = nullptr;
  {
    std::lock_guard lock(mutex_);
    kind = kind_;
    connection = serverConnection_;
    registry = registryStore_;
  }
  // Set first, so that a Start still waiting for its load is let go before the services are shut
  // down.
  resultEvent_.Set();
  push_.Shutdown();
  if (connection) connection->Stop();
  // Only kind 2 had its registry store started by Init, so a registry store handed over under
  // another kind is left alone.
  if (kind == kKindRegistry && registry) registry->Stop();
}

// The cookie and the last-one flag are ignored: one call ends the wait. Success clears the text,
// so GetErrorText returns a load error only after a failure.
void CConfiguration::OnConfigurationResult(uintptr_t, bool success, const std::string& text, bool) {
  {
    std::lock_guard lock(mutex_);
    resultText_ = success ? std::string() : text;
    resultSuccess_ = success;
    resultArrived_ = true;
  }
  // Set after the lock is released, so the woken Start does not run straight into a held mutex_.
  resultEvent_.Set();
}

// Returns a copy, because the load's thread may replace the text as soon as the lock is released.
std::string CConfiguration::GetErrorText() const {
  std::lock_guard lock(mutex_);
  return resultText_;
}

int32_t CConfiguration::GetKind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

}  // namespace Zorv::Ng::Configuration
