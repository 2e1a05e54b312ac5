#include "platform/SecureRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace Zorv::Platform {
namespace {

TEST(SecureRandomTest, FillsBuffersAndDrawsEveryValueBelowTheBound) {
  std::array<uint8_t, 64> a{}, b{};
  ASSERT_TRUE(SecureRandomBytes(a.data(), a.size()));
  ASSERT_TRUE(SecureRandomBytes(b.data(), b.size()));
  EXPECT_NE(std::memcmp(a.data(), b.data(), a.size()), 0);  // 2^-512 to fail by chance

  // Bounds that do and do not divide 2^32: every value shows up, none beyond.
  for (uint32_t bound : {1u, 2u, 7u, 57u}) {
    std::vector<int> seen(bound, 0);
    for (int i = 0; i < 4000; ++i) {
      uint32_t value = bound;
      ASSERT_TRUE(SecureRandomBelow(bound, value));
      ASSERT_LT(value, bound);
      ++seen[value];
    }
    for (uint32_t v = 0; v < bound; ++v) EXPECT_GT(seen[v], 0) << "bound " << bound << " value " << v;
  }
  uint32_t value = 0;
  EXPECT_FALSE(SecureRandomBelow(0, value));
}

}  // namespace
}  // namespace Zorv::Platform
