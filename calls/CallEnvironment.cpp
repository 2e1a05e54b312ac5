#include "calls/CallEnvironment.h"

#include "calls/CallKernel.h"
#include "engine/CryptKeyContainer.h"
#include "framework/timers/TimerEngine.h"

namespace Zorv::Calls {
namespace {

// The shared timer engine through the owner's own timer operations.
class CEngineTimers final : public ICallTimers {
 public:
  void Start(CTimerBase* owner, uint32_t* item, bool repeating) override { owner->StartTimer(item, repeating); }
  void Stop(CTimerBase* owner, uint32_t* item) override { owner->StopTimer(item); }
  void Restart(CTimerBase* owner, uint32_t* item) override { owner->RestartTimer(item); }
  void Pause(CTimerBase* owner, uint32_t* item) override { owner->PauseTimer(item); }
  void Resume(CTimerBase* owner, uint32_t* item) override { owner->ResumeTimer(item); }
  bool IsRunning(CTimerBase* owner, uint32_t* item) override { return owner->TimerRunning(item); }
  void StopAll(CTimerBase* owner) override { GetTimerEngine().StopAllTimers(owner); }
};

}  // namespace

SCallEnvironment& DefaultCallEnvironment() {
  static CEngineTimers timers;
  static std::unique_ptr<ICallP2P> p2p = MakeCallP2PFacade();
  static std::unique_ptr<ICallKernel> kernel = MakeCallKernel();
  static SCallEnvironment env = [] {
    SCallEnvironment e;
    e.kernel = kernel.get();
    e.p2p = p2p.get();
    e.timers = &timers;
    e.createKeyContainer = [] { return std::unique_ptr<ICryptKeyContainer>(new Engine::CCryptKeyContainer()); };
    e.formatCreditAmount = &FormatPlainCreditAmount;
    return e;
  }();
  return env;
}

}  // namespace Zorv::Calls
