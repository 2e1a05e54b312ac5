/*
 * Hands out zero-filled memory straight from mmap, aligned to 64 KB although mmap itself promises
 * only page alignment. Sizes are rounded up in the same way when a region is allocated, locked and
 * freed, so a caller need only keep the size it asked for.
 */
#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {
constexpr size_t kGranularity = 65536;

// 1 gives 65536, and 65537 gives 131072.
size_t RoundUp(size_t size) { return (size + kGranularity - 1) / kGranularity * kGranularity; }
}  // namespace

size_t PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

size_t AllocationGranularity() { return kGranularity; }

void* AllocateRegion(size_t size) {
  if (size == 0) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // Rounding up and the extra granule for the alignment must not wrap.
  if (size > SIZE_MAX - 2 * kGranularity) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  const size_t rounded = RoundUp(size);
  // Map one granule more than needed and trim both ends to the alignment.
  const size_t mapped = rounded + kGranularity;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  const auto base = reinterpret_cast<uintptr_t>(raw);
  // With raw at 0x12345000 the region starts at 0x12350000: head is 0xB000 and tail 0x5000,
  // together the one extra granule.
  const uintptr_t aligned = (base + kGranularity - 1) & ~(uintptr_t{kGranularity} - 1);
  const size_t head = aligned - base;
  const size_t tail = mapped - head - rounded;
  if (head) ::munmap(raw, head);
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
  return reinterpret_cast<void*>(aligned);
}

void FreeRegion(void* region, size_t size) {
  if (region) ::munmap(region, RoundUp(size));
}

bool LockRegion(void* region, size_t size) {
  if (::mlock(region, RoundUp(size)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace Zorv::Platform
