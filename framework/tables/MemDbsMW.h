// Multi-word keys: N unsigned 32-bit words, ordered word by word from the
// first (the unsigned number whose most significant 32 bits are word 0).
// Timers keep their expiry order in such keys:
//
//   CMemDbs<CMemDbsMW<3>, CTimerItem*> expiries(1, "");
//   CMemDbsMWData<3> key{{expiryHigh, expiryLow, sequence}};
#pragma once

#include <cstdint>

#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Ng {

// Describes a fixed-size key of N words to a table in two parallel ways: static functions that
// view the key as a string of 2-bit digits, and virtual overrides that pick digits through the
// unit, mask and shift arrays. Stored and search keys share one struct, so the stored-side
// functions forward to the search side or copy the struct whole. Both ways compare word 0 first,
// as unsigned numbers.
template <int N>
struct CMemDbsMWData {
  static_assert(N > 0);
  uint32_t m_Words[N];
};

template <int N>
class CMemDbsMW : public CMemDbsKey<CMemDbsMWData<N>, const CMemDbsMWData<N>&, CMemDbsMWData<N>&,
                                    const CMemDbsMWData<N>&> {
 public:
  using Data = CMemDbsMWData<N>;

  struct View {
    const uint32_t* words;
    static constexpr uint32_t Length() { return 16 * N; }
    // Digits run from the top bits of word 0 downwards: position 17 is word 1 shifted right by 28,
    // its bits 29 and 28. Positions past the key read as 0 instead of running off the array.
    uint32_t Digit(uint32_t position) const {
      return position < 16 * N ? (words[position >> 4] >> (30 - 2 * (position & 15))) & 3u : 0u;
    }
  };
  static View SearchView(const Data& key) { return {key.m_Words}; }
  static View StoredView(const Data& stored) { return {stored.m_Words}; }
  static uint32_t FirstDifference(const View& a, const View& b) {
    for (int i = 0; i < N; ++i) {
      // Each equal word skipped adds 16 digits to the position.
      if (const uint32_t x = a.words[i] ^ b.words[i]) return 16 * static_cast<uint32_t>(i) + _Private::FirstDigitIn32(x);
    }
    return kMemDbsNoDifference;
  }
  static int CompareKeys(const Data& stored, const Data& key) {
    for (int i = 0; i < N; ++i) {
      // Compared, not subtracted: 0xFFFFFFFF minus 0 would turn negative as an int and reverse the
      // order.
      if (stored.m_Words[i] != key.m_Words[i]) return stored.m_Words[i] > key.m_Words[i] ? 1 : -1;
    }
    return 0;
  }
  static void CopyOutKey(Data& out, const Data& stored) { out = stored; }
  static void StoredKeyOf(Data& out, const Data& stored) { out = stored; }

  void SetDefaultLayout() override { DescribeKeyDigits(*this, N, 32); }
  // Position indexes the layout arrays, which must be filled before the first call.
  int GetSearchDigit(const Data& key, int position) override {
    return static_cast<int>((key.m_Words[this->m_pUnit[position]] & this->m_pMask[position]) >>
                            this->m_pShift[position]);
  }
  int GetStoredDigit(const Data& stored, int position) override { return GetSearchDigit(stored, position); }
  int Compare(const Data& stored, const Data& key) override { return CompareKeys(stored, key); }
  void CopyOut(Data& out, const Data& stored) override { out = stored; }
  void GetStoredKey(Data& out, const Data& stored) override { out = stored; }
};

}  // namespace Zorv::Ng
