#include "voice/ImaAdpcmCodec.h"

#include <algorithm>
#include <new>

namespace {

constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Applies one code to a predictor and step index; gives the new predictor.
inline int Step(int32_t& predictor, int32_t& index, int code) {
  const int step = kStepTable[index];
  index = std::clamp(index + kIndexTable[code], 0, 88);
  int difference = step >> 3;
  if (code & 4) difference += step;
  if (code & 2) difference += step >> 1;
  if (code & 1) difference += step >> 2;
  predictor += (code & 8) ? -difference : difference;
  predictor = std::clamp(predictor, -32768, 32767);
  return predictor;
}

}  // namespace

bool CImaAdpcmCodec::Init(int law, int capacity) {
  Release();
  if (law != kLawLinear || capacity <= 0) return false;
  law_ = law;
  capacity_ = capacity;
  samples_.reset(new (std::nothrow) int16_t[capacity]);
  codes_.reset(new (std::nothrow) uint8_t[capacity]);
  if (!samples_ || !codes_) {
    Release();
    return false;
  }
  decoderPredictor_ = decoderIndex_ = encoderPredictor_ = encoderIndex_ = 0;
  return true;
}

void CImaAdpcmCodec::Release() {
  samples_.reset();
  codes_.reset();
  capacity_ = 0;
}

int CImaAdpcmCodec::DecodeOne(int code) { return Step(decoderPredictor_, decoderIndex_, code & 0x0F); }

int CImaAdpcmCodec::EncodeOne(int sample) {
  const int step = kStepTable[encoderIndex_];
  int d = sample - encoderPredictor_;
  int code = 0;
  if (d < 0) {
    code = 8;
    d = -d;
  }
  if (d >= step) {
    code |= 4;
    d -= step;
  }
  if (d >= step >> 1) {
    code |= 2;
    d -= step >> 1;
  }
  if (d >= step >> 2) code |= 1;
  // The same update as the decoder's keeps both sides in step.
  Step(encoderPredictor_, encoderIndex_, code);
  return code;
}

bool CImaAdpcmCodec::Decode(const uint8_t* payload, int n, int16_t* pcm, int& pcmBytes) {
  pcmBytes = 0;
  if (!Running() || n < 0 || 2 * n > capacity_) return false;
  int32_t predictor = decoderPredictor_;  // locals the compiler keeps in registers
  int32_t index = decoderIndex_;
  for (int i = 0; i < n; ++i) {
    pcm[2 * i] = static_cast<int16_t>(Step(predictor, index, payload[i] >> 4));
    pcm[2 * i + 1] = static_cast<int16_t>(Step(predictor, index, payload[i] & 0x0F));
  }
  decoderPredictor_ = predictor;
  decoderIndex_ = index;
  pcmBytes = 4 * n;
  return true;
}

bool CImaAdpcmCodec::Encode(const int16_t* pcm, int b, uint8_t* payload, int& payloadBytes) {
  payloadBytes = 0;
  if (!Running() || b < 0) return false;
  const int count = b / 2;
  if (count > capacity_) return false;
  std::copy(pcm, pcm + count, samples_.get());
  for (int i = 0; i < count; ++i) codes_[i] = static_cast<uint8_t>(EncodeOne(samples_[i]));
  if (count % 2 != 0) return false;
  for (int i = 0; i < count / 2; ++i) {
    payload[i] = static_cast<uint8_t>((codes_[2 * i] << 4) | codes_[2 * i + 1]);
  }
  payloadBytes = count / 2;
  return true;
}
