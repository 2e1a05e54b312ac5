// Mutexes: a plain one for leaf locks (queues, pools) and a recursive one
// that exposes its owner and recursion count, which the framework lock needs
// to give itself up completely around a wait and take back every level.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Zorv::Platform {

using ThreadId = uint32_t;

class CMutex {
 public:
  void Lock() { mutex_.lock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }

  // For std::lock_guard and std::unique_lock.
  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  std::mutex mutex_;
};

// A plain mutex whose waiter first spins a little before it sleeps (glibc's
// adaptive kind): for a lock many threads take for short callbacks, where the
// holder usually lets go sooner than a sleep and a wake-up take.
class CAdaptiveMutex {
 public:
  CAdaptiveMutex();
  ~CAdaptiveMutex();
  CAdaptiveMutex(const CAdaptiveMutex&) = delete;
  CAdaptiveMutex& operator=(const CAdaptiveMutex&) = delete;

  void Lock() { pthread_mutex_lock(&mutex_); }
  bool TryLock() { return pthread_mutex_trylock(&mutex_) == 0; }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  pthread_mutex_t mutex_;
};

// Owner and count are written only by the thread that holds the mutex.
class CRecursiveMutex {
 public:
  void Lock();
  bool TryLock();
  // Releases one level. Called by a thread that does not hold the lock, it
  // does nothing.
  void Unlock();

  // Releases every level the calling thread holds and answers how many there
  // were (0 when it holds none, and then nothing happens).
  uint32_t UnlockAll();
  // Takes the lock `levels` times (after UnlockAll); nothing for 0.
  void LockLevels(uint32_t levels);

  // The thread id of the owner, 0 when free. Reliable for the calling
  // thread's own question "do I hold it"; a snapshot for other threads.
  ThreadId Owner() const { return owner_.load(std::memory_order_acquire); }
  // Levels held by the owner; meaningful to the owner only.
  uint32_t RecursionCount() const { return count_.load(std::memory_order_relaxed); }
  bool IsHeldByCurrentThread() const;

  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  // Only the owner writes the count, so a load and a store do what an
  // atomic read-modify-write would, for less; it stays atomic because other
  // threads may look at it.
  void BumpCount(uint32_t by) {
    count_.store(count_.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
  }

  std::mutex mutex_;
  std::atomic<ThreadId> owner_{0};
  std::atomic<uint32_t> count_{0};
};

}  // namespace Zorv::Platform
