// Which device style the audio engine uses: the core-audio style streams
// (WmAudioDevice.h, the default) or the older buffer-queue devices
// (WaveDevices.h). Where the older design chose by the system's version,
// this setting chooses: the configuration value "BufferQueueDevices" (a
// number; 1 selects the buffer-queue devices) under the key "Audio". A
// pipeline reads it once, when it is built; the volume sliders and the
// speaker mixer follow it too.
#pragma once

namespace Zorv::Audio {

enum class EAudioBackEnd { CoreAudio, BufferQueue };

EAudioBackEnd AudioBackEnd();
inline bool UsesCoreAudio() { return AudioBackEnd() == EAudioBackEnd::CoreAudio; }

// For tests: the answer for a scope, whatever the setting says.
class CAudioBackEndOverride {
 public:
  explicit CAudioBackEndOverride(EAudioBackEnd backEnd);
  ~CAudioBackEndOverride();
  CAudioBackEndOverride(const CAudioBackEndOverride&) = delete;
  CAudioBackEndOverride& operator=(const CAudioBackEndOverride&) = delete;
};

}  // namespace Zorv::Audio
