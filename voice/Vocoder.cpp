#include "voice/Vocoder.h"

#include <new>

#include "framework/trace/Trace.h"
#include "voice/Vocoder_base.h"
#include "voice/g729/Codebooks.h"

int32_t VocoderTypeToSampleRate(uint32_t vocoderType) {
  switch (vocoderType) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 9: case 10: case 16: case 18: case 22:
      return 8000;
    case 7: case 11: case 23: case 24:
      return 16000;
    case 12:
      return 22050;
    default:
      return 0;
  }
}

bool VocoderTypeAvailable(uint32_t vocoderType) {
  switch (vocoderType) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 18:
      return true;
    case 16:
      return G729::StandardCodebooks() != nullptr;
    default:
      return false;  // no codec, or SILK, which this build does not carry
  }
}

CVocoder::CVocoder() : base_(new (std::nothrow) CVocoder_base) {}

CVocoder::~CVocoder() = default;

bool CVocoder::Init(uint32_t vocoderType, int32_t frameBytes, bool concealment) {
  ZORV_TRACE("%s", "CVocoder::Init");
  ZORV_TRACE_SCOPE();
  return base_ && base_->Init(vocoderType, frameBytes, concealment);
}

void CVocoder::Stop() {
  ZORV_TRACE("%s", "CVocoder::Stop");
  ZORV_TRACE_SCOPE();
  if (base_) base_->Stop();
}

bool CVocoder::Decode(const uint8_t* payload, int32_t payloadBytes, int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  return base_ && base_->m_Decode.Decode(payload, payloadBytes, pcm, pcmBytes);
}

bool CVocoder::DecodeLost(int16_t* pcm, int32_t& pcmBytes) {
  pcmBytes = 0;
  return base_ && base_->m_Decode.DecodeLost(pcm, pcmBytes);
}

void CVocoder::Encode(const int16_t* pcm, int32_t pcmBytes, uint8_t* payload, int32_t& payloadBytes) {
  if (!base_) {
    payloadBytes = 0;
    return;
  }
  base_->m_Encode.Encode(pcm, pcmBytes, payload, payloadBytes);
}
