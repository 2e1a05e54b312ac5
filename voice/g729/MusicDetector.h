// Music detection of the integrated encoder's silence compression. The
// voice-activity detector is tuned for speech over noise and calls steady
// music or tones inactive; at 11.8 kbit/s this detector keeps such frames
// active. It watches the spectrum's distance from the background's,
// the residual energy, the pitch history (the mean pitch gain and the
// spread of the last five delays) and how often frames used the
// backward-adaptive filter, and its statistics run on every frame at
// every rate so that they are ready when the rate changes.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Lpc.h"

namespace G729 {

struct SMusicDetector {
  Word16 meanRc[kOrder];        // of the background's reflection coefficients
  Word16 meanResidualEnergy;    // of the background
  Word16 meanPitchGain;         // Q14
  Word16 backwardCount;         // active backward-filter frames of this block, Q8
  Word16 backwardRate;          // its smoothed value over blocks of 64 frames
  Word16 backwardEmpty;         // frames in a row with an empty backward count
  Word16 toneCount;             // frames with the tone flag of this block, Q8
  Word16 toneRate;
  Word16 toneEmpty;
  Word16 stationary;            // frames in a row with a steady second coefficient
  // The last five delays (open-loop) and pitch gains (Q14), newest last.
  Word16 lags[5];
  Word16 gains[5];
};

void ResetMusicDetector(SMusicDetector& detector);

// The pitch history: one delay per active frame from its open-loop
// search (a delay that is about twice or three times the recent ones is
// kept divided), one gain per subframe (the quantised adaptive gain, 0.5
// for a comfort-noise subframe).
void KeepOpenLoopDelay(SMusicDetector& detector, Word16 delay);
void KeepPitchGain(SMusicDetector& detector, Word16 gain);
constexpr Word16 kComfortNoisePitchGain = 8192;

struct SMusicInput {
  bool rate11k8;             // the frame is coded at 11.8 kbit/s
  bool rate6k4;              // ... at 6.4 kbit/s (a higher tone threshold)
  Word16 energyHi;           // the frame's autocorrelation r[0] (hi, lo) and exponent
  Word16 energyLo;
  Word16 exponent;
  const Word16* rc;          // the ten reflection coefficients, Q15
  bool backward;             // the last frame used the backward-adaptive filter
  Word16 frame;              // the voice-activity detector's frame counter
  Word16 previousActive;     // the last frame's decision
  Word16 vadEnergy;          // the frame's energy as the detector measured it
};

// Runs the statistics of a frame after the voice-activity decision
// `active` (0 or 1) and gives the final decision: at 11.8 kbit/s an
// inactive frame with music-like statistics becomes active; at the other
// rates the decision stands.
Word16 DetectMusic(SMusicDetector& detector, const SMusicInput& in, Word16 active);

}  // namespace G729
