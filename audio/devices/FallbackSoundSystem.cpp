/*
 * Passes each request to the machine's sound system and turns to the silent one when that lists
 * nothing or fails to open a stream. One flag per direction remembers that the silent device is in
 * use, so repeated failures reach the report once.
 */
#include "audio/devices/FallbackSoundSystem.h"

#include <utility>

namespace Zorv::Audio {

CFallbackSoundSystem::CFallbackSoundSystem(ISoundSystem& machine, Report report)
    : machine_(machine), report_(std::move(report)) {}

std::vector<SSoundDevice> CFallbackSoundSystem::Devices(EDataFlow flow) {
  std::vector<SSoundDevice> devices = machine_.Devices(flow);
  return devices.empty() ? silentSystem_.Devices(flow) : devices;
}

std::string CFallbackSoundSystem::DefaultDevice(EDataFlow flow) {
  std::string device = machine_.DefaultDevice(flow);
  return device.empty() ? silentSystem_.DefaultDevice(flow) : device;
}

int CFallbackSoundSystem::Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted,
                               std::unique_ptr<IPcmStream>& stream, std::string& error) {
  if (id == CSilentSoundSystem::kDeviceId) {
    // Listed only when the machine lists no device of this direction.
    return OpenSilent(flow, wanted, stream, error, {}, "no device is present");
  }
  // Kept apart from the caller's error text, because a failure here still ends in success when the
  // silent device opens.
  std::string reason;
  const int result = machine_.Open(id, flow, wanted, stream, reason);
  if (result == 0) {
    // A real device has opened, so the next failure in this direction is news again.
    silent_[Index(flow)] = false;
    return 0;
  }
  if (reason.empty()) reason = machine_.ErrorText(result);
  return OpenSilent(flow, wanted, stream, error, id, reason);
}

int CFallbackSoundSystem::OpenSilent(EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream,
                                     std::string& error, const std::string& device, const std::string& reason) {
  const int result = silentSystem_.Open(CSilentSoundSystem::kDeviceId, flow, wanted, stream, error);
  if (result != 0) return result;
  // exchange returns the flag's former value: the first failure finds false and reports, a second
  // one finds true and stays quiet. Doing it in one step keeps two threads from both reporting.
  if (!silent_[Index(flow)].exchange(true) && report_) report_(flow, device, reason);
  return 0;
}

std::string CFallbackSoundSystem::ErrorText(int error) { return machine_.ErrorText(error); }

}  // namespace Zorv::Audio
