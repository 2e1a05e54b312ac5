// A sound system with one speaker that plays into nothing and one
// microphone that hears silence, both running at their rate on the process
// clock.
//
// The program falls back to it when the machine has no sound device it can
// open (CFallbackSoundSystem), so that calls still connect and run their
// media: what the other side says is played at the device's pace and lost,
// and the other side hears silence. Its streams keep no samples: a render
// stream only counts what was written and how much of it has played by now,
// a capture stream how many frames have been captured and not yet read.
// On a fake clock (Platform::CFakeClock) the devices move only with it.
//
// Every operation is safe from any thread (each stream has its own lock).
#pragma once

#include "audio/devices/SoundSystem.h"

namespace Zorv::Audio {

class CSilentSoundSystem final : public ISoundSystem {
 public:
  // The devices' id, and the name users see in the device lists.
  static constexpr const char* kDeviceId = "silent";
  static constexpr const char* kDeviceName = "No sound device";
  // What a stream opened without a wanted format runs at.
  static constexpr SPcmFormat kFormat{ESampleType::Int16, 1, 48000};

  std::vector<SSoundDevice> Devices(EDataFlow flow) override;
  std::string DefaultDevice(EDataFlow flow) override;
  int Open(const std::string& id, EDataFlow flow, const SPcmFormat* wanted, std::unique_ptr<IPcmStream>& stream,
           std::string& error) override;
  std::string ErrorText(int error) override;
};

}  // namespace Zorv::Audio
