// Eight classic 31-bit string hash functions chosen by an index, used by the
// main window. The text is folded to lower case (ASCII letters only) first, so
// texts that differ only in letter case hash alike.
#pragma once

#include <cstdint>
#include <string_view>

namespace Zorv::Ng {

inline constexpr uint32_t kStringHashCount = 8;

// Index 0 to 7 picks the function; any other index gives 0. Every function
// runs over the whole text except index 5, which stops at the first NUL.
uint32_t StringHash(uint32_t index, std::string_view text);

}  // namespace Zorv::Ng
