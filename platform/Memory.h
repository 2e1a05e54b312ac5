// Virtual-memory regions: the element pools of the indexed tables take
// their memory in 64 KB-aligned regions, as the system's allocation
// granularity gave them.
#pragma once

#include <cstddef>

namespace Zorv::Platform {

// 4096 on the machines we run on; the tables check it.
size_t PageSize();
// The alignment and size unit of regions: 65536.
size_t AllocationGranularity();

// Reserves and commits `size` bytes (rounded up to the granularity),
// zero-filled, aligned to the granularity. nullptr when the system refuses;
// the reason is the thread's last error.
void* AllocateRegion(size_t size);
// Frees a region from AllocateRegion with the size it was asked for.
void FreeRegion(void* region, size_t size);
// Best effort: keeps the region in memory. False when the system refuses.
bool LockRegion(void* region, size_t size);

}  // namespace Zorv::Platform
