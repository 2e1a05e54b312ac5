// The 64-bit key classes: expiry times and 64-bit ids.
//
//   CMemDbsUInt64  unsigned, 0 first
//   CMemDbsInt64   signed; the sign bit is inverted for the digits, so every
//                  negative value lies before 0
//
// Both lay out two units of 32 bits, 16 digits each, the high-order half
// first: 32 digit positions in all.
#pragma once

#include <cstdint>

#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Ng {

// Turns 64-bit integer keys into 32 digits of 2 bits, so that ordering by digits gives the same
// result as comparing the numbers. The static views shift the 64-bit value directly and need no
// layout. The virtual digit methods read the mask and shift arrays instead, so a layout must be
// set before they are called. Stored and search keys go through the same digit code in both
// classes, which keeps the two sides comparable.
class CMemDbsUInt64 : public CMemDbsKey<uint64_t, uint64_t, uint64_t&, uint64_t> {
 public:
  using View = _Private::SWord64View;
  static View SearchView(uint64_t key) { return {key}; }
  static View StoredView(uint64_t stored) { return {stored}; }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::FirstDifference64(a.bits, b.bits); }
  static int CompareKeys(uint64_t stored, uint64_t key) { return _Private::ThreeWay(stored, key); }
  static void CopyOutKey(uint64_t& out, uint64_t stored) { out = stored; }
  static void StoredKeyOf(uint64_t& out, uint64_t stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, 2, 32); }
  int GetSearchDigit(uint64_t key, int position) override { return HalfDigit(key, position); }
  int GetStoredDigit(uint64_t stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(uint64_t stored, uint64_t key) override { return CompareKeys(stored, key); }
  void CopyOut(uint64_t& out, uint64_t stored) override { out = stored; }
  void GetStoredKey(uint64_t& out, uint64_t stored) override { out = stored; }

 protected:
  // The masks and shifts describe one 32-bit unit, so the right half has to be picked first:
  // positions 0 to 15 take the high half, later ones the low half, which the cast leaves by
  // dropping the upper bits. For key 1, position 31 takes the low half 1, mask 3 and shift 0,
  // giving digit 1.
  int HalfDigit(uint64_t bits, int position) const {
    const auto half = static_cast<uint32_t>(position < 16 ? bits >> 32 : bits);
    return static_cast<int>((half & m_pMask[position]) >> m_pShift[position]);
  }
};

class CMemDbsInt64 : public CMemDbsKey<int64_t, int64_t, int64_t&, int64_t> {
 public:
  using View = _Private::SWord64View;
  // Inverting bit 63 makes unsigned digit order match signed order: INT64_MIN becomes 0, -1
  // becomes 0x7FFFFFFFFFFFFFFF with first digit 1, and 0 becomes 0x8000000000000000 with first
  // digit 2.
  static View SearchView(int64_t key) { return {static_cast<uint64_t>(key) ^ (uint64_t{1} << 63)}; }
  static View StoredView(int64_t stored) { return SearchView(stored); }
  static uint32_t FirstDifference(const View& a, const View& b) { return _Private::FirstDifference64(a.bits, b.bits); }
  // Compares the plain signed values; the inverted bit belongs to the digits alone.
  static int CompareKeys(int64_t stored, int64_t key) { return _Private::ThreeWaySigned(stored, key); }
  static void CopyOutKey(int64_t& out, int64_t stored) { out = stored; }
  static void StoredKeyOf(int64_t& out, int64_t stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, 2, 32); }
  int GetSearchDigit(int64_t key, int position) override {
    // Takes the bits from the view, so both ways of reading digits share one sign inversion.
    const uint64_t bits = SearchView(key).bits;
    const auto half = static_cast<uint32_t>(position < 16 ? bits >> 32 : bits);
    return static_cast<int>((half & m_pMask[position]) >> m_pShift[position]);
  }
  int GetStoredDigit(int64_t stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(int64_t stored, int64_t key) override { return CompareKeys(stored, key); }
  void CopyOut(int64_t& out, int64_t stored) override { out = stored; }
  void GetStoredKey(int64_t& out, int64_t stored) override { out = stored; }
};

}  // namespace Zorv::Ng
