/*
 * Caches status messages so that they can be found by key or by position and walked in order.
 * `entries_` holds the messages by key and `order_` maps each cache position to its key, so a
 * lookup by position goes through both. Entry pointers handed out point into `entries_`: use them
 * under the framework lock and not after the entry is removed.
 */
#include "framework/services/StatusMessageCache.h"

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Ng::Fcr {

CStatusMessageCache::CStatusMessageCache(TimersV2::Timers* timers)
    : timers_(timers ? *timers : TimersV2::_Private::TimersImplementation::GetInstance()) {}

// Refuses a key or a position already present, checking both before either map changes.
bool CStatusMessageCache::Add(const TKey& key, const TCachedStatusMessage& entry) {
  CFrameworkLock lock;
  TCachedStatusMessage* present = nullptr;
  TKey* presentKey = nullptr;
  if (entries_.Find(key, present) || order_.Find(entry.cachePosition, presentKey)) return false;
  return order_.InsertAtTail(entry.cachePosition, key) && entries_.InsertAtTail(key, entry);
}

// Takes no lock; its callers here hold it. `entry` is gone once `entries_` drops it, hence the
// position is read first.
void CStatusMessageCache::Remove(const TKey& key, TCachedStatusMessage& entry, bool stopTimer) {
  if (stopTimer && entry.timer != TimersV2::kNoTimer) {
    timers_.StopTimer(entry.timer);
    entry.timer = TimersV2::kNoTimer;
  }
  const uint64_t position = entry.cachePosition;
  // The key may be the entry's own: copied before the entry goes.
  const TKey keyCopy = key;
  entries_.Remove(keyCopy);
  order_.Remove(position);
}

void CStatusMessageCache::RemoveByPosition(uint64_t position, bool stopTimer) {
  CFrameworkLock lock;
  TKey* key = nullptr;
  if (!order_.Find(position, key)) return;
  // Copied because `key` points into `order_`, which Remove changes.
  const TKey keyCopy = *key;
  TCachedStatusMessage* entry = nullptr;
  if (entries_.Find(keyCopy, entry)) {
    Remove(keyCopy, *entry, stopTimer);
  }
  // A position whose entry went otherwise goes too.
  order_.Remove(position);
}

void CStatusMessageCache::RemoveByKey(const TKey& key, bool stopTimer) {
  CFrameworkLock lock;
  TCachedStatusMessage* entry = nullptr;
  if (entries_.Find(key, entry)) Remove(key, *entry, stopTimer);
}

void CStatusMessageCache::MarkTransmitted(uint64_t position) {
  CFrameworkLock lock;
  TCachedStatusMessage* entry = nullptr;
  if (FindByPosition(position, entry)) entry->acknowledged = 1;
}

// `position` moves only on success; pass it back in to continue the walk.
bool CStatusMessageCache::GetNext(uint64_t& position, TCachedStatusMessage*& entry) {
  CFrameworkLock lock;
  uint64_t found = position;
  TKey* key = nullptr;
  if (!order_.FindNext(found, key) || !entries_.Find(*key, entry)) return false;
  position = found;
  return true;
}

bool CStatusMessageCache::FindByPosition(uint64_t position, TCachedStatusMessage*& entry) {
  // MarkTransmitted calls this with the lock already held, so the lock must allow nesting.
  CFrameworkLock lock;
  TKey* key = nullptr;
  return order_.Find(position, key) && entries_.Find(*key, entry);
}

bool CStatusMessageCache::Find(const TKey& key, TCachedStatusMessage*& entry, uint64_t& position) {
  CFrameworkLock lock;
  if (!entries_.Find(key, entry)) return false;
  position = entry->cachePosition;
  return true;
}

size_t CStatusMessageCache::GetCount() {
  CFrameworkLock lock;
  return static_cast<size_t>(entries_.GetCount());
}

}  // namespace Zorv::Ng::Fcr
