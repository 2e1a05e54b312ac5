// The network storage: writes the configuration changes that arrive from the
// management network into the physical store, batch by batch, through the
// configuration store's forwarding operations (ConfigurationStore.h).
//
// Every write or delete of a batch gets a cookie of its own (the batch id in
// the low 32 bits, a running sequence number in the high ones); when the
// request that carries the last-one flag completes, the batch is committed
// (on success) and the listener hears its outcome. A failed write or delete
// starts a reload of the whole configuration, retried every 10 s until it
// succeeds; until then every batch is refused.
//
//   storage.SetListener(&handler);
//   switch (storage.StoreBatch(entries, batchId)) { case CNetworkStorage::kDone: ... }
//
// Threads: callers hold the framework lock around every call; completions
// come on the physical store's threads and the reload timer on the first
// timer service's thread, both with the framework lock held.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/ConfigurationValue.h"
#include "framework/timers/Timers.h"

namespace Zorv::Ng::Configuration {

// Told the outcome of a batch whose requests were pending.
class INetworkStorage {
 public:
  virtual void OnBatchStored(uint32_t batchId, bool success) = 0;

 protected:
  ~INetworkStorage() = default;
};

class CNetworkStorage final : public IConfigurationStore, public Timers::ITimers {
 public:
  static constexpr uint32_t kDone = 0;
  static constexpr uint32_t kFailed = 1;
  static constexpr uint32_t kPending = 2;
  static constexpr uint32_t kReloadMs = 10000;

  struct SEntry {
    std::string keyPath;
    std::string valueName;
    CConfigurationValue value;
    bool deleted = false;
  };

  static CNetworkStorage& GetInstance();
  // Tests build their own (null: the process-wide store and timers).
  explicit CNetworkStorage(CConfigurationStore* store = nullptr, Timers::CTimers* timers = nullptr);
  ~CNetworkStorage();
  CNetworkStorage(const CNetworkStorage&) = delete;
  CNetworkStorage& operator=(const CNetworkStorage&) = delete;

  void SetListener(INetworkStorage* listener);
  // kDone: every request completed at once; kFailed: refused (reloading) or
  // a request failed at once; kPending: results follow.
  uint32_t StoreBatch(const std::vector<SEntry>& entries, uint32_t batchId);
  bool IsReloading() const { return reloading_; }
  // Batches with requests outstanding.
  size_t GetOpenBatchCount() const { return batches_.size(); }

  void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) override;
  void ITimersExpiry(const void* key) override;

 private:
  struct SBatch {
    std::set<uint32_t> outstanding;
    bool failed = false;
  };
  struct SRelease {
    uint32_t batchId = 0;
    bool finished = false;
    bool failed = false;
  };
  uint64_t* NewCookie(uint32_t batchId);
  SRelease ReleaseCookie(uint64_t* cookie, bool success);
  uintptr_t ReloadCookie() const { return reinterpret_cast<uintptr_t>(&reloading_); }
  void StartReload();

  CConfigurationStore& store_;
  Timers::CTimers& timers_;
  // Guarded by the framework lock.
  uint32_t requestCounter_ = 0;
  std::map<uint32_t, SBatch> batches_;
  std::set<uint64_t*> cookies_;  // issued and not yet released
  INetworkStorage* listener_ = nullptr;
  bool reloading_ = false;
};

}  // namespace Zorv::Ng::Configuration
