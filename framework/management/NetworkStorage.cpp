/*
 * Turns a batch of changes into single requests to the configuration store and gathers their
 * completions into one outcome for the listener. Each request has a heap-allocated cookie, kept in
 * cookies_ until its release, and batches_ holds the sequence numbers still outstanding. A failed
 * completion sets reloading_, which closes StoreBatch until a reload started by the timer
 * succeeds.
 */
#include "framework/management/NetworkStorage.h"

#include "framework/config/PhysicalStore.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::Configuration {

CNetworkStorage& CNetworkStorage::GetInstance() {
  static CNetworkStorage instance;
  return instance;
}

CNetworkStorage::CNetworkStorage(CConfigurationStore* store, Timers::CTimers* timers)
    : store_(store ? *store : CConfigurationStore::GetInstance()),
      timers_(timers ? *timers : Timers::CTimers::GetInstance()) {}

CNetworkStorage::~CNetworkStorage() {
  CFrameworkLock lock;  // the timers' tables
  if (reloading_) timers_.StopTimer(&reloading_);
  for (uint64_t* cookie : cookies_) delete cookie;
}

void CNetworkStorage::SetListener(INetworkStorage* listener) { listener_ = listener; }

uint32_t CNetworkStorage::StoreBatch(const std::vector<SEntry>& entries, uint32_t batchId) {
  if (reloading_) return kFailed;
  uint32_t result = kDone;
  for (size_t i = 0; i < entries.size(); ++i) {
    const SEntry& entry = entries[i];
    const bool lastOne = i + 1 == entries.size();
    uint64_t* cookie = NewCookie(batchId);
    const uintptr_t cookieValue = reinterpret_cast<uintptr_t>(cookie);
    result = entry.deleted ? store_.RemoveValue(entry.keyPath, entry.valueName, this, cookieValue, lastOne)
                           : store_.WriteValue(entry.keyPath, entry.valueName, entry.value, this, cookieValue, lastOne);
    // No completion follows an answer given at once, so the cookie is released here. If all three
    // requests of a batch finish at once, its record is erased and created anew for each and none
    // remains at the end.
    if (result != kPending) ReleaseCookie(cookie, true);
    if (result == kFailed) return kFailed;
  }
  return result;
}

uint64_t* CNetworkStorage::NewCookie(uint32_t batchId) {
  const uint32_t sequence = requestCounter_++;
  // Sequence 3 of batch 5 gives 0x0000000300000005. The store receives the address of this number,
  // so all 64 bits are kept even where a pointer has 32.
  auto* cookie = new uint64_t((static_cast<uint64_t>(sequence) << 32) | batchId);
  cookies_.insert(cookie);
  batches_[batchId].outstanding.insert(sequence);
  return cookie;
}

CNetworkStorage::SRelease CNetworkStorage::ReleaseCookie(uint64_t* cookie, bool success) {
  SRelease release;
  release.batchId = static_cast<uint32_t>(*cookie);
  const auto sequence = static_cast<uint32_t>(*cookie >> 32);
  cookies_.erase(cookie);
  delete cookie;
  const auto batch = batches_.find(release.batchId);
  if (batch == batches_.end()) {
    release.finished = release.failed = true;
    return release;
  }
  if (!success) batch->second.failed = true;
  // A sequence number that isn't outstanding counts as a finished, failed batch, like a batch
  // without a record.
  if (batch->second.outstanding.erase(sequence) == 0) {
    release.finished = release.failed = true;
  } else if (batch->second.outstanding.empty()) {
    release.finished = true;
    release.failed = batch->second.failed;
  } else {
    return release;
  }
  batches_.erase(batch);
  return release;
}

void CNetworkStorage::StartReload() {
  reloading_ = true;
  timers_.StartTimer(this, &reloading_, kReloadMs, false);
}

void CNetworkStorage::OnConfigurationResult(uintptr_t cookie, bool success, const std::string&, bool lastOne) {
  // The address of reloading_ serves as the reload's cookie and as its timer key; no allocated
  // cookie can have the same address.
  if (cookie == ReloadCookie()) {
    if (success) {
      reloading_ = false;
    } else {
      StartReload();
    }
    return;
  }
  auto* record = reinterpret_cast<uint64_t*>(cookie);
  // A completion of a cookie this storage did not issue (or already
  // released) counts as a failure of nothing: it is not touched.
  if (cookies_.count(record) == 0) return;
  const SRelease release = ReleaseCookie(record, success);
  if (lastOne) {
    if (success) store_.CommitWrites(nullptr, cookie);
    // A batch one of whose requests failed is not applied either.
    if (listener_ != nullptr) listener_->OnBatchStored(release.batchId, success && !release.failed);
  }
  // Further failures while a reload is due leave the running 10 s wait alone.
  if (!success && !reloading_) StartReload();
}

void CNetworkStorage::ITimersExpiry(const void* key) {
  if (key != &reloading_) return;
  const uint32_t result = store_.ReloadConfiguration(this, ReloadCookie());
  // A store that answers at once sends no completion: its answer is the outcome.
  if (result == CPhysicalStore::kDone) {
    reloading_ = false;
  } else if (result != CPhysicalStore::kPending) {
    StartReload();
  }
}

}  // namespace Zorv::Ng::Configuration
