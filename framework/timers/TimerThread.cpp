/*
 * Keeps each timer in two tables, one found by id and one ordered by expiry, and gives the worker
 * thread just a copy of what it needs: the next expiry and the object to wake. Arming or stopping
 * a timer changes the tables, and wakes the thread when the earliest expiry moves so that it
 * computes its wait again. When a wait times out, the thread calls the owner, whose
 * GetExpiredTimer takes the due timer and publishes the next expiry, which the thread reads once
 * the callback returns. The thread itself does not touch the tables.
 */
#include "framework/timers/TimerThread.h"

#include <mutex>
#include <optional>

#include "framework/tables/MemDbs.h"
#include "framework/timers/TimerServiceThread.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/Mutex.h"

namespace Zorv::Ng {

namespace {

// Added to every wait that is neither 0 nor infinite: the owner is woken
// after the expiry, never before it, whatever the wait's granularity.
constexpr uint32_t kWakeMarginMs = 16;
constexpr const char* kThreadName = "CTimerThread";

// The four id words; and (expiry high word, expiry low word, arming number),
// so equal expiries come out in arming order.
using IdKey = CMemDbsMW<4>;
using TimerId = IdKey::Data;
using ExpiryKey = CMemDbsMW<3>;
using ExpiryData = ExpiryKey::Data;

struct STimerEntry {
  TimerId id{};
  uint32_t timeout = 0;
  bool repeating = false;
  uint64_t expiry = 0;
  uint32_t sequence = 0;
  ITimerThreadCallback* callbackObject = nullptr;
};

// The high word comes first so that keys compare like the 64-bit expiry. The key is rebuilt from
// the entry, so an entry must leave the table with the expiry and sequence it was inserted with.
ExpiryData ExpiryKeyOf(const STimerEntry& entry) {
  return {{static_cast<uint32_t>(entry.expiry >> 32), static_cast<uint32_t>(entry.expiry), entry.sequence}};
}

}  // namespace

class CTimerThread::CPrivate {
 public:
  explicit CPrivate(Platform::IClock* clock) : clock_(clock), ticks_(clock) {}

  Platform::IClock& Clock() { return clock_ ? *clock_ : Platform::Clock(); }

  // Milliseconds since Start, across the 32-bit wrap; a backward step of the
  // tick count adds nothing.
  uint64_t Now() {
    std::lock_guard lock(section_);
    // With the clock at 5000 on Start, a reading of 5100 gives 100.
    return ticks_.Read() - startTicks_;
  }
  // The same, and the clock's reading it came from.
  uint64_t Now(uint64_t& clockTick) {
    std::lock_guard lock(section_);
    return ticks_.Read(clockTick) - startTicks_;
  }

  // Both tables hold every timer, with the entry as value.
  const STimerEntry* Earliest() {
    ExpiryData key;
    STimerEntry* entry = nullptr;
    return expiries_.GetFirst(key, entry) ? entry : nullptr;
  }
  std::optional<uint64_t> EarliestExpiry() {
    const STimerEntry* entry = Earliest();
    if (!entry) return std::nullopt;
    return entry->expiry;
  }
  STimerEntry* Find(const TimerId& id) {
    STimerEntry* entry = nullptr;
    return timers_.Find(id, entry) ? entry : nullptr;
  }
  // Expiry and sequence must be final here. When a known id is re-armed, its old expiry key has to
  // be removed first, or the timer would stand in expiries_ twice.
  void Insert(const STimerEntry& entry) {
    expiries_.InsertAtTail(ExpiryKeyOf(entry), entry);
    timers_.InsertAtTail(entry.id, entry);  // replaces the value of a known id
  }
  void RemoveKey(const STimerEntry& entry) { expiries_.Remove(ExpiryKeyOf(entry)); }

  void WakeWith(const STimerEntry& entry) {
    {
      std::lock_guard lock(section_);
      SetNextLocked(entry);
    }
    thread_.Wake();
  }
  // The caller holds section_, so the thread sees the expiry and its object change together.
  void SetNextLocked(const STimerEntry& entry) {
    nextExpiry_ = entry.expiry;
    hasNext_ = true;
    currentObject_ = entry.callbackObject ? entry.callbackObject : defaultObject_;
  }
  void ClearNext() {
    {
      std::lock_guard lock(section_);
      hasNext_ = false;
    }
    thread_.Wake();
  }

  void Run();

  Platform::IClock* const clock_;
  CallbackFunction function_ = nullptr;
  void* userData_ = nullptr;
  ITimerThreadCallback* defaultObject_ = nullptr;
  uint32_t sequence_ = 0;
  CMemDbs<ExpiryKey, STimerEntry> expiries_{kMemDbsUniqueReplace, ""};  // guarded by the owner's lock
  CMemDbs<IdKey, STimerEntry> timers_{kMemDbsUniqueReplace, ""};        // guarded by the owner's lock
  Platform::CMutex section_;
  // Guarded by section_.
  Platform::CTickCount64 ticks_;
  uint64_t startTicks_ = 0;
  ITimerThreadCallback* currentObject_ = nullptr;
  bool hasNext_ = false;
  // Meaningful only while hasNext_ is true.
  uint64_t nextExpiry_ = 0;

  CTimerServiceThread thread_;
};

void CTimerThread::CPrivate::Run() {
  uint64_t deadline = kNoDeadline;
  for (;;) {
    if (!thread_.WaitForDeadline(Clock(), deadline)) {
      ITimerThreadCallback* object = nullptr;
      {
        // The object is copied out and the section released before the callback, which comes back
        // into this class through GetExpiredTimer and locks section_ itself.
        std::lock_guard lock(section_);
        object = currentObject_;
      }
      if (function_) {
        function_(userData_);
      } else if (object) {
        object->TimerThreadCallback();
      }
    } else if (thread_.StopRequested()) {
      return;
    }
    // Reached after a callback as well as after a wake. If the owner left a due timer in place,
    // the deadline equals clockTick and the next pass calls the owner again at once.
    uint64_t clockTick = 0;
    const uint64_t now = Now(clockTick);
    std::lock_guard lock(section_);
    deadline = hasNext_ ? DeadlineTick(nextExpiry_, now, clockTick) : kNoDeadline;
    // A timer 100 ms ahead at tick 0 gives a deadline of 116. One already due gets no margin, and
    // kNoDeadline is left alone because adding to it would turn it into a real deadline.
    if (deadline != kNoDeadline && deadline != clockTick) deadline += kWakeMarginMs;
  }
}

CTimerThread::CTimerThread(Platform::IClock* clock) : p_(std::make_unique<CPrivate>(clock)) {}

CTimerThread::~CTimerThread() { Stop(); }

void CTimerThread::Start(CallbackFunction function, void* userData, ITimerThreadCallback* defaultObject) {
  if (p_->thread_.IsStarted()) return;
  // These fields are written before the thread exists, so Run reads them without a lock.
  p_->function_ = function;
  p_->userData_ = userData;
  p_->defaultObject_ = defaultObject;
  p_->expiries_.RemoveAll();
  p_->timers_.RemoveAll();
  {
    std::lock_guard lock(p_->section_);
    p_->startTicks_ = p_->ticks_.Read();
    p_->hasNext_ = false;
    p_->currentObject_ = nullptr;
  }
  p_->sequence_ = 0;
  if (!p_->thread_.Start(kThreadName, [this] { p_->Run(); }, nullptr)) {
    ZORV_LOG("CTimerThread::Start - cannot create the timer thread, error %u", Platform::GetLastError());
  }
}

void CTimerThread::Stop() {
  if (!p_->thread_.IsStarted()) return;
  p_->thread_.RequestStop();
  p_->thread_.Join();
}

void CTimerThread::StartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3, uint32_t timeoutMs,
                              bool repeating) {
  StartTimer(id0, id1, id2, id3, timeoutMs, nullptr, repeating);
}

void CTimerThread::StartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3, uint32_t timeoutMs,
                              ITimerThreadCallback* callbackObject, bool repeating) {
  const TimerId id{{id0, id1, id2, id3}};
  if (const STimerEntry* known = p_->Find(id)) {
    // Read before the key is removed, to tell whether the wait must change. With timers due at 100
    // and 200, re-arming the first at 50 for 300 ms moves it to 350, and the thread is woken to
    // wait for 200.
    const std::optional<uint64_t> oldEarliest = p_->EarliestExpiry();
    STimerEntry entry = *known;  // the callback object stays
    p_->RemoveKey(entry);
    entry.timeout = timeoutMs;
    entry.repeating = repeating;
    entry.sequence = p_->sequence_++;
    entry.expiry = p_->Now() + timeoutMs;
    p_->Insert(entry);
    if (p_->EarliestExpiry() != oldEarliest) p_->WakeWith(*p_->Earliest());
    return;
  }
  STimerEntry entry;
  entry.id = id;
  entry.timeout = timeoutMs;
  entry.repeating = repeating;
  entry.expiry = p_->Now() + timeoutMs;
  entry.callbackObject = callbackObject;
  const std::optional<uint64_t> earliest = p_->EarliestExpiry();
  // An equal expiry needs no wake, as the current wait already ends for it. Waking before the
  // insert works because the thread reads only the published fields, and the owner's callback
  // waits for the lock the caller holds.
  if (!earliest || entry.expiry < *earliest) p_->WakeWith(entry);
  entry.sequence = p_->sequence_++;
  p_->Insert(entry);
}

void CTimerThread::StopTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3) {
  const TimerId id{{id0, id1, id2, id3}};
  const STimerEntry* known = p_->Find(id);
  if (!known) return;
  const STimerEntry entry = *known;
  // Removed first, so that Earliest gives the timer that follows. The thread is woken only if the
  // stopped timer was strictly earlier than that one.
  p_->RemoveKey(entry);
  const STimerEntry* earliest = p_->Earliest();
  if (!earliest) {
    p_->ClearNext();
  } else if (entry.expiry < earliest->expiry) {
    p_->WakeWith(*earliest);
  }
  p_->timers_.Remove(id);
}

void CTimerThread::RestartTimer(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3) {
  const STimerEntry* known = p_->Find(TimerId{{id0, id1, id2, id3}});
  if (!known) return;
  const std::optional<uint64_t> oldEarliest = p_->EarliestExpiry();
  STimerEntry entry = *known;
  p_->RemoveKey(entry);
  entry.expiry = p_->Now() + entry.timeout;
  // A new arming number puts the timer behind others with the same expiry.
  entry.sequence = p_->sequence_++;
  p_->Insert(entry);
  if (p_->EarliestExpiry() != oldEarliest) p_->WakeWith(*p_->Earliest());
}

bool CTimerThread::IsTimerRunning(uint32_t id0, uint32_t id1, uint32_t id2, uint32_t id3) {
  return p_->Find(TimerId{{id0, id1, id2, id3}}) != nullptr;
}

void CTimerThread::StopAllTimers() {
  if (p_->timers_.GetCount() == 0) return;
  p_->ClearNext();
  p_->expiries_.RemoveAll();
  p_->timers_.RemoveAll();
}

bool CTimerThread::GetExpiredTimer(uint32_t& id0, uint32_t& id1, uint32_t& id2, uint32_t& id3) {
  const STimerEntry* earliest = p_->Earliest();
  if (!earliest || p_->Now() < earliest->expiry) return false;
  STimerEntry entry = *earliest;
  id0 = entry.id.m_Words[0];
  id1 = entry.id.m_Words[1];
  id2 = entry.id.m_Words[2];
  id3 = entry.id.m_Words[3];
  p_->RemoveKey(entry);
  if (entry.repeating) {
    // Missed periods are not skipped: a 1000 ms timer due at 1000 and taken at 3500 is next due at
    // 2000, then 3000, both handed out at once.
    entry.expiry += entry.timeout;  // from the schedule: no drift; the arming number stays
    p_->Insert(entry);
  } else {
    p_->timers_.Remove(entry.id);
  }
  // Under the section although it mostly runs on the timer thread: an owner
  // may also take timers from its own threads.
  std::lock_guard lock(p_->section_);
  // No wake is needed: on the timer thread, Run computes its wait after the callback. A take from
  // another thread leaves the old wait running, so the owner may be called with nothing due and
  // get false here.
  if (const STimerEntry* next = p_->Earliest()) {
    p_->SetNextLocked(*next);
  } else {
    p_->hasNext_ = false;
  }
  return true;
}

uint64_t CTimerThread::Now() { return p_->Now(); }

}  // namespace Zorv::Ng
