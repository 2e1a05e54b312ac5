// How the running program hears that it was started again, so that it can
// come to the front even from the tray. A later start sends the notice on
// the running program's instance channel (app/InstanceChannel.h); the
// channel hands it to the detector waiting under the same name, whose
// worker tells its listener.
//
//   SecondApplicationStartDetector::CSecondApplicationStartDetector* detector = nullptr;
//   StartDetecting(this, 0, detector, GetProductTitle());   // main window initialisation
//   ...  ISecondApplicationStartDetector_Detected(detector, 0)   // on the worker
//   CancelDetecting(detector);                               // detector == nullptr now
//
// A notice for a name nobody detects is lost: a detector started later
// reports nothing. Two detectors of one name share one signal; each notice
// wakes one of them.
//
// Threads: the listener is called on the detector's pooled thread
// ("SecondApplicationStartDetector") with the framework lock held. Cancel
// from any thread: the listener is cleared before the worker is woken, and
// the worker, not the canceller, deletes the detector.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Event.h"

namespace Zorv::Ng {
class CFrameworkThreadPool;
}

namespace Zorv::App::SecondApplicationStartDetector {

class CSecondApplicationStartDetector;

class ISecondApplicationStartDetector {
 public:
  virtual ~ISecondApplicationStartDetector() = default;
  virtual void ISecondApplicationStartDetector_Detected(CSecondApplicationStartDetector* detector,
                                                        uintptr_t context) = 0;
};

class CSecondApplicationStartDetector {
 public:
  // The text the notice carries for `name`.
  static std::string SignalEventName(const std::string& name);

  CSecondApplicationStartDetector(ISecondApplicationStartDetector* listener, uintptr_t context,
                                  const std::string& name);
  ~CSecondApplicationStartDetector();
  CSecondApplicationStartDetector(const CSecondApplicationStartDetector&) = delete;
  CSecondApplicationStartDetector& operator=(const CSecondApplicationStartDetector&) = delete;

  bool Start(Ng::CFrameworkThreadPool& pool);
  void Cancel();

 private:
  static void WorkerFunction(void* self);

  Platform::CEvent cancel_;
  uintptr_t context_;
  std::atomic<ISecondApplicationStartDetector*> listener_;
  std::string eventName_;
  std::shared_ptr<Platform::CEvent> started_;  // shared by every detector of the name
};

void StartDetecting(ISecondApplicationStartDetector* listener, uintptr_t context,
                    CSecondApplicationStartDetector*& handle, const std::string& name);
void StartDetecting(ISecondApplicationStartDetector* listener, uintptr_t context,
                    CSecondApplicationStartDetector*& handle, const std::string& name, Ng::CFrameworkThreadPool& pool);
void CancelDetecting(CSecondApplicationStartDetector*& handle);

// A later start: tells the program running under `name`; false when none
// could be reached.
bool SecondApplicationStarted(const std::string& name);
// The running program's channel heard the notice for `eventName`: wakes a
// detector of it, if one waits.
void SignalStarted(const std::string& eventName);

}  // namespace Zorv::App::SecondApplicationStartDetector
