/*
 * Answers questions about a vocoder type from its table row and passes the codec calls on to one
 * CVocoder_base, whose decoder and encoder parts do the work.
 */
#include "voice/Vocoder.h"

#include <new>

#include "framework/trace/Trace.h"
#include "voice/Vocoder_base.h"
#include "voice/g729/Codebooks.h"
#include "voice/types/VocoderTypes.h"

int32_t VocoderTypeToSampleRate(uint32_t vocoderType) {
  const Zorv::Voice::SVocoderTypeInfo* info = Zorv::Voice::FindVocoderType(vocoderType);
  return info != nullptr ? info->sampleRate : 0;
}

bool VocoderTypeAvailable(uint32_t vocoderType) {
  const Zorv::Voice::SVocoderTypeInfo* info = Zorv::Voice::FindVocoderType(vocoderType);
  if (info == nullptr) return false;
  switch (info->availability) {
    case Zorv::Voice::EVocoderAvailability::kBuilt: return true;
    // The row cannot settle this case: it depends on whether the codebooks are present in the
    // build.
    case Zorv::Voice::EVocoderAvailability::kNeedsG729Data: return G729::StandardCodebooks() != nullptr;
    case Zorv::Voice::EVocoderAvailability::kNotBuilt: return false;
  }
  return false;
}

// A failed allocation leaves base_ null instead of throwing; Init then returns false and the other
// calls produce nothing.
CVocoder::CVocoder() : base_(new (std::nothrow) CVocoder_base) {}

// Defined here because unique_ptr needs the complete CVocoder_base to delete it, and the header
// only declares that class.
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
  // Cleared first, so the caller reads 0 even when base_ is null.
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
