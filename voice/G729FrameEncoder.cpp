#include "voice/G729FrameEncoder.h"

#include <new>

#include "voice/g729/Codebooks.h"
#include "voice/g729/FrameEncoder.h"

bool CG729FrameEncoder::Init() { return InitWith(G729::StandardCodebooks()); }

bool CG729FrameEncoder::InitWith(const G729::SCodebooks* books) {
  state_.reset();
  int32_t size = 0;
  if (!G729GetEncoderSize(codecType_, &size) || size <= 0) return false;
  state_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!state_ || !G729::InitEncoderWith(reinterpret_cast<G729EncoderState*>(state_.get()), codecType_,
                                        vad_ ? 1 : 0, books)) {
    state_.reset();
    return false;
  }
  return true;
}

bool CG729FrameEncoder::Encode(const int16_t* samples, int32_t count, uint8_t* payload, int32_t& payloadBytes) {
  payloadBytes = 0;
  if (!state_ || count != kFrameSamples) return false;
  auto* state = reinterpret_cast<G729EncoderState*>(state_.get());
  int32_t total = 0;
  for (int32_t part = 0; part < kFrameSamples / kPartSamples; ++part) {
    int32_t type = 0;
    if (!G729EncodeFrame(state, samples + part * kPartSamples, payload + total, codecType_, &type)) return false;
    total += G729::FrameSize(type);
    if (type == kG729FrameSid) break;
  }
  payloadBytes = total;
  return true;
}
