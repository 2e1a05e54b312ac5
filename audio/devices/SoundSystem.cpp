/*
 * Holds the process-wide choice of sound system and the helpers shared by its back-ends: format
 * descriptions, the 100-ns time base and sample arithmetic. Callers get the installed system, or
 * ALSA when none is set. The sample functions switch on the format's type and work on interleaved
 * frames, with unsigned 8-bit samples centred on 128 and the other types on 0.
 */
#include "audio/devices/SoundSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/devices/AlsaSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {

std::string Describe(const SPcmFormat& format) {
  // Indexed by the enum's value, so the order must match ESampleType.
  const char* const names[] = {"u8", "s16", "s32", "float"};
  const char* type = names[static_cast<int>(format.type)];
  return std::string(type) + " " + std::to_string(format.channels) + "ch " + std::to_string(format.rate) + " Hz";
}

Platform::TWaveFormat ToWaveFormat(const SPcmFormat& format) {
  const uint16_t tag = format.IsFloat() ? Platform::kWaveFormatIeeeFloat : Platform::kWaveFormatPcm;
  return Platform::TWaveFormat::Plain(tag, static_cast<uint16_t>(format.channels), format.rate,
                                      static_cast<uint16_t>(format.BitsPerSample()));
}

namespace {
// Not owned: whoever installs a system must keep it alive until it is replaced. The release store
// and acquire load let a thread that sees the pointer also see the finished object.
std::atomic<ISoundSystem*> gInstalled{nullptr};
}  // namespace

ISoundSystem& SoundSystem() {
  if (ISoundSystem* installed = gInstalled.load(std::memory_order_acquire)) return *installed;
  return AlsaSoundSystem();
}

void SetSoundSystem(ISoundSystem* system) { gInstalled.store(system, std::memory_order_release); }

int64_t Now100ns() {
  Platform::IClock& clock = Platform::Clock();
  const int64_t counter = clock.PerformanceCounter();
  const int64_t frequency = clock.PerformanceFrequency();
  // Split to keep the product inside 64 bits for any counter value.
  return counter / frequency * 10'000'000 + counter % frequency * 10'000'000 / frequency;
}

float ReadSample(const SPcmFormat& format, const uint8_t* frame, uint32_t channel) {
  switch (format.type) {
    case ESampleType::UInt8:
      return (frame[channel] - 128) / 128.0f;
    case ESampleType::Int16: {
      int16_t v;
      // Copied bytewise because the frame pointer need not be aligned for the sample type.
      std::memcpy(&v, frame + channel * 2, 2);
      return v / 32768.0f;
    }
    case ESampleType::Int32: {
      int32_t v;
      std::memcpy(&v, frame + channel * 4, 4);
      return static_cast<float>(v / 2147483648.0);
    }
    case ESampleType::Float32: {
      float v;
      std::memcpy(&v, frame + channel * 4, 4);
      return v;
    }
  }
  return 0;
}

void WriteSample(const SPcmFormat& format, uint8_t* frame, uint32_t channel, float value) {
  switch (format.type) {
    case ESampleType::UInt8:
      // Full scale is one step too large for the positive side: 1.0 scales to 128, is clamped to
      // 127 and stored as 255, while -1.0 is stored as 0.
      frame[channel] = static_cast<uint8_t>(std::clamp(std::lround(value * 128.0f), -128L, 127L) + 128);
      break;
    case ESampleType::Int16: {
      const auto v = static_cast<int16_t>(std::clamp(std::lround(value * 32768.0f), -32768L, 32767L));
      std::memcpy(frame + channel * 2, &v, 2);
      break;
    }
    case ESampleType::Int32: {
      // Clamped while still a double, since converting an out-of-range value to int32_t is
      // undefined.
      const double scaled = std::clamp(std::round(value * 2147483648.0), -2147483648.0, 2147483647.0);
      const auto v = static_cast<int32_t>(scaled);
      std::memcpy(frame + channel * 4, &v, 4);
      break;
    }
    case ESampleType::Float32:
      std::memcpy(frame + channel * 4, &value, 4);
      break;
  }
}

void ApplyGain(const SPcmFormat& format, void* data, uint32_t frames, float gain) {
  // Unity gain leaves the bytes exactly as they are, without a trip through rounding.
  if (gain == 1.0f) return;
  auto* bytes = static_cast<uint8_t*>(data);
  const size_t samples = size_t{frames} * format.channels;
  // A negative gain is silence too, not an inverted signal.
  if (gain <= 0.0f) {
    std::memset(bytes, format.type == ESampleType::UInt8 ? 128 : 0, size_t{frames} * format.BlockAlign());
    return;
  }
  switch (format.type) {
    case ESampleType::UInt8:
      for (size_t i = 0; i < samples; ++i)
        bytes[i] = static_cast<uint8_t>(std::clamp(std::lround((bytes[i] - 128) * gain), -128L, 127L) + 128);
      break;
    case ESampleType::Int16:
      for (size_t i = 0; i < samples; ++i) {
        int16_t v;
        std::memcpy(&v, bytes + i * 2, 2);
        // Saturates instead of wrapping: 30,000 at gain 2 becomes 32,767.
        v = static_cast<int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L));
        std::memcpy(bytes + i * 2, &v, 2);
      }
      break;
    case ESampleType::Int32:
      for (size_t i = 0; i < samples; ++i) {
        int32_t v;
        std::memcpy(&v, bytes + i * 4, 4);
        // Scaled as a double because a float can't hold every 32-bit sample exactly.
        v = static_cast<int32_t>(std::clamp(std::round(v * static_cast<double>(gain)), -2147483648.0, 2147483647.0));
        std::memcpy(bytes + i * 4, &v, 4);
      }
      break;
    case ESampleType::Float32:
      for (size_t i = 0; i < samples; ++i) {
        float v;
        std::memcpy(&v, bytes + i * 4, 4);
        v *= gain;
        std::memcpy(bytes + i * 4, &v, 4);
      }
      break;
  }
}

}  // namespace Zorv::Audio
