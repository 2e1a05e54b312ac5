// The engine's timer thread: a CTimerThread whose timers are named by one
// id (the other three words of the thread's names are zeros).
//
// Threads: as CTimerThread's; the engine serialises every call but Start
// and Stop with the framework lock.
#pragma once

#include "engine/KernelServices.h"
#include "framework/timers/TimerThread.h"

namespace Zorv::Engine {

class CKernelTimerThread final : public IKernelTimerThread {
 public:
  explicit CKernelTimerThread(Platform::IClock* clock = nullptr) : thread_(clock) {}

  bool Start(Wake wake, void* userData) override {
    thread_.Start(wake, userData);
    return true;
  }
  void Stop() override { thread_.Stop(); }
  void StartTimer(uint32_t id, uint32_t ms, bool repeating) override { thread_.StartTimer(id, 0, 0, 0, ms, repeating); }
  void StopTimer(uint32_t id) override { thread_.StopTimer(id, 0, 0, 0); }
  void RestartTimer(uint32_t id) override { thread_.RestartTimer(id, 0, 0, 0); }
  bool IsTimerRunning(uint32_t id) override { return thread_.IsTimerRunning(id, 0, 0, 0); }
  void StopAllTimers() override { thread_.StopAllTimers(); }
  bool GetExpiredTimer(uint32_t& id) override {
    uint32_t w1 = 0, w2 = 0, w3 = 0;
    return thread_.GetExpiredTimer(id, w1, w2, w3);
  }

 private:
  Ng::CTimerThread thread_;
};

}  // namespace Zorv::Engine
