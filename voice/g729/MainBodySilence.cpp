/*
 * Runs the silence side of the full-complexity encoder frame by frame. DecideActivity settles
 * whether a frame is active, and for an inactive one EncodeInactiveFrame then takes the place of
 * speech coding. Both share the encoder's silence state: the decision reads the activity of the
 * last two frames, and the inactive path shifts that history itself. ResetMainBodySilence has to
 * run before either.
 */
#include "voice/g729/MainBodySilence.h"

#include <cstring>

#include "voice/g729/Bitstream.h"
#include "voice/g729/LpAnalysis.h"
#include "voice/g729/MainBodyEncoder.h"

namespace G729 {

namespace {
// 120 past samples, the 80 of the frame and 40 of look-ahead fill the 240-sample buffer.
constexpr int kFrameStart = 120;  // where the coded frame lies in the speech buffer
// About 0.2 in Q14 (3277 / 16384).
constexpr Word16 kSharpMin = 3277;
}  // namespace

void ResetMainBodySilence(SMainBodySilence& s) {
  ResetVoiceActivity(s.vad);
  ResetSilenceEncoder(s.dtx);
  ResetComfortNoise(s.noise, 0);
  ResetMusicDetector(s.music);
  s.frameCount = 0;
  // Starting as active makes a silence at the very first frame count as following speech.
  s.previousActive = 1;
  s.beforePreviousActive = 1;
}

Word16 DecideActivity(SMainBodySilence& s, const SActivityInput& in) {
  s.frameCount = NextVadFrame(s.frameCount);
  Word16 lsf[kOrder];
  LspToNormalisedLsf(in.lsp, lsf);
  const SVadInput vadInput{in.rc[1], lsf,          in.rHi,           in.rLo,
                           in.exponent, in.window, s.frameCount, s.previousActive,
                           s.beforePreviousActive};
  Word16 active = DetectVoice(s.vad, vadInput);
  // Built after DetectVoice, so previousEnergy is taken as that call leaves it.
  const SMusicInput musicInput{in.rate11k8,  in.rate6k4,   in.rHi[0],
                               in.rLo[0],    in.exponent,  in.rc,
                               in.backward,  s.frameCount, s.previousActive,
                               s.vad.previousEnergy};
  active = DetectMusic(s.music, musicInput, active);
  // Stores the final decision, after the music detector has had its say.
  KeepFrameAutocorrelation(s.dtx, in.rawHi, in.exponent, active);
  if (active != 0) RestartComfortNoise(s.noise);
  return active;
}

int32_t EncodeInactiveFrame(SMainBodyEncoder& e, const SCodebooks& books, const Word16* ap1, const Word16* ap2,
                            SFrameParameters& p) {
  SMainBodySilence& s = e.silence;
  Word16* exc = e.excitation + kExcitationHistory;
  Word16 aq[2 * (kOrder + 1)];
  Word16 delays[2];
  Word16 pitchGains[2];
  const SSilenceFrame sid = EncodeSilence(s.dtx, s.noise, books, e.levinson, s.previousActive, e.previousLspQ,
                                          e.lsfMemory, exc, aq, delays, pitchGains, true);
  // Shifted only now, because EncodeSilence needs the activity of the frame before this one.
  s.beforePreviousActive = s.previousActive;
  s.previousActive = 0;
  for (int sub = 0; sub < 2; ++sub) {
    UpdateTaming(e.taming, pitchGains[sub], delays[sub]);
    KeepPitchGain(s.music, kComfortNoisePitchGain);
  }
  // The comfort noise through the synthesis filter; the coding error it
  // leaves through the weighting filter, as after a coded subframe.
  const Word16* speech = e.speech + kFrameStart;
  for (int sub = 0; sub < 2; ++sub) {
    const int offset = sub * kSubframe;
    const Word16* w1 = ap1 + sub * (kOrder + 1);
    const Word16* w2 = ap2 + sub * (kOrder + 1);
    Word16 synth[kSubframe];
    Synthesis(aq + sub * (kOrder + 1), kOrder, exc + offset, synth, kSubframe, e.synthesisMemory, true);
    std::memcpy(e.lastSynthesis + offset, synth, sizeof(synth));
    // The error with its last samples before it, which the weighting
    // filter's numerator reaches back to.
    Word16 error[kOrder + kSubframe];
    std::memcpy(error, e.errorMemory, sizeof(e.errorMemory));
    for (int i = 0; i < kSubframe; ++i) error[kOrder + i] = Sub(speech[offset + i], synth[i]);
    Word16 x[kSubframe];
    Residual(w1, kOrder, error + kOrder, x, kSubframe);
    // Filters in place; x is then dropped, as only targetMemory matters here.
    Synthesis(w2, kOrder, x, x, kSubframe, e.targetMemory, true);
    // Entries 40 to 49 of the 50 are the newest ten errors, which the next subframe puts in front
    // of its own.
    std::memcpy(e.errorMemory, error + kSubframe, sizeof(e.errorMemory));
  }
  e.sharpening = kSharpMin;
  // Without a SID the parameters stay untouched, but the memories above have already moved on.
  if (!sid.sendSid) return kG729FrameNoData;
  for (int i = 0; i < 4; ++i) p.value[i] = sid.sid[i];
  return kG729FrameSid;
}

}  // namespace G729
