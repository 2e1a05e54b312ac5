// The engine (CKernel) as a call uses it (ICallKernel): its logged-on
// state, the session key, the connected call, and the call's signalling
// messages, which the engine builds and sends.
//
// What belongs to the main window (its voicemail notice timer, the usage
// statistics, the add-contact setting, problem reports) is given by the
// window through SCallWindowHooks; until it is, those do nothing.
//
// Threads: called with the framework lock held.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "calls/CallEnvironment.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Calls {

struct SCallWindowHooks {
  std::function<void(const std::string& subject, const std::string& text)> sendProblemReport;
  std::function<void()> startVoiceMailNoticeTimer;
  std::function<void(uint32_t event)> countUsageEvent;
  std::function<bool()> autoPhonebook;
  std::function<uint32_t()> connectionSpeed;
};

// `kernel` nullptr: the engine singleton.
std::unique_ptr<ICallKernel> MakeCallKernel(Engine::CKernel* kernel = nullptr);
// The main window's part, for every call of the default environment.
void SetCallWindowHooks(const SCallWindowHooks& hooks);

}  // namespace Zorv::Calls
