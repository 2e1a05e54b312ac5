#include "voice/FrameAdder.h"

namespace Zorv::Voice {

bool CFrameAdder::Init(int samples) {
  Free();
  if (samples < 1 || !buffer_.Allocate(static_cast<size_t>(samples))) return false;
  length_ = samples;
  return true;
}

void CFrameAdder::Free() {
  buffer_.Release();
  length_ = 0;
}

}  // namespace Zorv::Voice
