/*
 * Checks a pool that hands out fixed-size elements from larger regions, looking only at its
 * counters, its handles and the addresses it returns. A typical test calls Init with an element
 * size, allocates enough to cross a region boundary, frees in a chosen order and compares the
 * reserved bytes with whole regions. The rule behind many of the expectations is that Free keeps
 * one emptied region as a spare, while FreeAll gives that one back too. Fatal errors are provoked
 * inside EXPECT_DEATH, whose statement runs in a child process, so the pool in the test itself
 * stays usable.
 */
#include "framework/tables/MemDbsMemMgr.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace Zorv::Ng {
namespace {

// With a 40-byte header a region holds 2729 of these elements, so 5000 take two regions, 2729 and
// 2271. Freeing in allocation order empties the first region, which becomes the spare, and then
// the second, which replaces it.
TEST(MemDbsMemMgrTest, ElementsComeAndGoInConstantSpace) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(24, false, true, "records"));
  std::vector<void*> elements;
  for (int i = 0; i < 5000; ++i) elements.push_back(pool.Alloc());
  EXPECT_EQ(pool.GetInUseCount(), 5000u);
  for (void* element : elements) pool.Free(element);
  EXPECT_EQ(pool.GetInUseCount(), 0u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);  // emptied regions leave the free list
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());  // the spare only
}

// The pointer size is an input, so the 32-bit layout can be checked in a 64-bit build. The last
// four fields are the expected results.
struct SGeometryCase {
  const char* name;
  uint32_t requested;
  bool align;
  uint32_t pointerSize;
  uint32_t elementSize;
  uint32_t headerSize;
  uint64_t perRegion;
  uint32_t regionSize;
};

TEST(MemDbsMemMgrTest, GeometryOfThe32BitLayoutAndOfOurs) {
  // The header is 18 bytes with 4-byte pointers and 34 with 8-byte ones; aligning rounds it and
  // the element size up to a multiple of 8. Elements fill 65536 bytes less the header, and the
  // region is then cut to whole 4096-byte pages: 24 + 7 * 8272 = 57928 gives 15 pages, 61440. Two
  // elements of 32759 fit exactly (18 + 65518 = 65536); one byte more each and only one fits, in 9
  // pages.
  const SGeometryCase cases[] = {
      {"size 1 raised to the link", 1, false, 4, 4, 18, 16379, 65536},
      {"size 3 aligned", 3, true, 4, 8, 24, 8189, 65536},
      {"20-byte index nodes", 20, false, 4, 20, 18, 3275, 65536},
      {"24-byte records", 24, false, 4, 24, 18, 2729, 65536},
      {"1036-byte elements", 1036, false, 4, 1036, 18, 63, 65536},
      {"aligned 8268 becomes 8272", 8268, true, 4, 8272, 24, 7, 61440},
      {"two per region", 32759, false, 4, 32759, 18, 2, 65536},
      {"one per region in 9 pages", 32760, false, 4, 32760, 18, 1, 36864},
      {"one per region past 64 KB", 70000, false, 4, 70000, 18, 1, 73728},
      {"64-bit: our index nodes", 24, true, 8, 24, 40, 2729, 65536},
      {"64-bit: link-sized minimum", 1, false, 8, 8, 34, 8187, 65536},
      {"64-bit: aligned 40-byte records", 36, true, 8, 40, 40, 1637, 65536},
  };
  for (const SGeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SMemDbsPoolGeometry geometry = ComputeMemDbsPoolGeometry(c.requested, c.align, c.pointerSize);
    EXPECT_EQ(geometry.elementSize, c.elementSize);
    EXPECT_EQ(geometry.headerSize, c.headerSize);
    EXPECT_EQ(geometry.elementsPerRegion, c.perRegion);
    EXPECT_EQ(geometry.regionSize, c.regionSize);
  }
}

TEST(MemDbsMemMgrTest, InitTakesTheRealPointerSizeAndNamesThePool) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(20, true, false, ""));
  EXPECT_EQ(pool.GetName(), "unknown");
  // 34 rather than 18 shows that Init used 8-byte pointers.
  EXPECT_EQ(pool.GetHeaderSize(), 34u);
  EXPECT_EQ(pool.GetElementsPerRegion(), (65536u - 34u) / 20u);
  EXPECT_EQ(pool.GetReservedBytes(), 0u);  // no region before the first Alloc
}

// A region holds (65536 - 34) / 1000 = 65 elements here.
TEST(MemDbsMemMgrTest, AnEmptiedRegionIsKeptAsTheSpareAndReused) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(1000, false, false, "spare"));
  const uint64_t perRegion = pool.GetElementsPerRegion();
  std::vector<void*> first;
  for (uint64_t i = 0; i < perRegion; ++i) first.push_back(pool.Alloc());
  for (void* element : first) pool.Free(element);
  EXPECT_TRUE(pool.HasSpareRegion());
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  EXPECT_EQ(pool.CountRegionsInUse(), 0u);

  // The next Alloc takes the spare back: same region, nothing new reserved.
  void* again = pool.Alloc();
  // The spare is served from its start again, not from the element freed last, which was
  // first[64].
  EXPECT_EQ(again, first[0]);
  EXPECT_FALSE(pool.HasSpareRegion());
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());

  // Fill it and start a second region; empty the first, then the second:
  // the second becomes the spare and the first goes back to the system.
  std::vector<void*> regionA{again};
  for (uint64_t i = 1; i < perRegion; ++i) regionA.push_back(pool.Alloc());
  void* regionB = pool.Alloc();
  EXPECT_EQ(pool.GetReservedBytes(), 2u * pool.GetRegionSize());
  for (void* element : regionA) pool.Free(element);
  // The first region is now the spare and the second still holds regionB, so both stay reserved.
  EXPECT_EQ(pool.GetReservedBytes(), 2u * pool.GetRegionSize());
  pool.Free(regionB);
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());
  EXPECT_EQ(pool.Alloc(), regionB);
}

// Without a spare, the second loop would release and reserve a region on each pass, because every
// Free there empties the pool. In the first loop the kept element holds the region in use.
TEST(MemDbsMemMgrTest, AlternatingAllocAndFreeNeverTakesASecondRegion) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(64, false, true, "alternating"));
  void* keep = pool.Alloc();
  for (int i = 0; i < 20000; ++i) pool.Free(pool.Alloc());
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());
  pool.Free(keep);
  for (int i = 0; i < 20000; ++i) pool.Free(pool.Alloc());
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());
}

// 655 elements fit in a region, so 3000 spread over five. FreeAll needs no Free calls beforehand.
TEST(MemDbsMemMgrTest, FreeAllReturnsEverythingAndThePoolServesAgain) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(100, false, false, "all"));
  for (int i = 0; i < 3000; ++i) pool.Alloc();
  pool.FreeAll();
  EXPECT_EQ(pool.GetReservedBytes(), 0u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  EXPECT_EQ(pool.GetInUseCount(), 0u);
  EXPECT_FALSE(pool.HasSpareRegion());
  void* element = pool.Alloc();
  std::memset(element, 0xAB, 100);
  EXPECT_EQ(pool.GetReservedBytes(), pool.GetRegionSize());
  pool.FreeAll();
}

// Each region's free elements stand together on the free list, and Alloc
// serves the group at the head first.
TEST(MemDbsMemMgrTest, FreeElementsOfARegionStayTogether) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(20000, false, false, "groups"));  // 3 per region
  // The first three elements fill region A; b1 and the next one go to region B, which keeps one
  // untouched element.
  void* a1 = pool.Alloc();
  void* a2 = pool.Alloc();
  pool.Alloc();
  void* b1 = pool.Alloc();
  pool.Alloc();
  pool.Free(a1);
  pool.Free(b1);
  pool.Free(a2);  // joins a1's group, behind b1's group
  // The list now reads b1, a2, a1. A plain last-in, first-out list would give a2 here. B's
  // untouched element is not used while freed ones remain.
  EXPECT_EQ(pool.Alloc(), b1);
  EXPECT_EQ(pool.Alloc(), a2);
  EXPECT_EQ(pool.Alloc(), a1);
}

// Random Alloc and Free against the set of elements held: no element handed
// out twice, contents kept, and the counters adding up to the regions in use.
TEST(MemDbsMemMgrTest, RandomUseKeepsTheCountersAndTheContents) {
  // The stamps at both ends take 4 bytes each, so 8 is the smallest size at which they do not
  // overlap. At 40000 each region holds a single element, so each Free empties one.
  for (const uint32_t size : {8u, 24u, 1000u, 40000u}) {
    SCOPED_TRACE(size);
    CMemDbsMemMgr pool;
    ASSERT_TRUE(pool.Init(size, false, true, "random"));
    std::mt19937 rng(size);
    std::vector<std::pair<char*, uint32_t>> held;
    std::set<char*> live;
    uint32_t stamp = 0;
    for (int step = 0; step < 4000; ++step) {
      // Phases of growth and shrinkage, so that regions fill and empty.
      const bool grow = (step / 500) % 2 == 0 ? rng() % 10 < 7 : rng() % 10 < 3;
      if (grow || held.empty()) {
        auto* element = static_cast<char*>(pool.Alloc());
        ASSERT_TRUE(live.insert(element).second) << "handed out twice";
        ++stamp;
        std::memcpy(element, &stamp, sizeof stamp);
        std::memcpy(element + pool.GetElementSize() - sizeof stamp, &stamp, sizeof stamp);
        held.emplace_back(element, stamp);
      } else {
        const size_t index = rng() % held.size();
        // The pair is copied, so overwriting held[index] below does not change element or
        // expected.
        auto [element, expected] = held[index];
        uint32_t front = 0;
        uint32_t back = 0;
        std::memcpy(&front, element, sizeof front);
        std::memcpy(&back, element + pool.GetElementSize() - sizeof back, sizeof back);
        ASSERT_EQ(front, expected);
        ASSERT_EQ(back, expected);
        pool.Free(element);
        live.erase(element);
        held[index] = held.back();
        held.pop_back();
      }
      const uint64_t regions = pool.CountRegionsInUse();
      ASSERT_EQ(pool.GetInUseCount(), held.size());
      ASSERT_EQ(pool.GetFreeCount() + pool.GetInUseCount() + pool.GetUntouchedCount(),
                regions * pool.GetElementsPerRegion());
      // The extra region allows for the spare, which CountRegionsInUse leaves out.
      ASSERT_LE(pool.GetReservedBytes(), (regions + 1) * pool.GetRegionSize());
      // A region in use holds at least one element.
      ASSERT_LE(regions, pool.GetInUseCount());
    }
    pool.FreeAll();
  }
}

// At 2729 per region, 10000 elements span four regions, so a handle must tell regions apart as
// well as positions. Handles are nonzero and leave the top bit clear.
TEST(MemDbsMemMgrTest, HandlesNameElementsAcrossRegions) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(24, true, true, "handles"));
  std::vector<void*> elements;
  for (int i = 0; i < 10000; ++i) elements.push_back(pool.Alloc());
  std::set<uint32_t> handles;
  for (void* element : elements) {
    const uint32_t handle = pool.ElementHandle(element);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(handle & 0x80000000u, 0u);
    EXPECT_EQ(pool.ElementAddress(handle), element);
    handles.insert(handle);
  }
  EXPECT_EQ(handles.size(), elements.size());
  // Numbers of released regions are given again.
  for (void* element : elements) pool.Free(element);
  void* again = pool.Alloc();
  EXPECT_EQ(pool.ElementAddress(pool.ElementHandle(again)), again);
  pool.FreeAll();
}

TEST(MemDbsMemMgrTest, ElementsLargerThanARegionGranule) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(70000, false, false, "large"));
  auto* a = static_cast<char*>(pool.Alloc());
  auto* b = static_cast<char*>(pool.Alloc());
  std::memset(a, 1, 70000);
  std::memset(b, 2, 70000);
  // Region b was written after a, so a changed last byte here would mean that the two overlap.
  EXPECT_EQ(a[69999], 1);
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.GetReservedBytes(), 73728u);
}

TEST(MemDbsMemMgrTest, PoolsEnterAndLeaveTheProcessList) {
  // The search holds the list lock throughout and only compares addresses, so it can be asked
  // about a pool that has already been destroyed.
  const auto listed = [](const CMemDbsMemMgr* pool) {
    std::lock_guard<Zorv::Platform::CMutex> guard(GetMemMgrListLock());
    const auto& list = GetMemMgrList();
    return std::find(list.begin(), list.end(), pool) != list.end();
  };
  const CMemDbsMemMgr* address = nullptr;
  {
    CMemDbsMemMgr pool;
    address = &pool;
    EXPECT_TRUE(listed(address));
  }
  EXPECT_FALSE(listed(address));
}

// Pools on different threads share the pool list and the cache of free
// regions; each pool itself stays with its thread.
TEST(MemDbsMemMgrTest, PoolsOnSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 20; ++round) {
        CMemDbsMemMgr pool;
        // ASSERT_TRUE returns from the lambda only, ending this thread's rounds; the other threads
        // go on.
        ASSERT_TRUE(pool.Init(24 + 8 * static_cast<uint32_t>(t), false, true, "threads"));
        std::vector<void*> elements;
        for (int i = 0; i < 6000; ++i) elements.push_back(pool.Alloc());
        for (void* element : elements) pool.Free(element);
        pool.FreeAll();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(MemDbsMemMgrDeathTest, AForeignAddressEndsTheProcess) {
  CMemDbsMemMgr pool;
  ASSERT_TRUE(pool.Init(24, false, true, "strict"));
  auto* element = static_cast<char*>(pool.Alloc());
  // Four bytes into a 24-byte element is inside the region but not at an element's start. The
  // parent's element stays allocated, so the Free below is valid.
  EXPECT_DEATH(pool.Free(element + 4), "CMemDbsMemMgr::Free - .* is not an element of pool strict");
  pool.Free(element);
}

// No caller has a path for a refused allocation: the process ends, saying
// which pool wanted how much.
TEST(MemDbsMemMgrDeathTest, ARegionTheSystemRefusesEndsTheProcess) {
  CMemDbsMemMgr pool;
  // Regions of more than one granule never come from the region cache.
  ASSERT_TRUE(pool.Init(70000, false, false, "refused"));
  EXPECT_DEATH(
      {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 0;  // no further mapping
        ::setrlimit(RLIMIT_AS, &limit);
        pool.Alloc();
      },
      "CMemDbsMemMgr::Alloc - the system refused a region of 73728 bytes for pool refused");
}

TEST(MemDbsMemMgrDeathTest, AllocBeforeInitEndsTheProcess) {
  CMemDbsMemMgr pool;
  EXPECT_DEATH(pool.Alloc(), "is not initialised");
}

}  // namespace
}  // namespace Zorv::Ng
