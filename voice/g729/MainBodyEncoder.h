// The full-complexity G.729 encoder at 8 kbit/s (codec type 0 without
// silence compression): perceptual weighting adapted to the spectrum of
// each subframe, the open-loop delay on the whole weighted speech, the
// closed-loop delay at a third of a sample from interpolated normalised
// correlations, and the nested-loop search of the four-pulse code vector
// with its threshold. Its frames have the layout of the reduced-complexity
// coder's and decode in any G.729 decoder. The frame encoder's state owns
// one; one thread at a time.
#pragma once

#include "voice/g729/Bitstream.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/LpAnalysis.h"
#include "voice/g729/MainBodySilence.h"
#include "voice/g729/Pitch.h"
#include "voice/g729/PostFilter.h"
#include "voice/g729/Search.h"

namespace G729 {

struct SCodebooks;

struct SMainBodyEncoder {
  static constexpr int kSpeechBuffer = 240;
  Word16 speech[kSpeechBuffer];  // past, the frame, 40 samples of look-ahead
  Word16 weighted[kMaxDelay + kFrame];
  Word16 excitation[kExcitationHistory + kFrame];
  Word16 weightedMemory[kOrder];   // 1/A(z/g2) of the weighted speech
  Word16 targetMemory[kOrder];     // the same filter's memory for the targets
  Word16 errorMemory[kOrder];      // speech less synthesis, last samples
  Word16 synthesisMemory[kOrder];  // 1/A(z) of the local synthesis
  SLevinsonMemory levinson;
  Word16 previousLsp[kOrder];
  Word16 previousLspQ[kOrder];
  SLsfPredictorMemory lsfMemory;
  SGainPredictor gainPredictor;
  Word16 sharpening;  // Q14
  STaming taming;
  SHighPassState highPass;
  Word16 previousLar[2];  // log-area ratios of the last frame, Q11
  Word16 flat;            // the weighting's flatness state of the last subframe
  Word16 searchBudget;    // fourth-pulse searches left over from the last subframe
  SMainBodySilence silence;
  Word16 lastSynthesis[kFrame];  // the local synthesis of the last frame
  Word16 previousBackward;       // the last frame was coded with backward LP
};
void ResetMainBodyEncoder(SMainBodyEncoder& encoder);

struct SCodebooks6k4;
// Codes 80 samples into the parameters of an 8 kbit/s frame, or of a 6.4
// kbit/s frame when given that rate's data: the same analysis and
// searches with the two-pulse code vector, the 4-bit second delay and the
// 3 + 3-bit gains, no parity. With `detect` the frame goes through the
// voice-activity decision first, and an inactive one becomes a SID frame
// or nothing. Gives the frame type.
int32_t EncodeMainBodyFrame(SMainBodyEncoder& encoder, const SCodebooks& books, const int16_t* samples,
                            SFrameParameters& parameters, const SCodebooks6k4* books6k4 = nullptr,
                            bool detect = false);

// The parts the tests check on their own.
// Adaptive weighting factors (Q15) of a subframe from its log-area ratios
// (Q11) and normalised LSFs (Q15, 0 to 0.5); `flat` carries the state.
void WeightingFactors(const Word16* lar, const Word16* lsf, Word16& flat, Word16& gamma1, Word16& gamma2);
// Log-area ratio (Q11) of a reflection coefficient (Q15).
Word16 LogAreaRatio(Word16 rc);
// Closed-loop delay in [tMin, tMax] at a third of a sample for the
// excitation history exc, target x and impulse response h; `coarse`
// limits the fraction to the delays 6.4 kbit/s can code.
Word16 ClosedLoopPitchFull(const Word16* exc, const Word16* x, const Word16* h, Word16 tMin, Word16 tMax,
                           bool firstSubframe, Word16& fraction, bool coarse = false);
// Open-loop delay of the 80 weighted samples at wsp (143 before them).
Word16 OpenLoopPitchFull(const Word16* wsp);
// The four-pulse code vector for target x and impulse response h (Q12)
// sharpened at delay t by beta (Q15), searched within `budget` entries of
// the innermost loop (which it lowers); writes the code (Q13) and its
// filtered version (Q12).
SPulseChoice SearchPulsesFull(const Word16* x, const Word16* h, Word16 t, Word16 beta, Word16& budget,
                              Word16* code, Word16* y);

// The two-pulse code vector of 6.4 kbit/s (as SearchPulsesFull, all
// position pairs searched): 9 bits of positions, 2 sign bits.
SPulseChoice SearchTwoPulses(const Word16* x, const Word16* h, Word16 t, Word16 beta, const SCodebooks6k4& books,
                             Word16* code, Word16* y);
// The 3 + 3-bit gains of 6.4 kbit/s minimising the weighted error of the
// target x with the filtered adaptive (y1, Q0) and code (y2, Q12)
// vectors; `tame` keeps the pitch gain below 1. Updates the predictor as
// the decoder will.
SGainChoice SearchGains6k4(const Word16* x, const Word16* y1, const Word16* y2, const Word16* code, bool tame,
                           const SCodebooks6k4& books, SGainPredictor& predictor);

}  // namespace G729
