// The program's built-in sounds: RIFF/WAVE images compiled into the
// program (from audio/sounds/, by EmbedSounds.cmake), each under the
// resource number by which the main window and the calls load it
// (CWaveSound::LoadFromResource): 185 ring, 836 knock, 180 ring-back,
// 182 busy, 183 failure, 832 key tone, 835 hold, 834 resume, 873 the
// voicemail greeting, 874 beep, 718 silence, 181, 184 and 875 short
// signals, 1035 the speaker test of the audio wizard. Read-only; any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Zorv::Audio {

struct SSoundResource {
  uint32_t number;
  const uint8_t* data;
  size_t size;
};

// Every built-in sound.
std::span<const SSoundResource> SoundResources();
// The sound with this number, or null.
const SSoundResource* FindSoundResource(uint32_t number);

}  // namespace Zorv::Audio
