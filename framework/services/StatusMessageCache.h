// The status-message cache: the statuses the status-message interface has
// seen and not yet retired, each under its status key (six words of the
// reporting process and the status, the host with the concerning text, the
// message's key text; the texts compared without regard to case), with the
// interface's message counter at its insertion as its cache position.
//
//   CFrameworkLock lock;
//   cache.Add(key, entry);  // entry.cachePosition = ++counter
//   uint64_t position = 0;
//   TCachedStatusMessage* next = nullptr;
//   while (cache.GetNext(position, next)) ... resend *next ...
//
// A walk from position 0 visits the entries in the order in which their
// statuses first arrived; an entry removed and added again comes last, with
// its new position.
//
// Threads: every operation takes the framework lock. The entries come back
// as pointers into the table, valid while the caller holds the framework
// lock (or the interface's, which is the same lock for the process-wide
// interface) and the entry stays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/tables/CachedStatusMessage.h"
#include "framework/tables/MemDbs.h"
#include "framework/tables/MemDbsKey64.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng::Fcr {

class CStatusMessageCache {
 public:
  using TKey = CCachedStatusMessageKeyData;

  // `timers` stops the entries' timers (nullptr: the process-wide service).
  explicit CStatusMessageCache(TimersV2::Timers* timers = nullptr);
  CStatusMessageCache(const CStatusMessageCache&) = delete;
  CStatusMessageCache& operator=(const CStatusMessageCache&) = delete;

  // Adds the entry under the key and its cache position; false (and
  // nothing changes) when either is present already.
  bool Add(const TKey& key, const TCachedStatusMessage& entry);
  // Removes the entry at the position and the position; with `stopTimer`
  // the entry's timer is stopped first. A position not present: nothing.
  void RemoveByPosition(uint64_t position, bool stopTimer);
  // Removes the key's entry and its position, as RemoveByPosition.
  void RemoveByKey(const TKey& key, bool stopTimer);
  // The agent has acknowledged the entry at the position.
  void MarkTransmitted(uint64_t position);
  // The entry at the first position above `position`, which it then holds;
  // false when there is none.
  bool GetNext(uint64_t& position, TCachedStatusMessage*& entry);
  bool FindByPosition(uint64_t position, TCachedStatusMessage*& entry);
  bool Find(const TKey& key, TCachedStatusMessage*& entry, uint64_t& position);
  size_t GetCount();

 private:
  // With the framework lock held.
  void Remove(const TKey& key, TCachedStatusMessage& entry, bool stopTimer);

  TimersV2::Timers& timers_;
  CMemDbs<CCachedStatusMessageKey, TCachedStatusMessage> entries_{kMemDbsUniqueReplace,
                                                                   "CStatusMessageCache/CacheDbs"};
  CMemDbs<CMemDbsUInt64, TKey> order_{kMemDbsUniqueReplace, "CStatusMessageCache/CacheDbsOrder"};
};

}  // namespace Zorv::Ng::Fcr
