#include "framework/timers/TimerEngine.h"

#include <atomic>
#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "framework/tables/MemDbs.h"
#include "framework/timers/TimerServiceThread.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"

namespace Zorv {

namespace {

// A timer fires when the engine clock is at most this much before its expiry.
constexpr uint64_t kEarlyToleranceMs = 10;
constexpr const char* kThreadName = "CTimerEngine";

// Armed timers sit in the expiry table; a paused one keeps only its entry,
// with the remaining time in `expiry`.
enum class ETimerState : uint8_t { Armed, Paused };

struct STimerEntry {
  uint32_t timeout = 0;
  bool repeating = false;
  uint64_t expiry = 0;
  uint32_t sequence = 0;
  uint32_t* item = nullptr;
  CTimerBase* owner = nullptr;
  ETimerState state = ETimerState::Armed;
};

// (expiry high word, expiry low word, arming number): equal expiries in
// arming order.
using ExpiryKey = Ng::CMemDbsMW<3>;
using ExpiryData = ExpiryKey::Data;

ExpiryData ExpiryKeyOf(const STimerEntry& entry) {
  return {{static_cast<uint32_t>(entry.expiry >> 32), static_cast<uint32_t>(entry.expiry), entry.sequence}};
}
uint64_t ExpiryOf(const ExpiryData& key) { return (static_cast<uint64_t>(key.m_Words[0]) << 32) | key.m_Words[1]; }

}  // namespace

class CTimerEngine::CPrivate {
 public:
  explicit CPrivate(Platform::IClock* clock) : clock_(clock), ticks_(clock) {}

  Platform::IClock& Clock() { return clock_ ? *clock_ : Platform::Clock(); }

  // Milliseconds since Start, across the 32-bit wrap; a backward step of the
  // tick count adds nothing.
  uint64_t Now() { return ticks_.Read() - startTicks_; }
  // The same, and the clock's reading it came from.
  uint64_t Now(uint64_t& clockTick) { return ticks_.Read(clockTick) - startTicks_; }

  // The expiry table holds the armed timers, the timer table every timer
  // (paused ones too), both with the entry as value.
  std::optional<uint64_t> EarliestExpiry() {
    ExpiryData key;
    STimerEntry* entry = nullptr;
    if (!expiries_.GetFirst(key, entry)) return std::nullopt;
    return ExpiryOf(key);
  }
  STimerEntry* Find(uint32_t* item) {
    STimerEntry* entry = nullptr;
    return timers_.Find(item, entry) ? entry : nullptr;
  }
  void InsertKey(const STimerEntry& entry) { expiries_.InsertAtTail(ExpiryKeyOf(entry), entry); }
  void RemoveKey(const STimerEntry& entry) { expiries_.Remove(ExpiryKeyOf(entry)); }

  void WakeWith(uint64_t expiry) {
    nextExpiry_ = expiry;
    hasNext_ = true;
    thread_.Wake();
  }
  // After an armed timer left the expiry table (stop or pause).
  void AdjustAfterRemoval(uint64_t removedExpiry) {
    const std::optional<uint64_t> earliest = EarliestExpiry();
    if (!earliest) {
      hasNext_ = false;
      thread_.Wake();
    } else if (removedExpiry < *earliest) {
      WakeWith(*earliest);
    }
  }
  void Clear() {
    expiries_.RemoveAll();
    timers_.RemoveAll();
  }

  void Run();
  void FireEarliest();

  Platform::IClock* const clock_;
  std::atomic<Ng::Synchronization::MeasuredCriticalSection*> lock_{nullptr};
  // Everything below except the thread is guarded by *lock_.
  Platform::CTickCount64 ticks_;
  uint64_t startTicks_ = 0;
  uint32_t sequence_ = 0;
  Ng::CMemDbs<ExpiryKey, STimerEntry> expiries_{Ng::kMemDbsUniqueReplace, ""};
  Ng::CMemDbs<Ng::CMemDbsPtr, STimerEntry> timers_{Ng::kMemDbsUniqueReplace, ""};
  bool hasNext_ = false;
  uint64_t nextExpiry_ = 0;
  Ng::CTimerServiceThread thread_;
};

void CTimerEngine::CPrivate::Run() {
  uint64_t deadline = Ng::kNoDeadline;
  Ng::Synchronization::MeasuredCriticalSection& lock = *lock_.load();
  for (;;) {
    if (thread_.WaitForDeadline(Clock(), deadline)) {
      if (thread_.StopRequested()) return;
      lock.Lock();
    } else {
      lock.Lock();
      // The system's wait may end a little early; up to the tolerance it still counts.
      if (hasNext_ && Now() + kEarlyToleranceMs >= nextExpiry_) FireEarliest();
    }
    deadline = Ng::kNoDeadline;
    if (hasNext_) {
      uint64_t clockTick = 0;
      const uint64_t now = Now(clockTick);
      deadline = Ng::DeadlineTick(nextExpiry_, now, clockTick);
    }
    lock.Unlock();
  }
}

void CTimerEngine::CPrivate::FireEarliest() {
  ExpiryData key;
  STimerEntry fired;
  if (!expiries_.GetFirst(key, fired)) return;
  if (!fired.repeating) timers_.Remove(fired.item);
  // The entry stays in the expiry table during the call.
  fired.owner->TimerHandler(fired.item);
  expiries_.Remove(key);
  // Re-armed only when the handler left it alone: not stopped, restarted,
  // re-armed or paused (every arming takes a new number).
  STimerEntry* entry = Find(fired.item);
  if (entry && entry->state == ETimerState::Armed && entry->expiry == fired.expiry &&
      entry->sequence == fired.sequence) {
    entry->expiry = fired.expiry + entry->timeout;  // from the schedule: no drift
    InsertKey(*entry);
  }
  const std::optional<uint64_t> earliest = EarliestExpiry();
  hasNext_ = earliest.has_value();
  if (earliest) nextExpiry_ = *earliest;
}

CTimerEngine& GetTimerEngine() {
  static CTimerEngine engine;
  return engine;
}

CTimerEngine::CTimerEngine(Platform::IClock* clock) : p_(std::make_unique<CPrivate>(clock)) {}

CTimerEngine::~CTimerEngine() { Stop(); }

void CTimerEngine::Start(Ng::Synchronization::MeasuredCriticalSection* lock) {
  if (!lock) return;
  p_->lock_.store(lock);
  {
    Ng::Synchronization::MeasuredCriticalSection& held = *lock;
    held.Lock();
    p_->Clear();
    p_->startTicks_ = p_->ticks_.Read();
    p_->sequence_ = 0;
    p_->hasNext_ = false;
    held.Unlock();
  }
  if (!p_->thread_.Start(kThreadName, [this] { p_->Run(); }, nullptr)) {
    ZORV_LOG("CTimerEngine::Start - cannot create the timer thread, error %u", Platform::GetLastError());
  }
}

void CTimerEngine::Stop() {
  p_->thread_.RequestStop();
  p_->thread_.Join();
  if (Ng::Synchronization::MeasuredCriticalSection* lock = p_->lock_.load()) {
    lock->Lock();
    p_->Clear();
    lock->Unlock();
  }
}

void CTimerEngine::StartTimer(CTimerBase* owner, uint32_t* item, uint32_t timeoutMs, bool repeating) {
  if (!p_->lock_.load()) return;
  if (STimerEntry* entry = p_->Find(item)) {
    const std::optional<uint64_t> oldEarliest = p_->EarliestExpiry();
    if (entry->state == ETimerState::Armed) p_->RemoveKey(*entry);
    entry->timeout = timeoutMs;
    entry->repeating = repeating;
    entry->owner = owner;
    entry->sequence = p_->sequence_++;
    entry->expiry = p_->Now() + timeoutMs;
    entry->state = ETimerState::Armed;
    p_->InsertKey(*entry);
    const std::optional<uint64_t> newEarliest = p_->EarliestExpiry();
    if (newEarliest != oldEarliest) p_->WakeWith(*newEarliest);
    return;
  }
  STimerEntry entry;
  entry.timeout = timeoutMs;
  entry.repeating = repeating;
  entry.expiry = p_->Now() + timeoutMs;
  entry.item = item;
  entry.owner = owner;
  const std::optional<uint64_t> earliest = p_->EarliestExpiry();
  if (!earliest || entry.expiry < *earliest) p_->WakeWith(entry.expiry);
  entry.sequence = p_->sequence_++;
  p_->InsertKey(entry);
  p_->timers_.InsertAtTail(item, entry);
}

void CTimerEngine::StopTimer(uint32_t* item) {
  if (!p_->lock_.load()) return;
  STimerEntry* entry = p_->Find(item);
  if (!entry) return;
  if (entry->state == ETimerState::Armed) {
    p_->RemoveKey(*entry);
    p_->AdjustAfterRemoval(entry->expiry);
  }
  p_->timers_.Remove(item);
}

void CTimerEngine::RestartTimer(uint32_t* item) {
  if (!p_->lock_.load()) return;
  STimerEntry* entry = p_->Find(item);
  if (!entry) return;
  const std::optional<uint64_t> oldEarliest = p_->EarliestExpiry();
  if (entry->state == ETimerState::Armed) p_->RemoveKey(*entry);
  entry->expiry = p_->Now() + entry->timeout;
  entry->sequence = p_->sequence_++;
  entry->state = ETimerState::Armed;
  p_->InsertKey(*entry);
  const std::optional<uint64_t> newEarliest = p_->EarliestExpiry();
  if (newEarliest != oldEarliest) p_->WakeWith(*newEarliest);
}

void CTimerEngine::PauseTimer(uint32_t* item) {
  if (!p_->lock_.load()) return;
  STimerEntry* entry = p_->Find(item);
  if (!entry || entry->state != ETimerState::Armed) return;
  p_->RemoveKey(*entry);
  p_->AdjustAfterRemoval(entry->expiry);
  const uint64_t now = p_->Now();
  entry->expiry = entry->expiry > now ? entry->expiry - now : 0;
  entry->state = ETimerState::Paused;
}

void CTimerEngine::ResumeTimer(uint32_t* item) {
  if (!p_->lock_.load()) return;
  STimerEntry* entry = p_->Find(item);
  if (!entry || entry->state != ETimerState::Paused) return;
  entry->expiry = p_->Now() + entry->expiry;
  const std::optional<uint64_t> earliest = p_->EarliestExpiry();
  if (!earliest || entry->expiry < *earliest) p_->WakeWith(entry->expiry);
  entry->sequence = p_->sequence_++;
  entry->state = ETimerState::Armed;
  p_->InsertKey(*entry);
}

bool CTimerEngine::IsTimerRunning(uint32_t* item) { return p_->lock_.load() && p_->Find(item) != nullptr; }

void CTimerEngine::StopAllTimers(CTimerBase* owner) {
  if (!p_->lock_.load()) return;
  // In ascending item address from below every address; stopping between
  // steps does not disturb a walk that always asks for the next greater key.
  void* item = nullptr;
  STimerEntry entry;
  for (bool more = p_->timers_.FindGreaterOrEqual(item, entry); more; more = p_->timers_.FindNext(item, entry)) {
    if (entry.owner == owner) StopTimer(entry.item);
  }
}

uint64_t CTimerEngine::Now() { return p_->Now(); }

// ---- CTimerBase -----------------------------------------------------------

void CTimerBase::StartTimer(uint32_t* item, bool repeating) {
  ZORV_TRACE("%s", "CTimerBase::StartTimer");
  ZORV_TRACE_SCOPE();
  // ZORV_TRACE asks for the name only when a trace or the memory trace takes
  // the line; the memory trace takes it also while the trace is off.
  ZORV_TRACE("* Timer     = %s(%p)", GetTimerName(item), static_cast<void*>(item));
  ZORV_TRACE("* Timeout   = %u", *item);
  ZORV_TRACE("* Repeating = %s", repeating ? "yes" : "no");
  GetTimerEngine().StartTimer(this, item, *item, repeating);
}

#define ZORV_TRACE_TIMER_CALL(method)                                                        \
  ZORV_TRACE("%s", "CTimerBase::" method);                                                   \
  ZORV_TRACE_SCOPE();                                                                        \
  ZORV_TRACE("* Timer = %s(%p)", GetTimerName(item), static_cast<void*>(item))

void CTimerBase::StopTimer(uint32_t* item) {
  ZORV_TRACE_TIMER_CALL("StopTimer");
  GetTimerEngine().StopTimer(item);
}

void CTimerBase::PauseTimer(uint32_t* item) {
  ZORV_TRACE_TIMER_CALL("PauseTimer");
  GetTimerEngine().PauseTimer(item);
}

void CTimerBase::ResumeTimer(uint32_t* item) {
  ZORV_TRACE_TIMER_CALL("ResumeTimer");
  GetTimerEngine().ResumeTimer(item);
}

void CTimerBase::RestartTimer(uint32_t* item) {
  ZORV_TRACE_TIMER_CALL("RestartTimer");
  GetTimerEngine().RestartTimer(item);
}

bool CTimerBase::TimerRunning(uint32_t* item) {
  ZORV_TRACE_TIMER_CALL("TimerRunning");
  return GetTimerEngine().IsTimerRunning(item);
}

#undef ZORV_TRACE_TIMER_CALL

}  // namespace Zorv
