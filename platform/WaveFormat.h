// The description of a sound device's sample format, as the WAVE "fmt "
// chunk carries it: the plain form (PCM or IEEE float) and the extensible
// form whose sub-format names the sample kind and whose valid bits may be
// fewer than the container's bits (24 valid bits in 32-bit containers).
//
// Device back ends fill one for each stream they open; the resamplers read
// it to learn how to take samples apart and put them together. A plain
// value type, safe to copy between threads.
#pragma once

#include <array>
#include <cstdint>

namespace Zorv::Platform {

// Format tags of the "fmt " chunk.
constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// A sub-format GUID in its 16 stored bytes (little-endian fields first).
using TWaveSubFormat = std::array<uint8_t, 16>;

// {tag}-0000-0010-8000-00aa00389b71: the sub-format that stands for a plain
// format tag inside the extensible form.
constexpr TWaveSubFormat WaveSubFormatForTag(uint16_t tag) {
  return {static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>(tag >> 8), 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}
constexpr TWaveSubFormat kWaveSubFormatPcm = WaveSubFormatForTag(kWaveFormatPcm);
constexpr TWaveSubFormat kWaveSubFormatIeeeFloat = WaveSubFormatForTag(kWaveFormatIeeeFloat);

struct TWaveFormat {
  uint16_t formatTag = kWaveFormatPcm;
  uint16_t channels = 1;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  // Bytes of one frame: one sample of every channel.
  uint16_t blockAlign = 0;
  // Bits of one sample's container.
  uint16_t bitsPerSample = 0;
  // The extensible form only: the bits that carry the sample (at the top of
  // the container), the speaker positions, the sample kind.
  uint16_t validBitsPerSample = 0;
  uint32_t channelMask = 0;
  TWaveSubFormat subFormat{};

  // A plain PCM or float format with consistent block align and byte rate.
  static constexpr TWaveFormat Plain(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    TWaveFormat format;
    format.formatTag = tag;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
  }
  // The extensible form of the same, with `validBits` of each container used.
  static constexpr TWaveFormat Extensible(const TWaveSubFormat& subFormat, uint16_t channels, uint32_t rate,
                                          uint16_t containerBits, uint16_t validBits) {
    TWaveFormat format = Plain(kWaveFormatExtensible, channels, rate, containerBits);
    format.validBitsPerSample = validBits;
    format.subFormat = subFormat;
    return format;
  }
};

}  // namespace Zorv::Platform
