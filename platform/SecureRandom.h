// Random bytes from the system's secure source (the kernel's getrandom),
// for anything an outsider must not guess: random names, tokens, query ids.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zorv::Platform {

// Fills `size` bytes. False (last error set) only when the system refuses;
// it blocks until the kernel's pool is ready, early at boot.
bool SecureRandomBytes(void* data, size_t size);

// A uniform number below `bound` (which must be above 0), without modulo
// bias. False when the source fails.
bool SecureRandomBelow(uint32_t bound, uint32_t& value);

}  // namespace Zorv::Platform
