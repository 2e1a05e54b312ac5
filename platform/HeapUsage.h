// How many bytes the process heap has handed out and not taken back,
// allocator bookkeeping and rounding included: what a container really costs.
// Benchmarks compare memory per record with it.
#pragma once

#include <cstddef>

namespace Zorv::Platform {

size_t HeapBytesInUse();

}  // namespace Zorv::Platform
