#include "voice/G726Codec.h"

#include <new>

namespace {

struct SRate {
  int rateCode;
  int bitsPerCode;
  int codesPerGroup;
  int bytesPerGroup;
};

constexpr SRate kRates[] = {
    {CG726Codec::kRateCode16, 2, 4, 1},
    {CG726Codec::kRateCode24, 3, 8, 3},
    {CG726Codec::kRateCode32, 4, 2, 1},
    {CG726Codec::kRateCode40, 5, 8, 5},
};

}  // namespace

bool CG726Codec::Init(int law, int rateCode, int capacity) {
  Release();
  const SRate* rate = nullptr;
  for (const SRate& candidate : kRates) {
    if (candidate.rateCode == rateCode) rate = &candidate;
  }
  if (rate == nullptr || law != kLawLinear || capacity <= 0) return false;
  bitsPerCode_ = rate->bitsPerCode;
  codesPerGroup_ = rate->codesPerGroup;
  bytesPerGroup_ = rate->bytesPerGroup;
  codeMask_ = static_cast<uint8_t>((1 << bitsPerCode_) - 1);
  law_ = law;
  rateCode_ = rateCode;
  capacity_ = capacity;
  encoderState_.reset(new (std::nothrow) G726::SState);
  decoderState_.reset(new (std::nothrow) G726::SState);
  codes_.reset(new (std::nothrow) uint8_t[capacity]);
  if (!encoderState_ || !decoderState_ || !codes_) {
    Release();
    return false;
  }
  G726::Reset(*encoderState_);
  G726::Reset(*decoderState_);
  return true;
}

void CG726Codec::Release() {
  encoderState_.reset();
  decoderState_.reset();
  codes_.reset();
  capacity_ = 0;
}

bool CG726Codec::Decode(const uint8_t* payload, int n, int16_t* pcm, int& pcmBytes) {
  pcmBytes = 0;
  if (!Running() || n < 0) return false;
  const int count = n * 8 / bitsPerCode_;
  if (count > capacity_ || n % WholeGroupBytes() != 0) return false;

  if (bitsPerCode_ == 4) {
    for (int i = 0; i < n; ++i) {
      codes_[2 * i] = payload[i] >> 4;
      codes_[2 * i + 1] = payload[i] & 0x0F;
    }
  } else {
    uint32_t bits = 0;
    int held = 0;
    int next = 0;
    for (int i = 0; i < count; ++i) {
      while (held < bitsPerCode_) {
        bits |= static_cast<uint32_t>(payload[next++]) << held;
        held += 8;
      }
      codes_[i] = static_cast<uint8_t>(bits & codeMask_);
      bits >>= bitsPerCode_;
      held -= bitsPerCode_;
    }
  }

  G726::DecodeCodes(*decoderState_, static_cast<G726::ERate>(bitsPerCode_), codes_.get(), count, pcm);
  pcmBytes = 2 * count;
  return true;
}

bool CG726Codec::Encode(const int16_t* pcm, int b, uint8_t* payload, int& payloadBytes) {
  payloadBytes = 0;
  if (!Running() || b < 0) return false;
  const int count = b / 2;
  if (count > capacity_) return false;
  G726::EncodeSamples(*encoderState_, static_cast<G726::ERate>(bitsPerCode_), pcm, count, codes_.get());
  if (count % codesPerGroup_ != 0) return false;

  if (bitsPerCode_ == 4) {
    for (int i = 0; i < count / 2; ++i) {
      payload[i] = static_cast<uint8_t>((codes_[2 * i] << 4) | codes_[2 * i + 1]);
    }
    payloadBytes = count / 2;
    return true;
  }
  uint32_t bits = 0;
  int held = 0;
  int out = 0;
  for (int i = 0; i < count; ++i) {
    bits |= static_cast<uint32_t>(codes_[i]) << held;
    held += bitsPerCode_;
    while (held >= 8) {
      payload[out++] = static_cast<uint8_t>(bits & 0xFF);
      bits >>= 8;
      held -= 8;
    }
  }
  payloadBytes = count / codesPerGroup_ * bytesPerGroup_;
  return true;
}
