/*
 * Turns one coded, silent or erased frame at a time into PCM samples, with the memory between
 * frames held in a single block that the caller allocates. G729GetDecoderSize gives the block's
 * size, G729InitDecoder fills it in, and G729DecodeFrame refuses it before that. A frame then
 * takes one of two paths: Decode11k8Frame hands the shared memories to the 11.8 kbit/s decoder,
 * while DecodeAnnexA builds an excitation from speech parameters or comfort noise, runs it through
 * the LP synthesis, and post-filters the result in place. Both paths work on the same excitation,
 * LSF and gain memories, so the rate may change from frame to frame.
 */
#include "voice/g729/FrameDecoder.h"

#include <cstring>

#include "voice/g729/AnnexEDecoder.h"
#include "voice/g729/ComfortNoise.h"
#include "voice/g729/Excitation.h"
#include "voice/g729/FixedPoint.h"
#include "voice/g729/Lpc.h"
#include "voice/g729/MainPostFilter.h"
#include "voice/g729/Codebooks6k4.h"
#include "voice/g729/PhaseDispersion.h"
#include "voice/g729/PostFilter.h"

using namespace G729;

namespace {

constexpr uint32_t kMarker = 0xDEC729;
constexpr Word16 kSharpMin = 3277;   // 0.2 in Q14
// A frame's class is its frame type kept as a number, so whatever lies above kClassSid is handled
// as speech and the rest as comfort noise.
constexpr int kClassNoData = 0;
constexpr int kClassSid = 1;
constexpr int kClass8k = 3;

}  // namespace

// The codebooks are held by pointer and not copied, so they have to outlive the state.
struct G729DecoderState {
  int32_t size;
  uint32_t marker;
  int32_t codecType;
  const SCodebooks* books;

  // Past excitation, then the frame's.
  Word16 excitation[kExcitationHistory + kFrame];
  SLsfPredictorMemory lsfMemory;
  Word16 previousLsp[kOrder];
  Word16 previousLsf[kOrder];  // the last frame's, rebuilt from after an erasure
  // Predictor choice of the last good LSFs; an erased frame reuses it to update lsfMemory.
  Word16 lsfSwitch;
  SGainPredictor gainPredictor;
  // Delay that a concealed subframe repeats; it grows by one with each such subframe, up to
  // kMaxDelay.
  Word16 previousDelay;
  Word16 sharpening;
  // Both gains carry over between subframes because ConcealGains attenuates them in place.
  Word16 pitchGain;
  Word16 codeGain;
  Word16 erasureSeed;
  SComfortNoise noise;
  Word16 previousClass;
  Word16 synthesis[kOrder + kFrame];  // 10 past samples, then the frame
  Word16 synthesisMemory[kOrder];
  SPostFilterState postFilter;
  // The full-complexity decoder's post filter and its voicing decision
  // of the last frame, which chooses the excitation of an erased one.
  SMainPostFilterState mainPostFilter;
  Word16 voicing;
  SPhaseDispersion dispersion;  // of the 6.4 kbit/s frames
  SHighPassState highPass;
  SAnnexEDecoder annexE;  // 11.8 kbit/s frames and what they need of the others
};

namespace {

// InitDecoderWith sets the size, the marker and the books, so a cleared block that it has not
// filled in is refused.
bool Usable(const G729DecoderState* state) {
  return state != nullptr && state->size > 0 && state->marker == kMarker && state->books != nullptr;
}

// Synthesises a subframe; on saturation the whole excitation is scaled down
// by 4 and the subframe synthesised again.
void SynthesiseSubframe(G729DecoderState& s, const Word16* a, int offset) {
  Word16* exc = s.excitation + kExcitationHistory + offset;
  Word16* out = s.synthesis + kOrder + offset;
  // The first pass runs on a copy of the filter memory, so a saturated attempt leaves
  // synthesisMemory untouched for the second pass.
  Word16 memory[kOrder];
  std::memcpy(memory, s.synthesisMemory, sizeof(memory));
  if (!Synthesis(a, kOrder, exc, out, kSubframe, memory, true)) {
    std::memcpy(s.synthesisMemory, memory, sizeof(memory));
    return;
  }
  // The history is scaled along with the current subframe, because later adaptive vectors are cut
  // from it and must match in level: a sample of 1000 becomes 250.
  for (Word16& e : s.excitation) e = Shr(e, 2);
  Synthesis(a, kOrder, exc, out, kSubframe, s.synthesisMemory, true);
}

// A 6.4 kbit/s subframe: the undispersed excitation decides a rescaling
// as SynthesiseSubframe does; the output comes from the dispersed one.
void SynthesiseDispersed(G729DecoderState& s, const Word16* a, int offset, const Word16* code, Word16 pitchGain,
                         Word16 codeGain) {
  Word16* exc = s.excitation + kExcitationHistory + offset;
  Word16* out = s.synthesis + kOrder + offset;
  Word16 memory[kOrder];
  std::memcpy(memory, s.synthesisMemory, sizeof(memory));
  // This pass only tests for saturation: its filter memory is a scratch copy and its output is
  // overwritten by the last call below. The rescaling has to come before the dispersion, which
  // reads exc.
  if (Synthesis(a, kOrder, exc, out, kSubframe, memory, false)) {
    for (Word16& e : s.excitation) e = Shr(e, 2);
  }
  Word16 dispersed[kSubframe];
  DisperseExcitation(s.dispersion, exc, code, pitchGain, codeGain, dispersed);
  // The dispersed signal goes to the output and the filter memory but not back into s.excitation,
  // so the adaptive codebook keeps working on the undispersed excitation.
  Synthesis(a, kOrder, dispersed, out, kSubframe, s.synthesisMemory, true);
}

// Fills a with two LP filters of kOrder + 1 coefficients, one per subframe, and delays with the
// integer delays; the post filter needs both. A bad frame repeats the last LSFs, lengthens the old
// delay, draws random pulses and attenuates the gains.
void DecodeSpeech(G729DecoderState& s, const SFrameParameters& p, bool bad, bool low, Word16* a, Word16* delays) {
  // May be null; it is dereferenced under low alone, and DecodeAnnexA accepts a 6.4 kbit/s frame
  // only when these books exist.
  const SCodebooks6k4* books6k4 = StandardCodebooks6k4();
  const SCodebooks& books = *s.books;
  RestartComfortNoise(s.noise);
  Word16 lsf[kOrder];
  if (bad) {
    std::memcpy(lsf, s.previousLsf, sizeof(lsf));
    // The repeated LSFs still have to enter the predictor memory, since the next good frame is
    // predicted from it.
    ExtractLsfResidual(lsf, books.lsfPredictor[s.lsfSwitch], books.lsfPredictorSumInverse[s.lsfSwitch],
                       s.lsfMemory);
  } else {
    // Two packed words hold four indices: 0x85 in the first gives switch 1 and first-stage index
    // 5, and 0x43 in the second gives 2 and 3.
    const Word16 index[4] = {static_cast<Word16>((p.value[0] >> 7) & 1), static_cast<Word16>(p.value[0] & 0x7F),
                             static_cast<Word16>((p.value[1] >> 5) & 0x1F), static_cast<Word16>(p.value[1] & 0x1F)};
    s.lsfSwitch = index[0];
    DecodeLsf(index, books.lsfStage1, books.lsfStage2, books.lsfPredictor[index[0]],
              books.lsfPredictorSum[index[0]], s.lsfMemory, lsf);
    std::memcpy(s.previousLsf, lsf, sizeof(lsf));
  }
  Word16 lsp[kOrder];
  LsfToLsp(lsf, lsp);
  if (s.codecType == kG729AnnexA || InterpolateAfter(s.annexE)) {
    InterpolateLp(s.previousLsp, lsp, a);
  } else {
    LspToLp(lsp, a);
    std::memcpy(a + kOrder + 1, a, sizeof(Word16) * (kOrder + 1));
  }
  // Has to follow the interpolation above, which still needs the previous frame's LSPs.
  std::memcpy(s.previousLsp, lsp, sizeof(lsp));

  // Parameters after the LSF words: P1 P0 C1 S1 G1 P2 C2 S2 G2 (no P0
  // at 6.4 kbit/s).
  const Word16* q = p.value + 2;
  Word16 t0 = s.previousDelay;
  Word16 fraction = 0;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    const Word16 delayIndex = q[0];
    // At 8 kbit/s q[1] holds the result of the parity check, not the received bit. A mismatch
    // conceals the first delay alone; the pulses and gains of that subframe are still decoded as
    // received.
    const bool badDelay = bad || (!low && sub == 0 && q[1] != 0);
    if (!badDelay) {
      if (sub == 0) {
        DecodeFirstDelay(delayIndex, t0, fraction);
      } else {
        Word16 tMin;
        Word16 tMax;
        SecondDelayRange(t0, tMin, tMax);
        if (low) {
          DecodeSecondDelay6k4(delayIndex, tMin, t0, fraction);
        } else {
          DecodeSecondDelay(delayIndex, tMin, t0, fraction);
        }
      }
      s.previousDelay = t0;
    } else {
      t0 = s.previousDelay;
      fraction = 0;
      // The subframe uses the delay as stored and the next one finds it longer: from 60, an erased
      // frame uses 60 and 61 and leaves 62.
      s.previousDelay = Add(s.previousDelay, 1);
      if (s.previousDelay > kMaxDelay) s.previousDelay = kMaxDelay;
    }
    delays[sub] = t0;
    if (s.codecType != kG729AnnexA) TrackOtherDelay(s.annexE, s.previousDelay, fraction);
    const int at = sub == 0 && !low ? 2 : 1;  // the first 8 kbit/s subframe carries P0
    Word16 codeIndex = q[at];
    Word16 signs = q[at + 1];
    const Word16 gainIndex = q[at + 2];
    // Moves to the next subframe's delay: 5 words on after the first 8 kbit/s subframe, otherwise
    // 4.
    q += at + 3;

    Word16* exc = s.excitation + kExcitationHistory + offset;
    AdaptiveVector(exc, t0, fraction, kSubframe, books.interpolation31);
    if (bad) {
      // The masks match the field widths, 13 and 4 bits at 8 kbit/s, 9 and 2 at 6.4. The pulse
      // index is drawn before the signs, and swapping the draws would change the concealed signal.
      codeIndex = static_cast<Word16>(Random(s.erasureSeed) & (low ? 0x1FF : 0x1FFF));
      signs = static_cast<Word16>(Random(s.erasureSeed) & (low ? 0x3 : 0xF));
    }
    Word16 code[kSubframe];
    if (low) {
      DecodePulses6k4(codeIndex, signs, *books6k4, code);
    } else {
      DecodePulses(codeIndex, signs, code);
    }
    // The shift turns Q14 into the Q15 that Mult expects: 3277 becomes 6554, still 0.2. This uses
    // the previous subframe's gain and must precede the gain decoding, which predicts from the
    // energy of the sharpened code.
    if (t0 < kSubframe) SharpenPitch(code, t0, Shl(s.sharpening, 1));
    if (bad) {
      ConcealGains(s.gainPredictor, s.pitchGain, s.codeGain);
    } else {
      if (low) {
        DecodeGains6k4(gainIndex, code, *books6k4, s.gainPredictor, s.pitchGain, s.codeGain);
      } else {
        DecodeGains(gainIndex, code, books, s.gainPredictor, s.pitchGain, s.codeGain);
      }
    }
    s.sharpening = PitchSharpening(s.pitchGain);
    // The full-complexity decoder conceals a voiced frame with the
    // adaptive contribution alone, an unvoiced one with the fixed alone.
    const bool concealed = bad && s.codecType != kG729AnnexA;
    // Only the local copies are zeroed; the state keeps the attenuated gains, so the next subframe
    // continues from them.
    const Word16 pitchGain = concealed && s.voicing == 0 ? Word16{0} : s.pitchGain;
    const Word16 codeGain = concealed && s.voicing != 0 ? Word16{0} : s.codeGain;
    CombineExcitation(exc, code, pitchGain, codeGain);
    if (low) {
      SynthesiseDispersed(s, a + sub * (kOrder + 1), offset, code, pitchGain, codeGain);
    } else {
      SynthesiseSubframe(s, a + sub * (kOrder + 1), offset);
      // An 8 kbit/s subframe is not dispersed, but its gains are recorded so that a following 6.4
      // kbit/s frame finds an up-to-date history.
      if (s.codecType != kG729AnnexA) UpdatePhaseDispersion(s.dispersion, pitchGain, codeGain);
    }
  }
}

// Serves every codec type, for frames that are not on the 11.8 kbit/s path. The two rejections
// come before anything is changed, so a refused frame leaves the state as it was.
bool DecodeAnnexA(G729DecoderState& s, const uint8_t* frame, int32_t frameType, int16_t* samples) {
  const bool lowRate = s.codecType != kG729AnnexA && StandardCodebooks6k4() != nullptr;
  if (frameType < kG729FrameErased || (frameType == kG729Frame6k4 && !lowRate) || frameType > kG729Frame8k)
    return false;
  if (frameType > 0 && frame == nullptr) return false;
  SFrameParameters p;
  const bool bad = frameType == kG729FrameErased;
  Word16 frameClass = kClassNoData;
  if (frameType == kG729FrameSid || frameType == kG729Frame8k || frameType == kG729Frame6k4) {
    Unpack(frame, frameType, p);
    frameClass = static_cast<Word16>(frameType);
    // Replaces the received parity bit with the outcome of the check, which DecodeSpeech tests for
    // non-zero.
    if (frameType == kG729Frame8k) p.value[3] = ParityError(p.value[2], p.value[3]);
  }
  // An erased frame is taken to be of the same kind as the one before it. After a SID frame it
  // counts as no data, so the comfort noise goes on without new parameters.
  if (bad) frameClass = s.previousClass == kClassSid ? static_cast<Word16>(kClassNoData) : s.previousClass;

  Word16 a[2 * (kOrder + 1)];
  Word16 delays[2];
  if (frameClass > kClassSid) {
    DecodeSpeech(s, p, bad, frameClass == kG729Frame6k4, a, delays);
  } else {
    const Word16* sid = (frameClass == kClassSid && !bad) ? p.value : nullptr;
    Word16 pitchGains[2];
    Word16 pulseGains[2];
    DecodeComfortNoise(s.noise, *s.books, sid, s.previousClass, s.lsfMemory, s.previousLsp,
                       s.excitation + kExcitationHistory, a, pitchGains, pulseGains);
    // The phase dispersion keeps the comfort noise's gains as a speech
    // subframe's (the code gain in Q1).
    if (s.codecType == kG729AnnexD)
      for (int sub = 0; sub < 2; ++sub) UpdatePhaseDispersion(s.dispersion, pitchGains[sub], Shl(pulseGains[sub], 1));
    SynthesiseSubframe(s, a, 0);
    SynthesiseSubframe(s, a + kOrder + 1, kSubframe);
    // Comfort noise has no delay of its own, so the post filter gets the last one from speech.
    delays[0] = delays[1] = s.previousDelay;
    s.sharpening = kSharpMin;
  }
  if (!bad) StoreExcitationEnergy(s.noise, s.excitation + kExcitationHistory);
  // Needs the synthesis as it is before the post filter changes it in place, and the voicing of
  // the frame before, which the post filter is about to replace.
  if (s.codecType != kG729AnnexA)
    AfterOtherFrame(s.annexE, s.synthesis + kOrder, a + kOrder + 1, bad, frameClass > kClassSid, s.voicing);
  s.previousClass = frameClass;
  // The ranges overlap, since the history of 154 samples is longer than the 80-sample shift, hence
  // memmove.
  std::memmove(s.excitation, s.excitation + kFrame, sizeof(Word16) * kExcitationHistory);

  if (s.codecType != kG729AnnexA) {
    // The decision made here takes effect at the next erased frame, where it selects the adaptive
    // or the fixed contribution.
    s.voicing = MainPostFilterFrame(s.mainPostFilter, s.synthesis + kOrder, a, delays, frameClass > kClassSid) ? 1 : 0;
  } else {
    PostFilterFrame(s.postFilter, s.synthesis + kOrder, a, delays, frameClass > kClassSid);
  }
  PostProcess(s.highPass, s.synthesis + kOrder, kFrame);
  std::memcpy(samples, s.synthesis + kOrder, sizeof(Word16) * kFrame);
  return true;
}

// Also conceals an erasure that follows an 11.8 kbit/s frame; the null parameters passed on mark
// it as such.
bool Decode11k8Frame(G729DecoderState& s, const uint8_t* frame, int32_t frameType, int16_t* samples) {
  SFrameParameters p;
  const bool bad = frameType == kG729FrameErased;
  if (!bad) {
    if (frame == nullptr) return false;
    Unpack(frame, frameType, p);
    // The parity word sits right behind P1, whose place depends on the first word: index 1 when
    // that is non-zero, else 3.
    const int parity = p.value[0] != 0 ? 2 : 4;  // after P1
    p.value[parity] = ParityError11k8(p.value[parity - 1], p.value[parity]);
  }
  // The initialisers go by position, so their order has to follow the members of SDecoderMemories.
  const SDecoderMemories m{*s.books,        s.excitation, s.lsfMemory,   s.previousLsp,     s.previousLsf,
                           s.lsfSwitch,     s.gainPredictor, s.previousDelay, s.sharpening, s.pitchGain,
                           s.codeGain,      s.erasureSeed, s.noise,       s.previousClass,   s.synthesis,
                           s.synthesisMemory, s.mainPostFilter, s.voicing, s.dispersion,     s.highPass};
  Decode11k8(s.annexE, m, bad ? nullptr : &p, samples);
  return true;
}

}  // namespace

namespace G729 {

// Bad arguments are refused before the block is touched. Clearing comes first, so whatever is not
// set below starts at zero, including the excitation history and both gains.
bool InitDecoderWith(G729DecoderState* state, int32_t codecType, const SCodebooks* books) {
  if (state == nullptr || codecType < kG729MainBody || codecType > kG729Integrated || books == nullptr)
    return false;
  G729DecoderState& s = *state;
  std::memset(&s, 0, sizeof(s));
  s.size = sizeof(G729DecoderState);
  s.marker = kMarker;
  s.codecType = codecType;
  s.books = books;
  ResetLsfPredictor(s.lsfMemory);
  std::memcpy(s.previousLsp, kInitialLsp, sizeof(s.previousLsp));
  std::memcpy(s.previousLsf, kInitialLsf, sizeof(s.previousLsf));
  ResetGainPredictor(s.gainPredictor);
  s.previousDelay = 60;
  s.sharpening = kSharpMin;
  s.erasureSeed = kErasureSeed;
  ResetComfortNoise(s.noise, codecType == kG729AnnexA ? 0 : books->sidGain[0]);
  // The main body starts with the whole noise state at zero, seed included, which replaces the
  // reset just made.
  if (codecType == kG729MainBody) std::memset(&s.noise, 0, sizeof(s.noise));
  // Makes an erased very first frame count as speech, concealed from the initial LSFs, a delay of
  // 60 and zero gains.
  s.previousClass = kClass8k;
  ResetPostFilter(s.postFilter, codecType == kG729AnnexA ? 4096 : 16384);
  ResetMainPostFilter(s.mainPostFilter);
  // DecodeSpeech tests voicing against zero only, so this start counts as voiced.
  s.voicing = 60;
  ResetPhaseDispersion(s.dispersion);
  ResetPostProcessing(s.highPass);
  ResetAnnexEDecoder(s.annexE);
  return true;
}

// Copies values out of an initialised state without checking it, so the caller must pass one that
// is not null.
SDecoderView ViewDecoder(const G729DecoderState* state) {
  SDecoderView view{state->previousClass, state->previousDelay, state->noise.sidGain, state->noise.currentGain, {}, {}, 0, {}};
  // After a frame the history has moved down by kFrame, so its tail is the excitation of the frame
  // just decoded.
  std::memcpy(view.excitation, state->excitation + kExcitationHistory - kFrame, sizeof(view.excitation));
  std::memcpy(view.dispersionGains, state->dispersion.gainHistory, sizeof(view.dispersionGains));
  view.dispersionCodeGain = state->dispersion.previousCodeGain;
  std::memcpy(view.synthesis, state->annexE.past + kBackwardHistory - kFrame, sizeof(view.synthesis));
  return view;
}

}  // namespace G729

// One size fits every codec type, because the state embeds both post filters and the 11.8 kbit/s
// memories whichever type is chosen.
bool G729GetDecoderSize(int32_t /*codecType*/, int32_t* size) {
  if (size == nullptr) return false;
  *size = static_cast<int32_t>(sizeof(G729DecoderState));
  return true;
}

bool G729InitDecoder(G729DecoderState* state, int32_t codecType) {
  return InitDecoderWith(state, codecType, StandardCodebooks());
}

bool G729DecodeFrame(G729DecoderState* state, const uint8_t* frame, int32_t frameType, int16_t* samples) {
  if (!Usable(state) || samples == nullptr) return false;
  G729DecoderState& s = *state;
  // An erased frame carries no rate of its own, so the previous class picks the path that conceals
  // it.
  if (s.codecType != kG729AnnexA &&
      (frameType == kG729Frame11k8 || (frameType == kG729FrameErased && s.previousClass == kG729Frame11k8))) {
    return Decode11k8Frame(s, frame, frameType, samples);
  }
  return DecodeAnnexA(s, frame, frameType, samples);
}
