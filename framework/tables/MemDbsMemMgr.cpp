#include "framework/tables/MemDbsMemMgr.h"

#include <algorithm>

#include "framework/tables/MemDbs.h"
#include "platform/LastError.h"
#include "platform/Memory.h"

namespace Zorv::Ng {

namespace {

constexpr uint32_t kAlignment = 8;
// The first table of region numbers holds 8192 of them in one granule.
constexpr uint32_t kFirstRegionNumberCapacity = kMemDbsRegionAlignment / sizeof(uintptr_t);

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Regions of one granule that pools gave back, kept for the next pool that
// needs one. Handing a touched region back to the system and faulting a new
// one in costs far more than the records it holds (a munmap with its TLB
// flush, then a page fault per page), so a table that is emptied and filled
// again, or a table that goes and another that comes, reuse regions the way
// the heap reuses its blocks. The cache is bounded like the heap's own
// retention (glibc trims its top only past 64 MB at most); beyond it regions
// go back to the system at once. Its lock is a leaf lock.
constexpr size_t kRegionCacheLimit = 1024;  // 64 MB

class CRegionCache {
 public:
  ~CRegionCache() {
    for (size_t i = 0; i < m_Count; ++i) Zorv::Platform::FreeRegion(m_Regions[i], kMemDbsRegionAlignment);
  }
  // Null when empty.
  void* Take() {
    std::lock_guard<Zorv::Platform::CMutex> guard(m_Lock);
    return m_Count ? m_Regions[--m_Count] : nullptr;
  }
  // False when full: the caller hands the region back to the system.
  bool Keep(void* region) {
    std::lock_guard<Zorv::Platform::CMutex> guard(m_Lock);
    if (m_Count == kRegionCacheLimit) return false;
    m_Regions[m_Count++] = region;
    return true;
  }

 private:
  Zorv::Platform::CMutex m_Lock;
  void* m_Regions[kRegionCacheLimit] = {};
  size_t m_Count = 0;
};

// Constructed by the first pool's constructor, so it outlives every pool.
CRegionCache& RegionCache() {
  static CRegionCache cache;
  return cache;
}

void* AllocateRegion(size_t size) {
  if (size == kMemDbsRegionAlignment) {
    if (void* region = RegionCache().Take()) return region;
  }
  return Zorv::Platform::AllocateRegion(size);
}

void FreeRegion(void* region, size_t size) {
  if (size == kMemDbsRegionAlignment && RegionCache().Keep(region)) return;
  Zorv::Platform::FreeRegion(region, size);
}

}  // namespace

SMemDbsPoolGeometry ComputeMemDbsPoolGeometry(uint32_t requestedSize, bool align, uint32_t pointerSize) {
  SMemDbsPoolGeometry geometry;
  // Room for the free-list link.
  uint64_t elementSize = std::max(requestedSize, pointerSize);
  // Four links and the 16-bit used count.
  uint64_t headerSize = 4 * uint64_t{pointerSize} + 2;
  if (align) {
    elementSize = RoundUp(elementSize, kAlignment);
    headerSize = RoundUp(headerSize, kAlignment);
  }
  const uint64_t fit = (kMemDbsRegionAlignment - headerSize) / elementSize;
  uint64_t regionSize;
  if (fit >= 2) {
    geometry.elementsPerRegion = fit;
    regionSize = headerSize + fit * elementSize;
  } else {
    // A one-element region may pass 64 KB; its element still starts inside
    // the first 64 KB, where masking the address finds the header.
    geometry.elementsPerRegion = 1;
    regionSize = headerSize + elementSize;
  }
  regionSize = RoundUp(regionSize, kMemDbsPageSize);
  geometry.elementSize = static_cast<uint32_t>(std::min<uint64_t>(elementSize, UINT32_MAX));
  geometry.headerSize = static_cast<uint32_t>(headerSize);
  geometry.regionSize = static_cast<uint32_t>(std::min<uint64_t>(regionSize, UINT32_MAX));
  return geometry;
}

std::list<CMemDbsMemMgr*>& GetMemMgrList() {
  static std::list<CMemDbsMemMgr*> list;
  return list;
}

Zorv::Platform::CMutex& GetMemMgrListLock() {
  static Zorv::Platform::CMutex lock;
  return lock;
}

CMemDbsMemMgr::CMemDbsMemMgr() {
  RegionCache();
  Zorv::Platform::CMutex& lock = GetMemMgrListLock();
  std::lock_guard<Zorv::Platform::CMutex> guard(lock);
  GetMemMgrList().push_back(this);
}

CMemDbsMemMgr::~CMemDbsMemMgr() {
  if (m_pSpareRegion) ReleaseRegion(m_pSpareRegion);
  if (!m_pRegionList) FreeRegionNumbers();
  std::lock_guard<Zorv::Platform::CMutex> guard(GetMemMgrListLock());
  auto& list = GetMemMgrList();
  const auto found = std::find(list.begin(), list.end(), this);
  if (found != list.end()) list.erase(found);
}

bool CMemDbsMemMgr::Init(uint32_t elementSize, bool lockRegions, bool align, const std::string& name) {
  m_dwElementSize = 0;  // unusable until the checks pass
  if (Zorv::Platform::PageSize() != kMemDbsPageSize ||
      Zorv::Platform::AllocationGranularity() != kMemDbsRegionAlignment) {
    return false;
  }
  const SMemDbsPoolGeometry geometry = ComputeMemDbsPoolGeometry(elementSize, align, sizeof(void*));
  if (geometry.regionSize == UINT32_MAX || geometry.elementSize == UINT32_MAX) return false;
  m_dwElementSize = geometry.elementSize;
  m_dwHeaderSize = geometry.headerSize;
  m_dwRegionSize = geometry.regionSize;
  m_ElementsPerRegion = geometry.elementsPerRegion;
  m_bLockRegions = lockRegions;
  // The region number needs the room that aligning the header leaves.
  m_bNumbered = m_dwHeaderSize >= offsetof(SRegion, number) + sizeof(uint32_t);
  m_Name = name.empty() ? "unknown" : name;
  m_dwDivisibility = UINT64_MAX / m_dwElementSize + 1;
  ForgetRegions();
  return true;
}

// An element starts a whole number of element sizes after its region's
// header. Anything else is a foreign or damaged address.
void CMemDbsMemMgr::CheckElement(const void* element, const char* method) const {
  const auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(element) & (kMemDbsRegionAlignment - 1));
  // x is a multiple of the size exactly when x times the size's inverse
  // stays below it (no division on every Alloc and Free).
  if (offset < m_dwHeaderSize || uint64_t{offset - m_dwHeaderSize} * m_dwDivisibility > m_dwDivisibility - 1) {
    _Private::MemDbsFatal("CMemDbsMemMgr::%s - %p is not an element of pool %s", method, element, m_Name.c_str());
  }
}

void* CMemDbsMemMgr::Alloc() {
  if (m_dwElementSize == 0) _Private::MemDbsFatal("CMemDbsMemMgr::Alloc - pool %s is not initialised", m_Name.c_str());
  ++m_InUseCount;
  char* element;
  if (m_pFreeList) {
    element = m_pFreeList;
    SRegion* region = RegionOf(element);
    ++region->usedCount;
    // The region's group was this element alone: the next group now heads
    // the list and has no predecessor.
    if (region->groupFollower && RegionOf(region->groupFollower)->groupPredecessor == element) {
      RegionOf(region->groupFollower)->groupPredecessor = nullptr;
      region->groupFollower = nullptr;
    }
    m_pFreeList = LinkOf(element);
    --m_FreeCount;
  } else if (m_UntouchedCount > 0) {
    element = m_pNextUntouched;
    ++RegionOf(element)->usedCount;
    if (--m_UntouchedCount > 0) m_pNextUntouched += m_dwElementSize;
  } else {
    SRegion* region = TakeRegion();
    element = reinterpret_cast<char*>(region) + m_dwHeaderSize;
    m_UntouchedCount = m_ElementsPerRegion - 1;
    m_pNextUntouched = m_UntouchedCount > 0 ? element + m_dwElementSize : nullptr;
  }
  CheckElement(element, "Alloc");
  return element;
}

// A region for Alloc: the spare, or a new one from the system. It heads the
// region list with one element in use.
CMemDbsMemMgr::SRegion* CMemDbsMemMgr::TakeRegion() {
  SRegion* region = m_pSpareRegion;
  if (region) {
    m_pSpareRegion = nullptr;
  } else {
    region = static_cast<SRegion*>(AllocateRegion(m_dwRegionSize));
    if (!region) {
      _Private::MemDbsFatal("CMemDbsMemMgr::Alloc - the system refused a region of %u bytes for pool %s (error %u)",
                            m_dwRegionSize, m_Name.c_str(), Zorv::Platform::GetLastError());
    }
    m_ReservedBytes += m_dwRegionSize;
    if (m_bLockRegions) Zorv::Platform::LockRegion(region, m_dwRegionSize);  // best effort
    if (m_bNumbered) region->number = TakeRegionNumber(region);
  }
  region->groupPredecessor = nullptr;
  region->groupFollower = nullptr;
  region->previous = nullptr;
  region->next = m_pRegionList;
  if (m_pRegionList) m_pRegionList->previous = region;
  m_pRegionList = region;
  region->usedCount = 1;
  return region;
}

void CMemDbsMemMgr::ReleaseRegion(SRegion* region) {
  if (m_bNumbered) ReleaseRegionNumber(region->number);
  FreeRegion(region, m_dwRegionSize);
  m_ReservedBytes -= m_dwRegionSize;
}

void CMemDbsMemMgr::Free(void* address) {
  CheckElement(address, "Free");
  char* element = static_cast<char*>(address);
  SRegion* region = RegionOf(element);
  if (region->usedCount == 1) {
    // The region's last element: cut its whole group out of the free list,
    // take it off the region list and keep it as the spare.
    if (region->groupPredecessor) {
      SetLink(region->groupPredecessor, region->groupFollower);
      RegionOf(region->groupPredecessor)->groupFollower = region->groupFollower;
    } else if (m_pFreeList && RegionOf(m_pFreeList) == region) {
      m_pFreeList = region->groupFollower;
    }
    if (region->groupFollower) RegionOf(region->groupFollower)->groupPredecessor = region->groupPredecessor;

    if (region->previous) {
      region->previous->next = region->next;
    } else {
      m_pRegionList = region->next;
    }
    if (region->next) region->next->previous = region->previous;

    if (m_UntouchedCount > 0 && RegionOf(m_pNextUntouched) == region) {
      m_FreeCount -= m_ElementsPerRegion - m_UntouchedCount - 1;
      m_UntouchedCount = 0;
      m_pNextUntouched = nullptr;
    } else {
      m_FreeCount -= m_ElementsPerRegion - 1;
    }
    if (m_pSpareRegion) ReleaseRegion(m_pSpareRegion);
    m_pSpareRegion = region;
  } else {
    --region->usedCount;
    // The element joins the front of its region's group.
    if (region->groupPredecessor) {
      SetLink(element, LinkOf(region->groupPredecessor));
      SetLink(region->groupPredecessor, element);
      RegionOf(region->groupPredecessor)->groupFollower = element;
    } else {
      char* head = m_pFreeList;
      if (!region->groupFollower && head && RegionOf(head) != region) {
        RegionOf(head)->groupPredecessor = element;
        region->groupFollower = head;
      }
      SetLink(element, head);
      m_pFreeList = element;
    }
    ++m_FreeCount;
  }
  --m_InUseCount;
}

void CMemDbsMemMgr::FreeAll() {
  for (SRegion* region = m_pRegionList; region;) {
    SRegion* next = region->next;
    FreeRegion(region, m_dwRegionSize);
    region = next;
  }
  if (m_pSpareRegion) FreeRegion(m_pSpareRegion, m_dwRegionSize);
  ForgetRegions();
}

uint64_t CMemDbsMemMgr::CountRegionsInUse() const {
  uint64_t count = 0;
  for (const SRegion* region = m_pRegionList; region; region = region->next) ++count;
  return count;
}

uint32_t CMemDbsMemMgr::TakeRegionNumber(SRegion* region) {
  uint32_t number;
  if (m_dwFreeRegionNumber != kNoRegionNumber) {
    number = m_dwFreeRegionNumber;
    m_dwFreeRegionNumber = static_cast<uint32_t>(m_pRegionNumbers[number] >> 1);
  } else {
    if (m_dwUsedRegionNumbers == m_dwRegionNumberCapacity) GrowRegionNumbers();
    number = m_dwUsedRegionNumbers++;
  }
  m_pRegionNumbers[number] = reinterpret_cast<uintptr_t>(region);
  return number;
}

void CMemDbsMemMgr::GrowRegionNumbers() {
  if (m_dwRegionNumberCapacity == kMaxRegionNumbers) {
    _Private::MemDbsFatal("CMemDbsMemMgr::Alloc - pool %s would pass %u regions", m_Name.c_str(), kMaxRegionNumbers);
  }
  const uint32_t capacity =
      m_dwRegionNumberCapacity ? std::min(m_dwRegionNumberCapacity * 2, kMaxRegionNumbers) : kFirstRegionNumberCapacity;
  const size_t bytes = sizeof(uintptr_t) * capacity;
  auto* numbers = static_cast<uintptr_t*>(AllocateRegion(bytes));
  if (!numbers) {
    _Private::MemDbsFatal("CMemDbsMemMgr::Alloc - the system refused %zu bytes for the regions of pool %s (error %u)",
                          bytes, m_Name.c_str(), Zorv::Platform::GetLastError());
  }
  if (m_pRegionNumbers) {
    std::copy(m_pRegionNumbers, m_pRegionNumbers + m_dwUsedRegionNumbers, numbers);
    FreeRegion(m_pRegionNumbers, sizeof(uintptr_t) * m_dwRegionNumberCapacity);
  }
  m_pRegionNumbers = numbers;
  m_dwRegionNumberCapacity = capacity;
}

void CMemDbsMemMgr::ReleaseRegionNumber(uint32_t number) {
  m_pRegionNumbers[number] = (uintptr_t{m_dwFreeRegionNumber} << 1) | 1;
  m_dwFreeRegionNumber = number;
}

// Back to a pool without regions; the caller has given them back already.
void CMemDbsMemMgr::ForgetRegions() {
  m_pRegionList = nullptr;
  m_pFreeList = nullptr;
  m_pNextUntouched = nullptr;
  m_UntouchedCount = 0;
  m_pSpareRegion = nullptr;
  m_ReservedBytes = 0;
  m_FreeCount = 0;
  m_InUseCount = 0;
  FreeRegionNumbers();
}

void CMemDbsMemMgr::FreeRegionNumbers() {
  if (m_pRegionNumbers) FreeRegion(m_pRegionNumbers, sizeof(uintptr_t) * m_dwRegionNumberCapacity);
  m_pRegionNumbers = nullptr;
  m_dwRegionNumberCapacity = 0;
  m_dwUsedRegionNumbers = 0;
  m_dwFreeRegionNumber = kNoRegionNumber;
}

}  // namespace Zorv::Ng
