// Constant tables of the G.729 coder that follow from a formula of the
// recommendation. The values are those ITU-T publishes with it (the
// tables of its ANSI-C software package, version 1.3), whose rounding no
// formula alone reproduces; kLog10x2048 is ours.
#pragma once

#include "voice/g729/BasicOps.h"

namespace G729::Tables {

extern const Word16 kLog2[33];
extern const Word16 kPow2[33];
extern const Word16 kInvSqrt[49];
extern const Word16 kLpWindow[240];
extern const Word16 kLagWindowHi[12];
extern const Word16 kLagWindowLo[12];
extern const Word16 kCos64[65];
extern const Word16 kCos64Slope[64];
extern const Word16 kAcos64Slope[64];
extern const Word16 kGrid[51];
extern const Word16 kGrid60[61];
extern const Word16 kLog10x2048[17];

}  // namespace G729::Tables
