#include "framework/timers/Timers.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/tables/MemDbs.h"
#include "framework/timers/TimerServiceThread.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Event.h"

namespace Zorv::Ng::Timers {

namespace {

// One running timer.
struct STimerEntry {
  ITimers* owner = nullptr;
  const void* key = nullptr;
  uint32_t timeout = 0;
  bool repeating = false;
  uint64_t expiry = 0;
};

constexpr const char* kThreadName = "Timers";

// (expiry, key address): equal expiries in ascending key address.
using ExpiryKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>;
using ExpiryData = ExpiryKey::Data;

void* KeyOf(const void* key) { return const_cast<void*>(key); }

}  // namespace

class CTimers::CPrivate {
 public:
  CPrivate(Platform::IClock* clock, CFrameworkThreadPool* pool) : clock_(clock), ticks_(clock), pool_(pool) {}

  Platform::IClock& Clock() { return clock_ ? *clock_ : Platform::Clock(); }
  uint64_t Now() { return clock_ ? ticks_.Read() : Platform::TickCount64(); }
  // The same, and the clock's reading it came from.
  uint64_t Now(uint64_t& clockTick) { return clock_ ? ticks_.Read(clockTick) : Platform::TickCount64(clockTick); }

  // The expiry table holds every timer under (expiry, key), the owner table
  // under its key; both hold the same entry.
  bool First(STimerEntry& entry) {
    ExpiryData key;
    return expiries_.GetFirst(key, entry);
  }
  bool FirstExpiry(uint64_t& expiry) {
    ExpiryData key;
    STimerEntry* entry = nullptr;
    if (!expiries_.GetFirst(key, entry)) return false;
    expiry = key.m_Key1;
    return true;
  }
  STimerEntry* Find(const void* key) {
    STimerEntry* entry = nullptr;
    return owners_.Find(KeyOf(key), entry) ? entry : nullptr;
  }
  void Insert(const STimerEntry& entry) {
    expiries_.InsertAtTail(ExpiryData(entry.expiry, KeyOf(entry.key)), entry);
    owners_.InsertAtTail(KeyOf(entry.key), entry);  // replaces the value of a present key
  }
  void RemoveExpiry(uint64_t expiry, const void* key) { expiries_.Remove(ExpiryData(expiry, KeyOf(key))); }
  void RemoveOwner(const void* key) { owners_.Remove(KeyOf(key)); }

  void Run();

  Platform::IClock* const clock_;
  Platform::CTickCount64 ticks_;
  CFrameworkThreadPool* const pool_;
  CMemDbs<ExpiryKey, STimerEntry> expiries_{kMemDbsUniqueReplace, ""};  // guarded by the framework lock
  CMemDbs<CMemDbsPtr, STimerEntry> owners_{kMemDbsUniqueReplace, ""};   // guarded by the framework lock
  CTimerServiceThread thread_;
};

void CTimers::CPrivate::Run() {
  uint64_t deadline = kNoDeadline;
  uint64_t expected = 0;
  for (;;) {
    const bool woken = thread_.WaitForDeadline(Clock(), deadline);
    CFrameworkLock lock;
    if (thread_.StopRequested()) break;
    STimerEntry entry;
    // A wait ended by a change fires nothing: the tables are read again first.
    if (!woken && First(entry) && entry.expiry == expected) {
      RemoveExpiry(entry.expiry, entry.key);
      if (entry.repeating) {
        STimerEntry next = entry;
        next.expiry = entry.expiry + entry.timeout;  // from the schedule: no drift
        Insert(next);
      } else {
        RemoveOwner(entry.key);
      }
      entry.owner->ITimersExpiry(entry.key);
    }
    uint64_t earliest = 0;
    if (FirstExpiry(earliest)) {
      uint64_t clockTick = 0;
      const uint64_t now = Now(clockTick);
      deadline = DeadlineTick(earliest, now, clockTick);
      expected = earliest;
    } else {
      deadline = kNoDeadline;
    }
  }
}

CTimers& CTimers::GetInstance() {
  static CTimers instance;
  return instance;
}

CTimers::CTimers(Platform::IClock* clock, CFrameworkThreadPool* pool) : p_(std::make_unique<CPrivate>(clock, pool)) {}

CTimers::~CTimers() {
  Stop();
  p_->thread_.Join();
}

bool CTimers::Start() {
  CFrameworkThreadPool& pool = p_->pool_ ? *p_->pool_ : CFrameworkThreadPool::GetInstance();
  // A failed start leaves no thread to wait for; a later Start tries again.
  return p_->thread_.Start(kThreadName, [this] { p_->Run(); }, &pool);
}

void CTimers::Stop() { p_->thread_.RequestStop(); }

void CTimers::StartTimer(ITimers* owner, const void* key, uint32_t timeoutMs, bool repeating) {
  if (STimerEntry* present = p_->Find(key)) {
    uint64_t oldFirst = 0;
    p_->FirstExpiry(oldFirst);
    p_->RemoveExpiry(present->expiry, key);
    STimerEntry entry = *present;  // the first owner stays
    entry.timeout = timeoutMs;
    entry.repeating = repeating;
    entry.expiry = p_->Now() + timeoutMs;
    p_->Insert(entry);
    uint64_t newFirst = 0;
    p_->FirstExpiry(newFirst);
    if (newFirst != oldFirst) p_->thread_.Wake();
    return;
  }
  uint64_t first = 0;
  const bool wasEmpty = !p_->FirstExpiry(first);
  STimerEntry entry;
  entry.owner = owner;
  entry.key = key;
  entry.timeout = timeoutMs;
  entry.repeating = repeating;
  entry.expiry = p_->Now() + timeoutMs;
  p_->Insert(entry);
  // An equal expiry does not wake the thread: it fires both in key order.
  if (wasEmpty || entry.expiry < first) p_->thread_.Wake();
}

void CTimers::StopTimer(const void* key) {
  STimerEntry* present = p_->Find(key);
  if (!present) return;
  const uint64_t expiry = present->expiry;
  p_->RemoveExpiry(expiry, key);
  p_->RemoveOwner(key);
  uint64_t first = 0;
  if (!p_->FirstExpiry(first) || expiry < first) p_->thread_.Wake();
}

bool CTimers::IsTimerRunning(const void* key) { return p_->Find(key) != nullptr; }

uint64_t CTimers::Now() { return p_->Now(); }

}  // namespace Zorv::Ng::Timers
