// Counts every heap allocation of a benchmark program, so that a benchmark
// can report allocations per operation beside its time. Linking
// AllocationCounter.cpp replaces the global operators new and delete.
#pragma once

#include <cstdint>

namespace Zorv::Bench {

// Allocations made so far by every thread of the program.
uint64_t AllocationCount();

}  // namespace Zorv::Bench
