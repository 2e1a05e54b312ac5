// The sound system on ALSA, which also reaches PulseAudio and PipeWire
// through their ALSA plugins. The only file of the program that includes
// <alsa/asoundlib.h> is its source.
//
// Devices are ALSA's device hints: "default", the sound servers' devices
// ("pulse", "pipewire") and each card's default and front device, named by
// their descriptions (one line, made unique). A stream opens its device
// without blocking and negotiates the device's own format: float, 32-bit or
// 16-bit samples in that order of preference, two channels or one, and the
// device's rate (48000 Hz where the device takes any). It then behaves as
// the sound system's contract says (SoundSystem.h): a render stream starts
// with the first frames it is given and, after running dry, starts again
// with the next write instead of reporting the underrun; positions are
// frames written minus ALSA's delay at the time read around it; capture
// packets are timed from the delay left after each read; Wait polls the
// device's descriptors and an event descriptor that Interrupt writes.
#pragma once

#include "audio/devices/SoundSystem.h"

namespace Zorv::Audio {

// The process-wide ALSA sound system.
ISoundSystem& AlsaSoundSystem();

}  // namespace Zorv::Audio
