#include "audio/CallbackEvents.h"

#include <atomic>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/trace/Trace.h"
#include "platform/Thread.h"

namespace Zorv::Audio {

namespace {

struct SEvent {
  int32_t code = 0;
  int32_t value = 0;
};

}  // namespace

// What one thread works with. It is shared between the object and its
// thread, so a thread whose owner has gone (or has started the next thread)
// touches nothing but its own run.
struct CCallbackEvents::SRun {
  Ng::CWaitableQueue<SEvent> queue;
  // Guarded by the framework lock: the thread reads them under it.
  EventCallback callback = nullptr;
  void* context = nullptr;
  // Set first by CancelThread: what is still queued is dropped, even while
  // the canceller waits for a delivery under way to end.
  std::atomic<bool> cancelled{false};
  Platform::ThreadId threadId = 0;  // written before `started` is set
  Platform::CEvent started{Platform::CEvent::EReset::Manual};
  Platform::CEvent ended{Platform::CEvent::EReset::Manual};
};

CCallbackEvents::CCallbackEvents() { ZORV_TRACE("%s (%p)", "CCallbackEvents::CCallbackEvents", this); }

CCallbackEvents::~CCallbackEvents() {
  ZORV_TRACE("%s (%p)", "CCallbackEvents::~CCallbackEvents", this);
  ZORV_TRACE_SCOPE();
  CancelThread();
}

void CCallbackEvents::Start(void* callbackContext, EventCallback eventCallback) {
  ZORV_TRACE("%s (%p)", "CCallbackEvents::Start", this);
  ZORV_TRACE_SCOPE();
  StartThread(callbackContext, eventCallback);
}

void CCallbackEvents::StartThread(void* callbackContext, EventCallback eventCallback) {
  ZORV_TRACE("%s (%p)", "CCallbackEvents::StartThread", this);
  ZORV_TRACE_SCOPE();
  // As many starts as the owner makes, one thread: an earlier one ends first.
  CancelThread();
  auto run = std::make_shared<SRun>();
  run->queue.Init(kQueueSlots);
  {
    Ng::CFrameworkLock lock;
    run->callback = eventCallback;
    run->context = callbackContext;
  }
  auto* handOver = new std::shared_ptr<SRun>(run);
  if (!Ng::CFrameworkThreadPool::GetInstance().StartThread(&CCallbackEvents::ThreadProc, handOver, "CallbackEvents")) {
    ZORV_TRACE("CCallbackEvents::StartThread - no thread: events are dropped");
    delete handOver;
    return;
  }
  run->started.Wait();
  std::lock_guard lock(runLock_);
  run_ = std::move(run);
}

void CCallbackEvents::SendCallbackMessage(int32_t eventCode, int32_t value) {
  std::lock_guard lock(runLock_);
  if (run_) run_->queue.Post(SEvent{eventCode, value});
}

void CCallbackEvents::CancelThread() {
  ZORV_TRACE("%s (%p)", "CCallbackEvents::CancelThread", this);
  ZORV_TRACE_SCOPE();
  std::shared_ptr<SRun> run;
  {
    std::lock_guard lock(runLock_);
    run.swap(run_);
  }
  if (!run) return;
  run->cancelled.store(true);
  {
    // Once this returns no delivery is under way and none follows.
    Ng::CFrameworkLock lock;
    run->callback = nullptr;
  }
  run->queue.Abort();
  if (run->threadId == Platform::CurrentThreadId()) return;
  Ng::CFrameworkUnlock unlock;
  run->ended.Wait();
}

void CCallbackEvents::ThreadProc(void* argument) {
  std::shared_ptr<SRun> run;
  {
    auto* handOver = static_cast<std::shared_ptr<SRun>*>(argument);
    run.swap(*handOver);
    delete handOver;
  }
  run->threadId = Platform::CurrentThreadId();
  run->started.Set();
  SEvent event;
  while (run->queue.Get(event, Platform::kInfinite) == Ng::kQueueOk) {
    Ng::CFrameworkLock lock;
    if (!run->cancelled.load() && run->callback) run->callback(run->context, event.code, event.value);
  }
  run->ended.Set();
}

}  // namespace Zorv::Audio
