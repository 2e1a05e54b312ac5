#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/LastError.h"

namespace Zorv::Platform {

bool SecureRandomBytes(void* data, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    out += got;
    size -= size_t(got);
  }
  return true;
}

bool SecureRandomBelow(uint32_t bound, uint32_t& value) {
  if (bound == 0) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // Draws at or above the largest multiple of `bound` are drawn again, so
  // every result is equally likely.
  const uint32_t limit = uint32_t(0x100000000ull - (0x100000000ull % bound));
  for (;;) {
    uint32_t draw = 0;
    if (!SecureRandomBytes(&draw, sizeof draw)) return false;
    if (limit == 0 || draw < limit) {
      value = draw % bound;
      return true;
    }
  }
}

}  // namespace Zorv::Platform
