/*
 * Keeps one process-wide set of services and answers the accessors from it; where a member is
 * empty, the kernel singleton, the facade or a plain result takes its place. The member is looked
 * up on each call, so nothing is cached between calls.
 */
#include "calls/CallsServices.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "engine/Kernel.h"

namespace Zorv::Calls {

// FacadeSlots.cpp: the facade's records clash with the engine's, so it
// is reached from a file of its own.
bool StartClick2CallSessionOnFacade(CP2PReference* owner, int& id);

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
SCallsServices& Services() {
  static SCallsServices services;
  return services;
}

}  // namespace

// Replaces the whole set: members left empty in the new one return to their defaults. The kernel
// and bus are raw pointers and must outlive their use here.
void SetCallsServices(SCallsServices services) { Services() = std::move(services); }

Engine::CKernel& CallsKernel() {
  Engine::CKernel* kernel = Services().kernel;
  return kernel != nullptr ? *kernel : Engine::CKernel::GetInstance();
}

Engine::INotificationBus* CallsBus() { return Services().bus; }

bool StartClick2CallSession(CP2PReference* owner, int& id) {
  if (Services().startClick2CallSession) return Services().startClick2CallSession(owner, id);
  return StartClick2CallSessionOnFacade(owner, id);
}

std::string FormatCreditAmount(int64_t millionths) {
  if (Services().formatCreditAmount) return Services().formatCreditAmount(millionths);
  // Two decimals, or all six when the amount needs them.
  const uint64_t magnitude = millionths < 0 ? 0 - static_cast<uint64_t>(millionths) : static_cast<uint64_t>(millionths);
  // 1250000 gives 1.25, 1234567 gives 1.234567 and -50000 gives -0.05.
  char text[48];
  if (magnitude % 10000 == 0) {
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02" PRIu64, millionths < 0 ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000 / 10000);
  } else {
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%06" PRIu64, millionths < 0 ? "-" : "", magnitude / 1000000,
                  magnitude % 1000000);
  }
  return text;
}

void CountUsageEvent(uint32_t event) {
  if (Services().countUsageEvent) Services().countUsageEvent(event);
}

bool GetAutoPhonebook() { return Services().autoPhonebook ? Services().autoPhonebook() : false; }

}  // namespace Zorv::Calls
