/*
 * Keeps armed timers in a table sorted by expiry and fires them from one pool thread that waits
 * for the earliest. StartTimer, RestartTimer and StopTimer edit the table under the caller's
 * framework lock and wake the thread when its planned wait no longer fits. Run takes the same lock
 * after each wait, fires at most one timer and plans the next wait from the table's new head.
 * Nothing fires until Init has succeeded; Stop ends the loop, and the destructor joins the thread
 * before it walks the table without the lock.
 */
#include "framework/timers/TimersImplementation.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/tables/MemDbs.h"
#include "framework/timers/TimerServiceThread.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Event.h"

namespace Zorv::Ng::TimersV2::_Private {

namespace {

// One timer; its address is the handle.
struct TTimerRecord {
  ITimers* owner = nullptr;
  void* context = nullptr;
  uint32_t interval = 0;
  bool repeating = false;
  // Half of the record's table key, so it changes only while the record is out of the table;
  // otherwise Remove would look for a key that is not there.
  uint64_t expiry = 0;
  std::string name;
};

TTimerRecord* RecordOf(TimerHandle handle) { return reinterpret_cast<TTimerRecord*>(handle); }

constexpr const char* kThreadName = "TimersImplementation::Init";
constexpr const char* kTableName = "TimersImplementation/ExpirationTable";

// (expiry, record address): equal expiries in ascending record address.
using ExpiryKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>;
using ExpiryData = ExpiryKey::Data;

}  // namespace

class TimersImplementation::CPrivate {
 public:
  CPrivate(Platform::IClock* clock, CFrameworkThreadPool* pool) : clock_(clock), ticks_(clock), pool_(pool) {}

  Platform::IClock& Clock() { return clock_ ? *clock_ : Platform::Clock(); }
  uint64_t Now() { return clock_ ? ticks_.Read() : Platform::TickCount64(); }
  // The same, and the clock's reading it came from.
  uint64_t Now(uint64_t& clockTick) { return clock_ ? ticks_.Read(clockTick) : Platform::TickCount64(clockTick); }

  bool First(uint64_t& expiry, TTimerRecord*& record) {
    ExpiryData key;
    if (!table_.GetFirst(key, record)) return false;
    expiry = key.m_Key1;
    return true;
  }
  void Insert(TTimerRecord* record) { table_.InsertAtTail(ExpiryData(record->expiry, record), record); }
  void Remove(uint64_t expiry, TTimerRecord* record) { table_.Remove(ExpiryData(expiry, record)); }

  void Run();

  Platform::IClock* const clock_;
  Platform::CTickCount64 ticks_;
  CFrameworkThreadPool* const pool_;
  CMemDbs<ExpiryKey, TTimerRecord*> table_{kMemDbsUniqueReplace, kTableName};  // guarded by the framework lock
  CTimerServiceThread thread_;
};

void TimersImplementation::CPrivate::Run() {
  uint64_t deadline = kNoDeadline;
  // The expiry the current wait was planned for. If the timer due at 100 is stopped after the wait
  // ends but before the lock is taken, the head may now be 300; that differs from 100, so the pass
  // fires nothing and plans a new wait.
  uint64_t expected = 0;
  for (;;) {
    const bool woken = thread_.WaitForDeadline(Clock(), deadline);
    CFrameworkLock lock;
    if (thread_.StopRequested()) break;
    uint64_t expiry = 0;
    TTimerRecord* record = nullptr;
    // A wait ended by a change fires nothing: the tables are read again first.
    if (!woken && First(expiry, record) && expiry == expected) {
      Remove(expiry, record);
      // Copied before the callback, which may stop a repeating timer and so free its record; the
      // record must not be read after that.
      const bool oneShot = !record->repeating;
      if (!oneShot) {
        record->expiry = expiry + record->interval;  // from the schedule: no drift
        Insert(record);
      }
      record->owner->ITimersTimerExpired(reinterpret_cast<TimerHandle>(record), record->context);
      if (oneShot) delete record;
    }
    if (First(expiry, record)) {
      uint64_t clockTick = 0;
      const uint64_t now = Now(clockTick);
      // Both readings come from one moment, so the deadline stays right even if the clock moves on
      // before the wait begins.
      deadline = DeadlineTick(expiry, now, clockTick);
      expected = expiry;
    } else {
      deadline = kNoDeadline;
    }
  }
}

TimersImplementation& TimersImplementation::GetInstance() {
  static TimersImplementation instance;
  return instance;
}

TimersImplementation::TimersImplementation(Platform::IClock* clock, CFrameworkThreadPool* pool)
    : p_(std::make_unique<CPrivate>(clock, pool)) {}

TimersImplementation::~TimersImplementation() {
  Stop();
  p_->thread_.Join();
  ExpiryData key;
  TTimerRecord* record = nullptr;
  for (bool more = p_->table_.GetHead(key, record); more; more = p_->table_.GetNextInOrder(key, record)) {
    delete record;
  }
}

bool TimersImplementation::Init() {
  CFrameworkThreadPool& pool = p_->pool_ ? *p_->pool_ : CFrameworkThreadPool::GetInstance();
  // A failed start leaves no thread to wait for; a later Init tries again.
  return p_->thread_.Start(kThreadName, [this] { p_->Run(); }, &pool);
}

void TimersImplementation::Stop() { p_->thread_.RequestStop(); }

void TimersImplementation::StartTimer(uint32_t intervalMs, bool repeating, ITimers* owner, void* context,
                                      TimerHandle* handle, const std::string& name) {
  uint64_t first = 0;
  TTimerRecord* firstRecord = nullptr;
  const bool wasEmpty = !p_->First(first, firstRecord);
  auto* record = new TTimerRecord;
  record->owner = owner;
  record->context = context;
  record->interval = intervalMs;
  record->repeating = repeating;
  record->expiry = p_->Now() + intervalMs;
  record->name = name;
  p_->Insert(record);
  // An expiry equal to the head's needs no wake: with the head at 500, a new 300 wakes the thread,
  // a new 500 does not. The thread needs the lock the caller holds, so *handle is set before any
  // callback for this timer.
  if (wasEmpty || record->expiry < first) p_->thread_.Wake();
  if (handle) *handle = reinterpret_cast<TimerHandle>(record);
}

void TimersImplementation::StartTimer(uint32_t intervalMs, ITimers* owner, void* context, TimerHandle* handle,
                                      const std::string& name) {
  StartTimer(intervalMs, false, owner, context, handle, name);
}

void TimersImplementation::RestartTimer(TimerHandle handle, uint32_t intervalMs) {
  if (handle == kNoTimer) return;
  TTimerRecord* record = RecordOf(handle);
  uint64_t oldFirst = 0;
  uint64_t newFirst = 0;
  TTimerRecord* firstRecord = nullptr;
  p_->First(oldFirst, firstRecord);
  p_->Remove(record->expiry, record);
  record->interval = intervalMs;
  record->expiry = p_->Now() + intervalMs;
  p_->Insert(record);
  p_->First(newFirst, firstRecord);
  // The head can move either way: a sole timer due at 100 and restarted at 80 for 100 ms moves it
  // to 180.
  if (newFirst != oldFirst) p_->thread_.Wake();
}

void TimersImplementation::RestartTimer(TimerHandle handle) {
  if (handle == kNoTimer) return;
  RestartTimer(handle, RecordOf(handle)->interval);
}

void TimersImplementation::StopTimer(TimerHandle handle) {
  if (handle == kNoTimer) return;
  TTimerRecord* record = RecordOf(handle);
  p_->Remove(record->expiry, record);
  uint64_t first = 0;
  TTimerRecord* firstRecord = nullptr;
  // The record is already out, so First gives the next timer. With timers at 100 and 300, stopping
  // the first wakes the thread and stopping the second does not; nor does stopping one of two due
  // at 100, since the planned wait still holds.
  if (!p_->First(first, firstRecord) || record->expiry < first) p_->thread_.Wake();
  delete record;
}

size_t TimersImplementation::GetTimerCount() const { return static_cast<size_t>(p_->table_.GetCount()); }

uint64_t TimersImplementation::GetExpiry(TimerHandle handle) const {
  return handle == kNoTimer ? 0 : RecordOf(handle)->expiry;
}

uint64_t TimersImplementation::Now() { return p_->Now(); }

}  // namespace Zorv::Ng::TimersV2::_Private
