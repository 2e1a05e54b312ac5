/*
 * Supplies the process-wide services that calls run on when the caller brings no environment of
 * its own. Thin adapters turn the timer and RTP interfaces into calls on the shared timer engine
 * and the RTP singleton, and hold no state themselves. The first request for the default
 * environment builds the services and wires them into one structure; later requests return that
 * same structure.
 */
#include "calls/CallEnvironment.h"

#include "calls/CallGroup.h"
#include "calls/CallKernel.h"
#include "engine/brand/UserFolders.h"
#include "engine/keys/CryptKeyContainer.h"
#include "framework/timers/TimerEngine.h"
#include "vtp/sessions/Rtp.h"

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
  // Unlike the operations above, this goes straight to the engine, with the owner as the key to
  // its timers.
  void StopAll(CTimerBase* owner) override { GetTimerEngine().StopAllTimers(owner); }
};

// The process-wide RTP sessions over VTP.
class CVtpRtpSessions final : public ICallRtpSessions {
 public:
  bool SessionStart(const std::string& address, int32_t port, uint8_t payloadType, int32_t frameSize,
                    int32_t payloadSize, Vtp::Rtp::IRtp* callback, Vtp::CVtpChannel*& session,
                    std::string& reason) override {
    return Vtp::Rtp::CRtp::GetInstance().SessionStart(0, address, port, payloadType, frameSize, payloadSize, callback,
                                                      session, reason);
  }
  void Send(Vtp::CVtpChannel* session, const uint8_t* payload) override {
    Vtp::Rtp::Session::CRtpSession::Send(session, payload);
  }
  void Cancel(Vtp::CVtpChannel* session) override { Vtp::Rtp::Session::CRtpSession::Cancel(session); }
};

}  // namespace

std::unique_ptr<ICallRtpSessions> MakeCallRtpSessions() { return std::make_unique<CVtpRtpSessions>(); }

SCallEnvironment& DefaultCallEnvironment() {
  static CEngineTimers timers;
  // The services are declared before env because it keeps raw pointers to them; statics are
  // destroyed in reverse order, so env goes first. No maker may call DefaultCallEnvironment, since
  // re-entering a static's initialization is undefined.
  static std::unique_ptr<ICallP2P> p2p = MakeCallP2PFacade();
  static std::unique_ptr<ICallKernel> kernel = MakeCallKernel();
  static std::unique_ptr<ICallRtpSessions> rtp = MakeCallRtpSessions();
  static SCallEnvironment env = [] {
    SCallEnvironment e;
    e.kernel = kernel.get();
    e.p2p = p2p.get();
    e.rtp = rtp.get();
    e.timers = &timers;
    // Each invocation makes a new container, owned by whoever receives the pointer.
    e.createKeyContainer = [] { return std::unique_ptr<ICryptKeyContainer>(new Engine::CCryptKeyContainer()); };
    e.createCallGroup = [](const std::string& name) -> std::unique_ptr<ICallForwardGroup> {
      return std::make_unique<CCallGroup>(name);
    };
    e.formatCreditAmount = &FormatPlainCreditAmount;
    e.appDataFolder = [] {
      std::string folder;
      // A failed lookup yields an empty string, whatever was left in folder; nothing is cached, so
      // each use asks again.
      return GetAppDataFolder(folder) ? folder : std::string();
    };
    return e;
  }();
  // Callers share this one object, so a member changed through the reference changes for all of
  // them.
  return env;
}

}  // namespace Zorv::Calls
