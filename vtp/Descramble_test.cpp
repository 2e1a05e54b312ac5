/*
 * Pins down the byte arithmetic of Descramble with small vectors worked out by hand, then checks
 * Scramble against it by round trips, and last the hex conversions. The vectors stand on their
 * own, so an error made alike in Scramble and Descramble would still show there.
 */
#include "vtp/Descramble.h"

#include <gtest/gtest.h>

namespace Vtp::AddressRetriever {
namespace {

// Takes ints so that sums such as 'a' + 10 need no casts; the cast keeps the low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

TEST(DescrambleTest, KnownVectors) {
  struct Case {
    const char* name;
    std::string key;
    std::vector<uint8_t> input;
    bool fillers, terminator;
    std::vector<uint8_t> expected;
  };
  // Each data byte is the input minus its key letter, modulo 256: 0x10 under "z" is 16 - 122 + 256
  // = 150.
  const Case cases[] = {
      // Bytes 0, 1, 3, 4 are data; byte 2 is a filler.
      {"five bytes with fillers give four", "ab", Bytes({'a' + 10, 'b' + 20, 0xEE, 'a' + 30, 'b' + 40}), true, false,
       Bytes({10, 20, 30, 40})},
      {"the shift wraps modulo 256", "z", Bytes({0x10}), false, false, Bytes({0x10 - 'z' + 256})},
      {"without fillers every byte is data", "ab", Bytes({'a' + 1, 'b' + 2, 'a' + 3}), false, false,
       Bytes({1, 2, 3})},
      {"the key advances on data bytes only", "abc", Bytes({'a', 'b', 0, 'c', 'a', 'b', 0, 'c'}), true, false,
       Bytes({0, 0, 0, 0, 0, 0})},
      {"a trailing filler adds nothing", "a", Bytes({'a' + 1, 'a' + 2, 0x77}), true, false, Bytes({1, 2})},
      {"seven bytes ending in a filler", "a", Bytes({'a', 'a', 9, 'a', 'a', 'a', 9}), true, true,
       Bytes({0, 0, 0, 0, 0, 0})},
      {"the terminator follows the data", "a", Bytes({'a' + 'h', 'a' + 'i'}), true, true, Bytes({'h', 'i', 0})},
      {"an empty input with terminator", "a", {}, true, true, Bytes({0})},
      {"an empty key leaves the bytes", "", Bytes({1, 2, 3}), false, false, Bytes({1, 2, 3})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Descramble(c.key, c.input.data(), c.input.size(), c.fillers, c.terminator), c.expected) << c.name;
  }
}

TEST(DescrambleTest, DataByteCountFollowsTheFillerPattern) {
  const std::vector<uint8_t> input(78, 0x41);
  // Fillers sit at index 2, 6, 10 and so on, one in four: 78 bytes hold 19 of them, the last at
  // 74, which leaves 59. Byte 10 is a filler too, so an eleventh byte adds nothing to ten.
  EXPECT_EQ(Descramble("k", input.data(), 78, true, false).size(), 59u);
  EXPECT_EQ(Descramble("k", input.data(), 11, true, false).size(), Descramble("k", input.data(), 10, true, false).size());
  EXPECT_EQ(Descramble("k", input.data(), 5, true, false).size(), 4u);
}

TEST(DescrambleTest, ScrambleIsTheInverse) {
  // The 121 letters run through the ten-letter key twelve times and one letter more, so the wrap
  // of the key is covered.
  const std::string texts[] = {"", "x", "https://127.0.0.1:8443/list.bin", std::string(121, 'q')};
  for (const std::string& text : texts) {
    EXPECT_EQ(DescrambleText("qmvtrkaxel", Scramble("qmvtrkaxel", text, true)), text);
    const std::vector<uint8_t> plain = Scramble("", text, false);
    const std::vector<uint8_t> scrambled = Scramble("g7k2pxw4m", text, false);
    EXPECT_EQ(Descramble("g7k2pxw4m", scrambled.data(), scrambled.size(), false, false), plain);
  }
  // The text ends at its first zero byte.
  EXPECT_EQ(DescrambleText("k", Scramble("k", std::string("ab\0cd", 5), true)), "ab");
}

TEST(DescrambleTest, HexTexts) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(HexToBytes("00ff7Fa0", bytes));
  EXPECT_EQ(bytes, Bytes({0, 0xFF, 0x7F, 0xA0}));
  EXPECT_EQ(BytesToHex(bytes), "00ff7fa0");
  // An odd number of digits and a letter beyond f are both refused.
  EXPECT_FALSE(HexToBytes("abc", bytes));
  EXPECT_FALSE(HexToBytes("zz", bytes));
}

}  // namespace
}  // namespace Vtp::AddressRetriever
