// A sound held in memory: its sample bytes and, when it was read as a wave
// image, its format. The players are opened with its channels, rate and
// bits and play its bytes:
//
//   CWaveSound ring;
//   ring.LoadFromResource(185);             // a built-in sound
//   player.Open(device, name, ring.IsStereo(), ring.GetSampleRate(), ring.GetBitsPerSample(), ...);
//   player.Play(ring.GetData(), ring.GetLength(), loops, error);
//
// A sound is loaded before it is played and not reloaded while a player
// plays its bytes; it takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/sounds/WaveFile.h"

namespace Zorv::Audio {

class CWaveSound {
 public:
  // The built-in sound of this number (SoundResources.h). False, and the
  // sound empty, when there is none.
  bool LoadFromResource(uint32_t number);
  // What LoadFromResource does with the image it found: a wave image is
  // read; anything else is kept whole as sample bytes without a format
  // (rate and bits 0, which no player opens with). Always true.
  bool LoadFromResourceImage(std::span<const uint8_t> image);
  // The file as ReadWaveFile reads it; false, and the sound empty, when it
  // is refused.
  bool LoadFromFile(const std::string& path);
  void Free();

  bool IsStereo() const { return format_ && format_->channels == 2; }
  uint32_t GetSampleRate() const { return format_ ? format_->samplesPerSec : 0; }
  uint16_t GetBitsPerSample() const { return format_ ? format_->bitsPerSample : 0; }
  const SWaveFormat* GetFormat() const { return format_ ? &*format_ : nullptr; }
  const uint8_t* GetData() const { return samples_.empty() ? nullptr : samples_.data(); }
  uint32_t GetLength() const { return static_cast<uint32_t>(samples_.size()); }

 private:
  std::vector<uint8_t> samples_;
  std::optional<SWaveFormat> format_;
};

}  // namespace Zorv::Audio
