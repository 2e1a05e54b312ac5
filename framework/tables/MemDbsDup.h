// The duplicates form of a key class, the key object of a table in
// duplicates mode (mode 2).
//
// Such a table indexes every record under the pair (key, sequence): the
// records of one key carry the sequences 0 .. n-1 in the order of their
// insertion, and removing one hands its sequence to the key's record with the
// highest sequence. CMemDbsDup<K> is K followed by the 16 digits of the
// sequence. Its two sequence members are working state that the table sets
// before every operation; nothing carries from one operation to the next.
#pragma once

#include <cstdint>

#include "framework/tables/MemDbsKeys.h"

namespace Zorv::Ng {

// The sequence that stands for "the next one still to be given" when
// inserting and for "after every duplicate" when comparing.
constexpr uint32_t kMemDbsNoSequence = 0xFFFFFFFFu;

template <class K>
class CMemDbsDup : public K {
 public:
  CMemDbsDup() { m_SequenceKey.SetDefaultLayout(); }

  // K's digit count (the split point) plus the sequence's 16.
  int GetDigitCount() override { return SplitPoint() + m_SequenceKey.GetDigitCount(); }
  int GetDigitRadix(int position) override {
    const int split = SplitPoint();
    return position < split ? K::GetDigitRadix(position) : m_SequenceKey.GetDigitRadix(position - split);
  }
  int GetSearchDigit(typename K::ArgType key, int position) override {
    const int split = SplitPoint();
    return position < split ? K::GetSearchDigit(key, position)
                            : m_SequenceKey.GetSearchDigit(m_dwSearchSequence, position - split);
  }
  int GetStoredDigit(typename K::StoreArg stored, int position) override {
    const int split = SplitPoint();
    return position < split ? K::GetStoredDigit(stored, position)
                            : m_SequenceKey.GetStoredDigit(m_dwStoredSequence, position - split);
  }

  // K's comparison of the keys; when equal, the stored sequence against
  // m_dwSearchSequence, unsigned.
  int CompareWithSequence(typename K::StoreArg stored, uint32_t storedSequence, typename K::ArgType key) {
    const int result = K::CompareKeys(stored, key);
    return result != 0 ? result : _Private::ThreeWay(storedSequence, m_dwSearchSequence);
  }

  uint32_t m_dwSearchSequence = kMemDbsNoSequence;
  uint32_t m_dwStoredSequence = 0;
  CMemDbsDWORD m_SequenceKey;

 private:
  int SplitPoint() const { return this->GetLayoutDigitCount(); }
};

}  // namespace Zorv::Ng
