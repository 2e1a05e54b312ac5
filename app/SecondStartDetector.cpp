/*
 * Turns the notice of a later start into a callback in the program already running. The later
 * process sends a text built from the program's name over the instance channel; in the running
 * process SignalStarted looks that text up in a table of auto-reset events and sets the one it
 * finds. Each detector's pooled worker waits on that event and on its own cancel event: the first
 * leads to the listener, the second to the detector's deletion. The table holds weak references,
 * so it keeps no event alive itself.
 */
#include "app/SecondStartDetector.h"

#include <map>
#include <mutex>

#include "app/HandOver.h"
#include "app/InstanceChannel.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"

namespace Zorv::App::SecondApplicationStartDetector {

namespace {

// The signals by name: held by the detectors of the name, gone with the last.
struct SSignals {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<Platform::CEvent>> byName;
};

SSignals& Signals() {
  static SSignals* signals = new SSignals;  // detectors may end during the process's end
  return *signals;
}

// Lookup and insertion share one lock, so two detectors of a name created at the same time get the
// same event. A new name's empty entry and an expired one both lock to null and are filled with a
// fresh event.
std::shared_ptr<Platform::CEvent> OpenSignal(const std::string& eventName) {
  SSignals& signals = Signals();
  std::lock_guard lock(signals.mutex);
  std::shared_ptr<Platform::CEvent> event = signals.byName[eventName].lock();
  if (!event) {
    event = std::make_shared<Platform::CEvent>(Platform::CEvent::EReset::Auto);
    signals.byName[eventName] = event;
  }
  return event;
}

}  // namespace

std::string CSecondApplicationStartDetector::SignalEventName(const std::string& name) {
  return name + " has been started {122DA47B-821F-4385-82CC-97B87D12118D}";
}

CSecondApplicationStartDetector::CSecondApplicationStartDetector(ISecondApplicationStartDetector* listener,
                                                                 uintptr_t context, const std::string& name)
    : cancel_(Platform::CEvent::EReset::Auto),
      context_(context),
      listener_(listener),
      eventName_(SignalEventName(name)),
      started_(OpenSignal(eventName_)) {
  ZORV_TRACE("SecondApplicationStartDetector::CSecondApplicationStartDetector");
}

CSecondApplicationStartDetector::~CSecondApplicationStartDetector() {
  ZORV_TRACE("SecondApplicationStartDetector::~CSecondApplicationStartDetector");
  SSignals& signals = Signals();
  std::lock_guard lock(signals.mutex);
  // Dropped before the expired() test, or the detector's own reference would keep the entry. With
  // two detectors of a name, the first to go leaves the entry and the second erases it.
  started_.reset();
  auto entry = signals.byName.find(eventName_);
  if (entry != signals.byName.end() && entry->second.expired()) signals.byName.erase(entry);
}

bool CSecondApplicationStartDetector::Start(Ng::CFrameworkThreadPool& pool) {
  ZORV_TRACE("SecondApplicationStartDetector::Start");
  return pool.StartThread(&CSecondApplicationStartDetector::WorkerFunction, this, "SecondApplicationStartDetector");
}

void CSecondApplicationStartDetector::Cancel() {
  ZORV_TRACE("SecondApplicationStartDetector::Cancel");
  listener_ = nullptr;
  // Comes last because the worker may delete the detector as soon as this is set; no member may be
  // touched afterwards.
  cancel_.Set();
}

void CSecondApplicationStartDetector::WorkerFunction(void* self) {
  auto* detector = static_cast<CSecondApplicationStartDetector*>(self);
  ZORV_TRACE("SecondApplicationStartDetector::WorkerFunction");
  for (;;) {
    const int which = Platform::WaitAny({&detector->cancel_, detector->started_.get()}, Platform::kInfinite);
    if (which == 0) break;
    if (which == 1) {
      // Taken before listener_ is read, so a Cancel made by a thread holding the framework lock
      // takes effect before any further callback.
      Ng::CFrameworkLock lock;
      ZORV_TRACE("SecondApplicationStartDetector::WorkerFunction - second start detected");
      if (ISecondApplicationStartDetector* listener = detector->listener_.load()) {
        listener->ISecondApplicationStartDetector_Detected(detector, detector->context_);
      }
    }
  }
  Ng::CFrameworkLock lock;
  delete detector;
}

void StartDetecting(ISecondApplicationStartDetector* listener, uintptr_t context,
                    CSecondApplicationStartDetector*& handle, const std::string& name, Ng::CFrameworkThreadPool& pool) {
  ZORV_TRACE("SecondApplicationStartDetector::StartDetecting");
  auto* detector = new CSecondApplicationStartDetector(listener, context, name);
  // Without a worker nobody else would delete the detector; after a successful Start it belongs to
  // the worker, and the handle serves only for cancelling.
  if (!detector->Start(pool)) {
    delete detector;
    handle = nullptr;
    return;
  }
  handle = detector;
}

void StartDetecting(ISecondApplicationStartDetector* listener, uintptr_t context,
                    CSecondApplicationStartDetector*& handle, const std::string& name) {
  StartDetecting(listener, context, handle, name, Ng::CFrameworkThreadPool::GetInstance());
}

void CancelDetecting(CSecondApplicationStartDetector*& handle) {
  ZORV_TRACE("SecondApplicationStartDetector::CancelDetecting");
  if (handle == nullptr) return;
  handle->Cancel();
  handle = nullptr;
}

bool SecondApplicationStarted(const std::string& name) {
  ZORV_TRACE("SecondApplicationStartDetector::SecondApplicationStarted");
  const SHandOver notice{EHandOver::kSecondStart, {}, CSecondApplicationStartDetector::SignalEventName(name)};
  // True does not say that a detector waits: SignalStarted may still drop the notice on the other
  // side.
  return SendHandOver(InstanceChannelPath(name), notice, kHandOverConnectWaitMs);
}

void SignalStarted(const std::string& eventName) {
  std::shared_ptr<Platform::CEvent> event;
  {
    SSignals& signals = Signals();
    std::lock_guard lock(signals.mutex);
    auto entry = signals.byName.find(eventName);
    // The shared pointer taken under the mutex keeps the event alive for Set even if the last
    // detector goes meanwhile.
    if (entry != signals.byName.end()) event = entry->second.lock();
  }
  if (event) {
    event->Set();
  } else {
    ZORV_TRACE("SecondApplicationStartDetector::SignalStarted - nobody detects it; the notice is lost");
  }
}

}  // namespace Zorv::App::SecondApplicationStartDetector
