// A conference's mixing buffer: a frame of 16-bit samples into which the
// members' frames are added. The conferencer keeps one for the mix it
// plays and one for each member other than the local one (what that member
// will be sent); the audio engine's mixing steps fill them.
//
// Owned by its conferencer; one thread; no lock. Init allocates, nothing
// else does.
#pragma once

#include <cstdint>

#include "voice/SampleBuffer.h"

namespace Zorv::Voice {

class CFrameAdder {
 public:
  // A zeroed buffer of `samples` samples (1 or more), replacing any held.
  // False, and empty, when the memory is not there.
  bool Init(int samples);
  // Frees the buffer; the length becomes 0. Harmless when empty.
  void Free();

  int16_t* Buffer() { return buffer_.Data(); }
  int Length() const { return length_; }
  bool IsEmpty() const { return buffer_.Empty(); }

 private:
  CSampleBuffer<int16_t> buffer_;
  int length_ = 0;
};

}  // namespace Zorv::Voice
