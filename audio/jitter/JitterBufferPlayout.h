// The speaker side of a jitter buffer: where its played frames go.
//
// The call's speakers (the classic and the core-audio speaker) and the
// conference speaker implement it. Both operations are called on the
// jitter buffer's thread only.
#pragma once

#include <cstdint>

namespace Zorv::Audio {

class IJitterBufferPlayout {
 public:
  virtual ~IJitterBufferPlayout() = default;
  // Bytes written and not yet played.
  virtual int GetPendingBytes() = 0;
  // Hands 16-bit mono PCM to the speaker.
  virtual void Write(const int16_t* pcm, uint32_t bytes) = 0;
};

}  // namespace Zorv::Audio
