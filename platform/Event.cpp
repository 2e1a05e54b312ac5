#include "platform/Event.h"

#include <algorithm>
#include <chrono>

#include "platform/LastError.h"

namespace Zorv::Platform {

// One waiting thread. Set() wakes it through its own condition variable;
// the lock order is always event mutex, then waiter mutex.
struct CEvent::SWaiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool signalled = false;
  bool asleep = false;  // in the condition variable's wait
};

CEvent::CEvent(EReset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

CEvent::~CEvent() = default;

void CEvent::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  for (SWaiter* waiter : waiters_) {
    std::lock_guard waiterLock(waiter->mutex);
    waiter->signalled = true;
    waiter->wake.notify_one();
  }
}

void CEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool CEvent::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

size_t CEvent::Waiters() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (SWaiter* waiter : waiters_) {
    std::lock_guard waiterLock(waiter->mutex);
    if (waiter->asleep && !waiter->signalled) ++count;
  }
  return count;
}

bool CEvent::TryConsumeLocked() {
  if (!set_) return false;
  if (reset_ == EReset::Auto) set_ = false;
  return true;
}

void CEvent::AddWaiter(SWaiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(waiter);
}

void CEvent::RemoveWaiter(SWaiter* waiter) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

bool CEvent::Wait(uint32_t timeoutMs) {
  CEvent* self = this;
  return WaitAny(std::span<CEvent* const>(&self, 1), timeoutMs) == 0;
}

namespace {

int TryConsumeFirst(std::span<CEvent* const> events, auto&& tryConsume) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (tryConsume(events[i])) return static_cast<int>(i);
  }
  return kWaitTimeout;
}

}  // namespace

int WaitAny(std::span<CEvent* const> events, uint32_t timeoutMs) {
  auto tryConsume = [](CEvent* event) {
    std::lock_guard lock(event->mutex_);
    return event->TryConsumeLocked();
  };
  if (events.empty()) {
    SetLastError(kErrorInvalidParameter);  // nothing could ever end the wait
    return kWaitTimeout;
  }
  // Fast path: no registration when an event is already set.
  int index = TryConsumeFirst(events, tryConsume);
  if (index != kWaitTimeout || timeoutMs == 0) return index;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  CEvent::SWaiter waiter;
  for (CEvent* event : events) event->AddWaiter(&waiter);
  for (;;) {
    // Registered first, checked second: a Set between the two is not lost.
    index = TryConsumeFirst(events, tryConsume);
    if (index != kWaitTimeout) break;
    std::unique_lock lock(waiter.mutex);
    waiter.asleep = true;
    if (timeoutMs == kInfinite) {
      waiter.wake.wait(lock, [&] { return waiter.signalled; });
    } else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.signalled; })) {
      waiter.asleep = false;
      lock.unlock();
      index = TryConsumeFirst(events, tryConsume);  // a last look at the deadline
      break;
    }
    waiter.asleep = false;
    waiter.signalled = false;
  }
  for (CEvent* event : events) event->RemoveWaiter(&waiter);
  return index;
}

int WaitAny(std::initializer_list<CEvent*> events, uint32_t timeoutMs) {
  return WaitAny(std::span<CEvent* const>(events.begin(), events.size()), timeoutMs);
}

}  // namespace Zorv::Platform
