/*
 * Passes what a call asks of its surroundings on to the engine or to the main window. CCallKernel
 * hands session state and signalling to the CKernel it was given, or else to the singleton, and
 * takes the DTMF setting from the web configuration. Requests for the window go through one
 * process-wide set of hooks, which is copied under a mutex and called after the mutex is released.
 * Replacing that set therefore affects adapters that already exist.
 */
#include "calls/CallKernel.h"

#include <mutex>

#include "engine/Kernel.h"
#include "engine/webconfig/WebConfig.h"

namespace Zorv::Calls {
namespace {

// A static inside a function is built on first use, so the order in which source files are
// initialised does not matter.
std::mutex& HooksMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference: hold HooksMutex for as long as it is used.
SCallWindowHooks& Hooks() {
  static SCallWindowHooks hooks;
  return hooks;
}

// Returns a copy so that a hook runs without the lock. It may then set hooks itself without a
// deadlock, and a replacement on another thread cannot destroy the function being run.
SCallWindowHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(HooksMutex());
  return Hooks();
}

class CCallKernel final : public ICallKernel {
 public:
  explicit CCallKernel(Engine::CKernel* kernel) : kernel_(kernel) {}

  bool IsLoggedOn() override { return K().IsLoggedOn(); }
  std::vector<uint8_t> GetSessionKey() override { return K().GetKeyExchangeSessionKey(); }
  int FindConnectedCall() override { return K().FindConnectedCall(); }
  bool IsDtmfSignalling() override { return CWebConfig::GetInstance().IsDtmfSignalingUsed(); }
  uint32_t GetConnectionSpeed() override {
    const SCallWindowHooks hooks = CurrentHooks();
    return hooks.connectionSpeed ? hooks.connectionSpeed() : 0;
  }

  void SendCallStartMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) override {
    K().SendCallStartMessage(call, own);
  }
  void SendCallStartResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2* media,
                                    std::optional<uint32_t> refusal) override {
    K().SendCallStartResponseMessage(call, media, refusal);
  }
  void SendCallRingingMessage(Engine::IKernelCall& call) override { K().SendCallRingingMessage(call); }
  void SendCallConnectedMessage(Engine::IKernelCall& call) override { K().SendCallConnectedMessage(call); }
  void SendCallEndMessage(Engine::IKernelCall& call, bool responseRequired, uint32_t cause,
                          const std::string& text) override {
    // An empty text is passed as nullptr, so the engine cannot tell "no text" from an empty one.
    K().SendCallEndMessage(call, responseRequired, cause, text.empty() ? nullptr : text.c_str());
  }
  void SendCallEndResponseMessage(Engine::IKernelCall& call) override { K().SendCallEndResponseMessage(call); }
  void SendDtmfSignaling(Engine::IKernelCall& call, const std::string& digit) override {
    K().SendDtmfSignaling(call, digit);
  }
  void SendCallStatsMessage(Engine::IKernelCall& call) override { K().SendCallStatsMessage(call); }
  void SendCallHoldMessage(Engine::IKernelCall& call) override { K().SendCallHoldMessage(call); }
  void SendCallResumeMessage(Engine::IKernelCall& call) override { K().SendCallResumeMessage(call); }
  void SendCallForwardResponseMessage(Engine::IKernelCall& call, const IEMediaInfoV2& own) override {
    K().SendCallForwardResponseMessage(call, own);
  }
  void EndSession(int id) override { K().EndSession(id); }
  int AddCallGroup(std::unique_ptr<Engine::IKernelCallGroup> group) override {
    return K().AddCallGroup(std::move(group));
  }

  void SendProblemReport(const std::string& subject, const std::string& text) override {
    const SCallWindowHooks hooks = CurrentHooks();
    if (hooks.sendProblemReport) hooks.sendProblemReport(subject, text);
  }
  void StartVoiceMailNoticeTimer() override {
    const SCallWindowHooks hooks = CurrentHooks();
    if (hooks.startVoiceMailNoticeTimer) hooks.startVoiceMailNoticeTimer();
  }
  void CountUsageEvent(uint32_t event) override {
    const SCallWindowHooks hooks = CurrentHooks();
    if (hooks.countUsageEvent) hooks.countUsageEvent(event);
  }
  bool GetAutoPhonebook() override {
    const SCallWindowHooks hooks = CurrentHooks();
    // Calling an empty std::function throws, so it is tested first; without a hook the answer is
    // false.
    return hooks.autoPhonebook && hooks.autoPhonebook();
  }

 private:
  // The singleton is fetched at the time of use, so making an adapter does not yet touch it.
  Engine::CKernel& K() { return kernel_ != nullptr ? *kernel_ : Engine::CKernel::GetInstance(); }
  // Not owned: a kernel given here must outlive the adapter.
  Engine::CKernel* kernel_;
};

}  // namespace

std::unique_ptr<ICallKernel> MakeCallKernel(Engine::CKernel* kernel) { return std::make_unique<CCallKernel>(kernel); }

void SetCallWindowHooks(const SCallWindowHooks& hooks) {
  std::lock_guard<std::mutex> lock(HooksMutex());
  // The whole set is replaced, so a member left empty in the new set switches that hook off.
  Hooks() = hooks;
}

}  // namespace Zorv::Calls
