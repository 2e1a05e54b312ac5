// The 11.8 kbit/s side of the G.729 decoder for codec types 0, 2, 3 and 4:
// the decoding of 11.8 kbit/s frames (forward LP from the sent LSPs or
// backward LP of order 30 from the past synthesis, the ten- or
// twelve-pulse code vectors, the main body's 7-bit gains), their
// concealment, and the memories the other rates keep up to date for it
// (past synthesis, last filter, delay tracker, counts of backward frames,
// post-filter factors). The frame decoder's state owns one and calls it
// from the decoding thread.
#pragma once

#include "voice/g729/BackwardLp.h"
#include "voice/g729/Bitstream.h"
#include "voice/g729/ComfortNoise.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/MainPostFilter.h"
#include "voice/g729/PhaseDispersion.h"
#include "voice/g729/PostFilter.h"

namespace G729 {

struct SAnnexEDecoder {
  SBackwardLp lp;
  Word16 past[kBackwardHistory];  // synthesis before the post filter, newest last
  Word16 previousFilter[kBackwardSize];
  Word16 lastGoodBackward[kBackwardSize];  // the filter that erased frames lean on
  Word16 switchWeight;
  Word16 erasureWeight;  // Q12: how much of that filter a backward frame keeps
  Word16 attenuation;    // of the gains of a long erasure
  Word16 badSubframes;
  Word16 backwardRun;  // consecutive backward subframes, up to 30
  Word16 previousBad;
  Word16 previousMode;  // 1 for backward LP
  Word16 previousVoicing;
  Word16 previousFraction;
  Word16 previous11k8;
  SBackwardDominance dominance;
  SDelayTracker tracker;
  SPostFilterFactors factors;
};
void ResetAnnexEDecoder(SAnnexEDecoder& state);

// The memories an 11.8 kbit/s frame shares with the other rates.
struct SDecoderMemories {
  const SCodebooks& books;
  Word16* excitation;  // the history, then the frame
  SLsfPredictorMemory& lsfMemory;
  Word16* previousLsp;
  Word16* previousLsf;
  Word16& lsfSwitch;
  SGainPredictor& gainPredictor;
  Word16& previousDelay;
  Word16& sharpening;
  Word16& pitchGain;
  Word16& codeGain;
  Word16& erasureSeed;
  SComfortNoise& noise;
  Word16& previousClass;
  Word16* synthesis;  // the other rates' 10 samples of history, then the frame
  Word16* synthesisMemory;
  SMainPostFilterState& postFilter;
  Word16& voicing;
  SPhaseDispersion& dispersion;
  SHighPassState& highPass;
};

// Decodes an 11.8 kbit/s frame, or conceals one when `p` is null, into 80
// samples; the parity word holds the parity-error flag.
void Decode11k8(SAnnexEDecoder& state, const SDecoderMemories& m, const SFrameParameters* p, int16_t* samples);

// A speech subframe of another rate: the tracker follows a copy of its delay.
void TrackOtherDelay(SAnnexEDecoder& state, Word16 t, Word16 fraction);
// After a frame of another rate (speech, comfort noise or concealed) has
// been synthesised: its synthesis before the post filter, the filter of
// its second subframe (order 10), and the voicing the frame used.
void AfterOtherFrame(SAnnexEDecoder& state, const Word16* synthesis, const Word16* a, bool bad, bool speech,
                     Word16 voicing);
// The first LP filters of an 8 or 6.4 kbit/s frame are interpolated with
// the last frame's only when that frame used forward LP.
bool InterpolateAfter(const SAnnexEDecoder& state);

}  // namespace G729
