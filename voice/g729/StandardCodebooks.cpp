#include "voice/g729/Codebooks.h"

namespace G729 {

// The trained data of ITU-T G.729 and its Annex B has no formula and no
// source in this build; until it is added here, the coder is not available.
const SCodebooks* StandardCodebooks() { return nullptr; }

}  // namespace G729
