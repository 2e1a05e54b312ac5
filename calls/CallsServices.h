// What the calls use of the program around them: the engine they belong
// to, the notification bus their UI codes go through, the peer-to-peer
// facade's slots, and the few helpers of the application above them (money
// texts, usage counters, the automatic-phonebook setting). The application
// fills them once at start; tests give their own.
//
//   SCallsServices services;
//   services.bus = &bus;
//   services.formatCreditAmount = [](int64_t millionths) { ... };
//   SetCallsServices(services);
//
// Every member may stay empty: the engine is then CKernel::GetInstance(),
// slots come from the process-wide facade, UI codes go nowhere, amounts are
// written plainly, nothing is counted and the automatic phonebook is off.
//
// Threads: set before the first call starts and not changed while calls
// live; read under the framework lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/bus/NotificationBus.h"

class CP2PReference;

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Calls {

struct SCallsServices {
  Engine::CKernel* kernel = nullptr;
  Engine::INotificationBus* bus = nullptr;
  // Claims a slot for a click-to-call; false when none is free.
  std::function<bool(CP2PReference* owner, int& id)> startClick2CallSession;
  // An amount in millionths of the account's currency as the user reads it.
  std::function<std::string(int64_t millionths)> formatCreditAmount;
  std::function<void(uint32_t event)> countUsageEvent;
  std::function<bool()> autoPhonebook;
};

void SetCallsServices(SCallsServices services);

// The services as set, with the defaults filled in for empty members.
Engine::CKernel& CallsKernel();
Engine::INotificationBus* CallsBus();
bool StartClick2CallSession(CP2PReference* owner, int& id);
std::string FormatCreditAmount(int64_t millionths);
void CountUsageEvent(uint32_t event);
bool GetAutoPhonebook();

}  // namespace Zorv::Calls
