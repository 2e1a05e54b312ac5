// The registry store: the framework configuration kept in the registry of
// the current user, below "Software\Zorvtek\RuvevuderoDadivevID\NGConfiguration\"
// (the prefix key holds the values of the key path "\", its subkey
// machines\pc1 those of "\machines\pc1", and so on).
//
// The load reads the whole tree into the configuration store in one job on
// a pool thread (a key's subkeys before its own values): numbers (REG_DWORD,
// also big-endian) and strings (REG_SZ, REG_EXPAND_SZ unexpanded, the first
// string of REG_MULTI_SZ); a string that begins with "@@ENCRYPTED@@" loses
// the marker and is marked encrypted. Other types are skipped.
//
// Writes and deletes go into a queue that a worker thread works off in
// order; a request that fails stays at the head and is tried again every
// second, with status 1098 (Error) every fifth failed try and an Ok when it
// goes through. A delete removes the value from the configuration store
// too, and then every key it left empty, up to the prefix key (never above
// it, and never a key outside the prefix).
//
//   CPhysicalStoreReg store;
//   store.Start();                                // the worker
//   configurationStore.SetPhysicalStore(&store);
//   configurationStore.LoadConfiguration(requester, 0);   // pending: one result follows
//   ...
//   store.Stop();
//
// Threads: the worker and the load job are framework pool threads; retries
// run on the timer thread (with the framework lock); completions are
// reported with the framework lock held. Stop waits for the store's threads
// to end (giving the framework lock up meanwhile).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "framework/config/Configuration.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
namespace Fcr {
class CFcrMessageConnection;
}
}  // namespace Zorv::Ng

namespace Zorv::Ng::Configuration {

class CPhysicalStoreReg final : public CRegistryPhysicalStore, public TimersV2::ITimers {
 public:
  static constexpr const char* kKeyPrefix = "Software\\Zorvtek\\RuvevuderoDadivevID\\NGConfiguration\\";
  static constexpr const char* kEncryptedMarker = "@@ENCRYPTED@@";
  static constexpr uint32_t kRetryMs = 1000;
  static constexpr uint32_t kStatusNumber = 1098;
  static constexpr int32_t kStatusTextField = 1043;
  static constexpr const char* kLoadedText = "Successfully loaded from the registry";
  static constexpr const char* kLoadFailedText = "Error loading from the registry";
  static constexpr const char* kStoppedText = "The registry store stopped before the request was written";

  // The parts it works with; null: the process-wide ones.
  struct SParts {
    CConfigurationStore* store = nullptr;
    TimersV2::Timers* timers = nullptr;
    Fcr::CFcrMessageConnection* status = nullptr;
    CFrameworkThreadPool* pool = nullptr;
  };

  CPhysicalStoreReg();
  explicit CPhysicalStoreReg(SParts parts);
  ~CPhysicalStoreReg();
  CPhysicalStoreReg(const CPhysicalStoreReg&) = delete;
  CPhysicalStoreReg& operator=(const CPhysicalStoreReg&) = delete;

  // Starts the worker (once).
  void Start() override;
  // Cancels a pending retry and waits for the worker and a running load to
  // end; a load still running reports nothing. Requests still queued are
  // dropped and reported as failed to the sink each came with.
  void Stop() override;

  // Pending the first time, done afterwards.
  uint32_t LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) override;
  // Queued: pending.
  uint32_t WriteValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value,
                      IPhysicalStore* sink, TRequestContext* context, bool lastOne) override;
  uint32_t RemoveValue(const std::string& keyPath, const std::string& valueName, IPhysicalStore* sink,
                       TRequestContext* context, bool lastOne) override;
  // Every request is final on its own: done.
  uint32_t CommitWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }

  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

  // For tests and diagnostics.
  size_t QueuedCount() const;
  bool IsRetrying() const;

 private:
  struct SRequest {
    bool remove = false;
    std::string keyPath;
    std::string valueName;
    CConfigurationValue value;
    TRequestContext* context = nullptr;
    IPhysicalStore* sink = nullptr;
    bool lastOne = false;
  };
  enum EAnswer { kProcessed, kQueueEmpty, kFailed };

  static void WorkerThread(void* self);
  static void LoadThread(void* self);
  void Worker();
  void RunLoad();
  bool LoadKey(const std::string& relative);
  void Post(SRequest request);
  void IdleHandler();
  void RetryHandler();
  EAnswer ProcessNextRequest();
  bool WriteToRegistry(const SRequest& request);
  bool DeleteFromRegistry(const SRequest& request);
  void PruneEmptyKeys(std::string path);
  void StartRetryTimer(const char* name);
  void SendRetryStatus(bool recovered);
  void ThreadEnded();

  CConfigurationStore& store_;
  TimersV2::Timers& timers_;
  Fcr::CFcrMessageConnection& status_;
  CFrameworkThreadPool& pool_;
  const std::string prefix_ = kKeyPrefix;

  mutable std::mutex mutex_;  // a leaf: guards the members below
  std::condition_variable changed_;
  std::deque<SRequest> queue_;
  bool workQueued_ = false;
  bool stopping_ = false;
  bool started_ = false;
  int threads_ = 0;  // the worker and a load job while they run
  int state_ = 0;    // 0 idle, 1 retry
  IPhysicalStore* sink_ = nullptr;
  bool loadStarted_ = false;
  TRequestContext* loadContext_ = nullptr;

  // Guarded by the framework lock.
  TimersV2::TimerHandle retryTimer_ = TimersV2::kNoTimer;
  uint32_t retryCount_ = 0;
};

}  // namespace Zorv::Ng::Configuration
