/*
 * Encodes one frame at 11.8 kbit/s, choosing between a transmitted order-10 filter and an order-30
 * filter computed from past synthesis. Encode11k8Frame runs the LP analysis, may hand an inactive
 * frame to the comfort-noise path, prepares both filters, lets DecideBackward choose, and then
 * searches delay, pulses and gains for each subframe. The shared encoder state holds the signal
 * buffers and order-10 memories, and this file's own state holds their order-30 counterparts.
 * After a frame of another rate, AfterOtherEncodedFrame must bring the latter up to date.
 * ResetAnnexEEncoder comes first.
 */
#include "voice/g729/AnnexEEncoder.h"

#include <cstring>

#include "voice/g729/CodebooksAnnexE.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/Pitch.h"

namespace G729 {

namespace {

constexpr int kSpeechBuffer = SMainBodyEncoder::kSpeechBuffer;
constexpr int kFrameStart = 120;
constexpr Word16 kStatisticStart = 10000;
// Backward LP is barred below this value, and a reset starts at 10000. One loud frame with a clear
// backward lead adds 3200, giving 13200, so the following frame is the earliest that can choose
// it.
constexpr Word16 kStatisticGate = 13000;
constexpr Word16 kStatisticFall = 2621;  // per inactive frame
constexpr Word16 kStatisticTop = 32000;
// Compared with `>`, so it admits the same energy values as the decoder's `>= 8192`.
constexpr Word16 kEnergyGate = 8191;
constexpr Word32 kSteadyLsf = 32212255;
constexpr Word16 kGammaDominant = 32112;  // 0.98
constexpr Word16 kGammaSpeech = 29491;    // 0.9
constexpr Word16 kGammaPole = 13107;      // 0.4
constexpr int kMemory = kBackwardOrder;

// This history feeds the backward analysis, so it must hold the same synthesis the decoder stores;
// a difference would give the two sides different filters.
void Remember(SAnnexEEncoder& s, const Word16* synthesis) {
  std::memmove(s.past, s.past + kFrame, sizeof(Word16) * (kBackwardHistory - kFrame));
  std::memcpy(s.past + kBackwardHistory - kFrame, synthesis, sizeof(Word16) * kFrame);
}

// Prediction gain of the two subframe filters (order m) on the frame.
Word16 PredictionGain(const Word16* speech, const Word16* a, int order, Word16 energy) {
  // The more of the frame's energy a filter removes, the larger the result. Residual also reads
  // `order` samples before the frame, which the speech buffer still holds.
  Word16 residual[kFrame];
  for (int sub = 0; sub < 2; ++sub)
    Residual(a + sub * (order + 1), order, speech + sub * kSubframe, residual + sub * kSubframe, kSubframe);
  return Sub(energy, FrameEnergy(residual));
}

// Overlapping moves, to be done once per frame and only after the last use of pointers into these
// buffers.
void ShiftBuffers(SMainBodyEncoder& e) {
  std::memmove(e.speech, e.speech + kFrame, sizeof(Word16) * (kSpeechBuffer - kFrame));
  std::memmove(e.weighted, e.weighted + kFrame, sizeof(Word16) * kMaxDelay);
  std::memmove(e.excitation, e.excitation + kFrame, sizeof(Word16) * kExcitationHistory);
}

// What the adaptive weighting of each subframe reads: log-area ratios
// (the first subframe's half-way from the last frame's) and normalised
// LSFs (the first subframe's between the two frames'). The frame's own
// become the last frame's.
struct SSpectrumShape {
  Word16 lar[2][2];
  Word16 lsf[2][kOrder];
};

// Call it once per frame and after UnquantisedFilters, which still needs the previous LSPs
// overwritten here. Each term is halved before adding so that the sum cannot overflow: 1000 now
// and 2000 before give 500 + 1000 = 1500.
SSpectrumShape MoveOnSpectrum(SMainBodyEncoder& e, const Word16* lsp, const Word16* rc) {
  SSpectrumShape shape;
  const Word16 lar[2] = {LogAreaRatio(rc[0]), LogAreaRatio(rc[1])};
  for (int i = 0; i < 2; ++i) {
    shape.lar[0][i] = Add(Shr(lar[i], 1), Shr(e.previousLar[i], 1));
    shape.lar[1][i] = lar[i];
    e.previousLar[i] = lar[i];
  }
  Word16 middle[kOrder];
  for (int i = 0; i < kOrder; ++i) middle[i] = Add(Shr(e.previousLsp[i], 1), Shr(lsp[i], 1));
  LspToNormalisedLsf(middle, shape.lsf[0]);
  LspToNormalisedLsf(lsp, shape.lsf[1]);
  std::memcpy(e.previousLsp, lsp, sizeof(Word16) * kOrder);
  return shape;
}

// The unquantised filters of the two subframes, which the weighting
// uses: interpolated with the last frame's unless that frame was coded
// with backward LP.
void UnquantisedFilters(const SAnnexEEncoder& s, const SMainBodyEncoder& e, const Word16* lsp, Word16* au) {
  if (s.previousMode == 0) {
    InterpolateLp(e.previousLsp, lsp, au);
  } else {
    LspToLp(lsp, au);
    std::memcpy(au + kOrder + 1, au, sizeof(Word16) * (kOrder + 1));
  }
}

// An inactive frame: weighted with the adaptive forward weighting, coded
// as a SID frame or nothing with the comfort noise through the encoder's
// filters, and the backward-adaptive side left in forward mode with the
// comfort noise in its synthesis history, as the decoder leaves its own.
int32_t EncodeInactive11k8(SAnnexEEncoder& s, SMainBodyEncoder& e, const SCodebooks& books, const Word16* lsp,
                           const Word16* rc, SFrameParameters& p) {
  Word16 au[2 * (kOrder + 1)];
  UnquantisedFilters(s, e, lsp, au);
  const SSpectrumShape shape = MoveOnSpectrum(e, lsp, rc);
  const Word16* speech = e.speech + kFrameStart;
  Word16* wsp = e.weighted + kMaxDelay;
  Word16 ap1[2][kOrder + 1];
  Word16 ap2[2][kOrder + 1];
  for (int sub = 0; sub < 2; ++sub) {
    Word16 gamma1;
    Word16 gamma2;
    WeightingFactors(shape.lar[sub], shape.lsf[sub], e.flat, gamma1, gamma2);
    const int offset = sub * kSubframe;
    WeightSubframe(au + sub * (kOrder + 1), kOrder, gamma1, gamma2, speech + offset, ap1[sub], ap2[sub], wsp + offset,
                   wsp + offset - kOrder, false);
  }
  std::memcpy(e.weightedMemory, wsp + kFrame - kOrder, sizeof(Word16) * kOrder);
  const int32_t type = EncodeInactiveFrame(e, books, ap1[0], ap2[0], p);
  e.previousBackward = 0;
  ShiftBuffers(e);
  // Must follow ShiftBuffers, because it looks for the coded frame at its shifted place in the
  // speech buffer.
  AfterOtherEncodedFrame(s, e, true);
  return type;
}

}  // namespace

void ResetAnnexEEncoder(SAnnexEEncoder& s) {
  std::memset(&s, 0, sizeof(s));
  ResetBackwardLp(s.lp);
  s.previousFilter[0] = 4096;
  // A full weight restarts the transition from the remembered filter to the backward one.
  s.switchWeight = kSwitchWeightReset;
  s.statistic = kStatisticStart;
}

bool DecideBackward(SAnnexEEncoder& s, Word16 energy, Word16 gb, Word16 gi, Word16 gf, Word32 lsfDistance) {
  bool backward = false;
  if (s.statistic >= kStatisticGate && gb > 0 && gi > 0) {
    // The backward filter may predict somewhat worse than the forward one and still win, with more
    // tolerance as the statistic grows: at 13000 the margin is 3 * 101 + 205 = 508, at 32000 it is
    // 955. Both the plain filter (gb) and the interpolated one (gi) must clear the threshold.
    const Word16 threshold = Sub(gf, Add(static_cast<Word16>(3 * (s.statistic / 128)), 205));
    backward = threshold < gb && threshold < gi;
  }
  // With the statistic at its top and the spectrum barely moving, a backward passage continues
  // even if forward LP predicts better, which avoids needless switching.
  if (s.statistic > 31999 && s.previousMode == 1 && gb > 0 && gi > 0 && lsfDistance < kSteadyLsf) backward = true;
  if (energy > kEnergyGate) {
    CountMode(s.dominance, backward);
    int statistic = s.statistic;
    if (backward) {
      ++s.run;
      s.accumulator = Add(s.accumulator, 250);
      // A run earns its bonus only at its twentieth loud frame, then a smaller one for each
      // further frame.
      if (s.run == 20) {
        statistic += 2500;
      } else if (s.run > 20) {
        statistic += 500;
      }
    } else {
      // Breaking off early is penalised, and more so for short runs: the accumulator holds 250 per
      // frame, so stopping after 8 frames changes the statistic by 2000 - 5000 = -3000, after 19
      // by only -250.
      if (s.run > 0 && s.run < 20) statistic += s.accumulator - 5000;
      s.run = 0;
      s.accumulator = 0;
    }
    // Below the gate the statistic follows the gain difference, and the first matching step wins.
    // A lead of 700 passes 614 and adds 2400; a lag of 300 passes only 205 and subtracts 400. From
    // a lag of 205 up to equality nothing changes.
    if (statistic < kStatisticGate) {
      static constexpr int kMargins[5] = {819, 614, 410, 205, 0};
      static constexpr int kRaise[5] = {3200, 2400, 1600, 800, 400};
      static constexpr int kFallMargins[5] = {955, 819, 614, 410, 205};
      static constexpr int kFall[5] = {6400, 3200, 1600, 800, 400};
      const int lead = gb - gf;
      for (int k = 0; k < 5; ++k) {
        if (lead > kMargins[k]) {
          statistic += kRaise[k];
          break;
        }
        if (-lead > kFallMargins[k]) {
          statistic -= kFall[k];
          break;
        }
      }
    }
    if (statistic < 0) statistic = 0;
    if (statistic > kStatisticTop) statistic = kStatisticTop;
    s.statistic = static_cast<Word16>(statistic);
  } else {
    backward = false;
    // Quiet frames are always forward. The cap equals the gate, so the next loud frame may still
    // choose backward LP, but with the smallest margin. The run is left as it was.
    if (s.statistic > kStatisticGate) s.statistic = kStatisticGate;
  }
  if (!backward) s.switchWeight = kSwitchWeightReset;
  return backward;
}

int32_t Encode11k8Frame(SAnnexEEncoder& s, SMainBodyEncoder& e, const SCodebooks& books, const int16_t* samples,
                        SFrameParameters& p, bool detect) {
  // New samples enter at the end of the buffer, while the frame being coded starts at kFrameStart.
  Word16* incoming = e.speech + kSpeechBuffer - kFrame;
  std::memcpy(incoming, samples, sizeof(Word16) * kFrame);
  PreProcess(e.highPass, incoming, kFrame);
  const Word16* speech = e.speech + kFrameStart;

  // Forward LP; the activity detector needs two more autocorrelations.
  const int analysisOrder = detect ? kVadOrder : kOrder;
  Word16 rHi[kVadOrder + 1];
  Word16 rLo[kVadOrder + 1];
  Word16 exponent;
  Autocorrelation(e.speech, analysisOrder, rHi, rLo, exponent);
  // Copied before the lag window alters the values, since the detector is given both versions.
  Word16 rawHi[kOrder + 1];
  std::memcpy(rawHi, rHi, sizeof(rawHi));
  ApplyLagWindow(analysisOrder, rHi, rLo);
  Word16 a[kOrder + 1];
  Word16 rc[kOrder];
  Levinson(rHi, rLo, a, rc, e.levinson);
  Word16 lsp[kOrder];
  LpToLspFull(a, lsp, e.previousLsp);
  if (detect) {
    // Music and steady tones stay active at this rate; the detector also
    // counts the frames after backward-LP ones.
    const SActivityInput in{rHi, rLo, rawHi, exponent, rc, lsp, e.speech, false, true, s.previousMode == 1};
    // Leaves before the LSP quantiser has touched the predictor memory, so there is nothing to
    // undo on this path.
    if (DecideActivity(e.silence, in) == 0) return EncodeInactive11k8(s, e, books, lsp, rc, p);
    e.silence.beforePreviousActive = e.silence.previousActive;
    e.silence.previousActive = 1;
  }

  // The forward filters' quantisation, kept apart until the mode is known.
  const SLsfPredictorMemory lsfMemoryBefore = e.lsfMemory;
  Word16 lspQ[kOrder];
  Word16 lspIndex[2];
  QuantiseLsp(lsp, books, e.lsfMemory, lspQ, lspIndex);
  Word16 aq[2 * (kOrder + 1)];
  if (s.previousMode == 0) {
    InterpolateLp(e.previousLspQ, lspQ, aq);
  } else {
    LspToLp(lspQ, aq);
    std::memcpy(aq + kOrder + 1, aq, sizeof(Word16) * (kOrder + 1));
  }
  Word16 au[2 * (kOrder + 1)];
  UnquantisedFilters(s, e, lsp, au);

  // Backward LP from the synthesis the decoder also has, and the choice.
  Word16 backward[2 * kBackwardSize];
  BackwardAnalysis(s.lp, s.past, backward + kBackwardSize);
  Word16 steady[2 * kBackwardSize];
  // Copied before the interpolation, so that the decision can compare the new filter by itself
  // with the one the frame would really use.
  std::memcpy(steady, backward + kBackwardSize, sizeof(Word16) * kBackwardSize);
  std::memcpy(steady + kBackwardSize, steady, sizeof(Word16) * kBackwardSize);
  // The interpolation works on a copy of the weight. It is stored only if backward LP wins, as a
  // rejected trial must not advance the transition.
  Word16 weight = s.switchWeight;
  InterpolateBackward(backward, s.previousFilter, weight);
  Word16 lsf[kOrder];
  LspToLsf(lsp, lsf);
  Word32 distance = 0;
  for (int i = 0; i < kOrder; ++i) {
    const Word16 d = Sub(lsf[i], s.previousLsf[i]);
    // Sum of squared LSF changes since the last frame; a small value marks a steady spectrum for
    // DecideBackward.
    distance = LMac(distance, d, d);
  }
  std::memcpy(s.previousLsf, lsf, sizeof(lsf));
  const Word16 energy = FrameEnergy(speech);
  const bool isBackward =
      DecideBackward(s, energy, PredictionGain(speech, steady, kBackwardOrder, energy),
                     PredictionGain(speech, backward, kBackwardOrder, energy), PredictionGain(speech, aq, kOrder, energy),
                     distance);
  const int order = isBackward ? kBackwardOrder : kOrder;
  const Word16* synthesisFilter = isBackward ? backward : aq;
  if (isBackward) {
    s.switchWeight = weight;
    e.lsfMemory = lsfMemoryBefore;  // the decoder never sees these LSPs
    std::memcpy(s.previousFilter, backward + kBackwardSize, sizeof(s.previousFilter));
  } else {
    std::memcpy(e.previousLspQ, lspQ, sizeof(lspQ));
    std::memset(s.previousFilter, 0, sizeof(s.previousFilter));
    std::memcpy(s.previousFilter, aq + kOrder + 1, sizeof(Word16) * (kOrder + 1));
  }

  // Perceptual weighting: adaptive on forward frames; on backward ones
  // strong with the backward filter while backward frames dominate, else
  // the forward filter's.
  const SSpectrumShape shape = MoveOnSpectrum(e, lsp, rc);
  // DecideBackward has already counted this frame, so the dominance includes it.
  const bool strong = isBackward && s.dominance.dominant != 0;
  const int weightOrder = strong ? kBackwardOrder : kOrder;
  const Word16* weighting = strong ? backward : au;

  Word16* wsp = e.weighted + kMaxDelay;
  Word16* exc = e.excitation + kExcitationHistory;
  Word16 ap1[2][kBackwardSize];
  Word16 ap2[2][kBackwardSize];
  for (int sub = 0; sub < 2; ++sub) {
    Word16 gamma1 = strong ? kGammaDominant : kGammaSpeech;
    Word16 gamma2 = kGammaPole;
    if (!isBackward) WeightingFactors(shape.lar[sub], shape.lsf[sub], e.flat, gamma1, gamma2);
    const int offset = sub * kSubframe;
    WeightSubframe(weighting + sub * (weightOrder + 1), weightOrder, gamma1, gamma2, speech + offset, ap1[sub],
                   ap2[sub], wsp + offset, wsp + offset - weightOrder, false);
    // The excitation buffer first holds the LP residual. The target is computed from it, and the
    // pitch search can read it where a short delay reaches into the current subframe. The adaptive
    // vector overwrites it afterwards.
    Residual(synthesisFilter + sub * (order + 1), order, speech + offset, exc + offset, kSubframe);
  }
  const Word16 openLoop = OpenLoopPitchFull(wsp);
  KeepOpenLoopDelay(e.silence.music, openLoop);
  // Seven delays around the open-loop value, for instance 57 to 63 for 60. At either limit the
  // window is shifted rather than shortened.
  Word16 tMin = Sub(openLoop, 3);
  if (tMin < kMinDelay) tMin = kMinDelay;
  Word16 tMax = Add(tMin, 6);
  if (tMax > kMaxDelay) {
    tMax = kMaxDelay;
    tMin = Sub(tMax, 6);
  }

  Word16 synth[kMemory + kFrame];
  std::memcpy(synth, s.past + kBackwardHistory - kMemory, sizeof(Word16) * kMemory);
  Word16* out = synth + kMemory;
  // Word order is the mode, two LSP words on forward frames only, then eight words for the first
  // subframe and seven for the second: 18 words forward, 16 backward. The decoder relies on this
  // layout.
  p = SFrameParameters{};
  p.value[0] = isBackward ? 1 : 0;
  int q = 1;
  if (!isBackward) {
    p.value[q++] = lspIndex[0];
    p.value[q++] = lspIndex[1];
  }
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    const Word16* aqs = synthesisFilter + sub * (order + 1);
    Word16* ex = exc + offset;
    Word16 zero[kMemory] = {};
    Word16 h[kSubframe] = {};
    // Impulse response of synthesis followed by weighting: the numerator coefficients serve as
    // input and pass through both all-pole filters in place, from zero memory.
    std::memcpy(h, ap1[sub], sizeof(Word16) * (weightOrder + 1));
    Synthesis(aqs, order, h, h, kSubframe, zero, false);
    Synthesis(ap2[sub], weightOrder, h, h, kSubframe, zero, false);
    Word16 error[kMemory + kSubframe];
    std::memcpy(error, s.errorMemory, sizeof(s.errorMemory));
    // Starting from the past coding error instead of zero includes the ringing of earlier
    // subframes, so the weighted result x is what this subframe's excitation has to match.
    Synthesis(aqs, order, ex, error + kMemory, kSubframe, error + kMemory - order, false);
    Word16 x[kSubframe];
    Residual(ap1[sub], weightOrder, error + kMemory, x, kSubframe);
    Synthesis(ap2[sub], weightOrder, x, x, kSubframe, s.targetMemory + kMemory - weightOrder, false);

    Word16 fraction;
    const Word16 t0 = ClosedLoopPitchFull(ex, x, h, tMin, tMax, sub == 0, fraction);
    if (sub == 0) {
      p.value[q++] = EncodeFirstDelay(t0, fraction);
      // Parity covers the delay word just written, so it must be taken before q moves on.
      p.value[q] = DelayParity11k8(p.value[q - 1]);
      ++q;
      // Replaces the open-loop window, so the second subframe searches only near the first one's
      // delay.
      SecondDelayRange(t0, tMin, tMax);
    } else {
      p.value[q++] = EncodeSecondDelay(t0, fraction, tMin);
    }
    AdaptiveVector(ex, t0, fraction, kSubframe, books.interpolation31);
    Word16 y1[kSubframe];
    Convolve(ex, h, y1);
    Word16 coeff[4];
    Word16 x2[kSubframe];
    const auto [gp, risk] = TamedPitchGain(x, y1, e.taming, t0, fraction, coeff, x2);

    // The pulses are searched through the response sharpened at the delay
    // the decoder will sharpen the code vector with.
    const Word16 beta = Shl(e.sharpening, 1);
    Word16 hs[kSubframe];
    std::memcpy(hs, h, sizeof(hs));
    // Going upwards makes this recursive: each echo at t0 already contains the earlier ones.
    if (t0 < kSubframe)
      for (int i = t0; i < kSubframe; ++i) hs[i] = Add(hs[i], Mult(hs[i - t0], beta));
    Word16 code[kSubframe];
    Word16 y2[kSubframe];
    if (isBackward) {
      SearchBackwardPulses(x2, hs, p.value + q, code, y2);
    } else {
      SearchForwardPulses(x2, hs, p.value + q, code, y2);
    }
    q += kTracks;
    // y2 already includes the sharpening through hs. The code vector needs the same treatment now,
    // or the gain search would pair it with a response that does not belong to it.
    if (t0 < kSubframe) SharpenPitch(code, t0, beta);
    const SGainChoice gains = SearchGains(x, y1, y2, code, coeff, risk, books, e.gainPredictor);
    p.value[q++] = gains.index;
    KeepPitchGain(e.silence.music, gains.pitchGain);

    UpdateTaming(e.taming, gains.pitchGain, t0);
    e.sharpening = PitchSharpening(gains.pitchGain);
    CombineExcitation(ex, code, gains.pitchGain, gains.codeGain);
    Synthesis(aqs, order, ex, out + offset, kSubframe, out + offset - order, false);
    // Keeps the last 30 errors of the subframe (samples 10 to 39). The weighted error comes from
    // subtracting the scaled y1 and y2 from the target, which avoids filtering again.
    for (int i = kSubframe - kMemory, j = 0; i < kSubframe; ++i, ++j) {
      s.errorMemory[j] = Sub(speech[offset + i], out[offset + i]);
      const Word16 adaptive = ExtractH(LShl(LMult(y1[i], gains.pitchGain), 1));
      const Word16 fixed = ExtractH(LShl(LMult(y2[i], gains.codeGain), 2));
      s.targetMemory[j] = Sub(x[i], Add(adaptive, fixed));
    }
  }

  // The shared encoder's order-10 memories follow this frame.
  std::memcpy(e.lastSynthesis, out, sizeof(e.lastSynthesis));
  std::memcpy(e.synthesisMemory, out + kFrame - kOrder, sizeof(Word16) * kOrder);
  // The order-10 memories are the newest ten of the thirty values, so another rate can take over
  // at the next frame.
  std::memcpy(e.errorMemory, s.errorMemory + kMemory - kOrder, sizeof(Word16) * kOrder);
  std::memcpy(e.targetMemory, s.targetMemory + kMemory - kOrder, sizeof(Word16) * kOrder);
  std::memcpy(e.weightedMemory, wsp + kFrame - kOrder, sizeof(Word16) * kOrder);
  e.previousBackward = isBackward ? 1 : 0;
  // Written only now, because the filter interpolation and the mode decision above need the
  // previous frame's mode.
  s.previousMode = isBackward ? 1 : 0;
  Remember(s, out);
  ShiftBuffers(e);
  return kG729Frame11k8;
}

void AfterOtherEncodedFrame(SAnnexEEncoder& s, SMainBodyEncoder& e, bool inactive) {
  // The caller must already have shifted the speech buffer and left the frame's synthesis in
  // lastSynthesis.
  Remember(s, e.lastSynthesis);
  // The coding error of the frame's last samples (the frame has moved one
  // frame back in the speech buffer); the weighted error keeps only the
  // forward order.
  const Word16* coded = e.speech + kFrameStart - kFrame;
  for (int i = kFrame - kMemory, j = 0; i < kFrame; ++i, ++j)
    s.errorMemory[j] = Sub(coded[i], e.lastSynthesis[i]);
  std::memcpy(s.targetMemory + kMemory - kOrder, e.targetMemory, sizeof(e.targetMemory));
  std::memset(s.previousFilter, 0, sizeof(s.previousFilter));
  // Only the first 11 coefficients are filled. The cleared tail lets the next backward frame
  // interpolate from an order-10 filter.
  LspToLp(e.previousLspQ, s.previousFilter);
  LspToLsf(e.previousLsp, s.previousLsf);
  s.switchWeight = kSwitchWeightReset;
  s.previousMode = 0;
  if (!inactive) return;
  // Silence moves the mode statistic back towards its start and ends a
  // backward-dominant passage.
  if (s.statistic > kStatisticStart) {
    // From the top value of 32000, nine inactive frames bring the statistic back to 10000, where
    // it stops. Values already below the start are left alone.
    s.statistic = Sub(s.statistic, kStatisticFall);
    if (s.statistic < kStatisticStart) s.statistic = kStatisticStart;
  }
  s.dominance.dominant = 0;
}

}  // namespace G729
