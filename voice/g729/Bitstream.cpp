#include "voice/g729/Bitstream.h"

#include <cstring>

namespace G729 {

namespace {

constexpr uint8_t k8k[] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};
constexpr uint8_t k6k4[] = {8, 10, 8, 9, 2, 6, 4, 9, 2, 6};
constexpr uint8_t kSid[] = {1, 5, 4, 5};
constexpr uint8_t k11k8Forward[] = {8, 10, 8, 1, 7, 7, 7, 7, 7, 7, 5, 7, 7, 7, 7, 7, 7};
constexpr uint8_t k11k8Backward[] = {8, 1, 13, 10, 7, 7, 7, 7, 5, 13, 10, 7, 7, 7, 7};

template <size_t N>
SLayout Of(const uint8_t (&widths)[N]) {
  return {widths, static_cast<int>(N)};
}

}  // namespace

SLayout Layout8k() { return Of(k8k); }
SLayout Layout6k4() { return Of(k6k4); }
SLayout LayoutSid() { return Of(kSid); }
SLayout Layout11k8Forward() { return Of(k11k8Forward); }
SLayout Layout11k8Backward() { return Of(k11k8Backward); }

int FrameSize(int32_t frameType) {
  switch (frameType) {
    case kG729FrameSid: return 2;
    case kG729Frame6k4: return 8;
    case kG729Frame8k: return 10;
    case kG729Frame11k8: return 15;
    default: return 0;
  }
}

Word16 CBitReader::Read(int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i, ++bit_) {
    const uint32_t b = (bytes_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1u;
    value = (value << 1) | b;
  }
  return static_cast<Word16>(value);
}

CBitWriter::CBitWriter(uint8_t* bytes, int size) : bytes_(bytes) { std::memset(bytes, 0, size); }

void CBitWriter::Write(Word16 value, int n) {
  for (int i = n - 1; i >= 0; --i, ++bit_) {
    if ((static_cast<uint16_t>(value) >> i) & 1u) bytes_[bit_ >> 3] |= static_cast<uint8_t>(0x80u >> (bit_ & 7));
  }
}

namespace {

SLayout LayoutOf(int32_t frameType, bool backward) {
  switch (frameType) {
    case kG729FrameSid: return LayoutSid();
    case kG729Frame6k4: return Layout6k4();
    case kG729Frame8k: return Layout8k();
    case kG729Frame11k8: return backward ? Layout11k8Backward() : Layout11k8Forward();
    default: return {nullptr, 0};
  }
}

}  // namespace

void Unpack(const uint8_t* bytes, int32_t frameType, SFrameParameters& out) {
  out = {};
  CBitReader reader(bytes);
  int first = 0;
  bool backward = false;
  if (frameType == kG729Frame11k8) {
    backward = reader.Read(2) != 0;
    out.value[0] = backward ? 1 : 0;
    first = 1;
  }
  const SLayout layout = LayoutOf(frameType, backward);
  for (int i = 0; i < layout.count; ++i) out.value[first + i] = reader.Read(layout.widths[i]);
}

int Pack(const SFrameParameters& in, int32_t frameType, uint8_t* bytes) {
  const int size = FrameSize(frameType);
  if (size == 0) return 0;
  CBitWriter writer(bytes, size);
  int first = 0;
  bool backward = false;
  if (frameType == kG729Frame11k8) {
    backward = in.value[0] != 0;
    writer.Write(backward ? 3 : 0, 2);
    first = 1;
  }
  const SLayout layout = LayoutOf(frameType, backward);
  for (int i = 0; i < layout.count; ++i) writer.Write(in.value[first + i], layout.widths[i]);
  return size;
}

namespace {

Word16 ParityOfBits(Word16 index, int lowestBit) {
  Word16 sum = 1;
  for (int b = lowestBit; b <= 7; ++b) sum = static_cast<Word16>(sum + ((index >> b) & 1));
  return static_cast<Word16>(sum & 1);
}

}  // namespace

Word16 DelayParity(Word16 index) { return ParityOfBits(index, 2); }
Word16 DelayParity11k8(Word16 index) { return ParityOfBits(index, 1); }
Word16 ParityError(Word16 index, Word16 parity) { return static_cast<Word16>((DelayParity(index) + parity) & 1); }
Word16 ParityError11k8(Word16 index, Word16 parity) {
  return static_cast<Word16>((DelayParity11k8(index) + parity) & 1);
}

// Delays up to 85 carry a third-sample fraction (-1, 0, 1), longer ones none.
Word16 EncodeFirstDelay(Word16 t, Word16 fraction) {
  if (t <= 85) return static_cast<Word16>(3 * t + fraction - 58);
  return static_cast<Word16>(t + 112);
}

void DecodeFirstDelay(Word16 index, Word16& t, Word16& fraction) {
  if (index < 197) {
    t = static_cast<Word16>((index + 2) / 3 + 19);
    fraction = static_cast<Word16>(index - 3 * t + 58);
  } else {
    t = static_cast<Word16>(index - 112);
    fraction = 0;
  }
}

void SecondDelayRange(Word16 firstT, Word16& tMin, Word16& tMax) {
  tMin = static_cast<Word16>(firstT - 5);
  if (tMin < 20) tMin = 20;
  tMax = static_cast<Word16>(tMin + 9);
  if (tMax > 143) {
    tMax = 143;
    tMin = static_cast<Word16>(tMax - 9);
  }
}

Word16 EncodeSecondDelay(Word16 t, Word16 fraction, Word16 tMin) {
  return static_cast<Word16>(3 * (t - tMin) + fraction + 2);
}

void DecodeSecondDelay(Word16 index, Word16 tMin, Word16& t, Word16& fraction) {
  const Word16 i = static_cast<Word16>((index + 2) / 3 - 1);
  t = static_cast<Word16>(i + tMin);
  fraction = static_cast<Word16>(index - 2 - 3 * i);
}

// 6.4 kbit/s: offsets 0 to 2 and 7 to 9 whole, 3 to 6 with fractions.
Word16 EncodeSecondDelay6k4(Word16 t, Word16 fraction, Word16 tMin) {
  const Word16 offset = static_cast<Word16>(t - tMin);
  if (offset < 3) return offset;
  if (offset < 7) return static_cast<Word16>(3 * (offset - 3) + fraction + 3);
  return static_cast<Word16>(offset + 6);
}

void DecodeSecondDelay6k4(Word16 index, Word16 tMin, Word16& t, Word16& fraction) {
  Word16 offset;
  if (index < 4) {
    offset = index;
    fraction = 0;
  } else if (index < 12) {
    const Word16 q = static_cast<Word16>((index - 2) / 3);
    offset = static_cast<Word16>(q + 3);
    fraction = static_cast<Word16>(index - 3 - 3 * q);
  } else {
    offset = static_cast<Word16>(index - 6);
    fraction = 0;
  }
  t = static_cast<Word16>(tMin + offset);
}

}  // namespace G729
