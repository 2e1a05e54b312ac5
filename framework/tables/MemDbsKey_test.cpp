/*
 * Checks that a key's digits, its views and its Compare all describe one order. Tests with literal
 * digits and edge cases come first, then seeded random pairs are run through two templated
 * checkers, one for plain keys and one for keys with a sequence number. The virtual digit methods
 * read layout arrays, so a test sets the layout before using them and calls BeginDigits before a
 * new walk over the positions. The static views need neither step, which makes them an independent
 * reading to compare against.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "framework/tables/MemDbs.h"

namespace Zorv::Ng {
namespace {

// Digits of a key through both faces of its class: the virtual interface (with
// the layout arrays) and the view the table uses.
template <class K>
std::vector<int> VirtualDigits(K& key, typename K::ArgType value) {
  std::vector<int> digits;
  // A CMemDbsSZ key remembers that a walk has met the end of its text. Without this reset, a
  // second walk on the same object would give 0 from its first position on.
  key.BeginDigits();
  for (int p = 0; p < key.GetDigitCount(); ++p) digits.push_back(key.GetSearchDigit(value, p));
  return digits;
}
template <class K>
std::vector<int> ViewDigits(typename K::ArgType value) {
  // Needs no key object or layout. The view sets its own length, so a CMemDbsString text of N
  // characters or more yields more digits here than the virtual walk does.
  const typename K::View view = K::SearchView(value);
  std::vector<int> digits;
  for (uint32_t p = 0; p < view.Length(); ++p) digits.push_back(static_cast<int>(view.Digit(p)));
  return digits;
}
template <class K>
struct SLaid : K {
  // The base depends on K, so the call needs this-> for the name to be looked up there.
  SLaid() { this->SetDefaultLayout(); }
};

TEST(MemDbsKeyTest, UnsignedKeysTakeTwoBitsAtATimeFromTheTop) {
  CMemDbsUInt key;
  key.SetDefaultLayout();
  ASSERT_EQ(key.GetDigitCount(), 16);
  EXPECT_EQ(key.GetDigitMask(0), 0xC0000000u);
  EXPECT_EQ(key.GetDigitShift(0), 30);
  EXPECT_EQ(key.GetDigitMask(15), 3u);
  EXPECT_EQ(key.GetDigitShift(15), 0);
  EXPECT_EQ(key.GetDigitRadix(7), 4);
  // Two digits per hex figure: 1 is binary 0001 and gives 0, 1; 2 gives 0, 2; and so on to 8,
  // which gives 2, 0.
  const std::vector<int> expected = {0, 1, 0, 2, 0, 3, 1, 0, 1, 1, 1, 2, 1, 3, 2, 0};
  EXPECT_EQ(VirtualDigits(key, 0x12345678u), expected);
  EXPECT_EQ(ViewDigits<CMemDbsUInt>(0x12345678u), expected);
  // Fails if the comparison is made signed, where 0xFFFFFFFF would be -1 and lie below 0.
  EXPECT_EQ(key.Compare(0xFFFFFFFFu, 0u), 1);
}

TEST(MemDbsKeyTest, LayoutDescriptions) {
  CMemDbsString<254> text;
  text.SetDefaultLayout();
  // 254 characters of four 2-bit digits each; the unit of a digit is its character index, so
  // positions 0 to 3 belong to character 0.
  ASSERT_EQ(text.GetDigitCount(), 1016);
  for (int p = 0; p < 1016; ++p) ASSERT_EQ(text.GetDigitUnit(p), p / 4);
  EXPECT_EQ(text.GetDigitMask(1), 0x30u);

  // A layout of mixed digit widths: one 8-bit unit as 2 + 6 bits.
  CMemDbsUInt custom;
  // Reads as two digits in total, then unit 0 of 8 bits, split into widths 2 and 6. SetLayout
  // returns how many numbers it consumed, here 5, and the 6-bit digit has radix 64.
  const int32_t description[] = {2, 0, 8, 2, 6};
  EXPECT_EQ(custom.SetLayout(description), 5);
  EXPECT_EQ(custom.GetDigitMask(0), 0xC0u);
  EXPECT_EQ(custom.GetDigitMask(1), 0x3Fu);
  EXPECT_EQ(custom.GetDigitShift(1), 0);
  EXPECT_EQ(custom.GetDigitRadix(1), 64);

  // A composite's description is its parts' one after the other.
  CMemDbsCombi<CMemDbsUInt, CMemDbsMW<2>> combi;
  // The first part takes 3 + 16 = 19 numbers. The second gives its total of 32 digits once and
  // then describes two units, 3 + 16 + 2 + 16 = 37 numbers. SetLayout must therefore consume 56.
  std::vector<int32_t> both = {16, 0, 32};
  both.insert(both.end(), 16, 2);
  both.insert(both.end(), {32, 0, 32});
  both.insert(both.end(), 16, 2);
  both.insert(both.end(), {1, 32});
  both.insert(both.end(), 16, 2);
  EXPECT_EQ(combi.SetLayout(both.data()), static_cast<int>(both.size()));
  EXPECT_EQ(combi.GetDigitCount(), 48);
  EXPECT_EQ(combi.m_iKey1Digits, 16);
}

TEST(MemDbsKeyTest, SignedKeysInvertTheSignBit) {
  CMemDbsInt key;
  key.SetDefaultLayout();
  EXPECT_EQ(VirtualDigits(key, INT32_MIN), std::vector<int>(16, 0));
  // -1 with its sign bit inverted is 0x7FFFFFFF: binary 01 on top, then fifteen digits of 3. Zero
  // becomes 0x80000000, whose top digit is 2, so it sorts after -1.
  std::vector<int> minusOne(16, 3);
  minusOne[0] = 1;
  EXPECT_EQ(VirtualDigits(key, -1), minusOne);
  std::vector<int> zero(16, 0);
  zero[0] = 2;
  EXPECT_EQ(ViewDigits<CMemDbsInt>(0), zero);
  EXPECT_LT(key.Compare(INT32_MIN, -1), 0);
  EXPECT_LT(key.Compare(-1, 0), 0);
  EXPECT_LT(key.Compare(0, INT32_MAX), 0);
}

TEST(MemDbsKeyTest, SixtyFourBitKeys) {
  CMemDbsUInt64 unsignedKey;
  unsignedKey.SetDefaultLayout();
  ASSERT_EQ(unsignedKey.GetDigitCount(), 32);
  // The low half of the first key is 0 and that of the second is at its maximum, so the result is
  // right only if the high half decides first.
  EXPECT_GT(unsignedKey.Compare(0xFFFFFFFF00000000ull, 0xFFFFFFFFull), 0);
  std::vector<int> one(32, 0);
  one[31] = 1;
  EXPECT_EQ(VirtualDigits(unsignedKey, 1), one);
  EXPECT_EQ(unsignedKey.GetSearchDigit(0xC000000000000000ull, 0), 3);
  // Position 16 starts the second unit, the low 32 bits.
  EXPECT_EQ(unsignedKey.GetDigitUnit(16), 1);

  CMemDbsInt64 signedKey;
  signedKey.SetDefaultLayout();
  EXPECT_LT(signedKey.Compare(-1, 0), 0);
  EXPECT_LT(signedKey.Compare(INT64_MIN, INT64_MIN + 1), 0);
  EXPECT_EQ(signedKey.GetSearchDigit(0, 0), 2);
  EXPECT_EQ(signedKey.GetSearchDigit(-1, 0), 1);
  EXPECT_GT(signedKey.Compare(-1, -2), 0);  // equal high halves, low halves unsigned
  EXPECT_EQ(ViewDigits<CMemDbsInt64>(-1), VirtualDigits(signedKey, -1));
}

TEST(MemDbsKeyTest, PointerKeysCarryAllSixtyFourBits) {
  CMemDbsPtr key;
  key.SetDefaultLayout();
  ASSERT_EQ(key.GetDigitCount(), 32);
  // The two addresses share their low 32 bits and differ only in bits 32 and 33, so a key cut to
  // 32 bits would take them for one. The pointers are never dereferenced.
  auto* low = reinterpret_cast<void*>(0x0000000100000010ull);
  auto* high = reinterpret_cast<void*>(0x0000000200000010ull);
  EXPECT_LT(key.Compare(low, high), 0);
  EXPECT_NE(CMemDbsPtr::FirstDifference(CMemDbsPtr::SearchView(low), CMemDbsPtr::SearchView(high)),
            kMemDbsNoDifference);
  EXPECT_EQ(VirtualDigits(key, high), ViewDigits<CMemDbsPtr>(high));
}

TEST(MemDbsKeyTest, TextKeysFoldAsciiLettersOnly) {
  CMemDbsString<40> key;
  key.SetDefaultLayout();
  EXPECT_EQ(VirtualDigits(key, "ABC"), VirtualDigits(key, "abc"));
  EXPECT_EQ(key.Compare("ABC", "abc"), 0);
  EXPECT_LT(key.Compare("ab", "abc"), 0);
  // Folding has to go to lower case for this order: 'a' is 0x61 and '_' is 0x5F, while an unfolded
  // 'A' is 0x41 and would come first.
  EXPECT_LT(key.Compare("_x", "Ax"), 0);  // 'A' compares as 'a', after '_'
  EXPECT_EQ(VirtualDigits(key, ""), std::vector<int>(160, 0));
  // UTF-8 letters are not folded: "É" and "é" are two names.
  EXPECT_NE(key.Compare("\xC3\x89", "\xC3\xA9"), 0);
}

// A string key is its text up to the first NUL: what follows a NUL never
// tells two keys apart, and a NUL ends the text before any other byte.
TEST(MemDbsKeyTest, TextKeysEndAtTheirFirstNul) {
  using namespace std::string_literals;
  // The expected order is the sign of Compare(stored, key). The texts are std::string values built
  // from s literals, because a plain char pointer would lose whatever follows an embedded NUL.
  struct SCase {
    std::string stored;
    std::string key;
    int order;
  };
  // In "ab\0zz" against "abc", index 2 compares 0 with 'c' and gives -1, although the first string
  // is longer. In "\0abc" against "", no common characters exist, and the longer string's NUL at
  // index 0 makes them equal.
  const SCase cases[] = {
      {"ab\0x"s, "ab"s, 0},         {"ab"s, "AB\0yz"s, 0},      {"ab\0x"s, "ab\0y"s, 0},
      {"ab\0zz"s, "abc"s, -1},      {"abc"s, "ab\0"s, 1},       {"a\0"s, "a\0\0\0"s, 0},
      {"\0abc"s, ""s, 0},           {"ab"s, "abc"s, -1},         {"aBd"s, "Abc"s, 1},
  };
  CMemDbsString<40> key;
  key.SetDefaultLayout();
  for (const SCase& c : cases) {
    const int order = key.Compare(c.stored, c.key);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << testing::PrintToString(c.stored) << " vs " << testing::PrintToString(c.key);
    // Swapping the arguments must flip the sign, which also takes the unequal-length cases through
    // with the longer string on the other side.
    const int reverse = key.Compare(c.key, c.stored);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << testing::PrintToString(c.stored) << " vs " << testing::PrintToString(c.key);
  }
}

// Texts that agree in their first N characters are still two keys: the
// view goes on with the rest of the text.
TEST(MemDbsKeyTest, TextsLongerThanTheirWidthStayApart) {
  CMemDbsString<40> key;
  key.SetDefaultLayout();
  const std::string a = std::string(42, 'x') + "a" + "yy";
  const std::string b = std::string(42, 'x') + "b" + "yy";
  // The layout covers 40 characters, 160 positions, and the texts first differ at index 42, so the
  // virtual digits can't tell them apart.
  EXPECT_EQ(VirtualDigits(key, a), VirtualDigits(key, b));  // the fixed positions
  EXPECT_LT(key.Compare(a, b), 0);
  const auto va = CMemDbsString<40>::SearchView(a);
  const auto vb = CMemDbsString<40>::SearchView(b);
  const uint32_t difference = CMemDbsString<40>::FirstDifference(va, vb);
  ASSERT_NE(difference, kMemDbsNoDifference);
  // Past position 160 a character takes five digits, a 1 and then its four. Index 42 starts at 160
  // + 5 * 2 = 170, and 'a' (0x61) and 'b' (0x62) differ in their last digit, at position 174, with
  // 1 against 2.
  EXPECT_GE(difference, 160u);
  EXPECT_LT(va.Digit(difference), vb.Digit(difference));
  // A text of exactly N characters and its longer continuation.
  const std::string forty(40, 'q');
  EXPECT_LT(CMemDbsString<40>::SearchView(forty).Digit(160), CMemDbsString<40>::SearchView(forty + "a").Digit(160));
}

TEST(MemDbsKeyTest, TextsInTheRecord) {
  CMemDbsSZ<255> key;
  key.SetDefaultLayout();
  ASSERT_EQ(key.GetDigitCount(), 1016);
  CMemDbsSZStore<255> store;
  store = "Speakers";
  EXPECT_EQ(key.Compare(store, "SPEAKERS"), 0);
  EXPECT_NE(key.Compare(store, "Speakers\xC3\xA9"), 0);

  // A 300-byte text is kept as its first 254 bytes.
  const std::string longText(300, 'm');
  store = longText.c_str();
  // Just enough for the longest stored text, 254 bytes and the NUL that CopyOut adds.
  char out[255];
  key.CopyOut(out, store);
  EXPECT_EQ(std::strlen(out), 254u);
  // The stored text ends first, so the search text that was cut to make it still sorts after it;
  // only the 254-byte form compares equal.
  EXPECT_EQ(key.Compare(store, longText.c_str()), -1);
  EXPECT_EQ(key.Compare(store, longText.substr(0, 254).c_str()), 0);

  // The cut never leaves half a UTF-8 character, and backs off over no more
  // than the one character that crosses it.
  const auto padded = [](const std::string& tail) { return std::string(250, 'm') + tail; };
  // A cut moves back only for a whole character that crosses it. The last text is written as two
  // literals because the letters abc are hex digits and would otherwise be taken into the \x82
  // escape.
  struct CutCase {
    const char* name;
    std::string text;  // the plain cut is after 254 bytes
    uint32_t kept;
  } cuts[] = {
      {"two-byte character across the cut", padded("mmm\xC3\xA9tail"), 253},
      {"three-byte character, one byte before the cut", padded("mmm\xE2\x82\xACtail"), 253},
      {"three-byte character, two bytes before the cut", padded("mm\xE2\x82\xACtail"), 252},
      {"four-byte character, three bytes before the cut", padded("m\xF0\x9F\x98\x80tail"), 251},
      {"character ending right at the cut", padded("mm\xC3\xA9tail"), 254},
      {"code-page letters", std::string(300, '\xE9'), 254},
      {"code-page bytes that look like continuation bytes", std::string(300, '\xA9'), 254},
      {"such bytes after a two-byte character", padded("m\xC3\xA9\xA9\xA9tail"), 254},
      {"lead byte whose character is not whole", padded("mmm\xE2\x82" "abc"), 254},
  };
  for (const CutCase& c : cuts) {
    EXPECT_EQ(CMemDbsSZStore<255>::StoredLength(c.text.c_str()), c.kept) << c.name;
    // The same store is reused from case to case, so the closing NUL must also hide whatever a
    // longer earlier text left behind.
    store = c.text.c_str();
    EXPECT_EQ(std::string(store.m_szText), c.text.substr(0, c.kept)) << c.name;
  }

  // After the NUL every later position is 0, whatever follows in the buffer.
  char buffer[300];
  // The only NUL is at index 3. Position 15 is the last digit of that character, so reading it
  // sets the latch, and position 16 then gives 0 without looking at the 'z' bytes after it.
  std::memset(buffer, 'z', sizeof buffer);
  buffer[3] = 0;
  key.BeginDigits();
  EXPECT_EQ(key.GetSearchDigit(buffer, 15), 0);
  EXPECT_EQ(key.GetSearchDigit(buffer, 16), 0);
  EXPECT_EQ(key.m_bSearchEnded, 1u);
  key.BeginDigits();
  EXPECT_EQ(key.m_bSearchEnded, 0u);
  EXPECT_EQ(VirtualDigits(key, ""), std::vector<int>(1016, 0));
}

TEST(MemDbsKeyTest, MultiWordAndCompositeOrder) {
  SLaid<CMemDbsMW<3>> mw;
  // The first word is the most significant: 1 there outweighs two later words at their maximum.
  EXPECT_GT(mw.Compare({{1, 0, 0}}, {{0, 0xFFFFFFFFu, 0xFFFFFFFFu}}), 0);
  SLaid<CMemDbsMW<2>> mw2;
  EXPECT_EQ(mw2.Compare({{5, 6}}, {{5, 6}}), 0);
  EXPECT_EQ(VirtualDigits(mw2, CMemDbsMWData<2>{{5, 6}}), ViewDigits<CMemDbsMW<2>>({{5, 6}}));

  using Named = CMemDbsCombi<CMemDbsString<40>, CMemDbsUInt>;
  SLaid<Named> named;
  // Builds the form a record holds from a search-side Data value, since Compare takes a stored key
  // first and a search key second.
  const auto stored = [](const char* text, uint32_t number) {
    CMemDbsCombiStore<CMemDbsString<40>, CMemDbsUInt> store;
    store = Named::Data(text, number);
    return store;
  };
  // Equal first parts leave the decision to the numbers, 7 against 9. In the next check "abc"
  // against "ab" decides at once, and the 1000 has no effect.
  EXPECT_LT(named.Compare(stored("abc", 7), Named::Data("abc", 9)), 0);
  EXPECT_GT(named.Compare(stored("abc", 7), Named::Data("ab", 1000)), 0);
  EXPECT_EQ(named.Compare(stored("ABC", 7), Named::Data("abc", 7)), 0);
  EXPECT_EQ(named.m_iKey1Digits, 160);
  // Position m_iKey1Digits is the second part's first digit.
  EXPECT_EQ(named.GetSearchDigit(Named::Data("abc", 0xC0000000u), 160), 3);

  using Pair = CMemDbsCombi<CMemDbsPtr, CMemDbsUInt>;
  SLaid<Pair> pair;
  // Provides a real address to use as a key; its value is not read.
  int object = 0;
  CMemDbsCombiStore<CMemDbsPtr, CMemDbsUInt> store;
  store = Pair::Data(&object, 2);
  EXPECT_LT(pair.Compare(store, Pair::Data(&object, 10)), 0);
}

TEST(MemDbsKeyTest, DuplicatesFormAddsTheSequence) {
  CMemDbsDup<CMemDbsUInt> key;
  key.SetDefaultLayout();
  EXPECT_EQ(key.GetDigitCount(), 32);
  EXPECT_EQ(key.GetLayoutDigitCount(), 16);
  // The sequence takes the 16 positions after the key's own, so 1 shows up in the last of them,
  // position 31. Position 15 is still the key's last digit, 3 for key 7.
  key.m_dwSearchSequence = 1;
  EXPECT_EQ(key.GetSearchDigit(7, 31), 1);
  EXPECT_EQ(key.GetSearchDigit(7, 15), 3);
  // With this value, a stored record of the same key compares below the search whatever its
  // sequence, which places the search after the duplicates. The sequence matters only when the
  // keys are equal: stored 8 is above 7 even with sequence 0.
  key.m_dwSearchSequence = kMemDbsNoSequence;
  EXPECT_EQ(key.CompareWithSequence(7, 5, 7), -1);
  EXPECT_EQ(key.CompareWithSequence(8, 0, 7), 1);
  key.m_dwSearchSequence = 5;
  EXPECT_EQ(key.CompareWithSequence(7, 5, 7), 0);
}

// For every key class: the digits order keys as Compare does, equal digits
// mean equal keys, and the virtual digits are the view's fixed positions.
template <class K, class GEN>
void CheckDigitOrder(GEN generate, uint64_t seed) {
  K key;
  key.SetDefaultLayout();
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 2000; ++i) {
    const typename K::Type a = generate(rng);
    // Random pairs are seldom equal for wide keys, so every seventh pair repeats its key to
    // exercise the no-difference result.
    const typename K::Type b = i % 7 == 0 ? a : generate(rng);
    typename K::Store stored{};
    // The assignment applies the store's own conversion, such as the cut of a CMemDbsSZ text, so
    // the stored side may hold less than the search side was given.
    stored = a;
    const auto va = K::StoredView(stored);
    const auto vb = K::SearchView(b);
    const uint32_t difference = K::FirstDifference(va, vb);
    const int byDigits = difference == kMemDbsNoDifference ? 0 : (va.Digit(difference) < vb.Digit(difference) ? -1 : 1);
    const int compared = key.Compare(stored, b);
    ASSERT_EQ(byDigits, (compared > 0) - (compared < 0)) << "pair " << i;
    // Confirms that the reported position is the first difference and not merely some difference:
    // the digits before it must match.
    for (uint32_t p = 0; difference != kMemDbsNoDifference && p < difference; ++p) {
      ASSERT_EQ(va.Digit(p), vb.Digit(p));
    }
    // A view that goes on past the fixed positions is longer than the layout, and its further
    // digits have no virtual counterpart, so such keys skip this part.
    if (va.Length() == static_cast<uint32_t>(key.GetDigitCount())) {
      key.BeginDigits();
      for (int p = 0; p < key.GetDigitCount(); ++p) {
        ASSERT_EQ(static_cast<uint32_t>(key.GetStoredDigit(stored, p)), va.Digit(static_cast<uint32_t>(p)));
      }
    }
  }
}

std::string SomeText(std::mt19937_64& rng, size_t longest) {
  // A few bytes chosen to collide and to test folding: both cases of one letter, '_' which lies
  // between the upper and lower case letters, and bytes from 0x80 up. They are drawn one by one,
  // so malformed UTF-8 occurs too.
  static const char kAlphabet[] = {'a', 'B', 'b', '_', '\x80', '\xC3', '\xA9', 'Z', '0'};
  std::string text(rng() % (longest + 1), ' ');
  for (char& c : text) c = kAlphabet[rng() % sizeof kAlphabet];
  return text;
}

TEST(MemDbsKeyTest, DigitOrderAgreesWithCompareForEveryKeyClass) {
  // The random shift varies the size of the numbers; unshifted values would nearly always differ
  // within their first few digits.
  CheckDigitOrder<CMemDbsUInt>([](auto& rng) { return static_cast<uint32_t>(rng() >> (rng() % 32)); }, 1);
  CheckDigitOrder<CMemDbsDWORD>([](auto& rng) { return static_cast<uint32_t>(rng() % 64); }, 2);
  CheckDigitOrder<CMemDbsInt>([](auto& rng) { return static_cast<int32_t>(rng() >> (rng() % 33)); }, 3);
  CheckDigitOrder<CMemDbsPtr>([](auto& rng) { return reinterpret_cast<void*>(rng() >> (rng() % 64)); }, 4);
  CheckDigitOrder<CMemDbsUInt64>([](auto& rng) { return rng() >> (rng() % 64); }, 5);
  // The second remainder turns a shift of 64, which is undefined for a 64-bit value, into 0.
  CheckDigitOrder<CMemDbsInt64>([](auto& rng) { return static_cast<int64_t>(rng() >> (rng() % 65 % 64)); }, 6);
  // Texts of up to 9 characters on a width of 4 reach the digits past the fixed positions.
  CheckDigitOrder<CMemDbsString<4>>([](auto& rng) { return SomeText(rng, 9); }, 7);
  CheckDigitOrder<CMemDbsMW<2>>([](auto& rng) { return CMemDbsMWData<2>{{static_cast<uint32_t>(rng() % 3), static_cast<uint32_t>(rng())}}; }, 9);
  CheckDigitOrder<CMemDbsCombi<CMemDbsString<3>, CMemDbsUInt>>(
      [](auto& rng) { return CMemDbsCombiData<CMemDbsString<3>, CMemDbsUInt>(SomeText(rng, 5), rng() % 3); }, 10);
  CheckDigitOrder<CMemDbsMW<3>>(
      [](auto& rng) { return CMemDbsMWData<3>{{static_cast<uint32_t>(rng() % 2), 0, static_cast<uint32_t>(rng())}}; },
      13);
  CheckDigitOrder<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>>(
      [](auto& rng) {
        // Three values for the first part make ties common, so the second part often decides, here
        // with numbers from -2 to 2 on both sides of the sign.
        return CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>(rng() % 3, static_cast<int32_t>(rng() % 5) - 2);
      },
      14);
  CheckDigitOrder<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>>(
      [](auto& rng) {
        return CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt64>(rng() % 3, static_cast<int64_t>(rng()) >> (rng() % 64));
      },
      15);
  CheckDigitOrder<CMemDbsCombi<CMemDbsUInt64, CMemDbsPtr>>(
      [](auto& rng) {
        return CMemDbsCombiData<CMemDbsUInt64, CMemDbsPtr>(rng() % 4, reinterpret_cast<void*>(rng() % 5));
      },
      11);
  using Nested = CMemDbsCombi<CMemDbsMW<2>, CMemDbsCombi<CMemDbsString<2>, CMemDbsString<3>>>;
  // A composite inside a composite, with texts longer than their widths, so the digits of a part
  // must end correctly before those of the next begin.
  CheckDigitOrder<Nested>(
      [](auto& rng) {
        return Nested::Data(CMemDbsMWData<2>{{0, static_cast<uint32_t>(rng() % 2)}},
                            CMemDbsCombiData<CMemDbsString<2>, CMemDbsString<3>>(SomeText(rng, 4), SomeText(rng, 5)));
      },
      12);
}

// The duplicates form: the key's digits, then the sequence's, order the
// pairs (key, sequence) as CompareWithSequence does.
template <class K, class GEN>
void CheckDuplicateDigitOrder(GEN generate, uint64_t seed) {
  CMemDbsDup<K> key;
  key.SetDefaultLayout();
  ASSERT_EQ(key.GetDigitCount(), key.GetLayoutDigitCount() + 16);
  // Small values differ in the last digits, 0x10000 in the middle, and the two largest lie next to
  // each other at the top of the range.
  static const uint32_t kSequences[] = {0, 1, 2, 3, 0x10000, 0xFFFFFFFEu, kMemDbsNoSequence};
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 1000; ++i) {
    const typename K::Type a = generate(rng);
    const typename K::Type b = i % 3 == 0 ? a : generate(rng);
    typename K::Store stored{};
    stored = a;
    // Leaves out the last entry, kMemDbsNoSequence, which is used on the search side only.
    const uint32_t storedSequence = kSequences[rng() % (std::size(kSequences) - 1)];
    key.m_dwStoredSequence = storedSequence;
    key.m_dwSearchSequence = kSequences[rng() % std::size(kSequences)];
    int byDigits = 0;
    key.BeginDigits();
    // Stops at the first differing digit, as the order is settled there; reaching the end means
    // that key and sequence are both equal.
    for (int p = 0; p < key.GetDigitCount() && byDigits == 0; ++p) {
      ASSERT_EQ(key.GetDigitRadix(p), 4);
      const int s = key.GetStoredDigit(stored, p);
      const int k = key.GetSearchDigit(b, p);
      byDigits = s < k ? -1 : (s > k ? 1 : 0);
    }
    // The stored sequence is passed in, while the search sequence comes from the member set above.
    // The digit walk takes both from members, so the two must be set alike.
    const int compared = key.CompareWithSequence(stored, storedSequence, b);
    ASSERT_EQ(byDigits, (compared > 0) - (compared < 0)) << "pair " << i;
  }
}

TEST(MemDbsKeyTest, DuplicatesDigitOrderAgreesWithCompareWithSequence) {
  CheckDuplicateDigitOrder<CMemDbsUInt>([](auto& rng) { return static_cast<uint32_t>(rng() % 5); }, 21);
  CheckDuplicateDigitOrder<CMemDbsInt>([](auto& rng) { return static_cast<int32_t>(rng() % 5) - 2; }, 22);
  // The remainder is taken before the shift, so these addresses differ only in bits 40 and 41, in
  // the high half.
  CheckDuplicateDigitOrder<CMemDbsPtr>([](auto& rng) { return reinterpret_cast<void*>(rng() % 3 << 40); }, 23);
  // Kept to 6 characters because the virtual digits end there: longer texts could have equal
  // digits and still compare as different.
  CheckDuplicateDigitOrder<CMemDbsString<6>>([](auto& rng) { return SomeText(rng, 6); }, 24);
  CheckDuplicateDigitOrder<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>>(
      [](auto& rng) {
        return CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>(rng() % 3, static_cast<int32_t>(rng() % 3) - 1);
      },
      25);
}

TEST(MemDbsKeyTest, DigitOrderAgreesWithCompareForTextsInTheRecord) {
  // Stored texts are cut to 7 bytes; search texts longer than that still
  // sort after their cut form. Many share their first bytes.
  std::vector<std::string> texts;
  std::mt19937_64 rng(8);
  // Every third text starts with seven letters 'a', which fill the stored form. "aaaaaaa" and
  // "aaaaaaab" then differ at position 28, with 0 for the end of the text against 1 for another
  // character.
  for (int i = 0; i < 200; ++i) texts.push_back(i % 3 ? SomeText(rng, 10) : "aaaaaaa" + SomeText(rng, 3));
  // The keys are bare pointers, so the vector owns the texts and is complete before the first
  // pointer is taken. The cast only fits the key type; the check doesn't write through it.
  CheckDigitOrder<CMemDbsSZ<8>>([&](auto& r) { return const_cast<char*>(texts[r() % texts.size()].c_str()); }, 8);
}

}  // namespace
}  // namespace Zorv::Ng
