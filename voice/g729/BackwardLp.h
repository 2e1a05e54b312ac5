// The backward-adaptive side of the 11.8 kbit/s G.729 coder: an LP filter
// of order 30 computed from the past synthesis (so it costs no bits), the
// logarithmic frame energy that gates its statistics, the interpolation
// that smooths a switch between the forward and backward filters, the
// count of backward frames that says when they dominate, and the delay
// tracker that keeps concealed delays away from multiples of the true one.
// Encoder and decoder run the same steps on the same synthesis, so their
// filters agree without side information. One thread at a time per state.
#pragma once

#include "voice/g729/BasicOps.h"
#include "voice/g729/Lpc.h"

namespace G729 {

constexpr int kBackwardOrder = 30;
constexpr int kBackwardSize = kBackwardOrder + 1;
// Past synthesis the analysis window covers: 65 samples before the last
// frame, then that frame.
constexpr int kBackwardHistory = 145;

struct SBackwardLp {
  Word32 recursive[kBackwardSize];  // the decaying part of the autocorrelation
  Word16 lastStable[kBackwardSize];
  Word16 lastStableRc[2];
  Word16 lastUnsaturated[kBackwardSize];
};
void ResetBackwardLp(SBackwardLp& state);

// The order-30 filter (Q12, a[0] = 4096) of the past synthesis, oldest
// sample first: hybrid window, lag window, Levinson-Durbin (an unstable or
// saturated result keeps the previous filter) and bandwidth expansion by
// 0.98.
void BackwardAnalysis(SBackwardLp& state, const Word16* past, Word16* a);

// Levinson-Durbin of any order up to 30 on double-precision
// autocorrelations; false (a untouched) when a reflection coefficient
// reaches the unit circle.
bool LevinsonOrder(int order, const Word16* rHi, const Word16* rLo, Word16* a, Word16* rc);

// Interpolation after a switch to backward LP: the filter of the frame
// (a + 31) moves towards `previous` by the weight, which falls by 410
// (Q12) per call; a receives the first subframe's filter, halfway between
// the previous filter and the interpolated one.
void InterpolateBackward(Word16* a, const Word16* previous, Word16& weight);
constexpr Word16 kSwitchWeightReset = 4506;

// Frames of enough energy counted by mode; backward frames dominate when
// there are at least 10 and more than four times the forward ones.
struct SBackwardDominance {
  Word16 backward;
  Word16 forward;
  Word16 dominant;
};
void CountMode(SBackwardDominance& counts, bool backward);

// Delay tracking: a delay near a multiple or sub-multiple of the previous
// one is replaced by the last stable delay.
struct SDelayTracker {
  Word16 previous;
  Word16 count;
  Word16 stable;
  Word16 stableFraction;
};
constexpr SDelayTracker kDelayTrackerReset{30, 0, 0, 0};
void TrackDelay(SDelayTracker& tracker, Word16& t, Word16& fraction);

}  // namespace G729
