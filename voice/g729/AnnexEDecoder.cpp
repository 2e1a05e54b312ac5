/*
 * Turns 11.8 kbit/s parameter frames, or null for lost ones, into 80 output samples each.
 * Decode11k8 settles the LP mode, builds two subframe filters, rebuilds the excitation subframe by
 * subframe, synthesises, and post-filters last. The synthesis before post filtering is kept in the
 * state, because the next backward filter is computed from it. Frames of other rates have to be
 * reported through TrackOtherDelay and AfterOtherFrame, otherwise that history, the last filter
 * and the erasure counters no longer match the signal. ResetAnnexEDecoder must run before the
 * first frame.
 */
#include "voice/g729/AnnexEDecoder.h"

#include <cstring>

#include "voice/g729/CodebooksAnnexE.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/Lpc.h"

namespace G729 {

namespace {

constexpr Word16 kConcealedPitchGain = 15564;  // 0.95 (Q14)
constexpr Word16 kStationaryPitchGain = 16384;  // 1.0
constexpr Word16 kFade = 32112;                 // 0.98 per subframe
constexpr Word16 kStationaryFade = 32604;       // 0.995
constexpr int kStationaryRun = 30;
constexpr Word16 kEnergyGate = 8192;
constexpr int kTiltLength11k8 = 32;
constexpr SPostFilterFactors kFactorsMax{21300, 22938, 8192};
// Amounts moved per frame. From kFactorsMax each factor reaches zero in 20 frames: 21300 is 20
// times 1065, and the clamp in StepDown absorbs the small remainders of the other two.
constexpr SPostFilterFactors kFactorsStep{1065, 1147, 410};
constexpr SPostFilterFactors kFactorsOther{18022, 22938, 16384};
constexpr int kWorkHistory = kBackwardOrder;  // synthesis kept before the frame

Word16 StepDown(Word16 v, Word16 step) { return v > step ? static_cast<Word16>(v - step) : Word16{0}; }
Word16 StepUp(Word16 v, Word16 step, Word16 top) { return Add(v, step) > top ? top : Add(v, step); }

void Remember(SAnnexEDecoder& s, const Word16* synthesis) {
  std::memmove(s.past, s.past + kFrame, sizeof(Word16) * (kBackwardHistory - kFrame));
  std::memcpy(s.past + kBackwardHistory - kFrame, synthesis, sizeof(Word16) * kFrame);
}

// Quiet frames are not counted at all, so they leave the dominance decision as it stood.
void CountFrame(SAnnexEDecoder& s, const Word16* synthesis, bool backward) {
  if (FrameEnergy(synthesis) >= kEnergyGate) CountMode(s.dominance, backward);
}

// The forward filters of a frame from its LSP indices, or from the last
// good LSFs when it was erased.
void DecodeForwardLp(SAnnexEDecoder& s, const SDecoderMemories& m, const SFrameParameters* p, Word16* a) {
  const SCodebooks& books = m.books;
  Word16 lsf[kOrder];
  if (p == nullptr) {
    std::memcpy(lsf, m.previousLsf, sizeof(lsf));
    ExtractLsfResidual(lsf, books.lsfPredictor[m.lsfSwitch], books.lsfPredictorSumInverse[m.lsfSwitch],
                       m.lsfMemory);
  } else {
    // Two packed words give four indices. With value[1] = 0x85 the predictor switch is 1 and the
    // first-stage index 5; with value[2] = 0x43 the two second-stage indices are 2 and 3.
    const Word16 index[4] = {static_cast<Word16>((p->value[1] >> 7) & 1), static_cast<Word16>(p->value[1] & 0x7F),
                             static_cast<Word16>((p->value[2] >> 5) & 0x1F), static_cast<Word16>(p->value[2] & 0x1F)};
    // Kept because a later erased frame sends no switch and reuses this one to update the
    // predictor memory.
    m.lsfSwitch = index[0];
    DecodeLsf(index, books.lsfStage1, books.lsfStage2, books.lsfPredictor[index[0]],
              books.lsfPredictorSum[index[0]], m.lsfMemory, lsf);
    std::memcpy(m.previousLsf, lsf, sizeof(lsf));
  }
  Word16 lsp[kOrder];
  LsfToLsp(lsf, lsp);
  if (s.previousMode == 0) {
    InterpolateLp(m.previousLsp, lsp, a);
  } else {
    // After backward frames the last sent LSPs are stale: no interpolation.
    LspToLp(lsp, a);
    std::memcpy(a + kOrder + 1, a, sizeof(Word16) * (kOrder + 1));
  }
  std::memcpy(m.previousLsp, lsp, sizeof(lsp));
}

// The gains of an erased subframe: the last ones held for two subframes,
// then faded, more slowly in a long backward (stationary) passage.
void ConcealGains11k8(SAnnexEDecoder& s, const SDecoderMemories& m, bool stationary) {
  // The caller raises badSubframes after this call, so 0 and 1 are the two subframes of the first
  // lost frame. They get a fixed pitch gain and leave the code gain untouched.
  if (s.badSubframes < 2) {
    m.pitchGain = stationary ? kStationaryPitchGain : kConcealedPitchGain;
  } else {
    // The attenuation shrinks after each use and the faded gain is stored, so the fade
    // accelerates: the third lost subframe is scaled by almost 1, the fourth by 0.98, the fifth by
    // a further 0.96. In a stationary passage the attenuation starts to shrink only at the
    // twelfth.
    m.pitchGain = Mult(m.pitchGain, s.attenuation);
    m.codeGain = Mult(m.codeGain, s.attenuation);
    if (!stationary) {
      s.attenuation = Mult(s.attenuation, kFade);
    } else if (s.badSubframes > 10) {
      s.attenuation = Mult(s.attenuation, kStationaryFade);
    }
  }
  UpdateGainPredictorErased(m.gainPredictor);
}

}  // namespace

void ResetAnnexEDecoder(SAnnexEDecoder& s) {
  s = SAnnexEDecoder{};
  ResetBackwardLp(s.lp);
  // 4096 is 1.0 in Q12: with the other coefficients zero, the remembered filters pass a signal
  // unchanged.
  s.previousFilter[0] = 4096;
  s.lastGoodBackward[0] = 4096;
  s.switchWeight = kSwitchWeightReset;
  s.attenuation = kMax16;
  s.tracker = kDelayTrackerReset;
  s.factors = {kFactorsMax.gammaNumerator, kFactorsMax.gammaDenominator, kFactorsMax.gammaPitch};
}

void Decode11k8(SAnnexEDecoder& s, const SDecoderMemories& m, const SFrameParameters* p, int16_t* samples) {
  const bool bad = p == nullptr;
  // A lost frame continues in the last mode, which selects both its filter and its kind of pulse
  // vector.
  const int mode = bad ? s.previousMode : (p->value[0] != 0 ? 1 : 0);
  // Voicing is frozen at the first lost frame. From the second on, m.voicing was measured on
  // concealed output, so the saved value is used instead.
  const Word16 voicing = s.previousBad != 0 ? s.previousVoicing : m.voicing;
  if (!bad) {
    s.attenuation = kMax16;
    s.badSubframes = 0;
  }

  // The backward filter is computed on every frame of this rate, so its
  // recursive window never misses a frame of synthesis.
  Word16 backward[2 * kBackwardSize];
  BackwardAnalysis(s.lp, s.past, backward + kBackwardSize);
  if (mode == 1 && s.erasureWeight != 0) {
    // After an erasure, lean on the last good backward filter for a while.
    Word16* current = backward + kBackwardSize;
    // The two Q12 weights add up to 4096. LMult doubles the product to Q25 and the shift by 13
    // returns it to Q12. At weight 4096 the remembered filter replaces the current one entirely;
    // at 2048 each contributes half.
    const Word16 keep = Sub(4096, s.erasureWeight);
    for (int i = 0; i < kBackwardSize; ++i) {
      const Word16 mine = ExtractL(LShr(LMult(current[i], keep), 13));
      const Word16 remembered = ExtractL(LShr(LMult(s.lastGoodBackward[i], s.erasureWeight), 13));
      current[i] = Add(mine, remembered);
    }
  }
  // Saved only on the first lost frame after a good one of this rate, while the synthesis history
  // still ends in received speech. Later lost frames would save a filter computed from
  // concealment.
  if (bad && s.previousBad == 0 && s.previous11k8 != 0)
    std::memcpy(s.lastGoodBackward, backward + kBackwardSize, sizeof(s.lastGoodBackward));

  RestartComfortNoise(m.noise);
  Word16 forward[2 * (kOrder + 1)];
  const Word16* a;
  int order;
  if (mode == 0) {
    DecodeForwardLp(s, m, p, forward);
    s.switchWeight = kSwitchWeightReset;
    a = forward;
    order = kOrder;
    // The remembered filter has room for order 30. The unused tail is cleared so that a following
    // backward frame can interpolate from this order-10 filter.
    std::memset(s.previousFilter, 0, sizeof(s.previousFilter));
    std::memcpy(s.previousFilter, forward + kOrder + 1, sizeof(Word16) * (kOrder + 1));
  } else {
    InterpolateBackward(backward, s.previousFilter, s.switchWeight);
    a = backward;
    order = kBackwardOrder;
    std::memcpy(s.previousFilter, backward + kBackwardSize, sizeof(s.previousFilter));
  }

  Word16 synth[kWorkHistory + kFrame];
  std::memcpy(synth, s.past + kBackwardHistory - kWorkHistory, sizeof(Word16) * kWorkHistory);
  Word16* out = synth + kWorkHistory;
  Word16* exc = m.excitation + kExcitationHistory;
  Word16 delays[2];
  // Words after the mode bit and LSP indices: P1 P0 C1[5] G1 P2 C2[5] G2.
  const Word16* q = bad ? nullptr : p->value + (mode == 0 ? 3 : 1);
  Word16 t0 = m.previousDelay;
  Word16 fraction = s.previousFraction;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    // `bad` is tested first because q is null then. Parity protects the first delay only; after a
    // parity error the second delay is still decoded, relative to the repeated one.
    const bool badDelay = bad || (sub == 0 && q[1] != 0);
    if (!badDelay) {
      if (sub == 0) {
        DecodeFirstDelay(q[0], t0, fraction);
      } else {
        Word16 tMin;
        Word16 tMax;
        SecondDelayRange(t0, tMin, tMax);
        DecodeSecondDelay(q[0], tMin, t0, fraction);
      }
      m.previousDelay = t0;
      s.previousFraction = fraction;
    } else {
      // A lost delay repeats the last one, fraction and all.
      t0 = m.previousDelay;
      fraction = s.previousFraction;
    }
    delays[sub] = t0;
    AdaptiveVector(exc + offset, t0, fraction, kSubframe, m.books.interpolation31);
    // The tracker is given the stored delay, not t0, so nothing it does there alters the rest of
    // this subframe.
    TrackDelay(s.tracker, m.previousDelay, s.previousFraction);

    Word16 words[kTracks];
    if (bad) {
      for (Word16& w : words) w = Random(m.erasureSeed);
    } else {
      std::memcpy(words, q + (sub == 0 ? 2 : 1), sizeof(words));
    }
    Word16 code[kSubframe];
    bool stationary = false;
    if (mode == 0) {
      DecodeForwardPulses(words, code);
      s.backwardRun = 0;
    } else {
      DecodeBackwardPulses(words, code);
      s.backwardRun = static_cast<Word16>(s.backwardRun + 1);
      // 30 subframes are 15 frames. Holding the count at the limit keeps it from overflowing in
      // long passages.
      if (s.backwardRun >= kStationaryRun) {
        stationary = true;
        s.backwardRun = kStationaryRun;
      }
    }
    // Uses the sharpening from the previous subframe's gain, so it must precede the update below.
    // It also precedes the gain decoding, which reads the sharpened vector.
    if (t0 < kSubframe) SharpenPitch(code, t0, Shl(m.sharpening, 1));
    if (bad) {
      ConcealGains11k8(s, m, stationary);
    } else {
      DecodeGains(q[sub == 0 ? 7 : 6], code, m.books, m.gainPredictor, m.pitchGain, m.codeGain);
    }
    m.sharpening = PitchSharpening(m.pitchGain);
    Word16 pitchGain = m.pitchGain;
    Word16 codeGain = m.codeGain;
    if (bad) {
      s.badSubframes = Add(s.badSubframes, 1);
      // Only the local copies are zeroed: an unvoiced loss plays random pulses alone, a voiced one
      // the pitch part alone, while the stored gains continue to fade.
      if (voicing == 0) {
        pitchGain = 0;
      } else {
        codeGain = 0;
      }
    }
    Word16* e = exc + offset;
    CombineExcitation(e, code, pitchGain, codeGain);
    const Word16* as = a + sub * (order + 1);
    // On overflow the whole excitation, history included, is divided by four and the subframe is
    // synthesised again, so later adaptive vectors read history at the same scale.
    if (Synthesis(as, order, e, out + offset, kSubframe, out + offset - order, false)) {
      for (int i = 0; i < kExcitationHistory + kFrame; ++i) m.excitation[i] = Shr(m.excitation[i], 2);
      Synthesis(as, order, e, out + offset, kSubframe, out + offset - order, false);
    }
    UpdatePhaseDispersion(m.dispersion, m.pitchGain, m.codeGain);
    if (q != nullptr) q += sub == 0 ? 8 : 7;
  }
  if (!bad) StoreExcitationEnergy(m.noise, exc);
  m.previousClass = kG729Frame11k8;
  std::memmove(m.excitation, m.excitation + kFrame, sizeof(Word16) * kExcitationHistory);
  CountFrame(s, out, mode == 1);

  s.previousBad = bad ? 1 : 0;
  s.previousMode = static_cast<Word16>(mode);
  s.previousVoicing = voicing;
  s.previous11k8 = 1;
  if (bad) {
    s.erasureWeight = 4096;
  } else if (mode == 0) {
    s.erasureWeight = 0;
  } else {
    // CountFrame has already run, so this sees the current dominance. After an erasure the weight
    // falls from 4096 to zero in ten frames when backward LP dominates, otherwise in two.
    s.erasureWeight = StepDown(s.erasureWeight, s.dominance.dominant != 0 ? 410 : 2048);
  }
  // The histories must be saved here, before the post filter and the high-pass stage change `out`
  // in place.
  Remember(s, out);
  std::memcpy(m.synthesisMemory, out + kFrame - kOrder, sizeof(Word16) * kOrder);
  std::memcpy(m.synthesis, out + kFrame - kOrder, sizeof(Word16) * kOrder);

  // Strong post filtering of a backward passage that dominates (music,
  // steady noise) is relaxed frame by frame, and restored the same way.
  SPostFilterFactors& f = s.factors;
  if (mode == 1 && s.dominance.dominant != 0) {
    f.gammaNumerator = StepDown(f.gammaNumerator, kFactorsStep.gammaNumerator);
    f.gammaDenominator = StepDown(f.gammaDenominator, kFactorsStep.gammaDenominator);
    f.gammaPitch = StepDown(f.gammaPitch, kFactorsStep.gammaPitch);
  } else {
    f.gammaNumerator = StepUp(f.gammaNumerator, kFactorsStep.gammaNumerator, kFactorsMax.gammaNumerator);
    f.gammaDenominator = StepUp(f.gammaDenominator, kFactorsStep.gammaDenominator, kFactorsMax.gammaDenominator);
    f.gammaPitch = StepUp(f.gammaPitch, kFactorsStep.gammaPitch, kFactorsMax.gammaPitch);
  }
  m.voicing = MainPostFilterFrame(m.postFilter, out, a, delays, true, f, order, kTiltLength11k8) ? 1 : 0;
  PostProcess(m.highPass, out, kFrame);
  std::memcpy(samples, out, sizeof(Word16) * kFrame);
}

void TrackOtherDelay(SAnnexEDecoder& s, Word16 t, Word16 fraction) {
  s.previousFraction = fraction;
  TrackDelay(s.tracker, t, fraction);
}

void AfterOtherFrame(SAnnexEDecoder& s, const Word16* synthesis, const Word16* a, bool bad, bool speech,
                     Word16 voicing) {
  if (!bad) {
    s.attenuation = kMax16;
    s.badSubframes = 0;
  }
  s.switchWeight = kSwitchWeightReset;
  s.backwardRun = 0;
  if (!speech) s.tracker.count = 0;
  std::memset(s.previousFilter, 0, sizeof(s.previousFilter));
  std::memcpy(s.previousFilter, a, sizeof(Word16) * (kOrder + 1));
  CountFrame(s, synthesis, false);
  Remember(s, synthesis);
  s.previousBad = bad ? 1 : 0;
  s.previousMode = 0;
  s.previousVoicing = voicing;
  s.previous11k8 = 0;
  s.erasureWeight = bad ? Word16{4096} : Word16{0};
  // The pitch factor set here is above this rate's maximum, so the next StepUp brings it straight
  // down to 8192, whereas the numerator climbs from 18022 to 21300 in four frames.
  s.factors = kFactorsOther;
}

bool InterpolateAfter(const SAnnexEDecoder& s) { return s.previousMode == 0; }

}  // namespace G729
