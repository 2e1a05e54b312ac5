// The telephone-number rules as the client engine had them before the
// country tables were complete: the benchmark's anchor, nothing else.
#pragma once

#include <cstdint>
#include <string>

namespace OldRules {

bool NormalizePhoneNumber(std::string& number, int32_t country, bool keepSeparators);

}  // namespace OldRules
