// LSF codebooks of the stand-in constant data, trained on espeak-ng speech
// by scripts/design-g729-standin.
#pragma once

#include "voice/g729/BasicOps.h"

namespace G729::StandIn {

extern const Word16 kLsfStage1[128][10];
extern const Word16 kLsfStage2[32][10];

}  // namespace G729::StandIn
