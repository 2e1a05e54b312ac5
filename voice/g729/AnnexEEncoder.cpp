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
constexpr Word16 kStatisticGate = 13000;
constexpr Word16 kStatisticTop = 32000;
constexpr Word16 kEnergyGate = 8191;
constexpr Word32 kSteadyLsf = 32212255;
constexpr Word16 kGammaDominant = 32112;  // 0.98
constexpr Word16 kGammaSpeech = 29491;    // 0.9
constexpr Word16 kGammaPole = 13107;      // 0.4
constexpr int kMemory = kBackwardOrder;

void Remember(SAnnexEEncoder& s, const Word16* synthesis) {
  std::memmove(s.past, s.past + kFrame, sizeof(Word16) * (kBackwardHistory - kFrame));
  std::memcpy(s.past + kBackwardHistory - kFrame, synthesis, sizeof(Word16) * kFrame);
}

// Prediction gain of the two subframe filters (order m) on the frame.
Word16 PredictionGain(const Word16* speech, const Word16* a, int order, Word16 energy) {
  Word16 residual[kFrame];
  for (int sub = 0; sub < 2; ++sub)
    Residual(a + sub * (order + 1), order, speech + sub * kSubframe, residual + sub * kSubframe, kSubframe);
  return Sub(energy, FrameEnergy(residual));
}

void ShiftBuffers(SMainBodyEncoder& e) {
  std::memmove(e.speech, e.speech + kFrame, sizeof(Word16) * (kSpeechBuffer - kFrame));
  std::memmove(e.weighted, e.weighted + kFrame, sizeof(Word16) * kMaxDelay);
  std::memmove(e.excitation, e.excitation + kFrame, sizeof(Word16) * kExcitationHistory);
}

}  // namespace

void ResetAnnexEEncoder(SAnnexEEncoder& s) {
  std::memset(&s, 0, sizeof(s));
  ResetBackwardLp(s.lp);
  s.previousFilter[0] = 4096;
  s.switchWeight = kSwitchWeightReset;
  s.statistic = kStatisticStart;
}

bool DecideBackward(SAnnexEEncoder& s, Word16 energy, Word16 gb, Word16 gi, Word16 gf, Word32 lsfDistance) {
  bool backward = false;
  if (s.statistic >= kStatisticGate && gb > 0 && gi > 0) {
    const Word16 threshold = Sub(gf, Add(static_cast<Word16>(3 * (s.statistic / 128)), 205));
    backward = threshold < gb && threshold < gi;
  }
  if (s.statistic > 31999 && s.previousMode == 1 && gb > 0 && gi > 0 && lsfDistance < kSteadyLsf) backward = true;
  if (energy > kEnergyGate) {
    CountMode(s.dominance, backward);
    int statistic = s.statistic;
    if (backward) {
      ++s.run;
      s.accumulator = Add(s.accumulator, 250);
      if (s.run == 20) {
        statistic += 2500;
      } else if (s.run > 20) {
        statistic += 500;
      }
    } else {
      if (s.run > 0 && s.run < 20) statistic += s.accumulator - 5000;
      s.run = 0;
      s.accumulator = 0;
    }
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
    if (s.statistic > kStatisticGate) s.statistic = kStatisticGate;
  }
  if (!backward) s.switchWeight = kSwitchWeightReset;
  return backward;
}

void Encode11k8Frame(SAnnexEEncoder& s, SMainBodyEncoder& e, const SCodebooks& books, const int16_t* samples,
                     SFrameParameters& p) {
  Word16* incoming = e.speech + kSpeechBuffer - kFrame;
  std::memcpy(incoming, samples, sizeof(Word16) * kFrame);
  PreProcess(e.highPass, incoming, kFrame);
  const Word16* speech = e.speech + kFrameStart;

  // Forward LP and its quantisation, kept apart until the mode is known.
  Word16 rHi[kOrder + 1];
  Word16 rLo[kOrder + 1];
  Word16 exponent;
  Autocorrelation(e.speech, kOrder, rHi, rLo, exponent);
  ApplyLagWindow(kOrder, rHi, rLo);
  Word16 a[kOrder + 1];
  Word16 rc[kOrder];
  Levinson(rHi, rLo, a, rc, e.levinson);
  Word16 lsp[kOrder];
  LpToLsp(a, lsp, e.previousLsp);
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
  InterpolateLp(e.previousLsp, lsp, au);

  // Backward LP from the synthesis the decoder also has, and the choice.
  Word16 backward[2 * kBackwardSize];
  BackwardAnalysis(s.lp, s.past, backward + kBackwardSize);
  Word16 steady[2 * kBackwardSize];
  std::memcpy(steady, backward + kBackwardSize, sizeof(Word16) * kBackwardSize);
  std::memcpy(steady + kBackwardSize, steady, sizeof(Word16) * kBackwardSize);
  Word16 weight = s.switchWeight;
  InterpolateBackward(backward, s.previousFilter, weight);
  Word16 lsf[kOrder];
  LspToLsf(lsp, lsf);
  Word32 distance = 0;
  for (int i = 0; i < kOrder; ++i) {
    const Word16 d = Sub(lsf[i], s.previousLsf[i]);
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
  const Word16 lar[2] = {LogAreaRatio(rc[0]), LogAreaRatio(rc[1])};
  const Word16 larFirst[2] = {Add(Shr(lar[0], 1), Shr(e.previousLar[0], 1)),
                              Add(Shr(lar[1], 1), Shr(e.previousLar[1], 1))};
  Word16 lsfNormalised[2][kOrder];
  Word16 middle[kOrder];
  for (int i = 0; i < kOrder; ++i) middle[i] = Add(Shr(e.previousLsp[i], 1), Shr(lsp[i], 1));
  LspToNormalisedLsf(middle, lsfNormalised[0]);
  LspToNormalisedLsf(lsp, lsfNormalised[1]);
  e.previousLar[0] = lar[0];
  e.previousLar[1] = lar[1];
  std::memcpy(e.previousLsp, lsp, sizeof(lsp));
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
    if (!isBackward) WeightingFactors(sub == 0 ? larFirst : lar, lsfNormalised[sub], e.flat, gamma1, gamma2);
    WeightLp(weighting + sub * (weightOrder + 1), gamma1, weightOrder, ap1[sub]);
    WeightLp(weighting + sub * (weightOrder + 1), gamma2, weightOrder, ap2[sub]);
    Word16 r[kSubframe];
    const int offset = sub * kSubframe;
    Residual(ap1[sub], weightOrder, speech + offset, r, kSubframe);
    Synthesis(ap2[sub], weightOrder, r, wsp + offset, kSubframe, wsp + offset - weightOrder, false);
    Residual(synthesisFilter + sub * (order + 1), order, speech + offset, exc + offset, kSubframe);
  }
  const Word16 openLoop = OpenLoopPitchFull(wsp);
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
    std::memcpy(h, ap1[sub], sizeof(Word16) * (weightOrder + 1));
    Synthesis(aqs, order, h, h, kSubframe, zero, false);
    Synthesis(ap2[sub], weightOrder, h, h, kSubframe, zero, false);
    Word16 error[kMemory + kSubframe];
    std::memcpy(error, s.errorMemory, sizeof(s.errorMemory));
    Synthesis(aqs, order, ex, error + kMemory, kSubframe, error + kMemory - order, false);
    Word16 x[kSubframe];
    Residual(ap1[sub], weightOrder, error + kMemory, x, kSubframe);
    Synthesis(ap2[sub], weightOrder, x, x, kSubframe, s.targetMemory + kMemory - weightOrder, false);

    Word16 fraction;
    const Word16 t0 = ClosedLoopPitchFull(ex, x, h, tMin, tMax, sub == 0, fraction);
    if (sub == 0) {
      p.value[q++] = EncodeFirstDelay(t0, fraction);
      p.value[q] = DelayParity11k8(p.value[q - 1]);
      ++q;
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
    if (t0 < kSubframe) SharpenPitch(code, t0, beta);
    const SGainChoice gains = SearchGains(x, y1, y2, code, coeff, risk, books, e.gainPredictor);
    p.value[q++] = gains.index;

    UpdateTaming(e.taming, gains.pitchGain, t0);
    e.sharpening = PitchSharpening(gains.pitchGain);
    CombineExcitation(ex, code, gains.pitchGain, gains.codeGain);
    Synthesis(aqs, order, ex, out + offset, kSubframe, out + offset - order, false);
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
  std::memcpy(e.errorMemory, s.errorMemory + kMemory - kOrder, sizeof(Word16) * kOrder);
  std::memcpy(e.targetMemory, s.targetMemory + kMemory - kOrder, sizeof(Word16) * kOrder);
  std::memcpy(e.weightedMemory, wsp + kFrame - kOrder, sizeof(Word16) * kOrder);
  e.previousBackward = isBackward ? 1 : 0;
  s.previousMode = isBackward ? 1 : 0;
  Remember(s, out);
  ShiftBuffers(e);
}

void AfterOtherEncodedFrame(SAnnexEEncoder& s, SMainBodyEncoder& e) {
  Remember(s, e.lastSynthesis);
  std::memcpy(s.errorMemory + kMemory - kOrder, e.errorMemory, sizeof(e.errorMemory));
  std::memcpy(s.targetMemory + kMemory - kOrder, e.targetMemory, sizeof(e.targetMemory));
  std::memset(s.previousFilter, 0, sizeof(s.previousFilter));
  LspToLp(e.previousLspQ, s.previousFilter);
  LspToLsf(e.previousLsp, s.previousLsf);
  s.switchWeight = kSwitchWeightReset;
  s.previousMode = 0;
}

}  // namespace G729
