// The iLBC decoder's enhancer: a postfilter on the excitation that smooths
// each 80-sample block with the pitch-synchronous segments around it
// (two periods back and forth, upsampled by 4 to align them), within a
// bound on how far the result may move from the decoded block. Internal
// to the codec.
#pragma once

#include "voice/ilbc/Ilbc.h"

namespace Ilbc {

// Takes the frame's excitation into the instance's history and writes
// blockl enhanced samples, delayed by 40 (20 ms mode) or 80 samples (30 ms
// mode); gives the pitch lag for concealing a following loss.
int Enhance(float* out, const float* excitation, iLBC_Dec_Inst_t* instance);

}  // namespace Ilbc
