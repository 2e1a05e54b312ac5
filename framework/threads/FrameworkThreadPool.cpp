#include "framework/threads/FrameworkThreadPool.h"

#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng {

namespace {
constexpr const char* kIdleThreadName = "Pool idle";
}  // namespace

// One pool thread. Created by StartThread, deleted only when the pool joins
// its thread. function, argument and name are written under the pool lock
// before wakeEvent is set, and read by the thread after it has woken.
struct CFrameworkThreadPool::SThreadRecord {
  Platform::CEvent wakeEvent{Platform::CEvent::EReset::Auto};
  Platform::CThread thread;
  ThreadFunction function = nullptr;
  void* argument = nullptr;
  CFrameworkThreadPool* pool = nullptr;
  std::string name;
};

CFrameworkThreadPool& CFrameworkThreadPool::GetInstance() {
  // Never destroyed: its threads may still run while the process ends.
  static CFrameworkThreadPool* const pool = new CFrameworkThreadPool;
  return *pool;
}

CFrameworkThreadPool::CFrameworkThreadPool() { stopEvent_.Reset(); }

CFrameworkThreadPool::~CFrameworkThreadPool() { StopAndJoinAll(false); }

void CFrameworkThreadPool::Init() {
  std::lock_guard lock(lock_);
  initialised_ = true;
}

bool CFrameworkThreadPool::StartThread(ThreadFunction function, void* argument, const char* nameFormat, ...) {
  va_list args;
  va_start(args, nameFormat);
  std::string name = Platform::FormatV(nameFormat, args);
  va_end(args);

  std::lock_guard lock(lock_);
  if (!idle_.empty()) {
    SThreadRecord* record = idle_.front();
    idle_.pop_front();
    record->function = function;
    record->argument = argument;
    record->name = std::move(name);
    record->wakeEvent.Set();
    return true;
  }
  auto record = std::make_unique<SThreadRecord>();
  record->wakeEvent.Set();
  record->pool = this;
  record->function = function;
  record->argument = argument;
  record->name = name;
  SThreadRecord* raw = record.get();
  if (!record->thread.Start(name, [raw] { WorkerLoop(raw); })) {
    // Dropping a job unseen would leave its owner waiting for work that never runs.
    ZORV_LOG("CFrameworkThreadPool::StartThread - cannot create thread \"%s\", error %u, job dropped",
             name.c_str(), Platform::GetLastError());
    return false;
  }
  threads_.push_back(std::move(record));
  return true;
}

void CFrameworkThreadPool::WorkerLoop(SThreadRecord* record) {
  CFrameworkThreadPool& pool = *record->pool;
  for (;;) {
    // The job handed over comes before the stop: a thread woken for work
    // does it, goes idle and then sees the stop.
    if (Platform::WaitAny({&record->wakeEvent, &pool.stopEvent_}, Platform::kInfinite) != 0) break;
    Platform::SetCurrentThreadName(record->name);
    record->function(record->argument);
    // An idle thread does not go on showing its last job's name (a call's
    // "JitterBuffer" long after the call).
    Platform::SetCurrentThreadName(kIdleThreadName);
    // Idle only once any section in progress under the framework lock has
    // ended; the framework lock is never taken under the pool lock.
    { CFrameworkLock passage; }
    std::lock_guard lock(pool.lock_);
    // Once the pool stops, a record the join may already have passed must
    // not come back into the idle list.
    if (pool.stopEvent_.IsSet()) break;
    pool.idle_.push_back(record);
  }
}

void CFrameworkThreadPool::JoinAll() {
  CFrameworkLock lock;
  {
    std::lock_guard poolLock(lock_);
    if (!initialised_) return;
  }
  StopAndJoinAll(true);
  std::lock_guard poolLock(lock_);
  initialised_ = false;
}

void CFrameworkThreadPool::StopAndJoinAll(bool releaseFrameworkLock) {
  {
    std::lock_guard lock(lock_);
    stopEvent_.Set();
  }
  for (;;) {
    std::unique_ptr<SThreadRecord> record;
    {
      std::lock_guard lock(lock_);
      if (threads_.empty()) break;
      record = std::move(threads_.front());
      threads_.erase(threads_.begin());
      std::erase(idle_, record.get());
    }
    if (!record->thread.HasEnded()) {
      if (releaseFrameworkLock) {
        // Completely, not one level: a busy thread passes the framework lock
        // before it can end, and the caller may hold it more than once.
        CFrameworkUnlock unlock;
        record->thread.Join();
      } else {
        record->thread.Join();
      }
    }
  }
}

size_t CFrameworkThreadPool::GetThreadCount() {
  std::lock_guard lock(lock_);
  return threads_.size();
}

size_t CFrameworkThreadPool::GetIdleCount() {
  std::lock_guard lock(lock_);
  return idle_.size();
}

}  // namespace Zorv::Ng
