/*
 * Checks the page size and granularity, then the alignment, zero fill and usable length of
 * regions, and last the error left by sizes that are refused.
 */
#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/LastError.h"

namespace Zorv::Platform {
namespace {

constexpr size_t k64K = 65536;

TEST(Memory, SystemFiguresAreTheOnesTheTablesRequire) {
  EXPECT_EQ(PageSize(), 4096u);
  EXPECT_EQ(AllocationGranularity(), k64K);
}

// Several regions of several sizes, so that one aligned by chance proves
// nothing: each starts on a 64 KB boundary, is zero-filled and can be
// written up to its rounded size.
TEST(Memory, RegionsAre64KAlignedZeroFilledAndUsableToTheirRoundedSize) {
  const size_t sizes[] = {1, 4096, k64K - 1, k64K, k64K + 1, 3 * k64K + 17, 16 * k64K};
  struct SRegion {
    unsigned char* base;
    size_t size;
  };
  std::vector<SRegion> regions;
  // The regions of all three rounds, 21 in all, stay allocated together, so later ones cannot
  // simply reuse an earlier address.
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      auto* base = static_cast<unsigned char*>(AllocateRegion(size));
      ASSERT_NE(base, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % k64K, 0u) << size;
      const size_t rounded = (size + k64K - 1) / k64K * k64K;
      for (size_t i = 0; i < rounded; i += 4096) EXPECT_EQ(base[i], 0) << size << " at " << i;
      EXPECT_EQ(base[rounded - 1], 0);
      // Writing to the last rounded byte would fault, or spoil a neighbour's zeros, if too much
      // had been trimmed.
      std::memset(base, 0xA5, rounded);
      regions.push_back({base, size});
    }
  }
  // The system may limit locked memory, so a refusal passes as long as it leaves a reason.
  EXPECT_TRUE(LockRegion(regions[0].base, regions[0].size) || GetLastError() != kErrorSuccess);
  for (const SRegion& region : regions) FreeRegion(region.base, region.size);
}

TEST(Memory, RefusesSizesItCannotServe) {
  struct Case {
    const char* name;
    size_t size;
    uint32_t error;
  };
  // SIZE_MAX / 2 passes the wrap check, so there the refusal comes from mmap; the two sizes above
  // it stop at the check.
  const Case cases[] = {
      {"nothing", 0, kErrorInvalidParameter},
      {"rounding would wrap", SIZE_MAX, kErrorNotEnoughMemory},
      {"alignment granule would wrap", SIZE_MAX - k64K, kErrorNotEnoughMemory},
      {"more than the address space", SIZE_MAX / 2, kErrorNotEnoughMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the error of the case before cannot pass for this one's.
    SetLastError(kErrorSuccess);
    EXPECT_EQ(AllocateRegion(c.size), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
}  // namespace Zorv::Platform
