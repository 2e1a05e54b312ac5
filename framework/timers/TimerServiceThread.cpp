/*
 * Runs a body on its own thread or on a pool's, and Join waits on the thread or an event to match.
 */
#include "framework/timers/TimerServiceThread.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "platform/Thread.h"

namespace Zorv::Ng {

CTimerServiceThread::CTimerServiceThread() = default;

CTimerServiceThread::~CTimerServiceThread() {
  RequestStop();
  Join();
}

bool CTimerServiceThread::Start(const char* name, std::function<void()> body, CFrameworkThreadPool* pool) {
  // Until Join, a repeated call succeeds but drops its new body.
  if (started_) return true;
  body_ = std::move(body);
  quit_.store(false);
  if (pool) {
    // Reset before the body can run, or Join could return on an earlier run's signal.
    poolBodyEnded_.Reset();
    if (!pool->StartThread(&CTimerServiceThread::PoolBody, this, "%s", name)) return false;
  } else {
    auto thread = std::make_unique<Platform::CThread>();
    if (!thread->Start(name, [this] { body_(); })) return false;
    thread_ = std::move(thread);
  }
  started_ = true;
  return true;
}

void CTimerServiceThread::PoolBody(void* self) {
  auto* thread = static_cast<CTimerServiceThread*>(self);
  thread->body_();
  // Must stay last: once Join wakes, the object may be destroyed.
  thread->poolBodyEnded_.Set();
}

void CTimerServiceThread::Join() {
  if (!started_) return;
  {
    // The body may need the framework lock to finish, so waiting with it held could deadlock.
    CFrameworkUnlock unlock;
    if (thread_) {
      thread_->Join();
    } else {
      poolBodyEnded_.Wait();
    }
  }
  thread_.reset();
  started_ = false;
}

}  // namespace Zorv::Ng
