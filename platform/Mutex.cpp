/*
 * Sets up the adaptive pthread mutex and builds a recursive lock from a plain std::mutex, an owner
 * id and a level count. A thread that finds its own id in owner_ just changes the count; others go
 * through the mutex.
 */
#include "platform/Mutex.h"

#include "platform/Thread.h"

namespace Zorv::Platform {

CAdaptiveMutex::CAdaptiveMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

CAdaptiveMutex::~CAdaptiveMutex() { pthread_mutex_destroy(&mutex_); }

bool CRecursiveMutex::IsHeldByCurrentThread() const {
  return Owner() == CurrentThreadId();
}

void CRecursiveMutex::Lock() {
  const ThreadId self = CurrentThreadId();
  // Only this thread stores its own id, so a match cannot be out of date. Locking mutex_ again
  // here would deadlock.
  if (owner_.load(std::memory_order_acquire) == self) {
    BumpCount(1);
    return;
  }
  mutex_.lock();
  owner_.store(self, std::memory_order_release);
  count_.store(1, std::memory_order_relaxed);
}

bool CRecursiveMutex::TryLock() {
  const ThreadId self = CurrentThreadId();
  if (owner_.load(std::memory_order_acquire) == self) {
    BumpCount(1);
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(self, std::memory_order_release);
  count_.store(1, std::memory_order_relaxed);
  return true;
}

void CRecursiveMutex::Unlock() {
  // Releasing another thread's lock would break it for its owner.
  if (!IsHeldByCurrentThread()) return;
  const uint32_t left = count_.load(std::memory_order_relaxed) - 1;
  count_.store(left, std::memory_order_relaxed);
  if (left == 0) {
    // Cleared before the unlock; afterwards it could wipe out the id of the next owner.
    owner_.store(0, std::memory_order_release);
    mutex_.unlock();
  }
}

uint32_t CRecursiveMutex::UnlockAll() {
  if (!IsHeldByCurrentThread()) return 0;
  const uint32_t levels = count_.load(std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
  owner_.store(0, std::memory_order_release);
  mutex_.unlock();
  return levels;
}

void CRecursiveMutex::LockLevels(uint32_t levels) {
  if (levels == 0) return;
  Lock();
  // Lock has already taken one level: for 3, it counts 1 and this adds 2.
  BumpCount(levels - 1);
}

}  // namespace Zorv::Platform
