// The configuration object: how the framework brings up its configuration.
//
// At the framework's initialisation (Init) it chooses, by the configuration
// kind of the framework object, the physical store that feeds the
// configuration store (ConfigurationStore.h) and the store's base path:
//
//   kind 0  the empty store; base "\machines\<computer>\<application>\<instance>\"
//           (the client: nothing is loaded)
//   kind 1  the empty store; base "\"
//   kind 2  the registry store, started first; base "\machines\<computer>\"
//   kind 3, 4  the database store with its four connection parameters; base "\"
//   other   no store and no base path
//
// At the start (Start, only when the framework connects to the management
// service) it has the physical store load the configuration and waits for
// the result, then starts the configuration-server connection; at the stop
// (Stop) it releases a waiting start, shuts the push service down and stops
// what it started. The registry and database stores and the
// configuration-server connection live above this folder: whoever builds
// them hands them over (SetRegistryStore, SetDatabaseStore,
// SetServerConnection) before the framework starts.
//
//   CConfiguration& configuration = CConfiguration::GetInstance();
//   if (!configuration.Init({0, computer, application, instance, {}})) fail(configuration.GetErrorText());
//
// Threads: Init, Start and Stop run on the framework's starting (or
// stopping) thread; the load's result arrives on the physical store's thread
// (OnConfigurationResult) and is handed over through an event. Its own lock
// (a leaf) guards the result and the hand-over.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/PhysicalStore.h"
#include "framework/config/PhysicalStoreNone.h"
#include "framework/config/PushService.h"
#include "platform/Event.h"

namespace Zorv::Ng::Configuration {

// The registry store as the configuration object drives it: started before
// it is handed to the configuration store, stopped at the stop.
class CRegistryPhysicalStore : public CPhysicalStore {
 public:
  virtual void Start() = 0;
  virtual void Stop() = 0;

 protected:
  ~CRegistryPhysicalStore() = default;
};

// The database store: its connection parameters are set before it is
// handed to the configuration store.
class CDatabasePhysicalStore : public CPhysicalStore {
 public:
  virtual void SetConnectionParameters(const std::string& dataSource, const std::string& userName,
                                       const std::string& password, const std::string& schema) = 0;

 protected:
  ~CDatabasePhysicalStore() = default;
};

// The configuration-server connection: started after the load, stopped at the stop.
class IConfigurationServerConnection {
 public:
  virtual bool Start() = 0;
  virtual void Stop() = 0;

 protected:
  ~IConfigurationServerConnection() = default;
};

class CConfiguration final : public IConfigurationStore {
 public:
  static constexpr int32_t kKindMachine = 0;
  static constexpr int32_t kKindNone = 1;
  static constexpr int32_t kKindRegistry = 2;
  static constexpr int32_t kKindDatabase = 3;
  static constexpr int32_t kKindDatabase2 = 4;

  // What the framework object tells it at the initialisation.
  struct SIdentity {
    int32_t kind = kKindMachine;
    std::string computerName;
    std::string applicationName;
    std::string instanceText = "0";
    // Named connection parameters, lower-cased names (the database kinds
    // read "datasource", "username", "password" and "scheme"; absent: empty).
    std::map<std::string, std::string> connectionParameters;
  };

  static CConfiguration& GetInstance();
  // Tests build their own, on a store and push service of their own (null:
  // the process-wide ones).
  explicit CConfiguration(CConfigurationStore* store = nullptr, CPushService* push = nullptr);
  ~CConfiguration();
  CConfiguration(const CConfiguration&) = delete;
  CConfiguration& operator=(const CConfiguration&) = delete;

  // Handed over before Init by whoever builds them; null: none. A kind
  // whose store is missing fails Init.
  void SetRegistryStore(CRegistryPhysicalStore* store);
  void SetDatabaseStore(CDatabasePhysicalStore* store);
  void SetServerConnection(IConfigurationServerConnection* connection);

  // Chooses the physical store and the base path by the kind and marks the
  // configuration store ready. False (with GetErrorText) only when the
  // kind's store was not handed over.
  bool Init(const SIdentity& identity);
  // Loads the configuration (kinds 2 to 4) and waits for the outcome, then
  // starts the configuration-server connection. True when the load succeeded
  // (or there was nothing to load, or the store finished it at once) and the
  // connection started.
  bool Start();
  // Releases a waiting Start, shuts the push service down, stops the
  // configuration-server connection and (kind 2) the registry store.
  void Stop();

  std::string GetErrorText() const;
  int32_t GetKind() const;

  // The physical store's load finished.
  void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) override;

 private:
  CConfigurationStore& store_;
  CPushService& push_;
  mutable std::mutex mutex_;  // guards everything below
  int32_t kind_ = kKindMachine;
  bool resultSuccess_ = false;
  bool resultArrived_ = false;
  std::string resultText_;
  CRegistryPhysicalStore* registryStore_ = nullptr;
  CDatabasePhysicalStore* databaseStore_ = nullptr;
  IConfigurationServerConnection* serverConnection_ = nullptr;
  Platform::CEvent resultEvent_;
  CPhysicalStoreNone noneStore_;
};

}  // namespace Zorv::Ng::Configuration
