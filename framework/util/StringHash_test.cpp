/*
 * Pins down StringHash by fixed results, so that a change to a constant, a shift or the signed
 * reading of bytes shows up. Further tests cover case folding, embedded NULs and indices out of
 * range.
 */
#include "framework/util/StringHash.h"

#include <gtest/gtest.h>

#include <string>

namespace Zorv::Ng {
namespace {

TEST(StringHashTest, EmptyTextGivesEachStartValue) {
  // Indexed by function. The start value of index 4 is below 2^31, so the final 31-bit mask leaves
  // it unchanged.
  const uint32_t starts[kStringHashCount] = {0, 0, 5381, 0, 1315423911, 0, 0, 0};
  for (uint32_t index = 0; index < kStringHashCount; ++index) {
    EXPECT_EQ(StringHash(index, ""), starts[index]) << "index " << index;
  }
}

TEST(StringHashTest, KnownValues) {
  struct Case {
    uint32_t index;
    std::string text;
    // Short texts are spelled out as arithmetic where that is readable: 97 and 98 are 'a' and 'b',
    // so index 1 gives "ab" 97 * 131 + 98 = 12805.
    uint32_t hash;
  } const cases[] = {
      {0, "ab", 2147284991u},
      {0, "hello", 1816457254u},
      {1, "ab", 97 * 131 + 98},
      {2, "a", 5381 * 33 + 97},
      {3, "a", 97},
      {4, "ab", 615008856u},
      {4, "hello", 1729687499u},
      {5, "ab", 97 * 16 + 98},
      {6, "ab", 15167409u},
      {6, "hello", 987012754u},
      {7, "ab", 97 * 65599 + 98},
      // Bytes above 127 count as negative: -23 wraps to 0xffffffe9.
      {7, "\xe9", 0x7fffffe9u},
      {1, "\xe9", 0x7fffffe9u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StringHash(c.index, c.text), c.hash) << "index " << c.index << " text " << c.text;
  }
}

TEST(StringHashTest, LetterCaseDoesNotMatter) {
  for (uint32_t index = 0; index < kStringHashCount; ++index) {
    EXPECT_EQ(StringHash(index, "Hello World 42"), StringHash(index, "hELLO wORLD 42")) << index;
    EXPECT_NE(StringHash(index, "Hello World 42"), StringHash(index, "Hello World 43")) << index;
  }
}

TEST(StringHashTest, OnlyIndexFiveStopsAtTheFirstNul) {
  // The explicit length keeps the NUL and the "cd" after it; built from the pointer alone, the
  // string would end at "ab".
  const std::string withNul("ab\0cd", 5);
  EXPECT_EQ(StringHash(5, withNul), StringHash(5, "ab"));
  EXPECT_NE(StringHash(3, withNul), StringHash(3, "ab"));
  // Otherwise 3 and 5 are the same function.
  EXPECT_EQ(StringHash(3, "a rather long text to overflow the top bits"),
            StringHash(5, "a rather long text to overflow the top bits"));
}

TEST(StringHashTest, IndexAboveSevenGivesZero) {
  EXPECT_EQ(StringHash(8, "abc"), 0u);
  EXPECT_EQ(StringHash(1000, "abc"), 0u);
}

}  // namespace
}  // namespace Zorv::Ng
