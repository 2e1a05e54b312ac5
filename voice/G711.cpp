#include "voice/G711.h"

#include <algorithm>
#include <array>

namespace G711 {
namespace {

// Segment number of a magnitude: the segment whose end it does not pass.
int Segment(int magnitude, const std::array<int, 8>& ends) {
  for (int segment = 0; segment < 8; ++segment) {
    if (magnitude <= ends[segment]) return segment;
  }
  return 8;
}

// A-law works on 13-bit magnitudes; even bits are inverted on the line
// (the 0x55 mask), the sign bit is 1 for positive values.
constexpr std::array<int, 8> kAlawSegmentEnds = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
// Mu-law works on biased magnitudes; all bits are inverted on the line.
constexpr int kUlawBias = 0x84;

uint8_t AlawFromLinear(int16_t sample) {
  int value = sample >> 3;
  int mask = 0xD5;
  if (value < 0) {
    mask = 0x55;
    value = -value - 1;  // the negative decision levels mirror the positive ones
  }
  const int segment = Segment(value, kAlawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t UlawFromLinear(int16_t sample) {
  // Sign and magnitude on the 16-bit scale: the bias of 33 (14-bit) is 132
  // here, and the magnitude's top bit gives the segment. A negative sample's
  // magnitude is its one's complement, as for A-law: G.191 places the
  // negative decision levels one below the positive ones.
  const int mask = sample < 0 ? 0x7F : 0xFF;
  const int value = (sample < 0 ? -static_cast<int>(sample) - 1 : static_cast<int>(sample)) + kUlawBias;
  int segment = 0;
  while (segment < 8 && (value >> (segment + 8)) != 0) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int code = (segment << 4) | ((value >> (segment + 3)) & 0x0F);
  return static_cast<uint8_t>(code ^ mask);
}

int16_t LinearFromAlaw(uint8_t code) {
  const int value = code ^ 0x55;
  int magnitude = (value & 0x0F) << 4;
  const int segment = (value & 0x70) >> 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude += 0x108;
    magnitude <<= segment - 1;
  }
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

int16_t LinearFromUlaw(uint8_t code) {
  const int value = ~code & 0xFF;
  int magnitude = ((value & 0x0F) << 3) + kUlawBias;
  magnitude <<= (value & 0x70) >> 4;
  return static_cast<int16_t>((value & 0x80) ? kUlawBias - magnitude : magnitude - kUlawBias);
}

struct STables {
  std::array<uint8_t, 65536> alawCode;
  std::array<uint8_t, 65536> ulawCode;
  std::array<int16_t, 256> alawSample;
  std::array<int16_t, 256> ulawSample;
  STables() {
    for (int sample = -32768; sample <= 32767; ++sample) {
      const auto index = static_cast<uint16_t>(sample);
      alawCode[index] = AlawFromLinear(static_cast<int16_t>(sample));
      ulawCode[index] = UlawFromLinear(static_cast<int16_t>(sample));
    }
    for (int code = 0; code < 256; ++code) {
      alawSample[code] = LinearFromAlaw(static_cast<uint8_t>(code));
      ulawSample[code] = LinearFromUlaw(static_cast<uint8_t>(code));
    }
  }
};

const STables& Tables() {
  static const STables tables;
  return tables;
}

}  // namespace

uint8_t LinearToAlaw(int16_t sample) { return Tables().alawCode[static_cast<uint16_t>(sample)]; }
uint8_t LinearToUlaw(int16_t sample) { return Tables().ulawCode[static_cast<uint16_t>(sample)]; }
int16_t AlawToLinear(uint8_t code) { return Tables().alawSample[code]; }
int16_t UlawToLinear(uint8_t code) { return Tables().ulawSample[code]; }

void EncodeAlaw(const int16_t* samples, size_t count, uint8_t* codes) {
  const auto& table = Tables().alawCode;
  for (size_t i = 0; i < count; ++i) codes[i] = table[static_cast<uint16_t>(samples[i])];
}

void EncodeUlaw(const int16_t* samples, size_t count, uint8_t* codes) {
  const auto& table = Tables().ulawCode;
  for (size_t i = 0; i < count; ++i) codes[i] = table[static_cast<uint16_t>(samples[i])];
}

void DecodeAlaw(const uint8_t* codes, size_t count, int16_t* samples) {
  const auto& table = Tables().alawSample;
  for (size_t i = 0; i < count; ++i) samples[i] = table[codes[i]];
}

void DecodeUlaw(const uint8_t* codes, size_t count, int16_t* samples) {
  const auto& table = Tables().ulawSample;
  for (size_t i = 0; i < count; ++i) samples[i] = table[codes[i]];
}

}  // namespace G711
