#include "voice/G729Decoder.h"

#include <new>

#include "voice/G711.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/FrameDecoder.h"

namespace {

G729DecoderState* State(const std::unique_ptr<uint8_t[]>& block) {
  return reinterpret_cast<G729DecoderState*>(block.get());
}

// The next frame's type for r bytes left: a full speech frame of the codec
// when it fits, else a 2-byte SID frame, else nothing (type 0).
int32_t NextFrameType(int32_t codecType, int r) {
  int32_t speech = kG729Frame8k;
  if (codecType == kG729AnnexD) speech = kG729Frame6k4;
  if (codecType == kG729AnnexE) speech = kG729Frame11k8;
  if (r >= G729::FrameSize(speech)) return speech;
  if (r >= 2) return kG729FrameSid;
  return kG729FrameNoData;
}

}  // namespace

bool CG729Decoder::Open() { return OpenWith(G729::StandardCodebooks()); }

bool CG729Decoder::OpenWith(const G729::SCodebooks* books) {
  Close();
  int32_t size = 0;
  if (!G729GetDecoderSize(codecType_, &size) || size <= 0) return false;
  // operator new aligns the block for any member of the state.
  stateBlock_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  frame_.reset(new (std::nothrow) int16_t[kFrameSamples]);
  scratch_.reset(new (std::nothrow) uint8_t[kFrameSamples]);
  if (!stateBlock_ || !frame_ || !scratch_ || !G729::InitDecoderWith(State(stateBlock_), codecType_, books)) {
    Close();
    return false;
  }
  return true;
}

bool CG729Decoder::Decode(const uint8_t* packet, uint16_t length, int16_t* samples, uint16_t& count) {
  count = 0;
  if (!stateBlock_) return false;
  int left = length;
  const uint8_t* p = packet;
  while (left > 0) {
    const int32_t type = NextFrameType(codecType_, left);
    if (type == kG729FrameNoData) return false;
    int16_t* out = format_ == kFormatLinear ? samples + count : frame_.get();
    if (!G729DecodeFrame(State(stateBlock_), p, type, out)) return false;
    if (format_ != kFormatLinear) {
      if (format_ == kFormatAlaw) {
        G711::EncodeAlaw(out, kFrameSamples, scratch_.get());
      } else {
        G711::EncodeUlaw(out, kFrameSamples, scratch_.get());
      }
      for (int i = 0; i < kFrameSamples; ++i) samples[count + i] = scratch_[i];
    }
    count = static_cast<uint16_t>(count + kFrameSamples);
    const int used = G729::FrameSize(type);
    p += used;
    left -= used;
  }
  return true;
}

void CG729Decoder::Close() {
  stateBlock_.reset();
  scratch_.reset();
  frame_.reset();
}
