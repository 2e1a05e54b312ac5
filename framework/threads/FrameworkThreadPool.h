// The framework's pool of named worker threads.
//
// CFrameworkThreadPool::StartThread runs a function with one pointer argument
// on a pool thread named after the job ("Timers", "Trace dumpthread", ...)
// and returns at once. Threads are created on demand and kept: one that has
// finished its job goes idle, and the longest-idle thread takes the next
// job, so a burst of short jobs creates threads only until enough exist. The
// framework application initialises the pool at start-up and joins every
// thread at shut-down with JoinAll; the pool is not used after that.
//
//   CFrameworkThreadPool::GetInstance().StartThread(&CTimers::ThreadBody, this, "Timers");
//
// StartThread may be called from any thread, also with the framework lock
// held. The pool lock guards the thread lists and is an inner lock: no other
// lock is taken while it is held.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"

namespace Zorv::Ng {

class CFrameworkThreadPool {
 public:
  using ThreadFunction = void (*)(void* argument);

  // The process-wide pool.
  static CFrameworkThreadPool& GetInstance();

  // Tests build their own pools; the destructor ends every thread.
  CFrameworkThreadPool();
  ~CFrameworkThreadPool();
  CFrameworkThreadPool(const CFrameworkThreadPool&) = delete;
  CFrameworkThreadPool& operator=(const CFrameworkThreadPool&) = delete;

  void Init();
  // Runs function(argument) on a pool thread named by the printf-style
  // format. False when no thread could be created for it: the failure is
  // logged, the job dropped, and the argument stays the caller's.
  bool StartThread(ThreadFunction function, void* argument, const char* nameFormat, ...)
      __attribute__((format(printf, 4, 5)));
  // Ends and joins every pool thread; a job still running is waited for.
  // Takes the framework lock and gives it up completely while it waits, so
  // it may be called with the lock held.
  void JoinAll();

  // Threads created so far (idle, busy or ended but not yet joined).
  size_t GetThreadCount();
  size_t GetIdleCount();

 private:
  struct SThreadRecord;
  static void WorkerLoop(SThreadRecord* record);
  void StopAndJoinAll(bool releaseFrameworkLock);

  std::vector<std::unique_ptr<SThreadRecord>> threads_;  // creation order; guarded by lock_
  std::deque<SThreadRecord*> idle_;                      // oldest first; guarded by lock_
  Platform::CMutex lock_;
  bool initialised_ = false;  // guarded by the framework lock
  Platform::CEvent stopEvent_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Ng
