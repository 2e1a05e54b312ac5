#include "voice/g729/SilenceEncoder.h"

#include <cstring>

#include "voice/g729/FixedPoint.h"

namespace G729 {

namespace {

constexpr int kAcf = kOrder + 1;
constexpr Word16 kMinSidSpacing = 3; // frames from one SID to the next
constexpr Word16 kChangeThreshold =
    4855; // filter distance that counts as a change
constexpr Word16 kStationaryThreshold = 3161; // the averaged filter still fits
constexpr Word16 kKeep = 28672;               // 0.875 of the gain stays
constexpr Word16 kApproach = 4096;            // 0.125 of the SID gain comes in

// The sum of `n` autocorrelation vectors with their scales, normalised.
void SumAcf(const Word16 (*acf)[kAcf], const Word16 *shift, int n, Word16 *sum,
            Word16 &sumShift) {
  Word16 least = shift[0];
  for (int i = 1; i < n; ++i)
    if (shift[i] < least)
      least = shift[i];
  least = Add(least, 14); // two bits of headroom
  Word32 total[kAcf] = {};
  for (int i = 0; i < n; ++i) {
    const Word16 s = Sub(least, shift[i]);
    for (int j = 0; j < kAcf; ++j)
      total[j] = LAdd(total[j], LShl(DepositL(acf[i][j]), s));
  }
  const Word16 norm = NormL(total[0]);
  for (int j = 0; j < kAcf; ++j)
    sum[j] = ExtractH(LShl(total[j], norm));
  sumShift = Add(least, Sub(norm, 16));
}

void PushPairSum(SSilenceEncoder &d) {
  std::memmove(d.pairAcf[1], d.pairAcf[0], sizeof(d.pairAcf[0]) * 2);
  d.pairAcfShift[2] = d.pairAcfShift[1];
  d.pairAcfShift[1] = d.pairAcfShift[0];
  SumAcf(d.frameAcf, d.frameAcfShift, 2, d.pairAcf[0], d.pairAcfShift[0]);
}

// The autocorrelation of a filter's coefficients, scaled, for the
// Itakura-style distance of Compare.
void FilterAcf(const Word16 *a, Word16 *r, Word16 &shift) {
  Word32 acc = 0;
  for (int j = 0; j <= kOrder; ++j)
    acc = LMac(acc, a[j], a[j]);
  shift = NormL(acc);
  r[0] = Round(LShl(acc, shift));
  for (int i = 1; i <= kOrder; ++i) {
    acc = 0;
    for (int j = 0; j <= kOrder - i; ++j)
      acc = LMac(acc, a[j], a[j + i]);
    r[i] = Round(LShl(acc, shift));
  }
}

// Whether the saturating sum r[0] b[0] / 2 + sum r[i] b[i] of the shifted
// words saturates anywhere on the way; the sum itself in `out`.
bool ScaledProduct(const Word16 *r, const Word16 *b, Word16 shiftR,
                   Word16 shiftB, Word32 &out) {
  bool saturated = false;
  const Word16 r0 = Shr(r[0], shiftR);
  const Word16 b0 = Shr(b[0], shiftB);
  if (r0 == kMin16 && b0 == kMin16)
    saturated = true;
  int64_t acc = LShr(LMult(r0, b0), 1);
  for (int i = 1; i <= kOrder; ++i) {
    const Word16 x = Shr(r[i], shiftR);
    const Word16 y = Shr(b[i], shiftB);
    if (x == kMin16 && y == kMin16)
      saturated = true;
    acc += int64_t{LMult(x, y)};
    if (acc > kMax32) {
      acc = kMax32;
      saturated = true;
    } else if (acc < kMin32) {
      acc = kMin32;
      saturated = true;
    }
  }
  out = static_cast<Word32>(acc);
  return saturated;
}

// True when the filter of `filterAcf` predicts the frames of `acf` worse
// than their own filter (prediction error `energy`) by more than the
// threshold.
bool Differs(const Word16 *filterAcf, Word16 filterShift, const Word16 *acf,
             Word16 energy, Word16 threshold) {
  Word16 shift[2] = {0, 0};
  int turn = 1;
  Word32 product;
  while (ScaledProduct(filterAcf, acf, shift[0], shift[1], product)) {
    shift[turn] = Add(shift[turn], 1);
    turn = 1 - turn;
  }
  Word32 limit = LAdd(DepositL(MultR(energy, threshold)), DepositL(energy));
  limit = LShl(limit, Sub(Add(filterShift, 9), Add(shift[0], shift[1])));
  return LSub(product, limit) > 0;
}

// The filter of the last three pairs of frames (flat when they are silent).
void AveragedFilter(SSilenceEncoder &d, SLevinsonMemory &levinson, Word16 *a) {
  Word16 sum[kAcf];
  Word16 shift;
  SumAcf(d.pairAcf, d.pairAcfShift, 3, sum, shift);
  if (sum[0] == 0) {
    a[0] = 4096;
    for (int i = 1; i <= kOrder; ++i)
      a[i] = 0;
    return;
  }
  const Word16 zero[kAcf] = {};
  Word16 rc[kOrder];
  Word16 error;
  Levinson(sum, zero, a, rc, levinson, &error);
}

} // namespace

void ResetSilenceEncoder(SSilenceEncoder &dtx) {
  std::memset(&dtx, 0, sizeof(dtx));
  for (Word16 &s : dtx.frameAcfShift)
    s = 40;
  for (Word16 &s : dtx.pairAcfShift)
    s = 40;
  for (Word16 &s : dtx.energyShift)
    s = 40;
}

void KeepFrameAutocorrelation(SSilenceEncoder &d, const Word16 *rHi,
                              Word16 exponent, Word16 active) {
  std::memmove(d.frameAcf[1], d.frameAcf[0], sizeof(d.frameAcf[0]));
  d.frameAcfShift[1] = d.frameAcfShift[0];
  std::memcpy(d.frameAcf[0], rHi, sizeof(d.frameAcf[0]));
  d.frameAcfShift[0] = Negate(Add(16, exponent));
  d.framesInPair = Add(d.framesInPair, 1);
  if (d.framesInPair == 2) {
    d.framesInPair = 0;
    if (active != 0)
      PushPairSum(d);
  }
}

SSilenceFrame EncodeSilence(SSilenceEncoder &d, SComfortNoise &noise,
                            const SCodebooks &books, SLevinsonMemory &levinson,
                            Word16 previousActive, Word16 *previousLspQ,
                            SLsfPredictorMemory &lsfMemory, Word16 *exc,
                            Word16 *a, Word16 *delays, Word16 *pitchGains,
                            bool fullSearch) {
  SSilenceFrame out{};
  d.energy[1] = d.energy[0];
  d.energyShift[1] = d.energyShift[0];
  // The filter of the last two frames and its prediction error (an
  // unstable filter leaves the previous error in place).
  Word16 acf[kAcf];
  SumAcf(d.frameAcf, d.frameAcfShift, 2, acf, d.energyShift[0]);
  Word16 current[kAcf] = {4096};
  if (acf[0] == 0) {
    d.energy[0] = 0;
  } else {
    const Word16 zero[kAcf] = {};
    Word16 rc[kOrder];
    Levinson(acf, zero, current, rc, levinson, &d.energy[0]);
  }

  Word16 energyDb;
  Word16 gainIndex;
  if (previousActive != 0) {
    // The first inactive frame always describes the background.
    out.sendSid = true;
    d.framesSinceSid = 0;
    d.energies = 1;
    gainIndex = QuantiseSidGain(d.energy, d.energyShift, d.energies, energyDb);
  } else {
    d.energies = Add(d.energies, 1);
    if (d.energies > 2)
      d.energies = 2;
    gainIndex = QuantiseSidGain(d.energy, d.energyShift, d.energies, energyDb);
    if (Differs(d.sidFilterAcf, d.sidFilterShift, acf, d.energy[0],
                kChangeThreshold))
      d.changed = 1;
    if (Sub(Abs(Sub(d.sidEnergyDb, energyDb)), 2) > 0)
      d.changed = 1;
    d.framesSinceSid = Add(d.framesSinceSid, 1);
    if (d.framesSinceSid >= kMinSidSpacing) {
      out.sendSid = d.changed != 0;
      d.framesSinceSid = kMinSidSpacing;
    }
  }

  if (out.sendSid) {
    d.framesSinceSid = 0;
    d.changed = 0;
    // The filter averaged over the last six frames when it still fits the
    // current frames; the current filter otherwise.
    Word16 averaged[kAcf];
    AveragedFilter(d, levinson, averaged);
    FilterAcf(averaged, d.sidFilterAcf, d.sidFilterShift);
    const Word16 *chosen = averaged;
    if (Differs(d.sidFilterAcf, d.sidFilterShift, acf, d.energy[0],
                kStationaryThreshold)) {
      chosen = current;
      FilterAcf(current, d.sidFilterAcf, d.sidFilterShift);
    }
    Word16 lsp[kOrder];
    if (fullSearch)
      LpToLspFull(chosen, lsp, previousLspQ);
    else
      LpToLsp(chosen, lsp, previousLspQ);
    QuantiseSidLsp(lsp, books, lsfMemory, d.sidLsp, out.sid);
    d.sidEnergyDb = energyDb;
    out.sid[3] = gainIndex;
    noise.sidGain = books.sidGain[gainIndex];
  }

  if (previousActive != 0) {
    noise.currentGain = noise.sidGain;
  } else {
    noise.currentGain =
        Add(MultR(noise.currentGain, kKeep), MultR(noise.sidGain, kApproach));
  }
  RandomExcitation(noise, books, exc, delays, pitchGains);
  InterpolateLp(previousLspQ, d.sidLsp, a);
  std::memcpy(previousLspQ, d.sidLsp, sizeof(d.sidLsp));
  if (d.framesInPair == 0)
    PushPairSum(d);
  return out;
}

} // namespace G729
