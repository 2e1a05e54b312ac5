// Element pools: fixed-size elements cut from 64 KB-aligned memory regions.
//
// Every indexed table (MemDbs.h) owns two pools, one for its records and one
// for its index nodes; the trace storage and the networking layers use pools
// for their buffers. Alloc and Free take constant time and never touch the
// process heap: an element's region is found by clearing the low 16 bits of
// its address, the free elements of one region stay together on the pool's
// free list, and a region whose elements have all come back is cut out of
// that list at once and kept as the one spare region. A second emptied
// region leaves the pool: into a bounded process-wide cache of free 64 KB
// regions that every pool takes from before it asks the system (so emptying
// and refilling tables costs no system calls and no page faults), or, when
// the cache is full, back to the system.
//
// Aligned pools (elements at multiples of 8 bytes) also number their regions,
// so that an element can be named by a 32-bit handle; the tables link their
// records and nodes by handles, which keeps nodes and records half the size
// that 64-bit pointers would make them.
//
// Threading: a pool has no lock. Its owner serialises every call (a table's
// pools are guarded by whatever guards the table). Shared between threads are
// only the process-wide pool list, guarded by GetMemMgrListLock(), and the
// region cache, guarded by a leaf lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>

#include "platform/Mutex.h"

namespace Zorv::Ng {

// The layout of a pool's regions, computed from the requested element size.
struct SMemDbsPoolGeometry {
  uint32_t elementSize = 0;        // after raising to the link size and rounding
  uint32_t headerSize = 0;         // region start to first element
  uint32_t regionSize = 0;         // bytes reserved per region, whole pages
  uint64_t elementsPerRegion = 0;  // at least 1
};

// The pure geometry rule. `pointerSize` is the width of the region header's
// links and of the free-list link (8 here; 4 reproduces the figures of a
// 32-bit build: 18-byte headers, 3275 20-byte elements per region).
SMemDbsPoolGeometry ComputeMemDbsPoolGeometry(uint32_t requestedSize, bool align, uint32_t pointerSize);

// The page size and allocation granularity the pools rely on.
constexpr size_t kMemDbsPageSize = 4096;
constexpr size_t kMemDbsRegionAlignment = 65536;

class CMemDbsMemMgr {
 public:
  // A handle's low 13 bits are the element's offset in its region in units
  // of 8 bytes, the next 18 bits the region's number; bit 31 is left to the
  // caller (the tables mark records with it). 0 is never a valid handle.
  static constexpr uint32_t kHandleOffsetBits = 13;
  static constexpr uint32_t kMaxRegionNumbers = 1u << 18;

  // Registers the pool in the pool list; Init must follow.
  CMemDbsMemMgr();
  // Gives up the spare region only, then leaves the pool list. An owner that
  // may still hold elements calls FreeAll first.
  ~CMemDbsMemMgr();
  CMemDbsMemMgr(const CMemDbsMemMgr&) = delete;
  CMemDbsMemMgr& operator=(const CMemDbsMemMgr&) = delete;

  // Computes the geometry and empties every list without releasing regions.
  // False, leaving the pool unusable, when the system's page size is not
  // 4096 or its allocation granularity not 65536. `lockRegions` keeps each
  // new region in physical memory (best effort). An empty name is "unknown".
  bool Init(uint32_t elementSize, bool lockRegions, bool align, const std::string& name);

  // Never returns null: a region the system refuses ends the process with a
  // message on stderr, since no caller has a path for a refused allocation.
  void* Alloc();
  // Takes an element back. An address that is not an element's start ends
  // the process with a message before anything changes.
  void Free(void* element);
  // Gives up every region and the spare (to the region cache or the system);
  // the pool is empty and usable again with the same geometry.
  void FreeAll();

  // Handles exist in aligned pools only.
  uint32_t ElementHandle(const void* element) const {
    const auto address = reinterpret_cast<uintptr_t>(element);
    const auto* region = reinterpret_cast<const SRegion*>(address & ~(kMemDbsRegionAlignment - 1));
    return (region->number << kHandleOffsetBits) |
           static_cast<uint32_t>((address & (kMemDbsRegionAlignment - 1)) >> 3);
  }
  void* ElementAddress(uint32_t handle) const {
    return reinterpret_cast<char*>(m_pRegionNumbers[handle >> kHandleOffsetBits]) +
           ((handle & ((1u << kHandleOffsetBits) - 1)) << 3);
  }

  const std::string& GetName() const { return m_Name; }
  uint32_t GetElementSize() const { return m_dwElementSize; }
  uint32_t GetHeaderSize() const { return m_dwHeaderSize; }
  uint32_t GetRegionSize() const { return m_dwRegionSize; }
  uint64_t GetElementsPerRegion() const { return m_ElementsPerRegion; }
  // Region bytes held from the system, the spare included.
  uint64_t GetReservedBytes() const { return m_ReservedBytes; }
  uint64_t GetFreeCount() const { return m_FreeCount; }
  uint64_t GetInUseCount() const { return m_InUseCount; }
  // Never-used elements of the region created or reused last.
  uint64_t GetUntouchedCount() const { return m_UntouchedCount; }
  bool HasSpareRegion() const { return m_pSpareRegion != nullptr; }
  // Regions currently in use (the spare not counted); walks the region list.
  uint64_t CountRegionsInUse() const;
  // Bytes of the table of region numbers (aligned pools), beside the regions.
  uint64_t GetRegionTableBytes() const { return uint64_t{sizeof(uintptr_t)} * m_dwRegionNumberCapacity; }

 private:
  // The start of every region. Elements begin at the header size, which is
  // 34 bytes (4 links and the used count) or 40 in aligned pools, where the
  // region number lives behind the count.
  struct SRegion {
    char* groupPredecessor;  // free element just before this region's group
    char* groupFollower;     // first free element after this region's group
    SRegion* previous;       // towards the head of the region list
    SRegion* next;           // towards older regions
    uint16_t usedCount;
    uint16_t reserved;
    uint32_t number;  // aligned pools only
  };

  static SRegion* RegionOf(const void* element) {
    return reinterpret_cast<SRegion*>(reinterpret_cast<uintptr_t>(element) & ~(kMemDbsRegionAlignment - 1));
  }
  static char* LinkOf(const char* element) {
    char* link;
    std::memcpy(&link, element, sizeof link);
    return link;
  }
  static void SetLink(char* element, const char* link) { std::memcpy(element, &link, sizeof link); }

  void CheckElement(const void* element, const char* method) const;
  SRegion* TakeRegion();
  void ReleaseRegion(SRegion* region);
  uint32_t TakeRegionNumber(SRegion* region);
  void ReleaseRegionNumber(uint32_t number);
  void GrowRegionNumbers();
  void FreeRegionNumbers();
  void ForgetRegions();

  uint32_t m_dwElementSize = 0;
  uint32_t m_dwHeaderSize = 0;
  uint32_t m_dwRegionSize = 0;
  bool m_bLockRegions = false;
  bool m_bNumbered = false;
  SRegion* m_pRegionList = nullptr;
  char* m_pFreeList = nullptr;
  char* m_pNextUntouched = nullptr;
  uint64_t m_UntouchedCount = 0;
  uint64_t m_ElementsPerRegion = 0;
  uint64_t m_dwDivisibility = 0;  // 2^64 / element size, rounded up
  SRegion* m_pSpareRegion = nullptr;
  uint64_t m_ReservedBytes = 0;
  uint64_t m_FreeCount = 0;
  uint64_t m_InUseCount = 0;
  std::string m_Name;
  // Numbered pools: entry n (n below the numbers used so far) is region n's
  // address, or (next free number << 1) | 1 when the number is free. Kept in
  // a region of its own.
  static constexpr uint32_t kNoRegionNumber = 0xFFFFFFFFu;
  uintptr_t* m_pRegionNumbers = nullptr;
  uint32_t m_dwRegionNumberCapacity = 0;
  uint32_t m_dwUsedRegionNumbers = 0;
  uint32_t m_dwFreeRegionNumber = kNoRegionNumber;  // head of the released numbers
};

// The process-wide list of pools. Every pool enters it at construction and
// leaves it at destruction under the lock; nothing else reads it.
std::list<CMemDbsMemMgr*>& GetMemMgrList();
Zorv::Platform::CMutex& GetMemMgrListLock();

}  // namespace Zorv::Ng
