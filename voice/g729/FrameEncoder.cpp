#include "voice/g729/FrameEncoder.h"

#include <cstring>

#include "voice/g729/AnnexEEncoder.h"
#include "voice/g729/Codebooks.h"
#include "voice/g729/Codebooks6k4.h"
#include "voice/g729/ComfortNoise.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/LpAnalysis.h"
#include "voice/g729/MainBodyEncoder.h"
#include "voice/g729/Lpc.h"
#include "voice/g729/Pitch.h"
#include "voice/g729/PostFilter.h"
#include "voice/g729/Search.h"
#include "voice/g729/SilenceEncoder.h"
#include "voice/g729/VoiceActivity.h"

using namespace G729;

namespace {

constexpr uint32_t kMarker = 0xECD729;
constexpr int kSpeechBuffer = 240;
constexpr int kFrameStart =
    120; // the frame being coded; 40 samples of look-ahead follow it
constexpr Word16 kSharpMin = 3277;
constexpr Word16 kWeightGamma = 24576; // 0.75
constexpr Word16 kTiltPole = 22938;    // 0.7

} // namespace

struct G729EncoderState {
  int32_t size;
  uint32_t marker;
  int32_t vadFlag;
  int32_t codecType;
  int32_t rate;
  const SCodebooks *books;

  Word16 speech[kSpeechBuffer];
  Word16 weighted[kMaxDelay + kFrame];
  Word16 excitation[kExcitationHistory + kFrame];
  Word16 weightedMemory[kOrder]; // of the weighted speech
  Word16 errorMemory[kOrder];    // of the weighted error, for the targets
  SLevinsonMemory levinson;
  Word16 previousLsp[kOrder];
  Word16 previousLspQ[kOrder];
  SLsfPredictorMemory lsfMemory;
  SGainPredictor gainPredictor;
  Word16 sharpening;
  STaming taming;
  SComfortNoise noise;
  SHighPassState highPass;
  // Silence compression: the detector, the SID decisions, the frame
  // counter and the decisions of the last two frames.
  SVoiceActivity vad;
  SSilenceEncoder dtx;
  Word16 frameCount;
  Word16 previousActive;
  Word16 beforePreviousActive;
  // The full-complexity coder of codec type 0 keeps its own memories.
  SMainBodyEncoder mainBody;
  SAnnexEEncoder annexE;  // 11.8 kbit/s frames, on the full-complexity memories
};

namespace {

bool Usable(const G729EncoderState *s) {
  return s != nullptr && s->size > 0 && s->marker == kMarker &&
         s->books != nullptr;
}

// The weighting filter A(z/0.75) and the weighted speech's combined filter
// with the tilt pole folded in.
void WeightedFilters(const Word16 *a, Word16 *ap, Word16 *apTilt) {
  WeightLp(a, kWeightGamma, kOrder, ap);
  apTilt[0] = 4096;
  for (int i = 1; i <= kOrder; ++i)
    apTilt[i] = Sub(ap[i], Mult(ap[i - 1], kTiltPole));
}

// The frame buffers move on by one frame.
void ShiftBuffers(G729EncoderState &s) {
  std::memmove(s.speech, s.speech + kFrame,
               sizeof(Word16) * (kSpeechBuffer - kFrame));
  std::memmove(s.weighted, s.weighted + kFrame, sizeof(Word16) * kMaxDelay);
  std::memmove(s.excitation, s.excitation + kFrame,
               sizeof(Word16) * kExcitationHistory);
}

// An inactive frame: a SID or nothing, comfort noise as the excitation,
// and the weighting filters' memories carried through the frame.
void EncodeInactive(G729EncoderState &s, uint8_t *frame, int32_t *frameType) {
  Word16 *exc = s.excitation + kExcitationHistory;
  Word16 aq[2 * (kOrder + 1)];
  Word16 delays[2];
  Word16 pitchGains[2];
  const SSilenceFrame sid =
      EncodeSilence(s.dtx, s.noise, *s.books, s.levinson, s.previousActive,
                    s.previousLspQ, s.lsfMemory, exc, aq, delays, pitchGains);
  for (int sub = 0; sub < 2; ++sub)
    UpdateTaming(s.taming, pitchGains[sub], delays[sub]);
  const Word16 *speech = s.speech + kFrameStart;
  Word16 *wsp = s.weighted + kMaxDelay;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    Word16 ap[kOrder + 1];
    Word16 apTilt[kOrder + 1];
    WeightedFilters(aq + sub * (kOrder + 1), ap, apTilt);
    Word16 residual[kSubframe];
    Residual(aq + sub * (kOrder + 1), kOrder, speech + offset, residual,
             kSubframe);
    Synthesis(apTilt, kOrder, residual, wsp + offset, kSubframe,
              s.weightedMemory, true);
    Word16 error[kSubframe];
    for (int i = 0; i < kSubframe; ++i)
      error[i] = Sub(residual[i], exc[offset + i]);
    Synthesis(ap, kOrder, error, error, kSubframe, s.errorMemory, true);
  }
  s.sharpening = kSharpMin;
  ShiftBuffers(s);
  if (sid.sendSid) {
    SFrameParameters p;
    for (int i = 0; i < 4; ++i)
      p.value[i] = sid.sid[i];
    Pack(p, kG729FrameSid, frame);
    *frameType = kG729FrameSid;
  } else {
    *frameType = kG729FrameNoData;
  }
}

void EncodeAnnexA(G729EncoderState &s, uint8_t *frame, int32_t *frameType) {
  const SCodebooks &books = *s.books;
  // LP analysis over the whole buffer; the detector needs two more
  // autocorrelations than the filter.
  Word16 rHi[kVadOrder + 1];
  Word16 rLo[kVadOrder + 1];
  Word16 exponent;
  const bool detect = s.vadFlag != 0;
  const int order = detect ? kVadOrder : kOrder;
  Autocorrelation(s.speech, order, rHi, rLo, exponent);
  Word16 rawHi[kOrder + 1];
  std::memcpy(rawHi, rHi, sizeof(rawHi));
  ApplyLagWindow(order, rHi, rLo);
  Word16 a[kOrder + 1];
  Word16 rc[kOrder];
  Levinson(rHi, rLo, a, rc, s.levinson);
  Word16 lsp[kOrder];
  LpToLsp(a, lsp, s.previousLsp);

  if (detect) {
    s.frameCount = NextVadFrame(s.frameCount);
    Word16 lsf[kOrder];
    LspToNormalisedLsf(lsp, lsf);
    const SVadInput in{rc[1],
                       lsf,
                       rHi,
                       rLo,
                       exponent,
                       s.speech,
                       s.frameCount,
                       s.previousActive,
                       s.beforePreviousActive};
    const Word16 active = DetectVoice(s.vad, in);
    KeepFrameAutocorrelation(s.dtx, rawHi, exponent, active);
    if (active == 0) {
      EncodeInactive(s, frame, frameType);
      s.beforePreviousActive = s.previousActive;
      s.previousActive = 0;
      return;
    }
    RestartComfortNoise(s.noise);
    s.beforePreviousActive = s.previousActive;
    s.previousActive = 1;
  }

  SFrameParameters p;
  Word16 lspQ[kOrder];
  QuantiseLsp(lsp, books, s.lsfMemory, lspQ, p.value);
  // The reduced-complexity coder weights with the quantised filters.
  Word16 aq[2 * (kOrder + 1)];
  InterpolateLp(s.previousLspQ, lspQ, aq);
  std::memcpy(s.previousLsp, lsp, sizeof(lsp));
  std::memcpy(s.previousLspQ, lspQ, sizeof(lspQ));

  // Residual and weighted speech of the frame; the open-loop delay.
  const Word16 *speech = s.speech + kFrameStart;
  Word16 *exc = s.excitation + kExcitationHistory;
  Word16 *wsp = s.weighted + kMaxDelay;
  Word16 residual[kFrame];
  Word16 ap[2][kOrder + 1];
  for (int sub = 0; sub < 2; ++sub) {
    Word16 apTilt[kOrder + 1];
    WeightedFilters(aq + sub * (kOrder + 1), ap[sub], apTilt);
    Residual(aq + sub * (kOrder + 1), kOrder, speech + sub * kSubframe,
             residual + sub * kSubframe, kSubframe);
    Synthesis(apTilt, kOrder, residual + sub * kSubframe, wsp + sub * kSubframe,
              kSubframe, s.weightedMemory, true);
  }
  std::memcpy(exc, residual, sizeof(residual));
  const Word16 openLoop = OpenLoopPitch(wsp);

  Word16 tMin = Sub(openLoop, 3);
  if (tMin < kMinDelay)
    tMin = kMinDelay;
  Word16 tMax = Add(tMin, 6);
  if (tMax > kMaxDelay) {
    tMax = kMaxDelay;
    tMin = Sub(tMax, 6);
  }
  int q = 2;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    Word16 *e = exc + offset;
    // Impulse response of 1/A(z/0.75) and the target through it.
    Word16 h[kSubframe] = {4096};
    Word16 zero[kOrder] = {};
    Synthesis(ap[sub], kOrder, h, h, kSubframe, zero, false);
    Word16 x[kSubframe];
    Synthesis(ap[sub], kOrder, residual + offset, x, kSubframe, s.errorMemory,
              false);

    Word16 fraction;
    const Word16 t0 =
        ClosedLoopPitch(e, x, h, tMin, tMax, sub == 0, fraction, books);
    if (sub == 0) {
      p.value[q++] = EncodeFirstDelay(t0, fraction);
      p.value[q] = DelayParity(p.value[q - 1]);
      ++q;
      SecondDelayRange(t0, tMin, tMax);
    } else {
      p.value[q++] = EncodeSecondDelay(t0, fraction, tMin);
    }
    // The adaptive vector through the weighted synthesis filter at rest.
    Word16 y1[kSubframe];
    Synthesis(ap[sub], kOrder, e, y1, kSubframe, zero, false);
    Word16 coeff[4];
    Word16 x2[kSubframe];
    const auto [gp, risk] = TamedPitchGain(x, y1, s.taming, t0, fraction, coeff, x2);

    Word16 code[kSubframe];
    Word16 y2[kSubframe];
    const SPulseChoice pulses =
        SearchPulses(x2, h, t0, Shl(s.sharpening, 1), code, y2);
    const SGainChoice gains =
        SearchGains(x, y1, y2, code, coeff, risk, books, s.gainPredictor);
    p.value[q++] = pulses.index;
    p.value[q++] = pulses.signs;
    p.value[q++] = gains.index;

    UpdateTaming(s.taming, gains.pitchGain, t0);
    s.sharpening = PitchSharpening(gains.pitchGain);
    CombineExcitation(e, code, gains.pitchGain, gains.codeGain);
    // The target's filter memory: the weighted error at the subframe's
    // end, the target less both filtered contributions.
    for (int i = kSubframe - kOrder, j = 0; i < kSubframe; ++i, ++j) {
      const Word16 adaptive = ExtractH(LShl(LMult(y1[i], gains.pitchGain), 1));
      const Word16 fixed = ExtractH(LShl(LMult(y2[i], gains.codeGain), 2));
      s.errorMemory[j] = Sub(x[i], Add(adaptive, fixed));
    }
  }
  ShiftBuffers(s);
  Pack(p, kG729Frame8k, frame);
  *frameType = kG729Frame8k;
}

} // namespace

namespace G729 {

bool InitEncoderWith(G729EncoderState *state, int32_t codecType,
                     int32_t vadFlag, const SCodebooks *books) {
  if (state == nullptr || codecType < kG729MainBody ||
      codecType > kG729Integrated || books == nullptr)
    return false;
  G729EncoderState &s = *state;
  std::memset(&s, 0, sizeof(s));
  s.size = sizeof(G729EncoderState);
  s.marker = kMarker;
  s.vadFlag = vadFlag;
  s.codecType = codecType;
  s.books = books;
  ResetLevinson(s.levinson);
  std::memcpy(s.previousLsp, kInitialLsp, sizeof(s.previousLsp));
  std::memcpy(s.previousLspQ, kInitialLsp, sizeof(s.previousLspQ));
  ResetLsfPredictor(s.lsfMemory);
  ResetGainPredictor(s.gainPredictor);
  s.sharpening = 3277;
  ResetTaming(s.taming);
  ResetComfortNoise(s.noise, 0);
  ResetPreProcessing(s.highPass);
  ResetVoiceActivity(s.vad);
  ResetSilenceEncoder(s.dtx);
  s.frameCount = 0;
  s.previousActive = 1;
  s.beforePreviousActive = 1;
  ResetMainBodyEncoder(s.mainBody);
  ResetAnnexEEncoder(s.annexE);
  return true;
}

void ViewEncoderExcitation(const G729EncoderState *state, int16_t *excitation) {
  const Word16 *history = state->codecType == kG729AnnexA ? state->excitation : state->mainBody.excitation;
  std::memcpy(excitation, history + kExcitationHistory - kFrame, sizeof(Word16) * kFrame);
}

void ViewEncoderSynthesis(const G729EncoderState *state, int16_t *synthesis) {
  std::memcpy(synthesis, state->annexE.past + kBackwardHistory - kFrame, sizeof(Word16) * kFrame);
}

} // namespace G729

bool G729GetEncoderSize(int32_t /*codecType*/, int32_t *size) {
  if (size == nullptr)
    return false;
  *size = static_cast<int32_t>(sizeof(G729EncoderState));
  return true;
}

bool G729InitEncoder(G729EncoderState *state, int32_t codecType,
                     int32_t vadFlag) {
  return InitEncoderWith(state, codecType, vadFlag, StandardCodebooks());
}

bool G729EncodeFrame(G729EncoderState *state, const int16_t *samples,
                     uint8_t *frame, int32_t rate, int32_t *frameType) {
  if (!Usable(state) || samples == nullptr || frame == nullptr ||
      frameType == nullptr)
    return false;
  G729EncoderState &s = *state;
  // The full-complexity coder at 8, 6.4 and 11.8 kbit/s, with silence
  // compression when the detector is on; the integrated coder takes the
  // rate of every frame.
  const bool ownRate = rate == s.codecType || s.codecType == kG729Integrated;
  if (ownRate && rate == kG729AnnexE) {
    SFrameParameters p;
    *frameType = Encode11k8Frame(s.annexE, s.mainBody, *s.books, samples, p, s.vadFlag == 1);
    if (*frameType != kG729FrameNoData) Pack(p, *frameType, frame);
    return true;
  }
  if (ownRate && (rate == kG729MainBody || rate == kG729AnnexD)) {
    const SCodebooks6k4* low = rate == kG729AnnexD ? StandardCodebooks6k4() : nullptr;
    if (rate == kG729AnnexD && low == nullptr) return false;
    SFrameParameters p;
    *frameType = EncodeMainBodyFrame(s.mainBody, *s.books, samples, p, low, s.vadFlag == 1);
    AfterOtherEncodedFrame(s.annexE, s.mainBody, *frameType == kG729FrameSid || *frameType == kG729FrameNoData);
    if (*frameType != kG729FrameNoData) Pack(p, *frameType, frame);
    return true;
  }
  if (rate != kG729AnnexA || s.codecType != kG729AnnexA)
    return false;
  Word16 *incoming = s.speech + kSpeechBuffer - kFrame;
  std::memcpy(incoming, samples, sizeof(Word16) * kFrame);
  PreProcess(s.highPass, incoming, kFrame);
  EncodeAnnexA(s, frame, frameType);
  return true;
}
