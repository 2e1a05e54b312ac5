#include "audio/FrameSender.h"

#include <cstring>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Audio {

struct CFrameSender::SRun {
  struct SSlot {
    STarget target;
    int length = 0;
    uint8_t data[kPacketBytes];
  };

  std::mutex lock_;  // the ring; an inner lock (nothing else is taken under it)
  std::vector<SSlot> ring{kSlots};
  size_t head = 0;
  size_t count = 0;
  // Set under the framework lock and lock_: what is still queued is dropped.
  std::atomic<bool> stopped{false};
  Platform::CEvent wake;
  Platform::CThread thread;
  SSlot delivery;  // the thread's copy of the payload in hand

  bool Take() {
    std::lock_guard lock(lock_);
    if (count == 0) return false;
    const SSlot& next = ring[head];
    delivery.target = next.target;
    delivery.length = next.length;
    std::memcpy(delivery.data, next.data, static_cast<size_t>(next.length));
    head = (head + 1) % ring.size();
    --count;
    return true;
  }
};

CFrameSender::CFrameSender() = default;

CFrameSender::~CFrameSender() { Stop(); }

bool CFrameSender::Start() {
  ZORV_TRACE("%s (%p)", "CFrameSender::Start", this);
  ZORV_TRACE_SCOPE();
  Stop();
  auto run = std::make_shared<SRun>();
  // The thread holds its run (the object may be gone before it ends); it
  // takes it over from the heap, so that the run does not hold itself.
  auto* handOver = new std::shared_ptr<SRun>(run);
  if (!run->thread.Start("VoiceFrameSender", [handOver] {
        std::shared_ptr<SRun> mine;
        mine.swap(*handOver);
        delete handOver;
        Run(mine);
      })) {
    delete handOver;
    VoiceEngineTrace("CFrameSender::Start - Could not start the sending thread");
    return false;
  }
  std::lock_guard lock(runLock_);
  run_ = std::move(run);
  return true;
}

void CFrameSender::Stop() {
  std::shared_ptr<SRun> run;
  {
    std::lock_guard lock(runLock_);
    run.swap(run_);
  }
  if (!run) return;
  ZORV_TRACE("%s (%p)", "CFrameSender::Stop", this);
  ZORV_TRACE_SCOPE();
  {
    // The thread delivers under the framework lock: with it, no delivery is
    // under way, and none follows.
    Ng::CFrameworkLock framework;
    std::lock_guard lock(run->lock_);
    run->stopped = true;
    run->count = 0;
  }
  run->wake.Set();
  if (run->thread.Id() == Platform::CurrentThreadId()) return;
  Ng::CFrameworkUnlock unlock;
  run->thread.Join();
}

bool CFrameSender::Post(const STarget& target, const uint8_t* packet, int length) {
  if (length <= 0 || length > kPacketBytes) return false;
  std::lock_guard runLock(runLock_);
  if (!run_) return false;
  SRun& run = *run_;
  {
    std::lock_guard lock(run.lock_);
    if (run.count == run.ring.size()) {
      // The newest audio is worth more to the far end than the oldest.
      dropped_.fetch_add(1);
      run.head = (run.head + 1) % run.ring.size();
      --run.count;
    }
    SRun::SSlot& slot = run.ring[(run.head + run.count) % run.ring.size()];
    slot.target = target;
    slot.length = length;
    std::memcpy(slot.data, packet, static_cast<size_t>(length));
    ++run.count;
  }
  run.wake.Set();
  return true;
}

void CFrameSender::Forget(void* context) { Drop(true, context); }

void CFrameSender::Clear() { Drop(false, nullptr); }

void CFrameSender::Drop(bool onlyContext, void* context) {
  std::shared_ptr<SRun> run;
  {
    std::lock_guard lock(runLock_);
    run = run_;
  }
  if (!run) return;
  Ng::CFrameworkLock framework;
  std::lock_guard lock(run->lock_);
  // The others keep their order.
  std::vector<SRun::SSlot>& ring = run->ring;
  size_t kept = 0;
  for (size_t i = 0; i < run->count; ++i) {
    const SRun::SSlot& slot = ring[(run->head + i) % ring.size()];
    if (!onlyContext || slot.target.context == context) continue;
    if (kept != i) {
      SRun::SSlot& to = ring[(run->head + kept) % ring.size()];
      to.target = slot.target;
      to.length = slot.length;
      std::memcpy(to.data, slot.data, static_cast<size_t>(slot.length));
    }
    ++kept;
  }
  run->count = kept;
}

void CFrameSender::Run(const std::shared_ptr<SRun>& run) {
  while (!run->stopped) {
    run->wake.Wait();
    // Taken under the framework lock, so that Forget and Stop, which take
    // it too, leave nothing in hand here.
    Ng::CFrameworkLock framework;
    while (!run->stopped && run->Take()) {
      const STarget& target = run->delivery.target;
      if (target.frame)
        target.frame(target.context, run->delivery.data, run->delivery.length);
      else if (target.conference)
        target.conference(target.context, target.channel, run->delivery.data, run->delivery.length);
    }
  }
}

}  // namespace Zorv::Audio
