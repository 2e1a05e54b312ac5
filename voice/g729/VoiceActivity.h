// Voice-activity decision of the silence compression, made for every
// 10 ms frame from the frame's LP analysis: full-band and low-band energy,
// the LSFs, the zero-crossing rate, each against running means of the
// background noise that the detector learns on inactive frames.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Lpc.h"

namespace G729 {

// Order of the autocorrelations the detector needs.
constexpr int kVadOrder = 12;

struct SVoiceActivity {
  Word16 meanLsf[kOrder];
  Word16 minimumBuffer[16]; // minima of the energy over eight frames each
  Word16 previousMinimum;
  Word16 nextMinimum;
  Word16 minimum;
  Word16 meanEnergy; // of the first frames, then the seed of the noise means
  Word16 meanNoiseEnergy;
  Word16 meanLowEnergy;
  Word16 meanZeroCrossings;
  Word16 previousEnergy;
  Word16 silentFrames;
  Word16 updates;
  Word16 extendedFrames; // frames held active by the smoothing in a row
  Word16 extending;      // the smoothing may hold frames active
  Word16 forced;         // this frame's decision was forced active
  Word16 quietFrames;    // below the energy floor during the first frames
};

void ResetVoiceActivity(SVoiceActivity &vad);

// Frame counter of the detector: 1 for the first frame; after 32767 it
// continues at 256, past the learning phase.
inline Word16 NextVadFrame(Word16 frame) {
  return frame == kMax16 ? Word16{256} : static_cast<Word16>(frame + 1);
}

struct SVadInput {
  Word16 rc1;        // second reflection coefficient
  const Word16 *lsf; // normalised LSFs (Q15, 0 to 0.5)
  const Word16 *rHi; // lag-windowed autocorrelations 0..12
  const Word16 *rLo;
  Word16 exponent;      // of the autocorrelations
  const Word16 *window; // the 240-sample analysis window; the frame at 120
  Word16 frame;         // the frame counter
  Word16 previous;      // decisions of the last frame and the one before
  Word16 beforePrevious;
};

// 1 for an active frame, 0 for an inactive one.
Word16 DetectVoice(SVoiceActivity &vad, const SVadInput &in);

} // namespace G729
