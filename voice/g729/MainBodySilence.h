// Silence compression of the full-complexity encoder (8 and 6.4 kbit/s):
// the voice-activity decision with the music detector, and the coding of
// an inactive frame as a SID frame or nothing, with the comfort noise the
// decoder will play synthesised through the encoder's own filters so that
// both sides keep the same memories. The frame steps that are the same as
// the reduced-complexity encoder's (the detector, the SID decisions and
// parameters, the comfort noise) are shared with it.
#pragma once

#include <cstdint>

#include "voice/g729/BasicOps.h"
#include "voice/g729/ComfortNoise.h"
#include "voice/g729/MusicDetector.h"
#include "voice/g729/SilenceEncoder.h"
#include "voice/g729/VoiceActivity.h"

namespace G729 {

struct SCodebooks;
struct SFrameParameters;
struct SMainBodyEncoder;

struct SMainBodySilence {
  SVoiceActivity vad;
  SSilenceEncoder dtx;
  SComfortNoise noise;
  SMusicDetector music;
  Word16 frameCount;      // the detector's frame counter
  Word16 previousActive;  // decisions of the last frame and the one before
  Word16 beforePreviousActive;
};

void ResetMainBodySilence(SMainBodySilence& silence);

// What the decision needs of the frame's LP analysis.
struct SActivityInput {
  const Word16* rHi;     // autocorrelations 0..12 after the lag window
  const Word16* rLo;
  const Word16* rawHi;   // 0..10 before it
  Word16 exponent;
  const Word16* rc;      // reflection coefficients, Q15
  const Word16* lsp;     // the frame's unquantised LSPs
  const Word16* window;  // the 240-sample analysis buffer
  bool rate6k4;          // the frame is coded at 6.4 kbit/s
  bool rate11k8;         // at 11.8 kbit/s (the music detector may force it active)
  bool backward;         // the last frame used the backward-adaptive filter
};

// The decision of a frame (1 active, 0 inactive); keeps the frame's
// autocorrelations for the SID decisions. On an active frame the comfort
// noise starts over.
Word16 DecideActivity(SMainBodySilence& silence, const SActivityInput& in);

// Codes an inactive frame after the weighted speech of its subframes has
// been computed with the weighting filters ap1, ap2 (two subframes of 11
// coefficients each): the SID decision and parameters (in `parameters`),
// the comfort-noise excitation, the synthesis, error and target filter
// memories carried through the frame (the caller moves the buffers on). Gives the
// frame type (SID or no data).
int32_t EncodeInactiveFrame(SMainBodyEncoder& encoder, const SCodebooks& books, const Word16* ap1,
                            const Word16* ap2, SFrameParameters& parameters);

}  // namespace G729
