// Threads with names.
//
// The framework names every worker thread ("Timers", "JitterBuffer", ...)
// and prints the names in its traces. Linux cuts a thread's system name to
// 15 characters; the full name is kept here and answered by
// CurrentThreadName. Thread ids are the kernel's (gettid), as the trace
// prints them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Event.h"
#include "platform/Mutex.h"

namespace Zorv::Platform {

namespace _Private {
// The calling thread's kernel id once asked for, 0 before (and again in the
// child after fork). Initial-exec: the lock fast paths read it inline, and
// a dynamic TLS look-up would cost them more than the lock itself.
extern constinit thread_local ThreadId tCurrentThreadId __attribute__((tls_model("initial-exec")));
ThreadId FetchCurrentThreadId();
}  // namespace _Private

// The calling thread's kernel id. Inline: every framework lock acquire and
// release asks for it.
inline ThreadId CurrentThreadId() {
  const ThreadId id = _Private::tCurrentThreadId;
  return id != 0 ? id : _Private::FetchCurrentThreadId();
}

// Names the calling thread: the full name is kept, the system name is its
// first 15 bytes.
void SetCurrentThreadName(const std::string& name);
// The full name given to the calling thread, empty when it has none.
const std::string& CurrentThreadName();

// Best effort: lowers the calling thread to idle scheduling. False when the
// system refuses (the thread then keeps its priority).
bool SetCurrentThreadIdlePriority();
// Best effort: raises the calling thread to real-time (round-robin)
// scheduling above every ordinary thread, for threads that serve media on
// time. False (last error set) when the system refuses, as it does without
// the privilege; the thread then keeps its priority.
bool SetCurrentThreadTimeCriticalPriority();

void SleepMs(uint32_t ms);

// Number of processors the process may run on (at least 1).
uint32_t ProcessorCount();

// One named thread. The destructor waits for a running thread to end (run
// on the thread itself, it lets the thread go instead). Owned and called by
// one thread at a time.
class CThread {
 public:
  CThread();
  ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts `body` on a new thread named `name`; the body runs once this
  // object is filled in, so it may ask for Id() or Join. False when the system
  // refuses to create the thread; the reason is left as the last error.
  bool Start(const std::string& name, std::function<void()> body);

  // Waits for the thread to end; true when it has ended (or never ran).
  // Called on the thread itself it answers false at once, with the last
  // error ERROR_POSSIBLE_DEADLOCK.
  bool Join(uint32_t timeoutMs = kInfinite);

  bool IsStarted() const { return started_; }
  bool HasEnded() const;
  // The new thread's kernel id, known once Start has answered true.
  ThreadId Id() const { return id_; }
  const std::string& Name() const { return name_; }

  // Test hook: the next `count` calls of Start fail as if the system had
  // refused (last error ERROR_NOT_ENOUGH_MEMORY).
  static void FailNextStartsForTest(int count);

 private:
  struct SShared;
  std::shared_ptr<SShared> shared_;
  std::string name_;
  bool started_ = false;
  bool joined_ = false;
  ThreadId id_ = 0;
  unsigned long handle_ = 0;  // pthread_t
};

}  // namespace Zorv::Platform
