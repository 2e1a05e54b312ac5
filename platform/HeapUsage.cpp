#include "platform/HeapUsage.h"

#include <malloc.h>

namespace Zorv::Platform {

size_t HeapBytesInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  // Small blocks in the arenas plus the large ones mapped on their own.
  return info.uordblks + info.hblkhd;
}

}  // namespace Zorv::Platform
