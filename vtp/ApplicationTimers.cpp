/*
 * Keys each timer by four 32-bit words packed from its id and callback pointer, and unpacks them
 * on the timer thread to make the call. A wake-up takes the lock first and only then asks for an
 * expired timer, so one stopped in the meantime is not delivered.
 */
#include "vtp/ApplicationTimers.h"

namespace Vtp::win32 {
namespace {

// How long a due callback waits for the lock between two tries: short
// against the timers' own 16 ms margin.
constexpr uint32_t kLockRetryMs = 1;

// The timer thread's four id words: the id's two halves, then the
// callback's.
void TimerWords(uintptr_t id, Vtp::IApplicationTimers* callback, uint32_t (&words)[4]) {
  words[0] = static_cast<uint32_t>(id);
  // Widened first, because shifting a 32-bit uintptr_t by 32 would be undefined. The id
  // 0xABCD000000001234 gives words 0x00001234 and 0xABCD0000.
  words[1] = static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32);
  Zorv::Ng::SplitPointer(callback, words[2], words[3]);
}

}  // namespace

CApplicationTimers& CApplicationTimers::GetInstance() {
  static CApplicationTimers instance;
  return instance;
}

CApplicationTimers::CApplicationTimers(Zorv::Platform::IClock* clock) : timers_(clock) {}

CApplicationTimers::~CApplicationTimers() { Exit(); }

bool CApplicationTimers::Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock) {
  // While running, a second call changes nothing and the first lock stays in use.
  if (running_) return true;
  // The lock and the cleared stop state must be in place before Start, as the timer thread reads
  // them.
  lock_ = &lock;
  stopping_.store(false);
  stopEvent_.Reset();
  timers_.Start(&CApplicationTimers::OnTimerThreadWakeup, this);
  running_ = true;
  return true;
}

void CApplicationTimers::Exit() {
  if (!running_) return;
  // Flag and event come before Stop: the caller may hold the lock, and a thread still trying for
  // it would otherwise never end.
  stopping_.store(true);
  stopEvent_.Set();
  timers_.Stop();
  running_ = false;
}

void CApplicationTimers::IOs_ApplicationTimers_StartTimer(uintptr_t id, uint32_t timeoutMs,
                                                          IApplicationTimers* callback) {
  uint32_t words[4];
  TimerWords(id, callback, words);
  timers_.StartTimer(words[0], words[1], words[2], words[3], timeoutMs, false);
}

void CApplicationTimers::IOs_ApplicationTimers_StopTimer(uintptr_t id, IApplicationTimers* callback) {
  uint32_t words[4];
  TimerWords(id, callback, words);
  timers_.StopTimer(words[0], words[1], words[2], words[3]);
}

void CApplicationTimers::OnTimerThreadWakeup(void* self) { static_cast<CApplicationTimers*>(self)->OnWakeup(); }

bool CApplicationTimers::LockUnlessStopping() {
  for (;;) {
    if (stopping_.load()) return false;
    if (lock_->TryLock()) {
      // Exit may have begun while this thread waited: its callback is dropped.
      if (!stopping_.load()) return true;
      lock_->Unlock();
      return false;
    }
    lockWaits_.fetch_add(1);
    // Sleeps at most 1 ms between tries, and Exit's event ends the wait at once.
    stopEvent_.Wait(kLockRetryMs);
  }
}

void CApplicationTimers::OnWakeup() {
  if (!LockUnlessStopping()) return;
  uint32_t words[4];
  if (timers_.GetExpiredTimer(words[0], words[1], words[2], words[3])) {
    const auto id = static_cast<uintptr_t>(static_cast<uint64_t>(words[1]) << 32 | words[0]);
    IApplicationTimers* callback = Zorv::Ng::JoinPointer<IApplicationTimers>(words[2], words[3]);
    callback->IApplicationTimers_TimerFired(id);
  }
  lock_->Unlock();
}

}  // namespace Vtp::win32
